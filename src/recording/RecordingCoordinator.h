#pragma once

#include "capture/CaptureMode.h"
#include "capture/RecordingPipeline.h"
#include "recording/RecordingClock.h"
#include "recording/RecordingSessionOutcome.h"
#include "recording/settings/RecordingSettings.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QScreen;
class QWidget;

namespace vantrel {

class AppPreferences;
class Clock;
class CountdownOverlay;
class LiveDrawing;
class RecordingAccess;
class Telemetry;
class TimerHandle;
class VideoWriter;
class WithdrawnWindows;
enum class RecordingNotice;

// The state machine of screen recording, from trigger to file: its stored settings
// ("recording.settings"), the status the control panel shows, and the operations that
// trigger, route or cancel a recording. Its access checks are a part of its own
// (RecordingAccess); the device lists (RecordingDevices), the hot keys (RecordingHotKeys),
// what is shown on screen (RecordingChrome) and the hand-over of recordings a crash left
// unfinished (RecordingRecoveryHandOver) are parts beside it that the Recorder wires to it.
//
// A recording moves through idle, countdown (when one is set), starting, recording, paused
// and finishing. The coordinator keeps that state and its published fields; the
// RecordingPipeline it configures at every start does the work from grab to file (the
// capture stream of the chosen display, region or window with its audio, the 60 fps render
// loop composing zoom, cursor, webcam and keystrokes, the movie writer). Stop finishes and
// judges the file, discard deletes it. Files are named "recording-yyyy-MM-dd_HH-mm-ss.mp4"
// in the videos folder.
//
// Main thread only; the pipeline's render loop and audio callbacks touch none of its
// fields. Created once at launch and kept for the whole run.
class RecordingCoordinator final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(bool isPaused READ isPaused NOTIFY isPausedChanged)
    Q_PROPERTY(double elapsed READ elapsed NOTIFY elapsedChanged)
    Q_PROPERTY(QString elapsedText READ elapsedText NOTIFY elapsedTextChanged)
    Q_PROPERTY(double micLevel READ micLevel NOTIFY micLevelChanged)
    Q_PROPERTY(QUrl lastOutputURL READ lastOutputURL NOTIFY lastOutputURLChanged)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY statusMessageChanged)
    Q_PROPERTY(int clickCount READ clickCount NOTIFY clickCountChanged)
    Q_PROPERTY(vantrel::RecordingSettings settings READ settings WRITE setSettings NOTIFY settingsChanged)

