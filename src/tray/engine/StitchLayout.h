#pragma once

#include "annotation/model/AnnotationAnchors.h"
#include "core/EnumTable.h"

#include <QHash>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringView>
#include <QUuid>

#include <array>
#include <optional>

namespace vantrel {

// How the stitch tray arranges its shots. Persists as its case name.
enum class StitchLayoutKind {
    vertical,
    horizontal,
    grid,
    bento,
    freeform,
};

inline constexpr std::array<StitchLayoutKind, 5> allStitchLayoutKinds{
    StitchLayoutKind::vertical, StitchLayoutKind::horizontal, StitchLayoutKind::grid, StitchLayoutKind::bento,
    StitchLayoutKind::freeform};

QString rawValue(StitchLayoutKind kind);
template <> std::optional<StitchLayoutKind> fromRawValue<StitchLayoutKind>(QStringView raw);
// The name the layout picker and the status line show.
QString label(StitchLayoutKind kind);

// The pure layouts of the stitch tray. Geometry is in image pixels, floating point, with the
// origin at the top-left corner of the content area (inside the outer padding) and y
// downwards. Nothing here rounds and no layout shrinks a shot; only bento enlarges one.
namespace StitchLayoutEngine {

struct Result {
    // One frame per shot, in the order of the shots given.
    QList<QRectF> frames;
    // The content area that holds all frames.
    QSizeF size{0, 0};

    // Each frame moved by the outer padding and divided by `scale` (image pixels per
    // annotation point): the shots' rectangles on the annotation canvas. None when the scale
    // is not a finite number above 0 or the id count differs from the frame count; a frame
    // that gives an empty or non-finite rectangle keeps its id in the order but gets no
    // rectangle.
    AnnotationAnchors annotationAnchors(const QList<QUuid>& ids, double outerPadding, double scale) const;

    friend bool operator==(const Result&, const Result&) = default;
};

// Top to bottom, each shot centred horizontally in the widest shot's width.
Result stackVertical(const QList<QSizeF>& shots, double spacing);
// Left to right, each shot centred vertically in the tallest shot's height.
Result stackHorizontal(const QList<QSizeF>& shots, double spacing);
// Row by row in cells as large as the largest shot each way, each shot centred in its cell;
// always `columns` cells wide. A column count below 1 counts as 1.
Result grid(const QList<QSizeF>& shots, int columns, double spacing);
// Two columns as wide as the widest shot, each shot scaled to that width and put in the
// shorter column (the left one on a tie). Fewer than two shots stack vertically.
Result bento(const QList<QSizeF>& shots, double spacing);

} // namespace StitchLayoutEngine

// The layout-related state of the tray that the model's layout queries read.
struct TrayLayoutInput {
    struct Shot {
        QUuid id;
        QSizeF pixelSize;
    };
    QList<Shot> shots;
    StitchLayoutKind kind = StitchLayoutKind::vertical;
    int gridColumns = 2;
    // Freeform frames by shot id; may hold ids that are no longer shots.
    QHash<QUuid, QRectF> freeformFrames;
    double spacing = 40;
    double outerPadding = 64;
};

// The tray's layout queries: what the model's layoutResult(), freeformLayout(),
// seedFreeform(), freeformContentSize, freeformDisplaySize, annotationDisplaySize and
// makeAnchors() answer.
namespace TrayLayout {

// The current layout: the freeform layout, or the computed layout of the kind; no shots give
// no frames (freeform aside). The grid's column count is raised to at least 1.
StitchLayoutEngine::Result layoutResult(const TrayLayoutInput& input);

// Each shot at its stored freeform frame, or at the origin at natural size when it has none;
// the size is the largest right and bottom edge.
StitchLayoutEngine::Result freeformLayout(const TrayLayoutInput& input);

// Gives the new shots freeform frames at natural size, the k-th at (b + k) × 48 down and right,
// b being the number of frames known before; an entry a new shot had is replaced.
void seedFreeform(QHash<QUuid, QRectF>& freeformFrames, const QList<TrayLayoutInput::Shot>& newShots);

// The extent of the freeform frames, each side at least 1; 1 × 1 for no shots.
QSizeF freeformContentSize(const TrayLayoutInput& input);

// The freeform canvas with its padding fitted into 1000 × 1000 points, never enlarged.
QSizeF freeformDisplaySize(const TrayLayoutInput& input);

// The annotation canvas for a preview of `previewPixelSize` pixels: 0 × 0 without a preview,
// 1000 × 1000 for one smaller than a pixel either way, else the preview fitted into
// 1000 × 1000 points, never enlarged.
QSizeF annotationDisplaySize(const std::optional<QSizeF>& previewPixelSize);

// The shots' anchors on the annotation canvas of `previewPixelSize`: none without a preview or
// with an empty canvas; else the result's anchors at scale preview width ÷ canvas width.
AnnotationAnchors makeAnchors(const StitchLayoutEngine::Result& result, const TrayLayoutInput& input,
                              const std::optional<QSizeF>& previewPixelSize);

} // namespace TrayLayout
} // namespace vantrel
