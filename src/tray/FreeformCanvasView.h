#pragma once

#include <QSizeF>
#include <QWidget>

#include <functional>

namespace vantrel {

class ShotTrayModel;

// The freeform layout's interactive canvas: the tray's background and every shot at its
// freeform frame, with the style's corners and shadow and the shot's own annotations. A click
// selects and raises a shot, a drag moves it, the selected shot's corner handle resizes it
// with its aspect kept; every change goes through the model. Shown inside a ZoomableCanvas,
// whose "canvasZoom" it reads; its own coordinates are canvas points.
class FreeformCanvasView final : public QWidget {
    Q_OBJECT
public:
    // `onSelectShot` runs when a click or a drag selects a shot.
    FreeformCanvasView(ShotTrayModel& model, std::function<void()> onSelectShot, QWidget* parent = nullptr);
    ~FreeformCanvasView() override;

    // The canvas size in points (the model's freeform display size).
    QSizeF canvasSize() const { return canvasSize_; }
    void setCanvasSize(QSizeF size);

private:
    ShotTrayModel& model_;
    std::function<void()> onSelectShot_;
    QSizeF canvasSize_;
};

} // namespace vantrel
