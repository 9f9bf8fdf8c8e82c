#pragma once

#include "capture/CompositorConfig.h"
#include "capture/CursorInput.h"
#include "capture/CursorRenderer.h"
#include "capture/KeystrokeDisplay.h"
#include "capture/KeystrokeRenderer.h"
#include "platform/PixelBufferPool.h"
#include "capture/ZoomTransform.h"
#include "platform/PixelBuffer.h"

#include <QImage>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>

#include <memory>
#include <optional>
#include <vector>

namespace vantrel {

// Draws every recorded frame: the screen frame cropped and enlarged by the zoom, the click
// ripple and the enlarged cursor at the pointer (the grab itself has no cursor in it), the
// webcam in its bubble with a white border, and the keystroke pill, bottom to top in that
// order, into a buffer from its own pool.
//
// Everything is drawn on the CPU into 32-bit BGRA buffers (premultiplied; the frames are
// opaque), in one pass over the frame: each output row is scaled, and the layers that reach it
// (ripple, cursor, webcam border and bubble, pill) blended over it while it is still in cache,
// before it is written out. The ripple and the cursor are drawn by QPainter into small images
// of their own first; blending those with QPainter's own rounding gives the bytes drawing them
// straight onto the frame would. The zoom crop keeps its fractional position, so a slow pan moves the picture by
// fractions of a pixel. The webcam mask and border are made once per frame size and
// settings, the arrow and the ripple ring once; the cursor is scaled every frame by the zoom
// times the magnification.
//
// Placement rules are defined from the frame's bottom-left corner (the webcam corner and
// margin); buffers count rows from the top. toBufferRect() is where the webcam geometry is
// turned into buffer rows; the keystroke renderer does the same for its pill.
//
// Used by the render thread only; updateConfig() is called while no frame is being drawn.
class FrameCompositor {
public:
    // The webcam bubble for the current frame size and settings.
    struct WebcamGeometry {
        double diameter = 0.0;    // side of the bubble in pixels
        QPointF origin;           // its bottom-left corner, measured from the frame's bottom left
        double borderWidth = 0.0; // width of the white border around it
        QRect bubbleRect;         // where the bubble is drawn, in buffer pixels (top left)
        QRect borderRect;         // where the border shape is drawn, in buffer pixels
    };

    FrameCompositor();
    ~FrameCompositor();
    FrameCompositor(const FrameCompositor&) = delete;
    FrameCompositor& operator=(const FrameCompositor&) = delete;

    // New drawing settings, each number outside its range at its default
    // (CompositorConfig::sanitized()); the webcam geometry is made again with the next frame.
    void updateConfig(const CompositorConfig& config);
    const CompositorConfig& config() const { return config_; }

    // Draws one frame of `screen`'s size. Null when there is no screen buffer or no output
    // buffer can be had (six are still in use, or the pool cannot be made): the frame is
    // skipped. `camera` (null: none) is the newest webcam frame, `keystroke` the pill's text.
    PixelBufferRef process(const PixelBufferRef& screen, const ZoomTransform& transform,
                           const std::optional<CursorInput>& cursor, const PixelBufferRef& camera,
                           const std::optional<KeystrokeDisplay>& keystroke);

    // The webcam geometry of the last frame drawn (all zero while the webcam is off).
    const WebcamGeometry& webcamGeometry() const { return webcam_; }
    // Output buffers currently out of the pool.
    int buffersInUse() const;
    // Lets go of the output pool and the webcam pictures made for the last frame size, so
    // that a compositor at rest holds no frame memory; buffers still out stay valid and are
    // freed when released. The next frame makes them again.
    void releaseBuffers();
    // The size the current pool was made for ((0, 0) before the first frame and after
    // releaseBuffers()).
    QSize poolSize() const { return poolSize_; }

