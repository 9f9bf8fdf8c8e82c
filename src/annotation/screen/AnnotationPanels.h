#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>

#include <cstdint>
#include <memory>
#include <optional>

class QScreen;
class QWidget;

namespace vantrel {

class AnnotationCanvasView;
class AnnotationChromeView;
class AnnotationController;
class AnnotationToolbarView;
class InputCatcher;
class OverlayPanel;
class ShapedSurface;
struct CaughtPointerEvent;

// The three windows of the on-screen annotation mode over one screen, bottom to top: the
// canvas that takes the drags, the chrome that draws the arrow handles and never takes input,
// and the toolbar.
//
// Every panel bypasses the window manager, so no window manager takes Alt+drag from the
// canvas or lets a window shown later cover it, and the panels keep their order.
//
// Two forms:
// - composited (a compositing manager runs): translucent windows drawn with antialiasing;
//   the canvas takes the mouse everywhere on its screen;
// - shaped (none runs; a translucent window would paint black): canvas and chrome are plain
//   windows whose X shape is exactly the pixels they draw, kept so by a ShapedSurface; the
//   toolbar is opaque with rounded corners cut by its shape. X delivers a press to a window
//   only inside its shape, so while the canvas takes the mouse a window of input only lies
//   right under it, covering the screen, and hands its presses, motion and releases to the
//   canvas at the same position.
// Passing clicks through makes the canvas transparent for input and takes the input window
// away. Main thread only.
class AnnotationPanels final : public QObject {
    Q_OBJECT
public:
    AnnotationPanels(AnnotationController& controller, QScreen* screen, bool shaped);
    ~AnnotationPanels() override;

    bool isShaped() const { return shaped_; }
    QScreen* screen() const { return screen_; }

    QWidget* canvasPanel() const;
    QWidget* chromePanel() const;
    QWidget* toolbarPanel() const;
    AnnotationCanvasView* canvas() const { return canvas_; }
    AnnotationChromeView* chrome() const { return chrome_; }
    AnnotationToolbarView* toolbar() const { return toolbar_; }
    // The window of input only under the canvas in the shaped form; null in the other.
    InputCatcher* inputCatcher() const { return catcher_.get(); }

    // Shows the three panels in their order.
    void show();
    // Ends the mode's windows: closes the canvas (ending its text editing and drag), the
    // chrome and the input window now, and takes the toolbar and its popovers off the screen.
    // Only deletion may follow.
    void hide();
    // Lets clicks through to the windows below (true) or takes them (false).
    void setPassThrough(bool passThrough);
    // Makes the canvas the active window and raises it, the other panels kept above it.
    void focusCanvas();
    // Puts the panels back in their order, the toolbar's popovers and colour dialog on top.
    void restack();
    // Places the toolbar for the controller's recording area and publishes its dead zone.
    void placeToolbar();
    // While the canvas takes the mouse, it and the input window leave a hole over the
    // recording's control bar, which lies below them, so the bar's buttons still work.
    void updateInputHoles();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void forward(const CaughtPointerEvent& event);
    // Whether `press` completes a double click with the press forwarded before it.
    bool isDoubleClick(const CaughtPointerEvent& press);

    AnnotationController& controller_;
    QPointer<QScreen> screen_;
    bool shaped_ = false;
    bool passThrough_ = false;
    std::unique_ptr<OverlayPanel> canvasPanel_;
    std::unique_ptr<OverlayPanel> chromePanel_;
    std::unique_ptr<OverlayPanel> toolbarPanel_;
    AnnotationCanvasView* canvas_ = nullptr;
    AnnotationChromeView* chrome_ = nullptr;
    AnnotationToolbarView* toolbar_ = nullptr;
    std::unique_ptr<ShapedSurface> canvasSurface_;
    std::unique_ptr<ShapedSurface> chromeSurface_;
    std::unique_ptr<InputCatcher> catcher_;
    // The last forwarded press that did not complete a double click.
    struct LastPress {
        Qt::MouseButton button = Qt::NoButton;
        uint32_t timestamp = 0;
        QPoint position;
    };
    std::optional<LastPress> lastPress_;
};

} // namespace vantrel
