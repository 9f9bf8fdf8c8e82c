// The key-capture field, with real widgets.
#include "HotKeyEditingFixture.h"
#include "app/widgets/KeyCaptureView.h"
#include "platform/MacKeyCodes.h"

#include <QKeyEvent>
#include <QShortcut>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace vantrel::test {
namespace {

// A window with a field and a second focusable widget, recording what the field reports and
// which presses reach the window past the field.
class CaptureWindow : public QWidget {
public:
    CaptureWindow()
    {
        auto* layout = new QVBoxLayout(this);
        field = new KeyCaptureView(this);
        field->setMinimumSize(40, 20);
        other = new QWidget(this);
        other->setFocusPolicy(Qt::StrongFocus);
        other->setMinimumSize(40, 20);
        layout->addWidget(other);
        layout->addWidget(field);
        field->onCapture = [this](const HotKeyCombo& combo) { captured.push_back(combo); };
        field->onCancel = [this] { ++cancels; };
        resize(200, 100);
    }

    KeyCaptureView* field = nullptr;
    QWidget* other = nullptr;
    std::vector<HotKeyCombo> captured;
    int cancels = 0;
    std::vector<int> passedOn;

    // Shown and active, so that focus and window shortcuts work as for a user.
    ::testing::AssertionResult showActive()
    {
        show();
        activateWindow();
        if (!QTest::qWaitForWindowActive(this))
            return ::testing::AssertionFailure() << "the window never became active";
        return ::testing::AssertionSuccess();
    }

protected:
    void keyPressEvent(QKeyEvent* event) override { passedOn.push_back(event->key()); }
};

TEST(KeyCaptureView, TakesTheFocusOnceShown)
{
    CaptureWindow window;
    window.other->setFocus();
    ASSERT_TRUE(window.showActive());
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.field->hasFocus(); }, 2000));
}

TEST(KeyCaptureView, TurnsThePressIntoACombinationOrACancel)
{
    const struct {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::optional<HotKeyCombo> captured;
        bool cancels;
    } cases[] = {
        {"Ctrl+Alt+R", Qt::Key_R, Qt::ControlModifier | Qt::AltModifier,
         HotKeyCombo{MacKeyCodes::Keys::R, 0x900, "Ctrl+Alt+R"}, false},
        {"Shift alone is a modifier", Qt::Key_A, Qt::ShiftModifier, HotKeyCombo{MacKeyCodes::Keys::A, 0x200, "Shift+A"},
         false},
        {"all four modifiers", Qt::Key_K, Qt::MetaModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::ControlModifier,
         HotKeyCombo{MacKeyCodes::Keys::K, 0x1B00, "Meta+Ctrl+Alt+Shift+K"}, false},
        {"Ctrl+Alt+Return", Qt::Key_Return, Qt::ControlModifier | Qt::AltModifier,
         HotKeyCombo{MacKeyCodes::Keys::Return, 0x900, "Ctrl+Alt+Return"}, false},
        {"Shift+Tab is a combination, not a focus move", Qt::Key_Backtab, Qt::ShiftModifier,
         HotKeyCombo{MacKeyCodes::Keys::Tab, 0x200, "Shift+Tab"}, false},
        {"Escape", Qt::Key_Escape, Qt::NoModifier, std::nullopt, true},
        {"Escape with modifiers still cancels", Qt::Key_Escape, Qt::ControlModifier | Qt::AltModifier, std::nullopt,
         true},
    };
    for (const auto& c : cases) {
        CaptureWindow window;
        ASSERT_TRUE(window.showActive());
        window.field->setFocus();
        QTest::keyClick(window.field, c.key, c.modifiers);
        if (c.captured) {
            ASSERT_EQ(window.captured.size(), 1u) << c.name;
            EXPECT_EQ(window.captured.front(), *c.captured) << c.name;
        } else {
            EXPECT_TRUE(window.captured.empty()) << c.name;
        }
        EXPECT_EQ(window.cancels, c.cancels ? 1 : 0) << c.name;
        EXPECT_TRUE(window.field->hasFocus()) << c.name;
    }
}

TEST(KeyCaptureView, APressWithoutModifiersGoesOnAndTheFieldKeepsWaiting)
{
    CaptureWindow window;
    ASSERT_TRUE(window.showActive());
    window.field->setFocus();

    QTest::keyClick(window.field, Qt::Key_A);
    QTest::keyClick(window.field, Qt::Key_Tab);
    EXPECT_TRUE(window.captured.empty());
    EXPECT_EQ(window.cancels, 0);
    EXPECT_EQ(window.passedOn, std::vector<int>{Qt::Key_A});
    EXPECT_TRUE(window.field->hasFocus()) << "Tab must not take the focus away";

    QTest::keyClick(window.field, Qt::Key_T, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_EQ(window.captured.size(), 1u);
    EXPECT_EQ(window.captured.front(), (HotKeyCombo{MacKeyCodes::Keys::T, 0x900, "Ctrl+Alt+T"}));
}

TEST(KeyCaptureView, AWindowShortcutOnTheSameChordIsRecordedNotTriggered)
{
    CaptureWindow window;
    int triggered = 0;
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_R), &window);
    QObject::connect(shortcut, &QShortcut::activated, &window, [&] { ++triggered; });
    ASSERT_TRUE(window.showActive());
    window.field->setFocus();

    QTest::keyClick(window.field, Qt::Key_R, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(triggered, 0);
    ASSERT_EQ(window.captured.size(), 1u);
    EXPECT_EQ(window.captured.front().display, "Ctrl+Alt+R");

    // Elsewhere in the window the shortcut works as usual.
    window.other->setFocus();
    QTest::keyClick(window.other, Qt::Key_R, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(triggered, 1);
}

TEST(KeyCaptureView, ACallbackMayScheduleTheFieldsRemoval)
{
    CaptureWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QPointer<KeyCaptureView> field = window.field;
    field->onCancel = [&] {
        field->onCancel = nullptr;
        field->deleteLater();
    };
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return field.isNull(); }, 2000));
}

} // namespace
} // namespace vantrel::test
