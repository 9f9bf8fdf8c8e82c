/*
 * Keeps a backdrop's numbers in range, works out where the picture sits inside a canvas, and turns
 * the style into JSON and back. Decoding and encoding leave the numbers as they stand, so a caller
 * that needs them in range takes the sanitized() copy. contentRect clamps the padding itself and
 * so also works on a style straight from storage.
 */
#include "export/BackdropStyle.h"

#include "core/JsonCoding.h"

#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vantrel {
namespace {

// A number that is not finite becomes 0; any other is raised to `low` and lowered to `high`.
double clamped(double value, double low, double high)
{
    // Needed before std::clamp, which would pass NaN through. Infinity also gives 0 here, not
    // `high`.
    if (!std::isfinite(value))
        return 0.0;
    return std::clamp(value, low, high);
}

// Gives the 0.89 scale of older recordings: 1 − 2 × 0.055.
constexpr double legacyBakedPadding = 0.055;

} // namespace

QDateTime BackdropStyle::bakedBackdropCutoff()
{
    static const QDateTime cutoff = QDateTime::fromMSecsSinceEpoch(std::numeric_limits<qint64>::min(),
                                                                   QTimeZone::utc());
    return cutoff;
}

bool BackdropStyle::predatesBakedBackdropCutoff(const std::optional<QDateTime>& modified)
{
    // A missing or invalid date stops here, before the comparison.
    return modified && modified->isValid() && *modified < bakedBackdropCutoff();
}

BackdropStyle BackdropStyle::sanitized() const
{
    BackdropStyle out = *this;
    if (out.preset == BackgroundPreset::none)
        out.preset = BackgroundPreset::midnight;
    out.paddingFraction = clamped(paddingFraction, 0.0, 0.25);
    out.cornerRadiusFraction = clamped(cornerRadiusFraction, 0.0, 0.08);
    out.shadowOpacity = clamped(shadowOpacity, 0.0, 1.0);
    out.shadowBlurFraction = clamped(shadowBlurFraction, 0.0, 0.08);
    // No upper bound on the drop; negatives and numbers that are not finite become 0 (an
    // infinite drop would put the shadow nowhere and poison the renderer's arithmetic).
    out.shadowDropFraction = std::isfinite(shadowDropFraction) && shadowDropFraction > 0.0 ? shadowDropFraction : 0.0;
    return out;
}

QRectF BackdropStyle::contentRect(QSizeF canvas) const
{
    const double w = canvas.width();
    const double h = canvas.height();
    const QRectF whole(0.0, 0.0, w, h);
    // Written as !(w > 0.0) so that a NaN size is caught along with zero and negative ones.
    if (!enabled || !(w > 0.0) || !(h > 0.0))
        return whole;
    const double p = clamped(paddingFraction, 0.0, 0.25);
    // The margin comes from the shorter side, and the smaller of the two scales wins, which works
    // out as 1 − 2p. For 1920 × 1080 and p = 0.02, d is 43.2, the scales are 0.9775 and 0.96, and
    // the result is 1843.2 × 1036.8 at (38.4, 21.6).
    const double d = 2.0 * p * std::min(w, h);
    const double s = std::min((w - d) / w, (h - d) / h);
    if (!(s > 0.0))
        return whole;
    return {(w - s * w) / 2.0, (h - s * h) / 2.0, s * w, s * h};
}

QRectF BackdropStyle::legacyBakedContentRect(QSizeF canvas)
{
    // Only the switch and the padding matter to contentRect; the other fields keep their defaults.
    // A 1920 × 1080 canvas gives 1708.8 × 961.2 at (105.6, 59.4).
    BackdropStyle legacy;
    legacy.enabled = true;
    legacy.paddingFraction = legacyBakedPadding;
    return legacy.contentRect(canvas);
}

void to_json(nlohmann::ordered_json& j, const BackdropStyle& style)
{
    j = nlohmann::ordered_json::object();
    j["version"] = 1;
    j["enabled"] = style.enabled;
    j["preset"] = rawValue(style.preset).toStdString();
    j["paddingFraction"] = style.paddingFraction;
    j["cornerRadiusFraction"] = style.cornerRadiusFraction;
    j["shadowEnabled"] = style.shadowEnabled;
    j["shadowOpacity"] = style.shadowOpacity;
    j["shadowBlurFraction"] = style.shadowBlurFraction;
    j["shadowDropFraction"] = style.shadowDropFraction;
}

void from_json(const nlohmann::ordered_json& j, BackdropStyle& style)
{
    using namespace jsoncoding;
    requireObject(j, "backdrop style");
    // Fields are read into a local that is assigned last, so a record that fails part-way leaves
    // `style` as it was.
    BackdropStyle out;
    const bool versioned = optionalMember(j, "version") != nullptr;
    if (versioned)
        int64(*optionalMember(j, "version"), "version"); // only its presence counts
    if (const auto* v = optionalMember(j, "preset")) {
        const std::optional<BackgroundPreset> preset = fromRawValue<BackgroundPreset>(string(*v, "preset"));
        out.preset = preset && *preset != BackgroundPreset::none ? *preset : BackgroundPreset::midnight;
    }
    if (const auto* v = optionalMember(j, "enabled"))
        out.enabled = boolean(*v, "enabled");
    // Without a version the numbers are ignored even if present: a record holding only a preset
    // and a paddingFraction of 0.1 still ends up with 0.02.
    if (versioned) {
        auto readNumber = [&](const char* key, double& field) {
            if (const auto* v = optionalMember(j, key))
                field = number(*v, key);
        };
        readNumber("paddingFraction", out.paddingFraction);
        readNumber("cornerRadiusFraction", out.cornerRadiusFraction);
        if (const auto* v = optionalMember(j, "shadowEnabled"))
            out.shadowEnabled = boolean(*v, "shadowEnabled");
        readNumber("shadowOpacity", out.shadowOpacity);
        readNumber("shadowBlurFraction", out.shadowBlurFraction);
        readNumber("shadowDropFraction", out.shadowDropFraction);
    }
    style = out;
}

} // namespace vantrel
