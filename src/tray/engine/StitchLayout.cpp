/*
 * Lays out the tray's shots as one frame per shot plus the content size that encloses them.
 * layoutResult() picks the arrangement by kind: the stacking functions work from pixel sizes
 * alone, while freeform looks up stored frames by shot id. Frames come out in the order of the
 * shots, and makeAnchors() relies on that to pair ids with frames by index. Frames and sizes leave
 * out the outer padding, which is added only where anchors and the freeform display size are
 * worked out. Nothing is kept between calls; seedFreeform() writes into the caller's hash, which a
 * later freeform layout reads.
 */
#include "tray/engine/StitchLayout.h"

#include "core/EnumTable.h"

#include <algorithm>
#include <cmath>

namespace vantrel {
namespace {

// The fixed "Bento" is no translatable text: it has no label here and label() supplies it.
constexpr EnumTable<StitchLayoutKind, 5> kinds{
    "StitchLayoutKind",
    "layoutKind",
    {{
        //: Stitch layout
        {StitchLayoutKind::vertical, "vertical", QT_TRANSLATE_NOOP("StitchLayoutKind", "Vertical")},
        //: Stitch layout
        {StitchLayoutKind::horizontal, "horizontal", QT_TRANSLATE_NOOP("StitchLayoutKind", "Horizontal")},
        //: Stitch layout
        {StitchLayoutKind::grid, "grid", QT_TRANSLATE_NOOP("StitchLayoutKind", "Grid")},
        {StitchLayoutKind::bento, "bento", nullptr},
        //: Stitch layout
        {StitchLayoutKind::freeform, "freeform", QT_TRANSLATE_NOOP("StitchLayoutKind", "Freeform")},
    }}};
// Stops the build when the table and allStitchLayoutKinds differ, so a kind added to one must be
// added to the other.
static_assert(kinds.values() == allStitchLayoutKinds);

// Starts from 0, so an empty list gives 0.
double largestWidth(const QList<QSizeF>& shots)
{
    double widest = 0;
    for (const QSizeF& shot : shots)
        widest = std::max(widest, shot.width());
    return widest;
}

double largestHeight(const QList<QSizeF>& shots)
{
    double tallest = 0;
    for (const QSizeF& shot : shots)
        tallest = std::max(tallest, shot.height());
    return tallest;
}

QList<QSizeF> pixelSizes(const TrayLayoutInput& input)
{
    QList<QSizeF> sizes;
    sizes.reserve(input.shots.size());
    for (const TrayLayoutInput::Shot& shot : input.shots)
        sizes.append(shot.pixelSize);
    return sizes;
}

// Fits `width` × `height` into 1000 × 1000, never enlarging; 0 × 0 unless both are positive.
QSizeF fitInThousand(double width, double height)
{
    // The negated tests also catch NaN, which a plain `<= 0` would let through.
    if (!(width > 0) || !(height > 0))
        return {0, 0};
    // The tighter side decides: 4000 × 2000 gives 0.25, 0.5 and 1, so the result is 1000 × 500.
    // The 1.0 keeps small sizes as they are.
    const double factor = std::min({1000.0 / width, 1000.0 / height, 1.0});
    return {width * factor, height * factor};
}

} // namespace

QString rawValue(StitchLayoutKind kind)
{
    return kinds.rawValue(kind);
}
template <> std::optional<StitchLayoutKind> fromRawValue<StitchLayoutKind>(QStringView raw)
{
    return kinds.fromRawValue(raw);
}
QString label(StitchLayoutKind kind)
{
    if (kind == StitchLayoutKind::bento)
        return QStringLiteral("Bento");
    return kinds.label(kind);
}

namespace StitchLayoutEngine {

// Moves each frame by the padding, then divides by `scale`: a left edge at 100 with padding 50 and
// scale 2 lands at 75. Ids and frames are matched by index, hence the equal counts.
AnnotationAnchors Result::annotationAnchors(const QList<QUuid>& ids, double outerPadding, double scale) const
{
    if (!std::isfinite(scale) || !(scale > 0) || ids.size() != frames.size())
        return AnnotationAnchors::none();
    AnnotationAnchors anchors;
    // The order keeps every id, including those whose rectangle is dropped below as empty or not
    // finite.
    anchors.order = ids;
    for (qsizetype i = 0; i < ids.size(); ++i) {
        const QRectF& frame = frames[i];
        const QRectF rect((frame.left() + outerPadding) / scale, (frame.top() + outerPadding) / scale,
                          frame.width() / scale, frame.height() / scale);
        const bool usable = rect.width() > 0 && rect.height() > 0 && std::isfinite(rect.x()) && std::isfinite(rect.y())
                            && std::isfinite(rect.width()) && std::isfinite(rect.height());
        if (usable)
            anchors.rects.insert(ids[i], rect);
    }
    return anchors;
}

Result stackVertical(const QList<QSizeF>& shots, double spacing)
{
    // Without this return the size below would come out as minus one spacing.
    if (shots.isEmpty())
        return {};
    const double width = largestWidth(shots);
    Result result;
    result.frames.reserve(shots.size());
    double y = 0;
    for (const QSizeF& shot : shots) {
        // Centres the shot at its own size: 100 wide under a 300 wide one starts at x 100.
        result.frames.append(QRectF((width - shot.width()) * 0.5, y, shot.width(), shot.height()));
        y += shot.height() + spacing;
    }
    // The loop adds a spacing after the last shot too; it is taken off here. Heights 200 and 100
    // with spacing 10 leave y at 320 and a height of 310.
    result.size = QSizeF(width, y - spacing);
    return result;
}

Result stackHorizontal(const QList<QSizeF>& shots, double spacing)
{
    // The vertical stack seen in a mirror across the diagonal.
    QList<QSizeF> turned;
    turned.reserve(shots.size());
    for (const QSizeF& shot : shots)
        turned.append(shot.transposed());
    Result result = stackVertical(turned, spacing);
    for (QRectF& frame : result.frames)
        frame = QRectF(frame.y(), frame.x(), frame.height(), frame.width());
    result.size = result.size.transposed();
    return result;
}

Result grid(const QList<QSizeF>& shots, int columns, double spacing)
{
    // At least one column, since the count is a divisor below.
    const qsizetype c = std::max(columns, 1);
    const qsizetype n = shots.size();
    const double cellWidth = largestWidth(shots);
    const double cellHeight = largestHeight(shots);
    // Rounds up: 7 shots in 3 columns take 3 rows, and no shots take none.
    const qsizetype rows = (n + c - 1) / c;
    Result result;
    result.frames.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        const QSizeF& shot = shots[i];
        // A shot without a positive width and height keeps this empty size and gets an empty frame
        // in the middle of its cell.
        QSizeF fitted(0, 0);
        if (shot.width() > 0 && shot.height() > 0) {
            const double factor = std::min({cellWidth / shot.width(), cellHeight / shot.height(), 1.0});
            fitted = QSizeF(shot.width() * factor, shot.height() * factor);
        }
        const auto column = double(i % c);
        const auto row = double(i / c);
        result.frames.append(QRectF((cellWidth - fitted.width()) * 0.5 + column * (cellWidth + spacing),
                                    (cellHeight - fitted.height()) * 0.5 + row * (cellHeight + spacing), fitted.width(),
                                    fitted.height()));
    }
    // All columns count, even unfilled ones: 2 shots 100 wide in 3 columns with spacing 10 still
    // give 320. With no rows the height would be minus one spacing, so it is held at 0.
    result.size = QSizeF(std::max(double(c - 1) * spacing + double(c) * cellWidth, 0.0),
                         std::max(double(rows - 1) * spacing + double(rows) * cellHeight, 0.0));
    return result;
}

// Two equal columns as wide as the widest shot; each shot is scaled to that width, enlarged if
// needed, and goes to the shorter column. With spacing 10, shots of 400 × 300, 200 × 100 and 400 ×
// 100 go left, right (as 400 × 200) and right at y 210, giving 810 × 310. A single shot stays
// unscaled.
Result bento(const QList<QSizeF>& shots, double spacing)
{
    if (shots.size() < 2)
        return stackVertical(shots, spacing);
    const double columnWidth = largestWidth(shots);
    std::array<double, 2> running{0, 0};
    Result result;
    result.frames.reserve(shots.size());
    for (const QSizeF& shot : shots) {
        // A tie goes left, so the first shot does too.
        const std::size_t column = running[1] < running[0] ? 1 : 0;
        const double factor = shot.width() > 0 ? columnWidth / shot.width() : 1.0;
        const double height = shot.height() * factor;
        result.frames.append(QRectF(double(column) * (columnWidth + spacing), running[column], columnWidth, height));
        running[column] += height + spacing;
    }
    result.size = QSizeF(2 * columnWidth + spacing, std::max(std::max(running[0], running[1]) - spacing, 0.0));
    return result;
}

} // namespace StitchLayoutEngine

