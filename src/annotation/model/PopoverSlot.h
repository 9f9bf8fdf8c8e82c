#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

namespace vantrel {

// The pickers the annotation toolbars hang from their buttons.
enum class AnnotationPicker {
    emoji,
    font,
    lineStyle,
};

// One toolbar button's popover: the one open, if any, and the rules both annotation toolbars
// follow. A click on the button closes the open popover, or opens a new one; a pick closes the
// emoji and line-style popovers and leaves the typeface popover open, so several typefaces can
// be tried in a row. The owner makes, shows and closes the popover; the slot forgets it as soon
// as it closes, however it closes (a click outside, the owner, its deletion).
class PopoverSlot {
public:
    // Makes and shows a popover for the slot and returns it (nullptr for none); the owner calls
    // closed() when it closes.
    using Open = std::function<QObject*()>;
    // Closes the open popover.
    using Close = std::function<void(QObject* popover)>;

    explicit PopoverSlot(AnnotationPicker picker) : picker_(picker) {}

    AnnotationPicker picker() const { return picker_; }
    bool isOpen() const { return !popover_.isNull(); }
    QObject* popover() const { return popover_.data(); }
    template <class Popover> Popover* as() const { return qobject_cast<Popover*>(popover_.data()); }

    // A click on the button: closes the open popover, or opens one. True when one was opened.
    bool toggle(const Open& open, const Close& close);
    // Closes the open popover, if any.
    void close(const Close& close);
    // `popover` closed: forgotten when it is the one held.
    void closed(const QObject* popover);
    // Whether a pick in this slot's picker closes its popover.
    bool closesOnPick() const { return picker_ != AnnotationPicker::font; }

private:
    AnnotationPicker picker_;
    QPointer<QObject> popover_;
};

} // namespace vantrel
