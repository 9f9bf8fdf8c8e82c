// What both annotation toolbars share: the keys they take (a keypad key means the same as the
// main one) and the stroke width slider, whose change outside a held edit is an edit of its own.
#include "annotation/markup/ToolbarControls.h"

#include <QKeyEvent>
#include <QSignalSpy>
#include <QSlider>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

namespace vantrel {
namespace {

TEST(ToolbarControlsTest, KeysAreReadWithoutTheKeypadFlag)
{
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        // The sequence this key should match, or null for none of the three. The loop compares
        // addresses, so undo(), redo() and deleteSelection() have to return a reference to the
        // same object on each call.
        const QKeySequence* matches;
    };
    // The keypad flag is dropped before comparing, but other modifiers count: Ctrl+Alt+Z is not an
    // undo.
    const std::vector<Case> cases{
        {Qt::Key_Z, Qt::ControlModifier, &ToolbarKeys::undo()},
        {Qt::Key_Z, Qt::ControlModifier | Qt::KeypadModifier, &ToolbarKeys::undo()},
        {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, &ToolbarKeys::redo()},
        {Qt::Key_Backspace, Qt::ControlModifier, &ToolbarKeys::deleteSelection()},
        {Qt::Key_Z, Qt::NoModifier, nullptr},
        {Qt::Key_Z, Qt::ControlModifier | Qt::AltModifier, nullptr},
    };
    for (const Case& c : cases) {
        const QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers);
        const QKeySequence sequence = ToolbarKeys::sequence(event);
        SCOPED_TRACE(sequence.toString().toStdString());
        // Checking against all three also catches a key that matches a second command besides its
        // own.
        for (const QKeySequence* known : {&ToolbarKeys::undo(), &ToolbarKeys::redo(), &ToolbarKeys::deleteSelection()})
            EXPECT_EQ(sequence == *known, known == c.matches);
    }
}

struct SliderHost {
    QWidget parent;
    // parent has to be declared above this line, since the slider is made as its child and is
    // deleted with it.
    QSlider* slider = ToolbarWidthSlider::make(1, 24, &parent);
    // Read through a callback at the time of a change, so a test can switch it between two values.
    bool held = false;
    QStringList calls;

    SliderHost()
    {
        ToolbarWidthSlider::onWidth(
            *slider, &parent, [this] { return held; }, [this] { calls << QStringLiteral("begin"); },
            [this](double width) { calls << QStringLiteral("apply %1").arg(width); },
            [this] { calls << QStringLiteral("end"); });
    }
};

TEST(ToolbarControlsTest, AChangeOutsideAHeldEditIsAnEditOfItsOwn)
{
    SliderHost h;
    // The slider counts in hundredths of a width, so 550 is applied as 5.5.
    h.slider->setValue(550);
    EXPECT_EQ(h.calls, QStringList({"begin", "apply 5.5", "end"}));

    h.calls.clear();
    h.held = true;
    // While an edit is held, a change only applies its width, with no begin or end around it.
    h.slider->setValue(600);
    h.slider->setValue(650);
    EXPECT_EQ(h.calls, QStringList({"apply 6", "apply 6.5"})) << "the held edit's owner began it and ends it";
}

TEST(ToolbarControlsTest, ShowingTheOwnersWidthIsNoEdit)
{
    SliderHost h;
    QSignalSpy moved(h.slider, &QSlider::valueChanged);
    ToolbarWidthSlider::show(*h.slider, 7.25);
    EXPECT_EQ(ToolbarWidthSlider::width(h.slider->value()), 7.25);
    EXPECT_TRUE(h.calls.isEmpty());
    // The spy listens to the slider itself, so show() must keep the signal from going out;
    // ignoring it in the callbacks would not be enough.
    EXPECT_EQ(moved.count(), 0);
    EXPECT_EQ(h.slider->focusPolicy(), Qt::NoFocus) << "a click on it keeps a text edit going";
}

} // namespace
} // namespace vantrel
