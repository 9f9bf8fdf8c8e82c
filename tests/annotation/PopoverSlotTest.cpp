// One toolbar button's popover slot: a click opens or closes, the slot forgets a popover as soon
// as it closes however it closes, and a pick closes the emoji and line-style popovers only.
#include "annotation/model/PopoverSlot.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace vantrel {
namespace {

// Stands in for the owner: makes plain objects as popovers and records the closes it is asked for.
struct SlotOwner {
    PopoverSlot slot{AnnotationPicker::emoji};
    std::vector<std::unique_ptr<QObject>> made;
    std::vector<QObject*> closedByOwner;

    PopoverSlot::Open opener()
    {
        return [this] {
            made.push_back(std::make_unique<QObject>());
            return made.back().get();
        };
    }
    PopoverSlot::Close closer()
    {
        return [this](QObject* popover) {
            closedByOwner.push_back(popover);
            // A real popover reports its closing back; the slot has let it go already.
            slot.closed(popover);
        };
    }
};

TEST(PopoverSlotTest, AClickOpensAClosedPopoverAndClosesAnOpenOne)
{
    SlotOwner owner;
    EXPECT_FALSE(owner.slot.isOpen());
    EXPECT_TRUE(owner.slot.toggle(owner.opener(), owner.closer()));
    ASSERT_TRUE(owner.slot.isOpen());
    QObject* first = owner.slot.popover();
    EXPECT_EQ(first, owner.made.back().get());

    EXPECT_FALSE(owner.slot.toggle(owner.opener(), owner.closer()));
    EXPECT_FALSE(owner.slot.isOpen());
    EXPECT_EQ(owner.closedByOwner, std::vector<QObject*>{first});
    EXPECT_EQ(owner.made.size(), 1u);

    // The next click opens a new one.
    EXPECT_TRUE(owner.slot.toggle(owner.opener(), owner.closer()));
    EXPECT_NE(owner.slot.popover(), first);
}

TEST(PopoverSlotTest, ThePopoverIsForgottenHoweverItCloses)
{
    const struct {
        const char* name;
        std::function<void(SlotOwner&)> close;
    } cases[] = {
        {"dismissed (a click outside)", [](SlotOwner& o) { o.slot.closed(o.slot.popover()); }},
        {"closed by the owner", [](SlotOwner& o) { o.slot.close(o.closer()); }},
        {"deleted", [](SlotOwner& o) { o.made.clear(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SlotOwner owner;
        owner.slot.toggle(owner.opener(), owner.closer());
        ASSERT_TRUE(owner.slot.isOpen());
        c.close(owner);
        EXPECT_FALSE(owner.slot.isOpen());
        EXPECT_EQ(owner.slot.popover(), nullptr);
        // The next click opens again rather than closing a popover that is gone.
        EXPECT_TRUE(owner.slot.toggle(owner.opener(), owner.closer()));
    }
}

TEST(PopoverSlotTest, ALateCloseOfAnEarlierPopoverLeavesTheOpenOne)
{
    SlotOwner owner;
    owner.slot.toggle(owner.opener(), owner.closer());
    QObject* earlier = owner.slot.popover();
    owner.slot.close(owner.closer());
    owner.slot.toggle(owner.opener(), owner.closer());
    QObject* current = owner.slot.popover();
    owner.slot.closed(earlier);
    owner.slot.closed(nullptr);
    EXPECT_EQ(owner.slot.popover(), current);
}

TEST(PopoverSlotTest, AnOpenerThatMakesNothingLeavesTheSlotClosed)
{
    PopoverSlot slot(AnnotationPicker::font);
    EXPECT_FALSE(slot.toggle([] { return nullptr; }, {}));
    EXPECT_FALSE(slot.isOpen());
    slot.close({});
    EXPECT_FALSE(slot.isOpen());
}

TEST(PopoverSlotTest, APickClosesTheEmojiAndLineStylePopoversButNotTheTypefacePopover)
{
    const struct {
        AnnotationPicker picker;
        bool closes;
    } cases[] = {
        {AnnotationPicker::emoji, true},
        {AnnotationPicker::font, false},
        {AnnotationPicker::lineStyle, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.picker));
        EXPECT_EQ(PopoverSlot(c.picker).closesOnPick(), c.closes);
    }
}

} // namespace
} // namespace vantrel