    // The part of a `frame`-sized screen that `transform` shows, in screen pixels (top left):
    // (W, H) ÷ zoom, centred on the transform's centre and moved back inside the frame. The
    // transform is taken as ZoomTransform::sanitized() gives it, so the part is never empty
    // and never reaches outside the frame.
    static QRectF visibleRect(QSize frame, const ZoomTransform& transform);
    // Where a normalised screen position lands in the output (top-left pixels); a position
    // outside the visible part lands on the nearest edge.
    static QPointF placeInFrame(QPointF norm, const QRectF& visible, QSize frame);
    // How far the ripple of a press at `lastClickUptime` has grown at `now` (0...1), or none
    // when there was no press or the ripple is over.
    static std::optional<double> rippleProgress(double lastClickUptime, double now);
    // A rectangle measured from the frame's bottom left, turned into buffer coordinates.
    static QRectF toBufferRect(const QRectF& bottomLeftRect, double frameHeight);
    // A white shape of side `side` rounded half away from zero (empty below 1 pixel): circle,
    // rounded rectangle (radius 0.18 × side) or square.
    static QImage makeShape(double side, WebcamShape shape);
    static WebcamGeometry webcamGeometryFor(QSize frame, const CompositorConfig& config);

    // Premultiplied source-over of `count` pixels of `source` onto `target`, as QPainter draws
    // an image unscaled: how the cursor, the ripple and the webcam layers are blended.
    static void blendRow(uint32_t* target, const uint32_t* source, int count);
    // `count` opaque pixels cut to a shape whose coverage is `mask`: each channel scaled by the
    // coverage, which becomes the alpha (how the webcam picture is cut to its bubble).
    static void cutRowToShape(uint8_t* px, const uint8_t* mask, int count);

private:
    // A picture laid over the frame while its rows are made: the top-left `place.size()`
    // premultiplied pixels of `image`, put at `place` (buffer pixels), blended source-over as
    // QPainter blends, or as the keystroke pill blends (faded by `fade` 256ths).
    struct Layer {
        const QImage* image = nullptr;
        QRect place;
        bool pill = false;
        uint32_t fade = 256;
    };
    // A picture drawn by QPainter into a transparent image of its own: the top-left
    // `place.size()` pixels of `image`, whose top left goes at `place`.
    struct Sprite {
        QImage image;
        QRect place;
    };

    PixelBufferRef makePixelBuffer(QSize size);
    void rebuildWebcam(QSize frame);
    // Makes webcamScratch_ for `camera` unless it holds it already; false when there is no
    // picture to show.
    bool prepareWebcam(const PixelBufferRef& camera);
    // Scales the centred square of `camera` to n × n into webcamScratch_, cut to the mask.
    bool scaleWebcam(const PixelBuffer& camera, int n);
    // Prepares `sprite` for drawing `area` (buffer pixels, inside the frame): sized to it and
    // cleared. False when the area is empty or no image can be had.
    static bool startSprite(Sprite& sprite, const QRect& area);
    void addCursorLayers(const CursorInput& cursor, const QRectF& visible, QSize size, double drawScale);
    // Blends every layer that reaches row `y` over it.
    void finishRow(int y, uint8_t* row, int width) const;

    CursorRenderer cursorRenderer_;
    KeystrokeRenderer keystrokeRenderer_;
    CompositorConfig config_;
    std::unique_ptr<PixelBufferPool> pool_;
    QSize poolSize_{0, 0};
    QSize cachedSize_{0, 0};
    WebcamGeometry webcam_;
    QImage webcamMask_;    // Format_Alpha8, bubble side
    QImage webcamBorder_;  // white shape, premultiplied
    QImage webcamScratch_; // the scaled webcam picture, cut to the shape
    // The webcam frame webcamScratch_ was made from. A buffer is not written once handed on,
    // so while the same frame comes again (the webcam runs slower than the screen) the
    // scaled picture is reused; holding the reference keeps its pool from recycling it.
    PixelBufferRef webcamSource_;
    Sprite rippleSprite_;
    Sprite cursorSprite_;
    std::optional<KeystrokeRenderer::Placed> pill_;
    std::vector<Layer> layers_; // this frame's layers, bottom to top
};

} // namespace vantrel
