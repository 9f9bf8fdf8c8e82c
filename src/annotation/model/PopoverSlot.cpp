#include "annotation/model/PopoverSlot.h"

namespace vantrel {

bool PopoverSlot::toggle(const Open& open, const Close& close)
{
    if (isOpen()) {
        this->close(close);
        return false;
    }
    this->open(open, close);
    return isOpen();
}

void PopoverSlot::open(const Open& open, const Close& close)
{
    this->close(close);
    popover_ = open ? open() : nullptr;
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
    if (popover && popover_.data() == popover)
        popover_ = nullptr;
}

} // namespace vantrel
