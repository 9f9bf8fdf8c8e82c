#include "capture/CaptureMode.h"

#include "core/JsonCoding.h"

#include <QCoreApplication>

namespace vantrel {
namespace {

struct Row {
    CaptureMode mode;
    const char* raw;
    const char* label;
    const char* symbol;
};

// Indexed by the enumeration's value.
constexpr Row rows[] = {
    //: Capture target
    {CaptureMode::display, "display", QT_TRANSLATE_NOOP("CaptureMode", "Full screen"), "display"},
    //: Capture target
    {CaptureMode::region, "region", QT_TRANSLATE_NOOP("CaptureMode", "Selection"),
     "rectangle.dashed"},
    //: Capture target
    {CaptureMode::window, "window", QT_TRANSLATE_NOOP("CaptureMode", "Window"), "macwindow"},
};
static_assert(std::size(rows) == allCaptureModes.size());
static_assert(rows[0].mode == CaptureMode::display && rows[1].mode == CaptureMode::region
              && rows[2].mode == CaptureMode::window);

const Row& row(CaptureMode mode)
{
    return rows[static_cast<int>(mode)];
}

template <class J> void encode(J& j, CaptureMode mode)
{
    j = row(mode).raw;
}

template <class J> void decode(const J& j, CaptureMode& mode)
{
    mode = jsoncoding::enumValue<CaptureMode>(j, "captureMode");
}

} // namespace

QString rawValue(CaptureMode mode)
{
    return QString::fromLatin1(row(mode).raw);
}

template <> std::optional<CaptureMode> fromRawValue<CaptureMode>(QStringView raw)
{
    for (const Row& r : rows) {
        if (raw == QLatin1String(r.raw))
            return r.mode;
    }
    return std::nullopt;
}

QString label(CaptureMode mode)
{
    return QCoreApplication::translate("CaptureMode", row(mode).label);
}

QString systemImage(CaptureMode mode)
{
    return QString::fromLatin1(row(mode).symbol);
}

void to_json(nlohmann::ordered_json& j, CaptureMode mode) { encode(j, mode); }
void from_json(const nlohmann::ordered_json& j, CaptureMode& mode) { decode(j, mode); }

} // namespace vantrel
