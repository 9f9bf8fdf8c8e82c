#pragma once

#include <QRectF>
#include <QtGlobal>

#include <optional>
#include <utility>
#include <variant>

namespace vantrel {

// One concrete thing to capture, built for each recording and each screenshot request.
// It deliberately has no equality: two requests for the same target are still two requests.
class CaptureTarget {
public:
    // A display by its id; no id means the first display.
    struct Display {
        std::optional<quint32> id;
    };
    // A rectangle in points of the global display space: origin at the top-left corner of
    // the primary display, y growing downwards.
    struct Region {
        QRectF rect;
    };
    // A window by its window-system id.
    struct Window {
        quint32 id = 0;
    };

    static CaptureTarget display(std::optional<quint32> id = std::nullopt) { return {Display{id}}; }
    static CaptureTarget region(const QRectF& rect) { return {Region{rect}}; }
    static CaptureTarget window(quint32 id) { return {Window{id}}; }

    const std::variant<Display, Region, Window>& value() const { return value_; }
    const Display* asDisplay() const { return std::get_if<Display>(&value_); }
    const Region* asRegion() const { return std::get_if<Region>(&value_); }
    const Window* asWindow() const { return std::get_if<Window>(&value_); }

private:
    CaptureTarget(std::variant<Display, Region, Window> value) : value_(std::move(value)) {}

    std::variant<Display, Region, Window> value_;
};

} // namespace vantrel
