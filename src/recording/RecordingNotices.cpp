/*
 * Turns a notice and its arguments into the translated text the user reads. Each notice has a row
 * of untranslated source texts in one table; status(), alertTitle() and alertMessage() pick a
 * column of that row, and fill() translates it and puts the arguments in. forOutcome() builds on
 * these three to combine a status line and an alert for the end of a recording. The table is
 * indexed by the enumeration's value, so its order matters and is checked at compile time.
 */
#include "recording/RecordingNotices.h"

#include <QCoreApplication>

#include <algorithm>
#include <iterator>

namespace vantrel {
namespace {

// Has to match the context written in the table's QT_TRANSLATE_NOOP entries, or the lookup finds
// no translation and the English text is shown. The macros repeat it as a literal because Qt's
// extraction tool reads the source text.
constexpr const char* context = "RecordingCoordinator";

// Holds source texts, not translations: translating happens on each call, so a text made after a
// language change is in the new language. A null pointer means the notice has no such text, and
// the caller gets an empty string.
struct Row {
    RecordingNotice notice;
    const char* status;
    const char* alertTitle;
    const char* alertMessage;
};

// One row per notice, in the enumeration's order.
constexpr Row rows[] = {
    //: Recording idle status
    {RecordingNotice::idle, QT_TRANSLATE_NOOP("RecordingCoordinator", "Ready"), nullptr, nullptr},
    //: Recording status
    {RecordingNotice::countingDown, QT_TRANSLATE_NOOP("RecordingCoordinator", "Counting down %1s…"), nullptr, nullptr},
    //: Recording status
    {RecordingNotice::countdownCancelled, QT_TRANSLATE_NOOP("RecordingCoordinator", "Cancelled"), nullptr, nullptr},
    //: Recording status
    {RecordingNotice::noRegion, QT_TRANSLATE_NOOP("RecordingCoordinator", "No capture region selected yet."), nullptr,
     nullptr},
    //: Recording status
    {RecordingNotice::noWindow, QT_TRANSLATE_NOOP("RecordingCoordinator", "No window selected yet."), nullptr, nullptr},
    //: Recording status
    {RecordingNotice::couldNotStart, QT_TRANSLATE_NOOP("RecordingCoordinator", "Could not start: %1"), nullptr,
     nullptr},
    //: Recording status
    {RecordingNotice::captureFailed, QT_TRANSLATE_NOOP("RecordingCoordinator", "Capture failed: %1"), nullptr, nullptr},
    //: Recording status
    {RecordingNotice::recording, QT_TRANSLATE_NOOP("RecordingCoordinator", "Recording… %1 · %2"), nullptr, nullptr},
    //: Recording status
    {RecordingNotice::recordingWithWebcam, QT_TRANSLATE_NOOP("RecordingCoordinator", "Recording… %1 · %2 · webcam"),
     nullptr, nullptr},
    //: Recording status
    {RecordingNotice::recordingWebcamDenied,
     QT_TRANSLATE_NOOP("RecordingCoordinator", "Recording… %1 · %2 · webcam permission denied"), nullptr, nullptr},
    //: Recording status
    {RecordingNotice::paused, QT_TRANSLATE_NOOP("RecordingCoordinator", "Paused · %1"), nullptr, nullptr},
    //: Recording status
    {RecordingNotice::resumed, QT_TRANSLATE_NOOP("RecordingCoordinator", "Recording…"), nullptr, nullptr},
    //: Recording status
    {RecordingNotice::saving, QT_TRANSLATE_NOOP("RecordingCoordinator", "Saving…"), nullptr, nullptr},
    //: Recording status
    {RecordingNotice::saved, QT_TRANSLATE_NOOP("RecordingCoordinator", "Saved: %1 — %2 · %3 clicks"), nullptr, nullptr},
    {RecordingNotice::savedWithoutPicture,
     //: Recording status
     QT_TRANSLATE_NOOP("RecordingCoordinator", "No picture arrived — the recording has audio only: %1"),
     //: Recording alert title
     QT_TRANSLATE_NOOP("RecordingCoordinator", "The recording has no picture"),
     //: Recording alert body
     QT_TRANSLATE_NOOP("RecordingCoordinator",
                       "No video frames were recorded (%1 frames were rejected).\nThe file was still saved at:\n%2")},
    {RecordingNotice::failed,
     //: Recording status
     QT_TRANSLATE_NOOP("RecordingCoordinator", "Recording failed — %1"),
     //: Recording alert title
     QT_TRANSLATE_NOOP("RecordingCoordinator", "The recording failed"), nullptr},
    //: Recording failure reason
    {RecordingNotice::noDataSaved, QT_TRANSLATE_NOOP("RecordingCoordinator", "No data was saved."), nullptr, nullptr},
    //: Recording alert body
    {RecordingNotice::fileLeftBehind, nullptr, nullptr,
     QT_TRANSLATE_NOOP("RecordingCoordinator", "A file was left at:\n%1")},
    //: Recording alert body
    {RecordingNotice::savedAfterFailure, nullptr, nullptr,
     QT_TRANSLATE_NOOP("RecordingCoordinator", "What was recorded until then was still saved at:\n%1")},
    //: Recording status
    {RecordingNotice::discarding, QT_TRANSLATE_NOOP("RecordingCoordinator", "Discarding…"), nullptr, nullptr},
    //: Recording status
    {RecordingNotice::discarded, QT_TRANSLATE_NOOP("RecordingCoordinator", "Recording discarded"), nullptr, nullptr},
    //: Recording status
    {RecordingNotice::discardedNotDeleted,
     QT_TRANSLATE_NOOP("RecordingCoordinator", "Discarded, but the file could not be deleted: %1"), nullptr, nullptr},
    //: Recording status
    {RecordingNotice::recovered, QT_TRANSLATE_NOOP("RecordingCoordinator", "Recovered an interrupted recording: %1"),
     nullptr, nullptr},
    //: Recording status
    {RecordingNotice::recoveryFailed,
     QT_TRANSLATE_NOOP("RecordingCoordinator", "An interrupted recording could not be finished; it is kept at: %1"),
     nullptr, nullptr},
};

// Compares each row's notice with its index. If the row of countingDown, value 1, stood at index
// 2, the result would be false and the build would stop.
constexpr bool oneRowPerNoticeInOrder()
{
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        if (static_cast<std::size_t>(rows[i].notice) != i)
            return false;
    }
    // The last enumerator is 23, so 24 rows are expected. This holds only while recoveryFailed is
    // the last notice; one added after it has to take its place here.
    return std::size(rows) == static_cast<std::size_t>(RecordingNotice::recoveryFailed) + 1;
}
static_assert(oneRowPerNoticeInOrder(), "one row per notice, in the enumeration's order");

// Plain indexing without a search, which the compile-time check of the order makes possible.
const Row& rowOf(RecordingNotice notice)
{
    return rows[static_cast<std::size_t>(notice)];
}

// %1 ... %9 replaced by the matching argument in one pass; other text stays as it is.
QString fill(const char* text, const QStringList& args)
{
    if (!text)
        return {};
    // Translated while the markers are still in it: the lookup needs the exact source text, and a
    // translation may put the markers in another order.
    const QString pattern = QCoreApplication::translate(context, text);
    QString out;
    out.reserve(pattern.size());
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == QLatin1Char('%') && i + 1 < pattern.size()) {
            // Reads a single digit, so "%12" means argument 1 followed by the character 2. A
            // character that is not a digit gives -1 and fails the range test below.
            const int n = pattern.at(i + 1).digitValue();
            // "Counting down %1s…" with the argument 3 becomes "Counting down 3s…". A marker
            // without a matching argument, or %0, is copied unchanged.
            if (n >= 1 && n <= args.size()) {
                out += args.at(n - 1);
                // Steps over the digit, while the loop's own increment steps over the percent
                // sign. The argument went straight to the output and is not scanned, so a file
                // name such as "a%2" survives.
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

} // namespace

namespace RecordingNotices {

QString status(RecordingNotice notice, const QStringList& args)
{
    return fill(rowOf(notice).status, args);
}

QString alertTitle(RecordingNotice notice)
{
    return fill(rowOf(notice).alertTitle, {});
}

QString alertMessage(RecordingNotice notice, const QStringList& args)
{
    return fill(rowOf(notice).alertMessage, args);
}

// The switch writes the text for the kind of outcome; a write failure on a kept file is handled
// after it, for both saved kinds together.
RecordingNoticeText forOutcome(const RecordingSessionOutcome& outcome, const QString& fileName,
                               const QString& elapsedText, int clicks)
{
    using Kind = RecordingSessionOutcome::Kind;
    RecordingNoticeText text;
    switch (outcome.kind) {
    case Kind::saved:
        // Leaves the text empty for now, as the block after the switch fills all three fields.
        if (!outcome.writeFailure.isEmpty())
            break;
        text.status = status(RecordingNotice::saved, {fileName, elapsedText, QString::number(clicks)});
        break;
    case Kind::savedWithoutPicture:
        text.status = status(RecordingNotice::savedWithoutPicture, {fileName});
        text.alertTitle = alertTitle(RecordingNotice::savedWithoutPicture);
        text.alertMessage = alertMessage(RecordingNotice::savedWithoutPicture,
                                         {QString::number(outcome.refusedFrames), outcome.path});
        break;
    case Kind::failed:
        text.status = status(RecordingNotice::failed, {outcome.failureReason});
        text.alertTitle = alertTitle(RecordingNotice::failed);
        // The table has no alert message for this notice, so the reason itself is the body. The
        // line about a file left behind follows only when there is a path.
        text.alertMessage = outcome.failureReason;
        if (!outcome.path.isEmpty())
            text.alertMessage += QLatin1Char('\n') + alertMessage(RecordingNotice::fileLeftBehind, {outcome.path});
        break;
    }
    // Also replaces everything set above for savedWithoutPicture, so a write failure takes
    // precedence over the missing picture. A failed outcome keeps its own reason and is left out.
    if (outcome.kind != Kind::failed && !outcome.writeFailure.isEmpty()) {
        // The recording ended because writing failed; what was written is the file.
        text.status = status(RecordingNotice::failed, {outcome.writeFailure});
        text.alertTitle = alertTitle(RecordingNotice::failed);
        text.alertMessage = outcome.writeFailure + QLatin1Char('\n')
                            + alertMessage(RecordingNotice::savedAfterFailure, {outcome.path});
    }
    return text;
}

} // namespace RecordingNotices

} // namespace vantrel
