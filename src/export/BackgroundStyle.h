#pragma once

#include "core/EnumTable.h"

#include <QBrush>
#include <QColor>
#include <QPointF>
#include <QString>
#include <QStringView>

#include <nlohmann/json.hpp>

#include <array>
#include <optional>
#include <variant>

namespace vantrel {

// A colour of a background: red, green, blue and alpha from 0 to 1, in sRGB. Compared
// component by component, exactly.
struct PresetColor {
    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;
    double alpha = 1.0;

    QColor toColor() const { return QColor::fromRgbF(red, green, blue, alpha); }

    friend bool operator==(const PresetColor&, const PresetColor&) = default;
};

// Which way a two-colour gradient runs over a picture. Persists as its case name.
enum class GradientDirection {
    vertical,        // top centre to bottom centre
    horizontal,      // left middle to right middle
    diagonal,        // top-left corner to bottom-right corner
    diagonalReverse, // top-right corner to bottom-left corner
};

inline constexpr std::array<GradientDirection, 4> allGradientDirections{
    GradientDirection::vertical, GradientDirection::horizontal, GradientDirection::diagonal,
    GradientDirection::diagonalReverse};

QString rawValue(GradientDirection direction);
template <> std::optional<GradientDirection> fromRawValue<GradientDirection>(QStringView raw);
void to_json(nlohmann::ordered_json& j, GradientDirection direction);
void from_json(const nlohmann::ordered_json& j, GradientDirection& direction);

// Where the start and the end colour sit, in unit coordinates of the filled area with the
// origin at its top left.
QPointF unitStartPoint(GradientDirection direction);
QPointF unitEndPoint(GradientDirection direction);

// A linear gradient from the start colour to the end colour.
struct LinearGradientSpec {
    PresetColor startColor;
    PresetColor endColor;
    GradientDirection direction = GradientDirection::vertical;

    friend bool operator==(const LinearGradientSpec&, const LinearGradientSpec&) = default;
};

// A resolved background: one solid colour or a two-colour linear gradient. A solid never
// equals a gradient.
class BackgroundStyle {
public:
    static BackgroundStyle solid(PresetColor color) { return BackgroundStyle(color); }
    static BackgroundStyle gradient(LinearGradientSpec colours) { return BackgroundStyle(colours); }

    // The styles of the three presets every default names, built once.
    static const BackgroundStyle& midnight();
    static const BackgroundStyle& sunset();
    static const BackgroundStyle& graphite();

    // The colour of a solid; null for a gradient.
    const PresetColor* solidColor() const { return std::get_if<PresetColor>(&value_); }
    // The gradient; null for a solid.
    const LinearGradientSpec* gradientSpec() const { return std::get_if<LinearGradientSpec>(&value_); }

    // The fill for a swatch or any painted area: a solid colour, or a linear gradient in
    // object-bounding coordinates (it stretches over whatever shape it fills).
    QBrush shapeStyle() const;

    friend bool operator==(const BackgroundStyle&, const BackgroundStyle&) = default;

private:
    explicit BackgroundStyle(std::variant<PresetColor, LinearGradientSpec> value) : value_(value) {}

    std::variant<PresetColor, LinearGradientSpec> value_;
};

} // namespace vantrel
