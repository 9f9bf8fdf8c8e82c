#pragma once

#include "app/widgets/OverlayPanel.h"
#include "platform/Clock.h"
#include "screenshots/CaptureOverlayMode.h"
#include "screenshots/CaptureOverlayViewDelegate.h"
#include "screenshots/CaptureRequest.h"
#include "screenshots/WindowHitTester.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QKeyEvent;
class QScreen;

namespace vantrel {

class CaptureOverlayView;

// Lets the user pick what a region or window screenshot captures.
//
// begin() covers every screen with a pane (a frameless top-level window showing a dimmed
// still picture of that screen, taken just before the panes appear) and shows one floating
// toolbar on the screen under the pointer. The overlay then ends with exactly one answer:
// a CaptureRequest 0.15 s after the panes have closed (a dragged region, a picked window,
// Return or keypad Enter for the display under the pointer, the toolbar's "Full screen"),
// or nothing on the next turn of the event loop (Escape, the toolbar's cancel, cancel(), a
// change of the screens, Return with no display under the pointer).
//
// Keys: the pane under the pointer grabs the keyboard while the overlay is open, so Return,
// keypad Enter, Space and Escape work without a window manager giving it the focus; an
// application event filter handles them before any window sees them, and lets every key
// pass while the overlay is closed. The grab keeps the X server from giving any global chord
// to its grab, so the filter hands a press of one of our own chords to the hot keys
// (GlobalShortcuts::activateFromOwnGrab): the capture chord opens the overlay anew, cancel-all
// closes it. A new opening over open panes keeps their pictures of the screens. The `captureOverlay` taskbar holder is held while open.
//
// Main thread only. The screenshot coordinator keeps one controller for the whole run.
class CaptureOverlayController final : public QObject, public CaptureOverlayViewDelegate {
    Q_OBJECT
    Q_PROPERTY(vantrel::CaptureOverlayMode mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(bool showsCursor READ showsCursor WRITE setShowsCursor NOTIFY showsCursorChanged)
    Q_PROPERTY(bool isOpen READ isOpen NOTIFY isOpenChanged)

public:
    // Called once per opening, on the main thread, with the request or with nothing.
    using Completion = std::function<void(std::optional<CaptureRequest>)>;
    // The pickable windows, front to back (window-server frames, top-left space).
    using WindowList = std::function<std::vector<HitWindow>()>;

    // Delay between the panes closing and a request being answered, so the screen below
    // has repainted before it is captured.
    static constexpr double requestDelaySec = 0.15;

    explicit CaptureOverlayController(Clock& clock = Clock::system(), QObject* parent = nullptr);
    ~CaptureOverlayController() override;

    CaptureOverlayMode mode() const { return mode_; }
    // Every write clears the last hovered window and every pane's outline, label and hint
    // override, and sets the panes' mode (pointer shape included).
    void setMode(CaptureOverlayMode mode);
    bool showsCursor() const { return showsCursor_; }
    void setShowsCursor(bool shows);

    // Whether panes are on screen.
    bool isOpen() const { return !panes_.empty(); }

    // Opens the overlay. An opening still pending is closed first and its completion is
    // dropped without being called. With no screen at all the answer is nothing.
    void begin(CaptureOverlayMode mode, bool showsCursor, Completion completion);
    // Finishes with the display under the pointer (nothing when there is none).
    void captureFullscreen();
    // Finishes with nothing; does nothing while the overlay is closed.
    void cancel();

    // The window under the pointer found by the last hover in window mode.
    const std::optional<HitWindow>& lastHit() const { return lastHit_; }

    // Replaces the window list (the default asks the window manager each time).
    void setWindowList(WindowList list);

    // The pane views in the order of the screen list (empty while closed) and the toolbar.
    QList<CaptureOverlayView*> paneViews() const;
    QWidget* toolbarPanel() const;

    // CaptureOverlayViewDelegate
    void overlayDidMoveTo(CaptureOverlayView* view, QPointF point) override;
    void overlayDidCommitRegion(CaptureOverlayView* view, QRectF selection) override;
    void overlayDidClickWindowAt(CaptureOverlayView* view, QPointF point) override;
    void overlayDidToggleMode() override;
    void overlayDidRequestFullscreen() override;
    void overlayDidCancel() override;

signals:
    void modeChanged(vantrel::CaptureOverlayMode mode);
    void showsCursorChanged(bool shows);
    void isOpenChanged(bool open);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Pane {
        std::unique_ptr<OverlayPanel> panel;
        CaptureOverlayView* view = nullptr; // owned by the panel
    };

    // Covers the screens, over `backdrops` when there is one for each screen (else over new
    // pictures of them).
    void showOverlay(std::vector<QImage> backdrops = {});
    void hideOverlay();
    Pane makePane(QScreen* screen);
    std::unique_ptr<OverlayPanel> makeToolbar(QScreen* screen);
    void takeKeyboard(CaptureOverlayView* view, int attemptsLeft);
    void installScreenObserver();
    void screensChanged();
    void finishInternal(std::optional<CaptureRequest> request);
    QPointF globalPoint(const CaptureOverlayView* view, QPointF point) const;
    std::vector<HitWindow> readWindows() const;

    Clock& clock_;
    CaptureOverlayMode mode_ = CaptureOverlayMode::region;
    bool showsCursor_ = false;
    std::vector<Pane> panes_;
    std::unique_ptr<OverlayPanel> toolbarPanel_;
    Completion completion_;
    bool keyFilterInstalled_ = false;
    QList<QMetaObject::Connection> screenConnections_;
    std::vector<QRect> screenSnapshot_;
    std::optional<HitWindow> lastHit_;
    WindowList windowList_;
    std::unique_ptr<TimerHandle> grabRetry_;
    // The pane that holds the keyboard while the overlay is open.
    QPointer<CaptureOverlayView> keyView_;
    std::vector<std::unique_ptr<TimerHandle>> pendingAnswers_;
};

} // namespace vantrel
