#pragma once

#include <QObject>
#include <QPointer>
#include <QTabWidget>
#include <QWidget>

namespace vantrel {

class AnnotationController;
class CancelAllHotKey;
class RecordingCoordinator;
class ScreenshotCoordinator;
class UpdateManager;

// The owner of the settings window.
//
// The window is built on the first present() and kept for the rest of the run; closing it
// only hides it, and the next present() shows the same window where the user left it. The
// objects given to the first present() are the ones the window works with. While the
// window is open the application holds its "preferences" taskbar presence.
//
// The window's pages are tabs of tabs(); until they exist, a note says that the full
// settings arrive in a later version.
//
// The application makes one and keeps it as long as the objects it works with.
//
// Main thread only.
class SettingsWindowController final : public QObject {
    Q_OBJECT
public:
    explicit SettingsWindowController(QObject* parent = nullptr);
    ~SettingsWindowController() override;

    // Builds the window on first use (with these objects), hides the control panel, takes
    // the taskbar presence and shows the window in front.
    void present(RecordingCoordinator* coordinator, AnnotationController* annotation, ScreenshotCoordinator* screenshot,
                 UpdateManager* updates, CancelAllHotKey* cancelAll);

    // The window, once present() has built it.
    QWidget* window() const { return window_; }
    // Where the settings pages go, once present() has built the window.
    QTabWidget* tabs() const { return tabs_; }

    RecordingCoordinator* coordinator() const;
    AnnotationController* annotation() const;
    ScreenshotCoordinator* screenshot() const;
    UpdateManager* updates() const;
    CancelAllHotKey* cancelAll() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();

    QPointer<QWidget> window_;
    QPointer<QTabWidget> tabs_;
    QPointer<RecordingCoordinator> coordinator_;
    QPointer<AnnotationController> annotation_;
    QPointer<ScreenshotCoordinator> screenshot_;
    QPointer<UpdateManager> updates_;
    QPointer<CancelAllHotKey> cancelAll_;
};

} // namespace vantrel