public:
    static QString settingsKey() { return QStringLiteral("recording.settings"); }
    // The preferences the recorder was given: its record and the panel's tab are kept there.
    AppPreferences& preferences() const { return preferences_; }

    // Loads the stored settings and checks screen and input access. `clock` times the
    // recording and its elapsed display; `preferences` gives the countdown, the videos folder
    // and whether the editor opens after a recording; `telemetry` takes the usage events;
    // `countdown` is shown before a recording. All four must outlive the coordinator.
    RecordingCoordinator(Clock& clock, AppPreferences& preferences, Telemetry& telemetry, CountdownOverlay& countdown,
                         QObject* parent = nullptr);
    ~RecordingCoordinator() override;

    bool isRecording() const { return isRecording_; }
    bool isPaused() const { return isPaused_; }
    double elapsed() const { return elapsed_; }
    QString elapsedText() const { return elapsedText_; }
    double micLevel() const { return micLevel_; }
    QUrl lastOutputURL() const { return lastOutputURL_; }
    QString statusMessage() const { return statusMessage_; }
    int clickCount() const { return clickCount_; }
    // Screen-capture and input-monitoring access, checked at launch and at every start.
    RecordingAccess& access() const { return *access_; }

    // The localised idle status, "Ready". The control panel hides its status line while
    // the status equals it.
    static QString idleStatus();

    const RecordingSettings& settings() const { return settings_; }
    // Publishes the new value, updates the region border and stores the whole record under
    // "recording.settings" -- on every call, also when nothing changed.
    void setSettings(const RecordingSettings& settings);

    // Drawing on the live screen, held weakly; set by the application. Presses it took are
    // kept away from the zoom.
    void setLiveDrawing(LiveDrawing* drawing);
    LiveDrawing* liveDrawing() const;

    // The record hot key, the control panel's record button and the control bar's start
    // button: starts when idle, stops when recording, and cancels a countdown that runs.
    // Once the countdown is over (the writer being made) it does nothing: the start goes on.
    void toggle();
    // Starts a recording from the current settings; every outcome after the access check is
    // told in the status line. Nothing happens while a recording runs or starts. While the
    // previous recording is still being finished, the start waits for it.
    //
    // X11 cannot leave our windows out of the recorded picture, so the first frame is grabbed
    // only once the windows of windowsOffFirstFrame and the control panel's window, when it
    // is open, have left the screen (WithdrawnWindows: a round trip to the server, then the
    // settle time). The writer is made off the main thread meanwhile; the recording runs once
    // it is there. Then the withdrawn windows come back (the control bar with its recording
    // face), all but the panel's, which closes for the recording, whichever way it was
    // started. A start that fails or is ended gives the panel back too.
    void start();
    // The control panel, held weakly; set by the panel. Its window closes for every
    // recording started while it is open (see start()).
    void setPanel(QWidget* panel);
    // Pause and resume of the running recording; nothing in the wrong state.
    void pause();
    void resume();
    // Stops the recording and finishes its file (asynchronously: isFinishing() until the
    // outcome is known). Nothing unless a recording runs.
    void stop();
    // Stops the recording and deletes its file. Nothing unless a recording runs.
    void discard();
    // Quitting: a running recording is stopped and its file finished first (no alert is
    // shown), a countdown is cancelled; then `done` runs on the main thread. With nothing
    // under way `done` runs at once, before this returns.
    void stopForQuit(std::function<void()> done);
    // The quit did not happen after all (an update's new program did not come up): alerts
    // show again.
    void cancelQuit() { quitting_ = false; }
    // Shows `notice` in the status line for work beside the recorder (a recovery), unless a
    // recording is starting, running or being finished: its status stays.
    void tellWhileIdle(RecordingNotice notice, const QStringList& args = {});
    // A stopped recording's file is still being finished.
    bool isFinishing() const { return isFinishing_; }
    bool isStarting() const { return isStarting_; }
    // A per-mode hot key: shows the record tab, then stops a running recording, or stores
    // the mode and starts a recording in it (a window recording reads the device lists
    // again first).
    void activate(CaptureMode mode);
    // The cancel-all key: ends a region selection, forgets the stored region, stops a
    // running recording.
    void cancelActiveModes();
    // Forgets the stored region; stores nothing when there is none.
    void clearRegionSelection();
    // The control panel's region button: choose a region without starting; only the region
    // is stored, the capture mode stays as it is.
    void selectRegion();
    // The engine the coordinator drives, for its counters.
    const RecordingPipeline& pipeline() const { return *pipeline_; }
    // What was known about the last stopped recording once its file was finished: the
    // file, the writer's verdict and where every frame went.
    const RecordingSessionOutcome::Facts& lastStopFacts() const { return lastStopFacts_; }

    // The rectangle the region border shows: the stored region while the mode is region.
    std::optional<QRectF> regionBorder() const { return regionBorder_; }
    // The recorded area in global coordinates while a display or region recording runs;
    // empty otherwise.
    QRect recordedArea() const { return recordedArea_; }

    // The chrome, filled by RecordingChrome (none is shown while a hook is empty): the region
    // chooser (its completion gets the chosen rectangle in global points, or none when
    // cancelled) and its cancel, and the recording control bar shown for a recording of
    // `captureBounds` and hidden when it ends; `avoid` is the recorded region the bar must
    // not cover (region recordings only). When the bar is shown, recordedArea() is already
    // the new recording's; when it is hidden, it is empty again.
    std::function<void(std::function<void(std::optional<QRectF>)>)> regionChooser;
    std::function<void()> cancelRegionChoice;
    std::function<void(const QRectF& captureBounds, std::optional<QRectF> avoid)> showControlBar;
    std::function<void()> hideControlBar;
    // Our windows that must not be in a recording's first frame (the idle control bar); empty:
    // none.
    std::function<QList<QWidget*>()> windowsOffFirstFrame;
    // Reads the device lists again (RecordingDevices::refreshDevicesInBackground); empty: not
    // refreshed.
    std::function<void()> deviceRefresher;

    // A modal alert (title, message); `dismissed` runs once it is closed. Without one the
    // alert is only logged and counts as read at once.
    using AlertPresenter =
        std::function<void(const QString& title, const QString& message, std::function<void()> dismissed)>;
    void setAlertPresenter(AlertPresenter presenter);
    // Makes the movie writer of a new recording (VideoWriter::create by default).
    using WriterFactory = RecordingPipeline::WriterFactory;
    void setWriterFactory(WriterFactory factory);
    // The videos folder a new recording goes to: the chosen videos folder while it is a
    // folder, else the default videos folder.
    QString videosFolder() const;

