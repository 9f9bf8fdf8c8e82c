/*
 * Keeps one popover slot and one anchor button per picker kind and routes calls to them by kind.
 * Opening a picker reads the owner's current values and builds fresh content around them; picks,
 * unused keys and closing then come back through the stored callbacks. Those callbacks reach this
 * object through `this`, which is why it cannot be copied and why the destructor detaches open
 * popovers.
 */
#include "annotation/markup/ToolbarPickers.h"

#include "annotation/markup/AnnotationEmojiPicker.h"
#include "annotation/markup/AnnotationFontPicker.h"
#include "annotation/markup/AnnotationLineStylePicker.h"
#include "annotation/markup/AnnotationPopover.h"

namespace vantrel {

ToolbarPickers::ToolbarPickers(Values values, Picks picks, std::function<bool(QKeyEvent*)> onKey,
                               std::function<void()> afterClosed)
    : values_(std::move(values)),
      picks_(std::move(picks)),
      onKey_(std::move(onKey)),
      afterClosed_(std::move(afterClosed))
{
}

ToolbarPickers::~ToolbarPickers()
{
    for (const AnnotationPicker picker : {AnnotationPicker::emoji, AnnotationPicker::font, AnnotationPicker::lineStyle})
        if (AnnotationPopover* open = popover(picker))
            open->setOnClosed({});
}

void ToolbarPickers::setAnchor(AnnotationPicker picker, QWidget* anchor)
{
    // `this->` is needed because the parameter hides the member function of the same name, which
    // returns a reference that can be assigned through.
    this->anchor(picker) = anchor;
}

AnnotationPopover* ToolbarPickers::popover(AnnotationPicker picker) const
{
    return slot(picker).as<AnnotationPopover>();
}

bool ToolbarPickers::toggle(AnnotationPicker picker)
{
    return AnnotationPopover::toggleSlot(
        slot(picker), anchor(picker), [this, picker] { return makeContent(picker); },
        [this](QKeyEvent* event) { return onKey_ && onKey_(event); },
        [this] {
            if (afterClosed_)
                afterClosed_();
        });
}

void ToolbarPickers::close(AnnotationPicker picker)
{
    AnnotationPopover::closeSlot(slot(picker));
}

void ToolbarPickers::closeAll()
{
    for (const AnnotationPicker picker : {AnnotationPicker::emoji, AnnotationPicker::font, AnnotationPicker::lineStyle})
        close(picker);
}

// The slot decides whether a pick closes its popover, so owners can call this after a pick of any
// kind.
void ToolbarPickers::picked(AnnotationPicker picker)
{
    if (slot(picker).closesOnPick())
        close(picker);
}

// Does nothing while the typeface picker is closed; the next opening reads the owner's values
// anyway.
void ToolbarPickers::showFont(AnnotationFontFamily family, AnnotationFontWeight weight)
{
    if (const AnnotationPopover* open = popover(AnnotationPicker::font))
        if (auto* picker = qobject_cast<AnnotationFontPicker*>(open->content()))
            picker->setSelection(family, weight);
}

PopoverSlot& ToolbarPickers::slot(AnnotationPicker picker)
{
    // as_const selects the const overload; without it this function would call itself forever.
    // Casting the const away is valid because the object is not const here.
    return const_cast<PopoverSlot&>(std::as_const(*this).slot(picker));
}

const PopoverSlot& ToolbarPickers::slot(AnnotationPicker picker) const
{
    switch (picker) {
    case AnnotationPicker::emoji:
        return emoji_;
    case AnnotationPicker::font:
        return font_;
    case AnnotationPicker::lineStyle:
        // The line style leaves the switch and uses the final return, so every path returns a
        // slot.
        break;
    }
    return lineStyle_;
}

QWidget*& ToolbarPickers::anchor(AnnotationPicker picker)
{
    switch (picker) {
    case AnnotationPicker::emoji:
        return emojiAnchor_;
    case AnnotationPicker::font:
        return fontAnchor_;
    case AnnotationPicker::lineStyle:
        break;
    }
    return lineStyleAnchor_;
}

// `values_.emoji` may be empty and then gives an empty string, but the other value callbacks must
// be set, since calling an empty std::function throws. The same holds for the entry of picks_ that
// a pick calls. The content captures `this`, so this object must outlive any pick made in it.
QWidget* ToolbarPickers::makeContent(AnnotationPicker picker) const
{
    switch (picker) {
    case AnnotationPicker::emoji:
        return new AnnotationEmojiPicker(values_.emoji ? values_.emoji() : QString(),
                                         [this](const QString& emoji) { picks_.emoji(emoji); });
    case AnnotationPicker::font:
        return new AnnotationFontPicker(
            values_.fontFamily(), values_.fontWeight(),
            [this](AnnotationFontFamily family, AnnotationFontWeight weight) { picks_.font(family, weight); });
    case AnnotationPicker::lineStyle:
        break;
    }
    return new AnnotationLineStylePicker(values_.lineStyle(),
                                         [this](AnnotationLineStyle style) { picks_.lineStyle(style); });
}

} // namespace vantrel
