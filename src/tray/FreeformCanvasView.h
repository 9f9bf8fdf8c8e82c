#pragma once

#include <QHash>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QVariantAnimation;

namespace vantrel {

class ShotTrayModel;
struct StitchStyle;

// The freeform layout's interactive canvas: the tray's background and every shot at its
// freeform frame, with the style's corners and shadow and the shot's own annotations. A click
// selects and raises a shot, a drag moves it, the selected shot's corner handle resizes it
// with its aspect kept; every change goes through the model. Shown inside a ZoomableCanvas,
// whose "canvasZoom" it reads; its own coordinates are canvas points.
//
// Each shot's image is kept scaled and clipped to its rounded outline, and its shadow blurred,
// at the size it is shown, so a move redraws cached pixels and only the area it touched.
class FreeformCanvasView final : public QWidget {
    Q_OBJECT
public:
    // The handle's diameter, in canvas points; its centre lies this far inside the corner.
    static constexpr double kHandleDiameter = 14.0;
    static constexpr double kHandleInset = 1.0;
    // The selection outline's width, in canvas points.
    static constexpr double kOutlineWidth = 2.0;
    // The checkerboard's square when the background is off, in canvas points.
    static constexpr double kCheckerSquare = 8.0;
    // The smallest width a resize asks for, in image pixels.
    static constexpr double kMinResizeWidth = 40.0;
    // A manipulated shot is lifted: scaled about its centre, its shadow stronger and longer.
    static constexpr double kLiftScale = 1.03;
    static constexpr double kLiftOpacity = 1.25;
    static constexpr double kLiftBlur = 1.35;
    // The longest side of the reduced copy a large image is drawn from.
    static constexpr int kReducedSide = 2048;
    // The largest image reduced at once on the main thread, in pixels (a few milliseconds); a
    // larger one is reduced on a worker, and its shot is drawn without its image until then.
    static constexpr qint64 kReduceAtOncePixels = 16'000'000;

    // `onSelectShot` runs when a click or a drag selects a shot.
    FreeformCanvasView(ShotTrayModel& model, std::function<void()> onSelectShot, QWidget* parent = nullptr);
    ~FreeformCanvasView() override;

    // The canvas size in points (the model's freeform display size).
    QSizeF canvasSize() const { return canvasSize_; }
    void setCanvasSize(QSizeF size);

    // Canvas points per image pixel: the canvas width over the stitched output's width
    // (twice the padding plus the freeform content width), or 1 when either is not a
    // positive finite number.
    static double scaleFor(double canvasWidth, double outerPadding, double contentWidth);
    double scale() const;
    // The corner radius a frame is drawn with, in image pixels: the style's radius, at most
    // half the frame's smaller side; 0 for a frame without area.
    static double cornerRadiusFor(const QRectF& frame, double cornerRadius);

    // Where the shot lies on the canvas, in canvas points; none for a shot without a frame.
    std::optional<QRectF> shotRect(const QUuid& id) const;
    // The topmost drawn shot under a canvas point.
    std::optional<QUuid> shotAt(QPointF canvasPoint) const;
    // The centre of the resize handle of the shot, in canvas points.
    std::optional<QPointF> handleCentre(const QUuid& id) const;
    // A move or a resize is in progress.
    bool isManipulating() const { return dragBase_.has_value() || resizeBase_.has_value(); }

    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // One shot's pixels at the size it is shown, and the style they were made for.
    struct Sprite {
        QImage image;
        // Where the sprite's top-left corner lies from the shot's top-left corner, in widget
        // pixels (a shadow reaches past the shot).
        QPointF origin;
        // What the sprite was made of, to tell when it is stale.
        qint64 imageKey = 0;
        QSize pixelSize;
        double radius = 0;
        double sigma = 0;
    };
    struct ShotCache {
        // The image reduced once to a working size, to scale from while it is large enough.
        QImage reduced;
        qint64 reducedKey = 0;
        // A worker is making the reduced copy of the image `reducedKey` names.
        bool reducing = false;
        Sprite image;
        Sprite shadow;
        Sprite liftedShadow;
    };
    // The gesture of the pressed mouse button.
    struct Press {
        std::optional<QUuid> shot;
        bool onHandle = false;
        QPointF start;
    };

    double zoom() const;
    // A canvas point from an event position.
    QPointF canvasPoint(QPointF widgetPosition) const;
    // The shot's rectangle in widget pixels, before any lift.
    std::optional<QRectF> widgetRect(const QUuid& id) const;
    // Everything a shot may paint, in widget pixels: its lifted shadow, outline and handle.
    QRectF paintedBounds(const QRectF& widgetRect) const;
    bool handleContains(const QUuid& id, QPointF canvasPoint) const;

    void paintShot(QPainter& painter, const QUuid& id, const QImage& image, const QRectF& frame,
                   const StitchStyle& style);
    // The shot's image at `pixelSize` with rounded corners of `radius`; an empty sprite while the
    // reduced copy of a large image is being made.
    const Sprite& imageSprite(const QUuid& id, ShotCache& cache, const QImage& image, QSize pixelSize, double radius);
    const Sprite& shadowSprite(Sprite& sprite, QSize pixelSize, double radius, double sigma);

    void framesChanged();
    void shotsChanged();
    void selectionChanged();
    // How far the outline and handle of the shot are faded in, 0 to 1.
    double selectionOpacity(const QUuid& id) const;
    void startLift(const QUuid& id, bool lifted);

    ShotTrayModel& model_;
    std::function<void()> onSelectShot_;
    QSizeF canvasSize_;

    std::optional<Press> press_;
    std::optional<QPointF> dragBase_;
    std::optional<QSizeF> resizeBase_;

    QHash<QUuid, ShotCache> cache_;
    // The frames and scale last drawn, to repaint only what a change touched.
    QHash<QUuid, QRectF> drawnFrames_;
    double drawnScale_ = 0;

    std::optional<QUuid> shownSelection_;
    std::optional<QUuid> fadingOut_;
    double fade_ = 1.0;
    QVariantAnimation* fadeAnimation_;

    std::optional<QUuid> liftedShot_;
    double lift_ = 0.0;
    QVariantAnimation* liftAnimation_;
};

} // namespace vantrel