namespace TrayLayout {

StitchLayoutEngine::Result layoutResult(const TrayLayoutInput& input)
{
    if (input.kind == StitchLayoutKind::freeform)
        return freeformLayout(input);
    if (input.shots.isEmpty())
        return {};
    const QList<QSizeF> sizes = pixelSizes(input);
    switch (input.kind) {
    case StitchLayoutKind::vertical:
        return StitchLayoutEngine::stackVertical(sizes, input.spacing);
    case StitchLayoutKind::horizontal:
        return StitchLayoutEngine::stackHorizontal(sizes, input.spacing);
    case StitchLayoutKind::grid:
        return StitchLayoutEngine::grid(sizes, std::max(input.gridColumns, 1), input.spacing);
    case StitchLayoutKind::bento:
        return StitchLayoutEngine::bento(sizes, input.spacing);
    // Handled before the switch; listed so that the switch names every kind without a default.
    case StitchLayoutKind::freeform:
        break;
    }
    return freeformLayout(input);
}

// A shot with no stored frame sits at the origin at its pixel size. The size is measured from 0,
// 0, so a frame at x -50 and 200 wide reaches only to 150.
StitchLayoutEngine::Result freeformLayout(const TrayLayoutInput& input)
{
    StitchLayoutEngine::Result result;
    result.frames.reserve(input.shots.size());
    double right = 0;
    double bottom = 0;
    for (const TrayLayoutInput::Shot& shot : input.shots) {
        const auto stored = input.freeformFrames.constFind(shot.id);
        const QRectF frame = stored != input.freeformFrames.constEnd() ? *stored
                                                                       : QRectF(QPointF(0, 0), shot.pixelSize);
        result.frames.append(frame);
        right = std::max(right, frame.right());
        bottom = std::max(bottom, frame.bottom());
    }
    result.size = QSizeF(right, bottom);
    return result;
}

void seedFreeform(QHash<QUuid, QRectF>& freeformFrames, const QList<TrayLayoutInput::Shot>& newShots)
{
    // Taken before the loop, because each new id makes the hash grow. With 2 frames stored, new
    // shots start at 96 and 144 on both axes.
    const auto before = double(freeformFrames.size());
    for (qsizetype k = 0; k < newShots.size(); ++k) {
        const double offset = (before + double(k)) * 48;
        freeformFrames.insert(newShots[k].id, QRectF(QPointF(offset, offset), newShots[k].pixelSize));
    }
}

QSizeF freeformContentSize(const TrayLayoutInput& input)
{
    const QSizeF extent = freeformLayout(input).size;
    return {std::max(extent.width(), 1.0), std::max(extent.height(), 1.0)};
}

QSizeF freeformDisplaySize(const TrayLayoutInput& input)
{
    const QSizeF content = freeformContentSize(input);
    return fitInThousand(content.width() + 2 * input.outerPadding, content.height() + 2 * input.outerPadding);
}

// An unset preview gives 0 × 0, which makeAnchors() turns into no anchors.
QSizeF annotationDisplaySize(const std::optional<QSizeF>& previewPixelSize)
{
    if (!previewPixelSize)
        return {0, 0};
    if (previewPixelSize->width() < 1 || previewPixelSize->height() < 1)
        return {1000, 1000};
    return fitInThousand(previewPixelSize->width(), previewPixelSize->height());
}

AnnotationAnchors makeAnchors(const StitchLayoutEngine::Result& result, const TrayLayoutInput& input,
                              const std::optional<QSizeF>& previewPixelSize)
{
    const QSizeF canvas = annotationDisplaySize(previewPixelSize);
    if (!previewPixelSize || !(canvas.width() > 0))
        return AnnotationAnchors::none();
    QList<QUuid> ids;
    ids.reserve(input.shots.size());
    for (const TrayLayoutInput::Shot& shot : input.shots)
        ids.append(shot.id);
    // The scale is preview pixels per display unit: a 2000 × 1000 preview is shown as 1000 × 500,
    // so 2. Width alone is enough there, as both sides shrink by one factor.
    return result.annotationAnchors(ids, input.outerPadding, previewPixelSize->width() / canvas.width());
}

} // namespace TrayLayout
} // namespace vantrel
