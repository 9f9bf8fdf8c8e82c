#pragma once

#include <QWidget>

namespace vantrel {

// The floating panel the overlays of the application are built on (region selector and
// indicator, capture overlay, preview cards, failure HUD, on-screen annotation panels).
//
// A frameless tool window that stays on top and appears without taking the keyboard focus
// (Qt::WA_ShowWithoutActivating); a click on it gives it the keyboard focus, whatever its
// frame, so a borderless panel still receives key presses once clicked.
// A panel is left out of screenshots (CaptureExclusion) unless its owner says otherwise.
// These are defaults only: each owner sets its own window flags and attributes right after
// creating the panel.
//
// The panel never becomes the application's "main" window. The desktop has no separate
// notion of a main window, so here that means: showing a panel does not change which
// window is active, the panel is a tool window that the window manager keeps out of the
// task switcher, and taking the focus by a click is the only way it becomes the active
// window; the window that was active before stays the application's document window.
class OverlayPanel : public QWidget {
    Q_OBJECT
public:
    explicit OverlayPanel(QWidget* parent = nullptr, Qt::WindowFlags flags = defaultFlags());
    ~OverlayPanel() override;

    static Qt::WindowFlags defaultFlags();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchWindowHandle();
};

} // namespace vantrel
