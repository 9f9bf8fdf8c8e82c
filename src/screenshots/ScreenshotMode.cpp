#include "screenshots/ScreenshotMode.h"

#include "core/JsonCoding.h"

#include <QCoreApplication>

namespace vantrel {
namespace {

struct Row {
    ScreenshotMode mode;
    const char* raw;
    const char* label;
    const char* symbol;
};

// Indexed by the enumeration's value.
constexpr Row rows[] = {
    //: Screenshot mode
    {ScreenshotMode::fullScreen, "fullScreen", QT_TRANSLATE_NOOP("ScreenshotMode", "Full screen"),
     "display"},
    //: Screenshot mode
    {ScreenshotMode::region, "region", QT_TRANSLATE_NOOP("ScreenshotMode", "Region"),
     "rectangle.dashed"},
    //: Screenshot mode
    {ScreenshotMode::window, "window", QT_TRANSLATE_NOOP("ScreenshotMode", "Window"), "macwindow"},
};
static_assert(std::size(rows) == allScreenshotModes.size());
static_assert(rows[0].mode == ScreenshotMode::fullScreen && rows[1].mode == ScreenshotMode::region
              && rows[2].mode == ScreenshotMode::window);

const Row& row(ScreenshotMode mode)
{
    return rows[static_cast<int>(mode)];
}

} // namespace

QString rawValue(ScreenshotMode mode)
{
    return QString::fromLatin1(row(mode).raw);
}

template <> std::optional<ScreenshotMode> fromRawValue<ScreenshotMode>(QStringView raw)
{
    for (const Row& r : rows) {
        if (raw == QLatin1String(r.raw))
            return r.mode;
    }
    return std::nullopt;
}

QString label(ScreenshotMode mode)
{
    return QCoreApplication::translate("ScreenshotMode", row(mode).label);
}

QString systemImage(ScreenshotMode mode)
{
    return QString::fromLatin1(row(mode).symbol);
}

void to_json(nlohmann::ordered_json& j, ScreenshotMode mode)
{
    j = row(mode).raw;
}

void from_json(const nlohmann::ordered_json& j, ScreenshotMode& mode)
{
    mode = jsoncoding::enumValue<ScreenshotMode>(j, "mode");
}

} // namespace vantrel
