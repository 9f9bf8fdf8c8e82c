#pragma once

#include "core/BackgroundWork.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <stop_token>

namespace vantrel {

// Finishes the recordings that a crash, a `kill -9` or a power cut left as hidden files in the
// recordings folders (media::CrashSafeMovie): each is copied, up to its last complete
// fragment, into a normal movie under its final name ("-2", "-3", … when taken), and its
// hidden file is removed once the copy succeeded. Copies a finishing process left incomplete
// are removed. Files another running instance is writing (locked) are left alone, and so is
// anything that is not the recorder's own: other names, and plain movies under its hidden
// names (an export's hidden file). Only a file that holds nothing is ever removed.
//
// The work runs on a thread of its own, so a large file never holds up the launch; the
// results reach `report` on the thread of `context` while `context` lives. The object waits
// for its thread when it goes, after asking it to stop.
class RecordingRecovery {
public:
    struct Result {
        QString hiddenPath;
        QString path;         // the recovered movie; empty on failure
        QString error;        // why it failed
        bool empty = false;   // the file held nothing (the recording died at once) and was removed
        bool notOurs = false; // a plain movie under such a name (an export finishing): left alone
        bool busy = false;    // another process took it meanwhile: left alone
    };

    RecordingRecovery();
    ~RecordingRecovery();
    RecordingRecovery(const RecordingRecovery&) = delete;
    RecordingRecovery& operator=(const RecordingRecovery&) = delete;

    // Starts a search of `folders` (duplicates and missing folders are skipped); `finished`
    // follows the last result. A second start while one runs does nothing.
    void start(QStringList folders, QObject* context, std::function<void(const Result&)> report,
               std::function<void()> finished = {});
    bool isRunning() const { return running_; }

    // Synchronous: the same work on the calling thread, for the tests and the thread above.
    // A stop (this object going, at Quit) ends it between movies and within a movie's copy,
    // whose unfinished copy the next search removes; the movie stays hidden for it too.
    static QList<Result> recoverIn(const QStringList& folders, std::stop_token stop = {});

private:
    std::atomic<bool> running_{false};
    // One search at a time; declared last, so that it is joined first.
    BackgroundPool pool_;
};

} // namespace vantrel
