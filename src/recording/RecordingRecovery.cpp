/*
 * Looks through folders for recordings left unfinished and tries to recover each one, collecting a
 * result for every movie it gets through. start() runs recoverIn() on a one-thread pool; the
 * reports come after the whole pass, one per result, followed by finished. The stop token is
 * checked before each movie and also handed to the recovery itself, and a stopped pass returns
 * what it has so far.
 */
#include "recording/RecordingRecovery.h"

#include "core/ThreadNames.h"
#include "platform/media/CrashSafeMovie.h"
#include "recording/RecordingLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <cerrno>

namespace vantrel {

RecordingRecovery::RecordingRecovery() : pool_(ThreadNames::recovery, 1) {}

RecordingRecovery::~RecordingRecovery() = default;

QList<RecordingRecovery::Result> RecordingRecovery::recoverIn(const QStringList& folders, std::stop_token stop)
{
    QList<Result> results;
    QStringList seen;
    for (const QString& folder : folders) {
        if (folder.isEmpty() || !QFileInfo(folder).isDir())
            continue;
        // The canonical path resolves links and relative parts, so one folder given under two
        // spellings is searched once.
        const QString canonical = QFileInfo(folder).canonicalFilePath();
        if (seen.contains(canonical))
            continue;
        seen << canonical;
        const media::CrashSafeMovie::LeftBehind found = media::CrashSafeMovie::findLeftBehind(folder);
        for (const QString& copy : found.staleCopies) {
            qCInfo(lcRecording).noquote() << QStringLiteral("removing an unfinished copy: %1").arg(copy);
            QFile::remove(copy);
        }
        for (const QString& hidden : found.movies) {
            if (stop.stop_requested())
                return results;
            Result result;
            result.hiddenPath = hidden;
            if (auto recovered = media::CrashSafeMovie::recover(hidden, stop)) {
                result.path = *recovered;
            } else if (media::CrashSafeMovie::wasStopped(recovered.error())) {
                // A stop is not a failure of the movie, so no result is added for it.
                qCInfo(lcRecording).noquote() << recovered.error().message;
                return results;
            } else {
                result.error = recovered.error().message;
                result.empty = media::CrashSafeMovie::holdsNothing(recovered.error());
                result.notOurs = media::CrashSafeMovie::isNotARecording(recovered.error());
                result.busy = recovered.error().code == -EBUSY;
            }
            results << result;
        }
    }
    return results;
}

void RecordingRecovery::start(QStringList folders, QObject* context, std::function<void(const Result&)> report,
                              std::function<void()> finished)
{
    // A call during a running pass is dropped whole: neither its report nor its finished is
    // called.
    if (running_)
        return;
    running_ = true;
    pool_.runThenCallback(
        [this, folders = std::move(folders)](std::stop_token stop) {
            QList<Result> results = recoverIn(folders, std::move(stop));
            // Cleared before the callback is run, so finished may itself call start() again.
            running_ = false;
            return results;
        },
        context,
        [report = std::move(report), finished = std::move(finished)](const QList<Result>& results) {
            for (const Result& result : results)
                if (report)
                    report(result);
            if (finished)
                finished();
        });
}

} // namespace vantrel
