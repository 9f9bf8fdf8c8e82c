#pragma once

#include "recording/RecordingSessionOutcome.h"

#include <QString>
#include <QStringList>

namespace vantrel {

// Every message the recorder gives the user, in its status line or in an alert.
enum class RecordingNotice {
    idle,         // "Ready"
    countingDown, // %1: seconds
    countdownCancelled,
    noRegion,              // region mode without a stored region
    noWindow,              // window mode without a stored window
    couldNotStart,         // %1: why
    captureFailed,         // %1: why the stream ended
    recording,             // %1: pixel size, %2: audio source
    recordingWithWebcam,   // as recording
    recordingWebcamDenied, // as recording
    paused,                // %1: elapsed text
    resumed,
    saving,
    saved,               // %1: file name, %2: elapsed text, %3: clicks
    savedWithoutPicture, // status %1: file name; alert %1: refused frames, %2: path
    failed,              // status %1: the reason; the alert's message is the reason itself
    noDataSaved,         // the reason of a failure when nothing more precise is known
    fileLeftBehind,      // alert line under a failure's reason; %1: path
    savedAfterFailure,   // alert line under the reason the writing failed, the file kept; %1: path
    discarding,
    discarded,
    discardedNotDeleted, // %1: why the file stayed
    recovered,           // %1: file name of a recording a crash had left unfinished
    recoveryFailed,      // %1: where the unfinished recording is kept
};

// What the user is told: a status line, and an alert when its title is not empty.
struct RecordingNoticeText {
    QString status;
    QString alertTitle;
    QString alertMessage;

    bool hasAlert() const { return !alertTitle.isEmpty(); }
    friend bool operator==(const RecordingNoticeText&, const RecordingNoticeText&) = default;
};

// The recorder's texts, read from one table (translation context "RecordingCoordinator").
// Arguments replace %1, %2, ... in one pass, so an argument that holds a "%" marker itself
// is put in as it is.
namespace RecordingNotices {

// The status line of `notice` (empty for a notice that is only an alert line).
QString status(RecordingNotice notice, const QStringList& args = {});
// The alert of `notice`: its title (empty: the notice has no alert) and its message.
QString alertTitle(RecordingNotice notice);
QString alertMessage(RecordingNotice notice, const QStringList& args = {});

// What a judged end of recording tells the user: saved (status only), saved without
// picture (status and alert naming the file) or failed (status and an alert with the
// reason, plus where a file was left when one was). A file saved although the writing
// failed is told as a failure whose alert names where the file was still saved.
RecordingNoticeText forOutcome(const RecordingSessionOutcome& outcome, const QString& fileName,
                               const QString& elapsedText, int clicks);

} // namespace RecordingNotices

} // namespace vantrel