signals:
    void isRecordingChanged(bool isRecording);
    void isPausedChanged(bool isPaused);
    void elapsedChanged(double elapsed);
    void elapsedTextChanged(const QString& text);
    void micLevelChanged(double level);
    void lastOutputURLChanged(const QUrl& url);
    void statusMessageChanged(const QString& message);
    void clickCountChanged(int count);
    void settingsChanged(const vantrel::RecordingSettings& settings);
    void regionBorderChanged();
    void liveDrawingChanged();
    // A saved recording was handed over, or a recording was discarded: the recorder is idle
    // again and the idle chrome may come back.
    void backToIdle();
    void finishingChanged(bool finishing);
    // A new recording's file is being written; the recordings library keeps it hidden until
    // recordingEnded().
    void recordingFileStarted(const QUrl& url);
    // A recording was saved (with an empty URL) or discarded (with the deleted file's URL);
    // the library stops hiding the new file and drops the discarded one.
    void recordingEnded(const QUrl& discardedURL);
    // A saved recording, for the video editor when "prefs.openEditorAfterRecording" is on.
    void recordingReadyForEditor(const QUrl& url);

private:
    void continueStart(quint64 generation);
    void startPipeline(quint64 generation, const RecordingPipelineConfig& config);
    void pipelineStarted(const RecordingPipelineConfig& config,
                         std::expected<RecordingPipeline::Started, RecordingPipeline::StartError> started);
    // Ends a start under way: a countdown is cancelled, a writer being made is dropped with
    // its file; nothing when no start runs.
    void cancelStart();
    // Gives back the windows withdrawn for the first frame (not the one the start closes).
    void giveBackFirstFrameWindows();
    // A start that failed or was ended: the window it closed comes back too.
    void giveBackStartWindows();
    void failStart(const QString& description);
    void leaveRecording();
    void finishStop(std::shared_ptr<VideoWriter> writer, const RecordingStats& stats, int clicks, double duration);
    void handOver(const QUrl& url);
    void endFinishing();
    void refreshElapsed();
    void armElapsedTimer();
    void presentAlert(const QString& title, const QString& message, std::function<void()> dismissed);
    void setStatus(RecordingNotice notice, const QStringList& args = {});
    void setRecording(bool recording);
    void setPaused(bool paused);
    void setMicLevel(double level);
    void setClickCount(int count);
    void setLastOutputURL(const QUrl& url);
    void setFinishing(bool finishing);
    void setElapsed(double elapsed);
    // The screen the countdown shows on: the recorded display, or the one holding the centre
    // of the stored region; none in window mode or when no screen matches.
    QScreen* targetScreen() const;
    void setStatusMessage(const QString& message);
    void reconcileRegionIndicator();

    bool isRecording_ = false;
    bool isPaused_ = false;
    bool isStarting_ = false;
    double elapsed_ = 0;
    QString elapsedText_ = QStringLiteral("00:00");
    double micLevel_ = 0;
    QUrl lastOutputURL_;
    RecordingSessionOutcome::Facts lastStopFacts_;
    QString statusMessage_;
    int clickCount_ = 0;
    RecordingSettings settings_;

    std::optional<QRectF> regionBorder_;
    // The recorded area in global coordinates while a display or region recording runs.
    QRect recordedArea_;

    QPointer<LiveDrawing> liveDrawing_;

    Clock& clock_;
    AppPreferences& preferences_;
    Telemetry& telemetry_;
    CountdownOverlay& countdown_;
    std::unique_ptr<RecordingAccess> access_;
    // The recording pipeline, made once and reused by every recording.
    std::unique_ptr<RecordingPipeline> pipeline_;

    // The running recording.
    std::optional<RecordingClock> recordingClock_;
    std::unique_ptr<TimerHandle> elapsedTimer_;
    bool isFinishing_ = false;
    bool startWaiting_ = false;   // a start asked for while the last file was finishing
    bool quitting_ = false;       // no alerts: the application is about to end
    quint64 startGeneration_ = 0; // raised by every start and every cancel of one
    std::vector<std::function<void()>> quitWaiters_;
    QPointer<QWidget> panel_;
    // The start under way: the window it closes (the panel's), the windows off its first
    // frame and the wait for them to leave the screen.
    QPointer<QWidget> closing_;
    std::shared_ptr<WithdrawnWindows> firstFrameWindows_;
    std::unique_ptr<TimerHandle> settleTimer_;

    AlertPresenter alertPresenter_;
};

} // namespace vantrel
