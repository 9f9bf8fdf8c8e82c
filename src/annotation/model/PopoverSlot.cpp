/*
 * Holds at most one open popover in a guarded pointer, so the slot also empties when the popover
 * is deleted without a call to closed().
 */
#include "annotation/model/PopoverSlot.h"

namespace vantrel {

bool PopoverSlot::toggle(const Open& open, const Close& close)
{
    if (isOpen()) {
        this->close(close);
        return false;
    }
    popover_ = open ? open() : nullptr;
    return isOpen();
}

void PopoverSlot::close(const Close& close)
{
    // Forgotten first: closing it reports back through closed().
    QObject* popover = popover_.data();
    popover_ = nullptr;
    if (popover && close)
        close(popover);
}

void PopoverSlot::closed(const QObject* popover)
{
    // A late report from an earlier popover must not clear a newer one.
    if (popover && popover_.data() == popover)
        popover_ = nullptr;
}

} // namespace vantrel
