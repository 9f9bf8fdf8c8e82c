// The picker popovers both annotation toolbars keep: each opens with the owner's values of the
// moment, a pick reaches the owner and closes the emoji and line-style popovers only, and every
// close, however it comes, empties the slot and tells the owner once.
#include "annotation/markup/ToolbarPickers.h"

#include "annotation/markup/AnnotationEmojiPicker.h"
#include "annotation/markup/AnnotationFontPicker.h"
#include "annotation/markup/AnnotationLineStylePicker.h"
#include "annotation/markup/AnnotationPopover.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace vantrel {
namespace {

// An owner with its three buttons in a shown window, recording what reaches it.
struct PickerOwner {
    QWidget window;
    // These are the starting values. The getters below capture this and return whatever the
    // members hold when called, so a test may change them after construction.
    QString emoji = QStringLiteral("🐙");
    AnnotationFontFamily family = AnnotationFontFamily::georgia;
    AnnotationFontWeight weight = AnnotationFontWeight::bold;
    AnnotationLineStyle lineStyle = AnnotationLineStyle::dotted;
    QStringList picks;
    int closes = 0;
    // Declared last and so destroyed first, while the window, the buttons and the members its
    // callbacks use are still there.
    std::unique_ptr<ToolbarPickers> pickers;

    PickerOwner()
    {
        pickers = std::make_unique<ToolbarPickers>(
            ToolbarPickers::Values{[this] { return emoji; }, [this] { return family; }, [this] { return weight; },
                                   [this] { return lineStyle; }},
            ToolbarPickers::Picks{
                [this](const QString& e) { picks << QStringLiteral("emoji ") + e; },
                [this](AnnotationFontFamily, AnnotationFontWeight) { picks << QStringLiteral("font"); },
                [this](AnnotationLineStyle) { picks << QStringLiteral("line style"); }},
            [](QKeyEvent*) { return false; }, [this] { ++closes; });
        auto* layout = new QVBoxLayout(&window);
        // All three pickers get their anchor button before a test can toggle one open.
        for (const AnnotationPicker picker :
             {AnnotationPicker::emoji, AnnotationPicker::font, AnnotationPicker::lineStyle}) {
            auto* button = new QPushButton(QStringLiteral("picker"), &window);
            layout->addWidget(button);
            pickers->setAnchor(picker, button);
        }
        window.resize(300, 200);
        window.move(40, 40);
        window.show();
        // A fatal ASSERT cannot be used in a constructor, so a window that does not appear is
        // recorded as a failure and the test goes on.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window, 10000));
    }
};

TEST(ToolbarPickersTest, EachPickerOpensWithTheOwnersValuesOfTheMoment)
{
    PickerOwner owner;
    // Changed after the pickers were built, so values copied at construction would fail the checks
    // below. The weight is left at its starting bold.
    owner.emoji = QStringLiteral("🎉");
    owner.family = AnnotationFontFamily::menlo;
    owner.lineStyle = AnnotationLineStyle::dashDot;

    ASSERT_TRUE(owner.pickers->toggle(AnnotationPicker::emoji));
    // The cast gives null if the slot holds another kind of picker, which the next line turns into
    // a clear failure.
    auto* emoji = qobject_cast<AnnotationEmojiPicker*>(owner.pickers->popover(AnnotationPicker::emoji)->content());
    ASSERT_NE(emoji, nullptr);
    EXPECT_EQ(emoji->current(), QStringLiteral("🎉"));
    owner.pickers->close(AnnotationPicker::emoji);

    ASSERT_TRUE(owner.pickers->toggle(AnnotationPicker::font));
    auto* font = qobject_cast<AnnotationFontPicker*>(owner.pickers->popover(AnnotationPicker::font)->content());
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->family(), AnnotationFontFamily::menlo);
    EXPECT_EQ(font->weight(), AnnotationFontWeight::bold);
    // A typeface the owner keeps is marked in the open picker.
    owner.pickers->showFont(AnnotationFontFamily::courierNew, AnnotationFontWeight::regular);
    EXPECT_EQ(font->family(), AnnotationFontFamily::courierNew);
    EXPECT_EQ(font->weight(), AnnotationFontWeight::regular);
    owner.pickers->close(AnnotationPicker::font);

