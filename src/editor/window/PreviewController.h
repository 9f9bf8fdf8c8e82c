#pragma once

#include "editor/ExportController.h"
#include "platform/Clock.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vantrel {

class PreviewModel;
class PreviewWindow;
class UserDefaults;
class VideoLibraryModel;

// The owner of the video editor's window, one for the whole run. It makes a new window with a
// new PreviewModel each time an editor has to be shown and drops both when the window closes,
// so a closed editor's timeline is gone. It also holds the recordings library that the
// editor's rail shows and that the recorder hides its file in.
//
// While a window is open the application holds its "videoEditor" taskbar presence, and the
// library rescans when the window comes to the front or the application becomes active.
//
// A closed window goes with everything its model held (the player with its decoders, queues
// and pools, the stills): FreedMemory::settleSec after it has gone, the memory freed is handed
// back to the system, as after a recording, unless another window has opened meanwhile.
// Main thread only.
class PreviewController final : public QObject {
    Q_OBJECT
public:
    // Over `library`, which must outlive the controller.
    explicit PreviewController(VideoLibraryModel& library, QObject* parent = nullptr);
    // Makes its own library over `videoFolder`, asked at every scan (the application passes
    // the preferences' videos folder).
    explicit PreviewController(std::function<QString()> videoFolder, QObject* parent = nullptr);
    ~PreviewController() override;

    // The clock of the release after a close (the system's by default).
    void setClock(Clock& clock) { clock_ = &clock; }

    VideoLibraryModel& library() const { return *library_; }
    // What the exports of the windows made from now on talk to, and where their choices are
    // kept (none: the standard user defaults); the composition root passes the application's.
    void setExportServices(ExportController::Services services) { exportServices_ = std::move(services); }
    // Where the editor keeps its backdrop and export choices.
    void setStore(UserDefaults& store) { store_ = &store; }
    // The open window and its model; none while no editor is open.
    PreviewWindow* window() const;
    PreviewModel* model() const;

    // A recording was just saved: with an editor open, it is noted first in the library and
    // the status says so; else an editor opens on it.
    void presentRecording(const QString& path);
    // Puts the movie at the end of the open timeline, or opens an editor on it.
    void edit(const QString& path);
    // Brings the open editor forward, or opens an empty one on the library.
    void openLibrary();
    // A recording ended: the library hides nothing any more and drops the discarded file.
    void endRecording(const std::optional<QString>& discardedPath);
    // Closes the editor; its timeline is gone.
    void close();

    // The window's content size for a video canvas on a screen whose usable area has
    // `screen` (none: no screen): the video at most at its own size, beside the rail and
    // above the bars, never below the window's minimum.
    static QSizeF contentSize(QSizeF canvas, std::optional<QSizeF> screen);

signals:
    // The controller asked the library for a rescan.
    void libraryRefreshRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void followApplicationState();
    // Once the event under way is over, and only while a window is still open.
    void refreshLibraryLater();
    void refreshLibrary();
    void openWindow(const std::optional<QString>& firstSource);
    void bringForward();
    void windowClosing();
    void dispose(PreviewWindow* window);
    // Once a closed window is deleted: hands its freed memory back a little later.
    void releaseFreedMemorySoon();
    void timelineChanged();
    void fitToVideo(QSizeF canvas);

    std::unique_ptr<VideoLibraryModel> ownLibrary_;
    VideoLibraryModel* library_ = nullptr;
    QPointer<PreviewWindow> window_;
    QPointer<PreviewModel> model_;
    // Closed windows waiting for their deferred deletion.
    QList<QPointer<PreviewWindow>> closing_;
    bool didFitToVideo_ = false;
    ExportController::Services exportServices_;
    UserDefaults* store_ = nullptr;
    Clock* clock_ = &Clock::system();
    std::unique_ptr<TimerHandle> releaseTimer_;
};

} // namespace vantrel
