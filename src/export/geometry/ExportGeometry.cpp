/*
 * Works out export and preview sizes in pixels without keeping any state. The canvas is measured
 * upright from the first clip that takes time and may have odd sides; the later steps make sizes
 * even. The plan crops that canvas, picks one scale, rounds the output, and only then derives its
 * transform from the rounded size.
 */
#include "export/geometry/ExportGeometry.h"

#include "export/BackdropStyle.h"

#include <algorithm>
#include <cmath>

namespace vantrel::ExportGeometry {
namespace {

// Within this of 1, a plan's scale counts as none.
constexpr double unitScaleTolerance = 1e-9;

} // namespace

double evenSize(double length)
{
    if (!std::isfinite(length))
        return 2.0;
    // A length of 5 gives 6, so rounding can exceed the input; zero and negative lengths give 2.
    return std::max(2.0, 2.0 * std::round(length / 2.0));
}

double evenSize(double length, double limit)
{
    const double even = evenSize(length);
    // For 1079 with a limit of 1079, rounding gives 1080, which is lowered to 1078.
    return even > limit ? std::max(2.0, even - 2.0) : even;
}

QSizeF canvasSize(const QList<TimelineClip>& clips, const SourceIndex& sources)
{
    const auto first = std::find_if(clips.begin(), clips.end(), [](const TimelineClip& c) { return c.end > c.start; });
    if (first == clips.end())
        return {0, 0};
    const TimelineSource* source = sources.source(*first);
    if (!source)
        return {0, 0};
    // A quarter turn makes 1920 × 1080 into 1080 × 1920; the mapped origin may be negative, so
    // only the size is used.
    const QRectF oriented = source->preferredTransform.mapRect(QRectF(QPointF(0, 0), source->naturalSize));
    const QSizeF upright(std::round(std::abs(oriented.width())), std::round(std::abs(oriented.height())));
    if (first->trimsBakedBackdrop)
        return BackdropStyle::legacyBakedContentRect(upright).size();
    return upright;
}

QRectF centeredCrop(QSizeF source, std::optional<double> ratio)
{
    const double w = source.width();
    const double h = source.height();
    QSizeF target(w, h);
    if (ratio && *ratio > 0.0 && w > 0.0 && h > 0.0) {
        // A source wider than the ratio loses width, otherwise height: 1920 × 1080 at ratio 1
        // keeps 1080 × 1080 from x = 420.
        if (w / h > *ratio)
            target = QSizeF(h * *ratio, h);
        else
            target = QSizeF(w, w / *ratio);
    }
    const double width = evenSize(target.width(), w);
    const double height = evenSize(target.height(), h);
    return {std::floor((w - width) / 2.0), std::floor((h - height) / 2.0), width, height};
}

QRectF fitRect(QSizeF source, QSizeF target, bool allowUpscale)
{
    const double w = source.width();
    const double h = source.height();
    const double tw = target.width();
    const double th = target.height();
    // Written as negations so that NaN is turned away too.
    if (!(w > 0.0) || !(h > 0.0) || !(tw > 0.0) || !(th > 0.0))
        return {0, 0, 0, 0};
    double scale = std::min(tw / w, th / h);
    if (!allowUpscale)
        scale = std::min(scale, 1.0);
    const double width = evenSize(w * scale, tw);
    const double height = evenSize(h * scale, th);
    // The leftover half, rounded down to an even number.
    auto offset = [](double leftover) {
        // A leftover of 10 gives an offset of 4, not 5; a negative one gives 0.
        const double half = leftover / 2.0;
        return half > 0.0 && std::isfinite(half) ? 2.0 * std::floor(leftover / 4.0) : 0.0;
    };
    return {offset(tw - width), offset(th - height), width, height};
}

Plan plan(QSizeF canvas, const ExportOptions& options)
{
    const QRectF crop = centeredCrop(canvas, ratio(options.aspect));
    double scale = 1.0;
    if (const std::optional<int> cap = shortSideCap(options.resolution)) {
        // Crop sides are at least 2, so this never divides by zero.
        scale = *cap / std::min(crop.width(), crop.height());
        if (!(scale < 1.0))
            scale = 1.0;
    }
    if (options.format == ExportFormat::gif)
        scale = std::min(scale, static_cast<double>(options.gifMaxWidth) / crop.width());

    // Each side rounds separately, so the two scales can differ slightly: 1920 × 1080 capped to
    // width 500 becomes 500 × 282, not 281.25.
    const QSizeF render(evenSize(crop.width() * scale), evenSize(crop.height() * scale));
    const double sx = render.width() / crop.width();
    const double sy = render.height() / crop.height();
    const bool unmoved = crop.x() == 0.0 && crop.y() == 0.0 && std::abs(sx - 1.0) < unitScaleTolerance
                         && std::abs(sy - 1.0) < unitScaleTolerance;
    // The shift is in output pixels and brings the crop's corner to (0, 0).
    const QTransform transform = unmoved ? QTransform() : QTransform(sx, 0, 0, sy, -crop.x() * sx, -crop.y() * sy);
    // A 1921 × 1081 canvas is cropped to 1920 × 1080 at the origin: nothing moves, yet the output
    // is not the whole canvas.
    const bool identity = unmoved && crop.width() == canvas.width() && crop.height() == canvas.height();
    return {render, crop, transform, identity};
}

} // namespace vantrel::ExportGeometry
