#pragma once

#include <QObject>
#include <QUrl>

#include <memory>

namespace vantrel {

class RecordingCoordinator;
class RecordingRecovery;

// Hands the recordings a crash or a kill left unfinished back to the user: it has
// RecordingRecovery finish them, off the main thread, in the coordinator's videos folder and
// in the default one when it differs, logs each result, names it in the coordinator's status
// line (unless a recording is starting, running or being finished: that status stays) and
// tells of each recovered movie.
//
// Main thread only. Made once by the recorder; the coordinator must outlive it.
class RecordingRecoveryHandOver final : public QObject {
    Q_OBJECT
public:
    explicit RecordingRecoveryHandOver(RecordingCoordinator& coordinator, QObject* parent = nullptr);
    ~RecordingRecoveryHandOver() override;

    // Starts the search; a second call while one runs does nothing.
    void recoverInterruptedRecordings();

signals:
    // A recording a crash had left unfinished is now a movie in the videos folder.
    void recordingRecovered(const QUrl& url);

private:
    RecordingCoordinator& coordinator_;
    // Made at the first search; waits for its thread when it goes.
    std::unique_ptr<RecordingRecovery> recovery_;
};

} // namespace vantrel
