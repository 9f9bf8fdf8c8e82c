/*
 * Runs the search for interrupted recordings and turns each result into a log line, a notice or a
 * signal. Results come back through one callback that sorts them in a fixed order: files left
 * alone and files that held nothing are only logged, a failure also raises a notice, and a
 * recovered movie raises a notice and then the signal.
 */
#include "recording/RecordingRecoveryHandOver.h"

#include "app/AppPreferences.h"
#include "recording/RecordingCoordinator.h"
#include "recording/RecordingLog.h"
#include "recording/RecordingNotices.h"
#include "recording/RecordingRecovery.h"

#include <QFileInfo>
#include <QLoggingCategory>

namespace vantrel {

RecordingRecoveryHandOver::RecordingRecoveryHandOver(RecordingCoordinator& coordinator, QObject* parent)
    : QObject(parent), coordinator_(coordinator)
{
}

// Defined here because the unique_ptr can only delete a RecordingRecovery where that type is
// complete; the header merely declares it.
RecordingRecoveryHandOver::~RecordingRecoveryHandOver() = default;

void RecordingRecoveryHandOver::recoverInterruptedRecordings()
{
    if (!recovery_)
        recovery_ = std::make_unique<RecordingRecovery>();
    QStringList folders{coordinator_.videosFolder()};
    const QString defaultFolder = AppPreferences::defaultVideoDirectory();
    if (!folders.contains(defaultFolder))
        folders << defaultFolder;
    // Passing this object as the context stops the reports when it goes, which keeps the captured
    // pointer valid.
    recovery_->start(folders, this, [this](const RecordingRecovery::Result& result) {
        if (result.notOurs || result.busy) {
            qCInfo(lcRecording).noquote() << QStringLiteral("left alone: %1 (%2)").arg(result.hiddenPath, result.error);
            return;
        }
        if (result.empty) {
            qCInfo(lcRecording).noquote()
                << QStringLiteral("removed an interrupted recording that held nothing: %1").arg(result.hiddenPath);
            return;
        }
        // An empty path counts as a failure only after the flags above are ruled out, so this test
        // must follow them.
        if (result.path.isEmpty()) {
            qCWarning(lcRecording).noquote() << QStringLiteral("could not finish the interrupted recording %1: %2")
                                                    .arg(result.hiddenPath, result.error);
            coordinator_.tellWhileIdle(RecordingNotice::recoveryFailed, {result.hiddenPath});
            return;
        }
        qCInfo(lcRecording).noquote() << "[Recording] recovered an interrupted recording →" << result.path;
        coordinator_.tellWhileIdle(RecordingNotice::recovered, {QFileInfo(result.path).fileName()});
        emit recordingRecovered(QUrl::fromLocalFile(result.path));
    });
}

} // namespace vantrel

#include "moc_RecordingRecoveryHandOver.cpp"
