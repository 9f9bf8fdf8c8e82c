#pragma once

#include "media/RecordingStats.h"
#include "media/WriterError.h"

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <optional>

namespace vantrel {

// How a stopped recording ended, judged from its writer once the file is finished, and the
// name a new recording's file gets.
struct RecordingSessionOutcome {
    enum class Kind {
        saved,               // the file holds at least one video frame
        savedWithoutPicture, // the file exists but holds no video frame (audio only)
        failed,              // no file, or the writer reported that finishing failed
    };

    // What is known about the finished writer.
    struct Facts {
        bool hadWriter = false;
        QString path;            // the writer's file
        bool fileExists = false; // a file lies at `path` after finishing
        std::optional<WriterError> finishError;
        int videoFramesWritten = 0;
        int videoAppendFailures = 0;
        // Where every frame of the recording went.
        RecordingStats stats;
        // Why the writing failed while recording (a full disk), when it did; what was
        // written before is the file.
        std::optional<QString> writeFailure;
    };

    Kind kind = Kind::failed;
    QString path;          // the file, when one is kept on disk (also for a failure)
    QString failureReason; // failed only: what the user is told
    int refusedFrames = 0; // saved without picture: frames the writer refused
    // Saved (with or without picture) although the writing failed: why it ended early. The
    // file holds what was written before; the user is told of the failure and of the file.
    QString writeFailure;

    // A writer that reports a failed finish fails even when it left a file behind: such a
    // file is not known to be playable. The file is then named so the user can find it.
    static RecordingSessionOutcome judge(const Facts& facts);

    // "No data was saved.", the reason when nothing more precise is known.
    static QString defaultFailureReason();

    // "recording-" + the local time as yyyy-MM-dd_HH-mm-ss (Gregorian, 24-hour, whatever the
    // user's locale) + ".mp4" inside `folder`. The writer makes the name unique when a
    // recording of the same second already holds it.
    static QUrl makeOutputURL(const QString& folder, const QDateTime& moment);
};

} // namespace vantrel
