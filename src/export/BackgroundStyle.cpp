/*
 * Gives gradient directions their stored names and their end points, and turns a background into a
 * Qt brush. The end points are in unit coordinates, so shapeStyle can pass them straight to a
 * gradient that scales with the shape it fills.
 */
#include "export/BackgroundStyle.h"

#include "core/EnumTable.h"

#include <QLinearGradient>

namespace vantrel {
namespace {

constexpr EnumTable<GradientDirection, 4> directions{"GradientDirection",
                                                     "direction",
                                                     {{
                                                         {GradientDirection::vertical, "vertical"},
                                                         {GradientDirection::horizontal, "horizontal"},
                                                         {GradientDirection::diagonal, "diagonal"},
                                                         {GradientDirection::diagonalReverse, "diagonalReverse"},
                                                     }}};
// Fails the build if the table and the header's list differ in content or order.
static_assert(directions.values() == allGradientDirections);

} // namespace

QString rawValue(GradientDirection direction)
{
    return directions.rawValue(direction);
}
template <> std::optional<GradientDirection> fromRawValue<GradientDirection>(QStringView raw)
{
    return directions.fromRawValue(raw);
}
void to_json(nlohmann::ordered_json& j, GradientDirection direction)
{
    directions.toJson(j, direction);
}
void from_json(const nlohmann::ordered_json& j, GradientDirection& direction)
{
    direction = directions.fromJson(j);
}

QPointF unitStartPoint(GradientDirection direction)
{
    // There is no default, so a compiler can warn when a direction is added without a case.
    // diagonalReverse leaves the switch for the final return, which also gives every path a value.
    switch (direction) {
    case GradientDirection::vertical:
        return {0.5, 0.0};
    case GradientDirection::horizontal:
        return {0.0, 0.5};
    case GradientDirection::diagonal:
        return {0.0, 0.0};
    case GradientDirection::diagonalReverse:
        break;
    }
    return {1.0, 0.0};
}

// Must stay paired with unitStartPoint: each direction's two points mirror each other through the
// centre (0.5, 0.5).
QPointF unitEndPoint(GradientDirection direction)
{
    switch (direction) {
    case GradientDirection::vertical:
        return {0.5, 1.0};
    case GradientDirection::horizontal:
        return {1.0, 0.5};
    case GradientDirection::diagonal:
        return {1.0, 1.0};
    case GradientDirection::diagonalReverse:
        break;
    }
    return {0.0, 1.0};
}

QBrush BackgroundStyle::shapeStyle() const
{
    if (const PresetColor* color = solidColor())
        return QBrush(color->toColor());
    // The variant has two alternatives, so whatever is not a solid is a gradient; a third
    // alternative would make this throw.
    const LinearGradientSpec& colours = std::get<LinearGradientSpec>(value_);
    QLinearGradient fill(unitStartPoint(colours.direction), unitEndPoint(colours.direction));
    // Without this mode the unit points would be read as plain coordinates and the blend would
    // span about one unit. With it, a vertical gradient on a 200 × 100 shape runs from (100, 0) to
    // (100, 100).
    fill.setCoordinateMode(QGradient::ObjectBoundingMode);
    fill.setColorAt(0.0, colours.startColor.toColor());
    fill.setColorAt(1.0, colours.endColor.toColor());
    return QBrush(fill);
}

} // namespace vantrel
