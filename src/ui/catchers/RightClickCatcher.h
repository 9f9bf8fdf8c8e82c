#pragma once

#include "ui/catchers/EventCatcher.h"

#include <functional>

namespace vantrel {

// An invisible overlay that turns a right press over its area into a callback and lets
// every other input through to the widgets below. The annotation canvases lay it over their
// whole area.
//
// A right press (a double press too) that reached a widget of the overlay's own window
// inside its area (left and top edges in, right and bottom out) runs onRightClick, when one
// is set, and is swallowed, together with the context-menu request the press makes: the
// widgets below never see it, so their own context menus do not open. Presses elsewhere,
// other buttons, releases and keyboard context-menu requests pass unchanged.
class RightClickCatcher final : public EventCatcher {
    Q_OBJECT
public:
    explicit RightClickCatcher(QWidget* parent = nullptr);

    void setOnRightClick(std::function<void()> onRightClick) { onRightClick_ = std::move(onRightClick); }

protected:
    bool watches(QEvent::Type type) const override;
    bool catchEvent(QWidget* receiver, QEvent* event) override;

private:
    std::function<void()> onRightClick_;
};

} // namespace vantrel
