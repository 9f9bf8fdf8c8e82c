// The key-capture field, with real widgets and real presses through the session's X server.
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
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.field->hasFocus(); }, 20000));
}

// Ctrl+Alt+T ends each press sequence: once it is recorded, every press before it has been
// handled.
const HotKeyCombo kEnd{MacKeyCodes::Keys::T, 0x900, "Ctrl+Alt+T"};

// Puts the layout back to US whatever a test switched to.
struct UsLayoutAfterwards {
    ~UsLayoutAfterwards() { EXPECT_TRUE(setKeyboardLayout(QStringLiteral("us"))); }
};

// Real presses through the X server: the key comes from the pressed key's own symbols in the
// current layout, never from the character Qt reports.
TEST(KeyCaptureView, TurnsThePressIntoACombinationOrACancel)
{
    if (!GlobalShortcuts::shared().isConnected())
        GTEST_SKIP() << "needs an X server (run inside scripts/with-session)";
    const UsLayoutAfterwards restore;
    const struct {
        const char* layout;
        const char* keys; // xdotool syntax
        std::optional<HotKeyCombo> captured;
        bool cancels;
    } cases[] = {
        {"us", "ctrl+alt+r", HotKeyCombo{MacKeyCodes::Keys::R, 0x900, "Ctrl+Alt+R"}, false},
        // Qt reports '!': still the 1 key, with Shift in the mask.
        {"us", "ctrl+alt+shift+1", HotKeyCombo{MacKeyCodes::Keys::Digit1, 0xB00, "Ctrl+Alt+Shift+1"}, false},
        {"us", "super+ctrl+alt+shift+k", HotKeyCombo{MacKeyCodes::Keys::K, 0x1B00, "Meta+Ctrl+Alt+Shift+K"}, false},
        {"us", "ctrl+alt+Return", HotKeyCombo{MacKeyCodes::Keys::Return, 0x900, "Ctrl+Alt+Return"}, false},
        // Shift alone is enough on a key that types nothing...
        {"us", "shift+F1", HotKeyCombo{MacKeyCodes::Keys::F1, 0x200, "Shift+F1"}, false},
        {"us", "shift+Tab", HotKeyCombo{MacKeyCodes::Keys::Tab, 0x200, "Shift+Tab"}, false},
        // ...but not on one that types a character, nor is no modifier at all.
        {"us", "shift+a", std::nullopt, false},
        {"us", "shift+1", std::nullopt, false},
        {"us", "a", std::nullopt, false},
        {"us", "Escape", std::nullopt, true},
        {"us", "ctrl+alt+Escape", std::nullopt, true},
        // The French number row types "&", "é", ... and the digits only when shifted.
        {"fr", "ctrl+alt+ampersand", HotKeyCombo{MacKeyCodes::Keys::Digit1, 0x900, "Ctrl+Alt+1"}, false},
        {"fr", "ctrl+alt+eacute", HotKeyCombo{MacKeyCodes::Keys::Digit2, 0x900, "Ctrl+Alt+2"}, false},
        // The key that types "a" there is where Q is on a US keyboard; it is stored as A.
        {"fr", "ctrl+alt+a", HotKeyCombo{MacKeyCodes::Keys::A, 0x900, "Ctrl+Alt+A"}, false},
        {"fr", "shift+ampersand", std::nullopt, false},
    };
    for (const auto& c : cases) {
        const std::string name = std::string(c.layout) + " " + c.keys;
        ASSERT_TRUE(setKeyboardLayout(QString::fromLatin1(c.layout))) << name;
        CaptureWindow window;
        ASSERT_TRUE(window.showActive());
        window.field->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.field->hasFocus(); }, 5000)) << name;
        ASSERT_TRUE(xdotoolKeys(QString::fromLatin1(c.keys) + QStringLiteral(" ctrl+alt+t"))) << name;
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window.captured.empty() && window.captured.back() == kEnd; }, 5000))
            << name;
        std::vector<HotKeyCombo> expected;
        if (c.captured)
            expected.push_back(*c.captured);
        expected.push_back(kEnd);
        EXPECT_EQ(window.captured, expected) << name;
        EXPECT_EQ(window.cancels, c.cancels ? 1 : 0) << name;
        EXPECT_TRUE(window.field->hasFocus()) << name;
    }
}

TEST(KeyCaptureView, APressWithoutAHardwareKeyIsNoCombination)
{
    // A synthesised press carries no key code of the keyboard, so there is no key to read.
    const QKeyEvent press(QEvent::KeyPress, Qt::Key_R, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(KeyCaptureView::combinationFor(press), std::nullopt);
}

TEST(KeyCaptureView, APressWithoutModifiersGoesOnAndTheFieldKeepsWaiting)
{
    if (!GlobalShortcuts::shared().isConnected())
        GTEST_SKIP() << "needs an X server (run inside scripts/with-session)";
    CaptureWindow window;
    ASSERT_TRUE(window.showActive());
    window.field->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.field->hasFocus(); }, 20000));

    ASSERT_TRUE(xdotoolKeys(QStringLiteral("a Tab ctrl+alt+t")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.captured.empty(); }, 20000));
    EXPECT_EQ(window.captured, std::vector<HotKeyCombo>{kEnd});
    EXPECT_EQ(window.cancels, 0);
    // The modifier keys of the chord go on too, on their own.
    std::erase_if(window.passedOn, [](int key) { return key == Qt::Key_Control || key == Qt::Key_Alt; });
    EXPECT_EQ(window.passedOn, std::vector<int>{Qt::Key_A});
    EXPECT_TRUE(window.field->hasFocus()) << "Tab must not take the focus away";
}

TEST(KeyCaptureView, AWindowShortcutOnTheSameChordIsRecordedNotTriggered)
{
    if (!GlobalShortcuts::shared().isConnected())
        GTEST_SKIP() << "needs an X server (run inside scripts/with-session)";
    CaptureWindow window;
    int triggered = 0;
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_R), &window);
    QObject::connect(shortcut, &QShortcut::activated, &window, [&] { ++triggered; });
    ASSERT_TRUE(window.showActive());
    window.field->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.field->hasFocus(); }, 20000));

    ASSERT_TRUE(xdotoolKey(QStringLiteral("ctrl+alt+r")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.captured.empty(); }, 20000));
    EXPECT_EQ(triggered, 0);
    EXPECT_EQ(window.captured.front().display, "Ctrl+Alt+R");

    // Elsewhere in the window the shortcut works as usual.
    window.other->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.other->hasFocus(); }, 20000));
    ASSERT_TRUE(xdotoolKey(QStringLiteral("ctrl+alt+r")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return triggered == 1; }, 20000));
    EXPECT_EQ(window.captured.size(), 1u);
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
    EXPECT_TRUE(QTest::qWaitFor([&] { return field.isNull(); }, 20000));
}

} // namespace
} // namespace vantrel::test