    ASSERT_TRUE(owner.pickers->toggle(AnnotationPicker::lineStyle));
    auto* line = qobject_cast<AnnotationLineStylePicker*>(
        owner.pickers->popover(AnnotationPicker::lineStyle)->content());
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->style(), AnnotationLineStyle::dashDot);
}

TEST(ToolbarPickersTest, EveryCloseEmptiesTheSlotAndTellsTheOwnerOnce)
{
    // The rows cover the ways a popover can close: the toggle, the popover itself, a key, the
    // owner, and a pick. The last row is the exception, where a pick must leave the font popover
    // open so that weight and family can be tried in turn.
    const struct {
        const char* name;
        AnnotationPicker picker;
        std::function<void(PickerOwner&, AnnotationPicker)> close;
        bool closed;
    } cases[] = {
        {"a second click", AnnotationPicker::font, [](PickerOwner& o, AnnotationPicker p) { o.pickers->toggle(p); },
         true},
        {"dismissed", AnnotationPicker::lineStyle,
         [](PickerOwner& o, AnnotationPicker p) { o.pickers->popover(p)->close(); }, true},
        {"Escape", AnnotationPicker::emoji,
         [](PickerOwner& o, AnnotationPicker p) { QTest::keyClick(o.pickers->popover(p), Qt::Key_Escape); }, true},
        {"the owner closes all", AnnotationPicker::font,
         [](PickerOwner& o, AnnotationPicker) { o.pickers->closeAll(); }, true},
        {"an emoji pick", AnnotationPicker::emoji, [](PickerOwner& o, AnnotationPicker p) { o.pickers->picked(p); },
         true},
        {"a line-style pick", AnnotationPicker::lineStyle,
         [](PickerOwner& o, AnnotationPicker p) { o.pickers->picked(p); }, true},
        {"a typeface pick keeps it open", AnnotationPicker::font,
         [](PickerOwner& o, AnnotationPicker p) { o.pickers->picked(p); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new owner for each row, so that closes starts at 0 and no popover is left over from
        // the row before.
        PickerOwner owner;
        ASSERT_TRUE(owner.pickers->toggle(c.picker));
        // A QPointer turns null when its object is deleted, which lets the last check ask whether
        // the popover is gone without touching freed memory.
        QPointer<AnnotationPopover> popover = owner.pickers->popover(c.picker);
        ASSERT_NE(popover, nullptr);
        c.close(owner, c.picker);
        // Checked before the deferred deletes run: the slot must be empty at once, even though the
        // popover object may still exist.
        EXPECT_EQ(owner.pickers->isOpen(c.picker), !c.closed);
        EXPECT_EQ(owner.closes, c.closed ? 1 : 0);
        // A closed popover goes once the events run.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(popover.isNull(), c.closed);
    }
}

TEST(ToolbarPickersTest, APopoverOutlivingItsPickersNoLongerCallsBack)
{
    PickerOwner owner;
    ASSERT_TRUE(owner.pickers->toggle(AnnotationPicker::emoji));
    QPointer<AnnotationPopover> popover = owner.pickers->popover(AnnotationPicker::emoji);
    // Destroys the pickers while a popover is still open. The popover lives on, and closing it
    // must neither reach into the destroyed pickers nor tell the owner.
    owner.pickers.reset();
    ASSERT_NE(popover, nullptr);
    popover->close();
    EXPECT_EQ(owner.closes, 0);
    // With its pickers gone, the test deletes the popover itself. If the close had already deleted
    // it, the QPointer would give null, and deleting null does nothing.
    delete popover.data();
}

} // namespace
} // namespace vantrel
