#pragma once

#include "annotation/markup/sticker/AnnotationStickerView.h"
#include "annotation/model/AnnotationItem.h"
#include "annotation/model/RedactionRect.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <limits>
#include <memory>
#include <numbers>
#include <optional>

class QFont;
class QPaintDevice;
class QPainter;
class QTextLayout;

namespace vantrel {

// The drawing of annotations on a QPainter, in canvas coordinates (origin top left, y down).
// Every view that shows annotations draws through these functions: the edit canvases, the
// on-screen canvas, the stitch tray's preview and the flattening.
namespace AnnotationDrawing {

// An arrow's head: strokes of max(14, 3.5 × line width), each π/7 off the reversed shaft.
inline constexpr qreal arrowHeadMinimumLength = 14;
inline constexpr qreal arrowHeadLengthPerWidth = 3.5;
inline constexpr qreal arrowHeadHalfAngle = std::numbers::pi / 7;
// A bent arrow's head follows the curve's end tangent when the end is farther than this from
// the control point, else the chord.
inline constexpr qreal arrowDirectionThreshold = 0.0001;
// A rectangle's corners: radius 6, continuous (the curvature eases into the straight sides).
inline constexpr qreal rectangleCornerRadius = 6;
// A highlighter: the colour at 0.32 of its own opacity, max(18, 4 × line width) wide.
inline constexpr qreal highlighterOpacity = 0.32;
inline constexpr qreal highlighterMinimumWidth = 18;
inline constexpr qreal highlighterWidthPerLineWidth = 4;
inline constexpr qreal highlighterMiterLimit = 10;

// The width of a highlighter stroke of `lineWidth`.
qreal highlighterWidth(qreal lineWidth);
// The length of each stroke of an arrow head of `lineWidth`.
qreal arrowHeadLength(qreal lineWidth);
// The gray a blur rectangle shows when there is no pixelated preview.
QColor blurPlaceholderColor();

} // namespace AnnotationDrawing

// Strokes one line-drawn item (arrow, rectangle, ellipse, pen, highlighter) with its colour,
// width and line style. Texts and stickers draw nothing here; nor does an item with too few
// points (two, or for a pen two to make a line). Antialiased unless `antialiased` is false (a
// shaped window, whose pixels are either drawn or not).
void drawAnnotationVector(QPainter& painter, const AnnotationItem& item, bool antialiased = true);

// The open two-stroke head of an arrow whose tip is `tip`, for a shaft arriving in direction
// `angle` (radians, atan2(dy, dx) in canvas coordinates). Stroked, never filled.
QPainterPath annotationArrowHead(QPointF tip, qreal angle, qreal lineWidth);

// The bend handle of an arrow: a diamond with half-diagonal `half` around `centre`, corners up,
// right, down and left.
QPainterPath arrowBendDiamond(QPointF centre, qreal half);
// The bend glyph inside that diamond: a bow bulging upwards across its middle, from
// (−0.56, 0.147) to (0.56, 0.147) times `half` off `centre`, through its control point
// (0, −0.547) × `half`.
QPainterPath arrowBendGlyph(QPointF centre, qreal half);

// The outline of `rect` with continuous corners of `radius` (a close Bézier approximation of
// the squircle corner). The radius shrinks on a rectangle too small to hold it.
QPainterPath continuousRoundedRect(const QRectF& rect, qreal radius);

// A text laid out as the canvases show it when it is not edited: its natural width, lines broken
// at its line breaks and, when `maxWidth` is finite, wherever a line would pass `maxWidth`;
// lines aligned at their leading edge (or by `lineAlignment` within the widest line), each as
// tall as the font's ascent + descent. The item's box width plays no part. Laid out for the
// device it is made for, and painted on that device.
class AnnotationTextLayout {
public:
    AnnotationTextLayout(const QString& text, const QFont& font, qreal maxWidth, const QPaintDevice& device,
                         Qt::Alignment lineAlignment = Qt::AlignLeading);

    bool isEmpty() const { return size_.isEmpty(); }
    // The size of the line boxes together.
    QSizeF size() const { return size_; }
    // Draws the text in `color` with the centre of its line boxes (not of its ink) on `centre`.
    void paint(QPainter& painter, QPointF centre, const QColor& color) const;

private:
    std::shared_ptr<QTextLayout> layout_;
    QSizeF size_;
};

// The layout of a text item's text in its font, family and weight on `device`. An item whose
// font size is not a finite number above 0 lays out nothing. (An editor that shows a placeholder
// for an empty text lays out a copy of the item holding the placeholder.) With `antialiased`
// false the glyphs are drawn without antialiasing (QFont::NoAntialias).
AnnotationTextLayout annotationTextLayout(const AnnotationItem& item, const QPaintDevice& device,
                                          qreal maxWidth = std::numeric_limits<qreal>::infinity(),
                                          Qt::Alignment lineAlignment = Qt::AlignLeading, bool antialiased = true);

// The sticker view of an item: its emoji when it is a sticker with an emoji, else a numbered
// badge of its text in its colour.
AnnotationStickerView annotationStickerView(const AnnotationItem& item);

// Draws a text item's text or a sticker item's view with its centre on the item's first point;
// a text breaks lines at `maxWidth`. Nothing for other kinds, for an item without points and
// for an empty text (the editors' placeholder is theirs to draw).
void drawAnnotationOverlay(QPainter& painter, const AnnotationItem& item,
                           qreal maxWidth = std::numeric_limits<qreal>::infinity());

// How an image is resampled when it is drawn at another size.
enum class AnnotationImageInterpolation {
    none,
    low,
    medium,
    high,
};

// The base image drawn stretched to `size` canvas units. Two backdrops are equal when they
// hold the same image (the same QImage::cacheKey, not the same pixels), equal sizes and equal
// interpolations, so a view can skip redrawing an unchanged one.
struct AnnotationBackdrop {
    QImage image;
    QSizeF size;
    // Absent: smooth resampling, as for any drawn image.
    std::optional<AnnotationImageInterpolation> interpolation;

    friend bool operator==(const AnnotationBackdrop& a, const AnnotationBackdrop& b)
    {
        return a.image.cacheKey() == b.image.cacheKey() && a.size.width() == b.size.width()
               && a.size.height() == b.size.height() && a.interpolation == b.interpolation;
    }

    // Draws the image over (0, 0, size).
    void paint(QPainter& painter) const;
};

// An image with its annotations, all at one canvas size: the base image, the blur rectangles,
// the vector items, then the texts and stickers (a text or sticker always lies above every
// vector item; within each pass a later item lies above an earlier one). The flattening
// paints it into pixels; the stitch tray shows it as its read-only preview.
struct AnnotationStaticLayer {
    // Drawn stretched to `size` with high-quality resampling; absent = no base image.
    std::optional<QImage> image;
    // In canvas form, back to front.
    QList<AnnotationItem> items;
    QSizeF size;
    // In canvas form.
    QList<RedactionRect> redactions;
    // The canvas-size pixelated copy of the image shown inside the blur rectangles; absent =
    // the blur rectangles are flat gray.
    std::optional<QImage> pixelatedPreview;

    // Paints the layer over (0, 0, size) of the painter's coordinates. Texts wrap at the
    // canvas width.
    void paint(QPainter& painter) const;
    // The same without the base image: the blur rectangles and the items.
    void paintAnnotations(QPainter& painter) const;
};

} // namespace vantrel
