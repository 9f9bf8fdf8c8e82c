#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QObject>
#include <QWidget>

class QTimer;

class QStackedWidget;
class QSystemTrayIcon;

namespace vantrel {

class AboutWindow;
class AnnotationController;
class CancelAllHotKey;
class ControlPanelView;
class PanelTabWatcher;
class Recorder;
class RecordingCoordinator;
class ScreenshotCoordinator;
class SettingsWindowController;
class UpdateManager;

// The window that holds the control panel (or, while updates are blocked, the forced-update
// screen). Opened from the tray icon it is a frameless panel beside the icon that closes
// when it loses focus; it never grabs the keyboard, so the global chords keep working while
// it is open. Where the desktop has no tray, it is an ordinary small window instead, so
// Vantrel is never out of reach.
class PanelWindow final : public QWidget {
    Q_OBJECT
public:
    enum class Style { Popup, Window };

    explicit PanelWindow(Style style, QWidget* parent = nullptr);
    Style style() const { return style_; }
    void setStyle(Style style);
    // True for a moment after the popup closed itself on losing focus: a click on the tray
    // icon first takes the focus away, and must not open the panel again right after.
    bool justClosedByFocusLoss() const;

signals:
    void shown();

protected:
    bool event(QEvent* event) override;
    // Escape closes the panel, as it closes a menu; a control that takes Escape itself
    // (an open list) gets it first.
    void keyPressEvent(QKeyEvent* event) override;

private:
    Style style_;
    qint64 autoHiddenAtMs_ = -1;
};

// The tray item and its panel: the icon follows the recorder's state and a pending update;
// activating it opens or closes the panel; the panel shows the control panel or, while
// updates are blocked, the forced-update screen.
class MenuBarController final : public QObject {
    Q_OBJECT
public:
    MenuBarController(Recorder& recorder, AnnotationController& annotation, ScreenshotCoordinator& screenshot,
                      UpdateManager& updates, CancelAllHotKey& cancelAll, SettingsWindowController& settingsWindow,
                      AboutWindow& aboutWindow, PanelTabWatcher& panelTab, QObject* parent = nullptr);
    ~MenuBarController() override;

    QSystemTrayIcon* trayIcon() const { return tray_; }
    PanelWindow* panelWindow() const { return window_; }
    ControlPanelView* controlPanel() const { return panel_; }
    QWidget* updateGate() const { return gate_; }
    // True when a tray host took the icon at start; otherwise the panel is an ordinary window.
    bool usesTray() const { return usesTray_; }

    void showPanel();
    void hidePanel();
    void togglePanel();

    // Where the popup goes for an icon at `iconRect` (or the pointer when the rectangle is
    // empty) on a screen whose usable area is `available`.
    static QPoint popupPosition(const QRect& iconRect, const QPoint& pointer, const QSize& panelSize,
                                const QRect& available);

signals:
    void quitRequested();

private:
    void refreshIcon();
    void refreshContent();
    // Reads the tray panel's colour under the docked icon and redraws the icon in the
    // variant that shows on it; false while the icon is not docked on a screen yet.
    bool probePanelColour();

    RecordingCoordinator& coordinator_;
    UpdateManager& updates_;
    QSystemTrayIcon* tray_ = nullptr;
    PanelWindow* window_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    ControlPanelView* panel_ = nullptr;
    QWidget* gate_ = nullptr;
    bool usesTray_ = false;
    bool panelIsLight_ = false;
    QTimer* panelProbe_ = nullptr;
};

} // namespace vantrel
