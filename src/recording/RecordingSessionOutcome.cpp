/*
 * Turns the facts about a finished writer into one verdict, and builds the file URL for a new
 * recording. The verdict starts out as failed, so the early returns only need to fill in a reason;
 * the first check that applies decides.
 */
#include "recording/RecordingSessionOutcome.h"

#include "recording/RecordingNotices.h"

#include <QDir>
#include <QLocale>

namespace vantrel {

QString RecordingSessionOutcome::defaultFailureReason()
{
    return RecordingNotices::status(RecordingNotice::noDataSaved);
}

RecordingSessionOutcome RecordingSessionOutcome::judge(const Facts& facts)
{
    RecordingSessionOutcome outcome;
    if (!facts.hadWriter) {
        outcome.failureReason = defaultFailureReason();
        return outcome;
    }
    if (facts.finishError) {
        outcome.failureReason = errorDescription(*facts.finishError);
        if (facts.fileExists)
            outcome.path = facts.path;
        return outcome;
    }
    if (!facts.fileExists) {
        outcome.failureReason = defaultFailureReason();
        return outcome;
    }
    outcome.path = facts.path;
    outcome.writeFailure = facts.writeFailure.value_or(QString());
    // A write failure that came without a text gets the default reason, so an empty writeFailure
    // in the outcome means that no failure was reported.
    if (facts.writeFailure && outcome.writeFailure.isEmpty())
        outcome.writeFailure = defaultFailureReason();
    // One written frame is enough for saved. With 0 written and 12 refused, the outcome is
    // savedWithoutPicture with refusedFrames at 12.
    if (facts.videoFramesWritten > 0) {
        outcome.kind = Kind::saved;
    } else {
        outcome.kind = Kind::savedWithoutPicture;
        outcome.refusedFrames = facts.videoAppendFailures;
    }
    return outcome;
}

QUrl RecordingSessionOutcome::makeOutputURL(const QString& folder, const QDateTime& moment)
{
    const QString stamp = QLocale::c().toString(moment.toLocalTime(), QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    return QUrl::fromLocalFile(QDir(folder).filePath(QStringLiteral("recording-") + stamp + QStringLiteral(".mp4")));
}

} // namespace vantrel
