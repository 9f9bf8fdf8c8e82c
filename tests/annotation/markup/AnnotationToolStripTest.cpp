/*
 * Checks a row of tool buttons against the editing state it works on. The state holds the current
 * tool: clicks and letter keys change it, and a change made straight in the state shows up in the
 * buttons' tooltips and checked flags. Apart from the help text table, the tests build a
 * StripWindow, which shows a strip in an active window, then act on it by state, mouse or key and
 * read the outcome from the state, the buttons or their pixels. Letters reach the strip only
 * through the window, so it has to be active before a test types.
 */
#include "annotation/markup/AnnotationEditingState.h"
#include "annotation/markup/AnnotationToolStrip.h"

#include "support/TempDefaults.h"

#include <QAccessible>
#include <QApplication>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace vantrel;
using namespace vantrel::test;

namespace {

using T = AnnotationEditTool;

// The member order matters: the state is built from the temporary defaults, and destruction runs
// backwards, so the window and its strip go before the state they use, and the state before its
// defaults.
struct StripWindow {
    TempDefaults temp;
    AnnotationEditingState state{temp.defaults()};
    QWidget window;
    // Owned by the window through its parent, so it is not deleted here.
    AnnotationToolStrip* strip = nullptr;

    explicit StripWindow(QList<T> tools = AnnotationEditTools::markupTools(), bool shortcuts = true)
    {
        auto* column = new QVBoxLayout(&window);
        strip = new AnnotationToolStrip(tools, state, shortcuts, &window);
        column->addWidget(strip);
        window.show();
        // Qt matches a window's shortcuts only while that window is active, so the constructor
        // waits for activation before a test can type.
        QApplication::setActiveWindow(&window);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // The tool must have a button in this strip, as button() gives null for one left out. The
    // point (5, 5) lies inside the 26 × 20 button.
    void click(T tool) { QTest::mouseClick(strip->button(tool), Qt::LeftButton, {}, QPoint(5, 5)); }
    // Keys go to the window, not to a button, because the buttons take no focus.
    void type(char letter) { QTest::keyClick(&window, letter); }
};

} // namespace

TEST(AnnotationEditToolTest, Tooltips)
{
    struct Case {
        T tool;
        bool active;
        const char* text;
    };
    // Select reads the same on and off, since a second click does not turn it off. For an active
    // arrow the drag hint follows the click-again part, so both texts must be joined in that
    // order.
    const Case cases[]{
        {T::rectangle, false, "Rectangle (R)"},
        {T::ellipse, true, "Ellipse (O) — click again to turn it off"},
        {T::arrow, false, "Arrow (A) · hold Alt while dragging to bow it"},
        {T::arrow, true, "Arrow (A) — click again to turn it off · hold Alt while dragging to bow it"},
        {T::select, false, "Select, move, delete (V)"},
        {T::select, true, "Select, move, delete (V)"},
        {T::blur, true, "Blur (pixelate) (B) — click again to turn it off"},
        {T::badge, false, "Numbered badge (N)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AnnotationEditTools::helpText(c.tool, c.active), QString::fromUtf8(c.text));
    for (T tool : allAnnotationEditTools)
        EXPECT_EQ(AnnotationEditTools::hint(tool).has_value(), tool == T::arrow);
}

TEST(AnnotationToolStripTest, ShowsItsToolsInOrderWithTheirTooltips)
{
    // The stitch list lacks crop and emoji, so asking for their buttons yields null.
    StripWindow w(AnnotationEditTools::stitchTools());
    EXPECT_EQ(w.strip->tools(), AnnotationEditTools::stitchTools());
    EXPECT_EQ(w.strip->button(T::crop), nullptr);
    EXPECT_EQ(w.strip->button(T::emoji), nullptr);
    // Starts below zero so that a first button at x = 0 still counts as further right.
    int x = -1;
    for (T tool : AnnotationEditTools::stitchTools()) {
        QAbstractButton* button = w.strip->button(tool);
        ASSERT_NE(button, nullptr);
        EXPECT_GT(button->x(), x);
        x = button->x();
        EXPECT_EQ(button->size(), QSize(26, 20));
        EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
        // A fresh state has the arrow on, so only that button is expected to carry the active
        // text.
        EXPECT_EQ(button->toolTip(), AnnotationEditTools::helpText(tool, tool == T::arrow));
    }
    // The tooltip follows the tool whoever changes it.
    w.state.setTool(T::pen);
    EXPECT_EQ(w.strip->button(T::pen)->toolTip(), AnnotationEditTools::helpText(T::pen, true));
    EXPECT_EQ(w.strip->button(T::arrow)->toolTip(), AnnotationEditTools::helpText(T::arrow, false));
}

TEST(AnnotationToolStripTest, ClicksAndLettersSwitchTools)
{
    struct Step {
        const char* what;
        T before;
        bool byLetter;
        T pressed;
        T after;
    };
    // Turning a tool off means falling back to select, which is why select itself stays put when
    // pressed again.
    const Step steps[]{
        {"click another tool", T::arrow, false, T::pen, T::pen},
        {"click the active tool turns it off", T::arrow, false, T::arrow, T::select},
        {"click select while active keeps it", T::select, false, T::select, T::select},
        {"letter of another tool", T::select, true, T::rectangle, T::rectangle},
        {"letter of the active tool turns it off", T::arrow, true, T::arrow, T::select},
        {"letter v keeps select", T::select, true, T::select, T::select},
        {"from emoji, which no button shows", T::emoji, false, T::blur, T::blur},
    };
    StripWindow w;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // One window serves all the steps, so each sets its own starting tool and does not lean on
        // the step before.
        w.state.setTool(step.before);
        if (step.byLetter)
            w.type(AnnotationEditTools::shortcutKey(step.pressed).toLatin1());
        else
            w.click(step.pressed);
        EXPECT_EQ(w.state.tool(), step.after);
    }
}

// Assistive technology hears which tool is on: exactly the active tool's button is checked,
// after a pick in the model, a click or a letter, and none while a tool without a button is on.
TEST(AnnotationToolStripTest, OnlyTheActiveToolSaysItIsOn)
{
    StripWindow w;
    // Collects the tools in strip order, so comparing with a one-element list also proves that no
    // other button is checked.
    const auto checkedTools = [&] {
        QList<T> on;
        for (T tool : AnnotationEditTools::markupTools()) {
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(w.strip->button(tool));
            EXPECT_NE(accessible, nullptr);
            EXPECT_TRUE(accessible && accessible->state().checkable);
            if (accessible && accessible->state().checked)
                on << tool;
        }
        return on;
    };
    EXPECT_EQ(checkedTools(), QList<T>{w.state.tool()});
    w.state.setTool(T::rectangle);
    EXPECT_EQ(checkedTools(), QList<T>{T::rectangle});
    w.click(T::arrow);
    EXPECT_EQ(checkedTools(), QList<T>{T::arrow});
    w.click(T::arrow); // off again: back to select
    EXPECT_EQ(checkedTools(), QList<T>{T::select});
    w.type(AnnotationEditTools::shortcutKey(T::pen).toLatin1());
    EXPECT_EQ(checkedTools(), QList<T>{T::pen});
    w.state.setTool(T::emoji);
    EXPECT_EQ(checkedTools(), QList<T>{});
}

TEST(AnnotationToolStripTest, LettersAreUnboundWhileShortcutsAreOff)
{
    StripWindow w(AnnotationEditTools::markupTools(), false);
    w.state.setTool(T::arrow);
    // Were they bound, these letters would lead from arrow over rectangle, arrow and select to
    // crop, so an unchanged arrow at the end shows that none took effect.
    for (char letter : {'r', 'a', 'v', 'c'})
        w.type(letter);
    EXPECT_EQ(w.state.tool(), T::arrow);
    w.click(T::rectangle); // buttons still answer
    EXPECT_EQ(w.state.tool(), T::rectangle);

    // Switching shortcuts on must work on a strip that was built without them.
    w.strip->setShortcutsEnabled(true);
    w.type('p');
    EXPECT_EQ(w.state.tool(), T::pen);
    // The emoji letter is never bound, nor crop's in the stitch tray.
    w.type('e');
    EXPECT_EQ(w.state.tool(), T::pen);
}

TEST(AnnotationToolStripTest, StitchTrayLeavesCropUnbound)
{
    StripWindow w(AnnotationEditTools::stitchTools());
    // Arrow is set first so that a crop binding would show as a change of tool.
    w.state.setTool(T::arrow);
    w.type('c');
    EXPECT_EQ(w.state.tool(), T::arrow);
}

TEST(AnnotationToolStripTest, EmojiToolMarksNoButton)
{
    StripWindow w;
    w.state.setTool(T::emoji);
    const QImage strip = w.strip->grab().toImage();
    for (T tool : AnnotationEditTools::markupTools())
        EXPECT_EQ(w.strip->button(tool)->toolTip(), AnnotationEditTools::helpText(tool, false));

    // An active button's backing is brighter than an idle one's corner.
    w.state.setTool(T::text);
    QAbstractButton* text = w.strip->button(T::text);
    const QImage active = text->grab().toImage();
    const QImage idle = w.strip->button(T::pen)->grab().toImage();
    // Close to the corner, so the comparison reads the backing and not the icon.
    const QPoint corner(3, 3);
    EXPECT_GT(qGray(active.pixel(corner)), qGray(idle.pixel(corner)));
    EXPECT_FALSE(strip.isNull());
}

TEST(AnnotationToolStripTest, HoverHandsOverBetweenButtons)
{
    StripWindow w;
    QAbstractButton* first = w.strip->button(T::arrow);
    QAbstractButton* second = w.strip->button(T::text);
    // Events are sent by hand because a real pointer would not guarantee this order of enter and
    // leave.
    QEnterEvent enterFirst(QPointF(3, 3), QPointF(3, 3), QPointF(3, 3));
    QApplication::sendEvent(first, &enterFirst);
    EXPECT_EQ(w.strip->hovered(), T::arrow);
    // Quickly onward: the next button's enter arrives before the first one's leave.
    QEnterEvent enterSecond(QPointF(3, 3), QPointF(3, 3), QPointF(3, 3));
    QApplication::sendEvent(second, &enterSecond);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(first, &leave);
    // A late leave may clear the hover only if its button is still the hovered one; otherwise the
    // first button would wipe out the second one's hover.
    EXPECT_EQ(w.strip->hovered(), T::text);
    QApplication::sendEvent(second, &leave);
    EXPECT_FALSE(w.strip->hovered());
}
