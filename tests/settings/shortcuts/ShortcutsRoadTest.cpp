// The Shortcuts tab through the real application: Settings from the control panel, a row's
// "Change", and chords pressed with xdotool. Whether a global chord works is read from the
// program's log, which names every hot key that fires.
#include "support/AppProcess.h"
#include "support/XSession.h"
#include "support/desktop/AccessibleApp.h"

#include <QFile>
#include <QProcess>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <optional>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace {

using vantrel::test::AccessibilityTree;
using vantrel::test::AccessibleApp;
using vantrel::test::AccessibleElement;
using vantrel::test::AccessibleNode;
using vantrel::test::AppProcess;
using vantrel::test::xdotool;

constexpr int uiLimitMs = 30000;
const QString kPrompt = QStringLiteral("Press a combination… (Esc cancels)");

// Another X client that holds a chord on one key code, as another program's shortcut does.
class OtherClient {
public:
    OtherClient() : connection_(xcb_connect(nullptr, nullptr)) {}
    ~OtherClient() { xcb_disconnect(connection_); }
    OtherClient(const OtherClient&) = delete;
    OtherClient& operator=(const OtherClient&) = delete;

    // The first key code whose unshifted symbol is `keysym`.
    xcb_keycode_t keycodeOf(xcb_keysym_t keysym)
    {
        xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection_);
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym);
        const xcb_keycode_t code = codes ? codes[0] : XCB_NO_SYMBOL;
        free(codes);
        xcb_key_symbols_free(symbols);
        return code;
    }

    // Grabs Ctrl+Alt with the key code on the root window, with and without Num Lock (Mod2).
    bool grabCtrlAlt(xcb_keycode_t code)
    {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        for (const uint16_t lock : {uint16_t(0), uint16_t(XCB_MOD_MASK_2)}) {
            const uint16_t modifiers = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | lock;
            xcb_generic_error_t* error = xcb_request_check(
                connection_,
                xcb_grab_key_checked(connection_, 1, root, modifiers, code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
            if (error) {
                free(error);
                return false;
            }
        }
        return true;
    }

private:
    xcb_connection_t* connection_;
};

class ShortcutsRoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VANTREL_REQUIRE_X();
        ASSERT_TRUE(session.startBus());
        app.setLoggingRules(QStringLiteral("app.vantrel.hotkeys.info=true"));
        ASSERT_TRUE(session.launch({}, uiLimitMs));
    }
    void TearDown() override { app.stop(); }

    std::optional<AccessibleElement> waitFor(const std::function<bool(const AccessibleElement&)>& match)
    {
        return tree.waitFor(root, match, uiLimitMs);
    }
    bool showsText(const QString& text) const
    {
        return tree.find(root, [&](const AccessibleElement& e) { return e.name == text; }).has_value();
    }
    bool waitForText(const QString& text)
    {
        return QTest::qWaitFor([&] { return showsText(text); }, uiLimitMs);
    }

    // Settings from the control panel, on its Shortcuts tab.
    ::testing::AssertionResult openShortcuts()
    {
        if (auto opened = session.openControlPanel(uiLimitMs); !opened)
            return opened;
        if (auto clicked = session.clickButton(QStringLiteral("Settings…"), uiLimitMs); !clicked)
            return clicked;
        if (auto clicked = clickTab(QStringLiteral("Shortcuts")); !clicked)
            return clicked;
        if (!waitForText(QStringLiteral("Record / stop")))
            return ::testing::AssertionFailure() << "the Shortcuts tab never showed:" << session.showingTree();
        return ::testing::AssertionSuccess();
    }

    // Clicks an element of the settings window once its box has settled. The window's client
    // area as the X server lists it can lie a little off the window manager's frame, so the
    // box is not checked against it.
    ::testing::AssertionResult clickInSettings(const AccessibleElement& element)
    {
        return session.clickWhenSettled(element, uiLimitMs, false);
    }

    // A button of the settings window's tab bar, by its title.
    ::testing::AssertionResult clickTab(const QString& title)
    {
        const auto tab = waitFor(
            [&](const AccessibleElement& e) { return e.name == title && e.role.contains("button"); });
        if (!tab)
            return ::testing::AssertionFailure() << "no tab " << title.toStdString() << ":" << session.showingTree();
        return clickInSettings(*tab);
    }

    // "Change" in the first row ("Record / stop"), and the prompt in its place.
    ::testing::AssertionResult changeRecordKey()
    {
        const auto change = waitFor([](const AccessibleElement& e) {
            return e.role == QStringLiteral("push button") && e.name == QStringLiteral("Change");
        });
        if (!change)
            return ::testing::AssertionFailure() << "no Change button:" << session.showingTree();
        if (auto clicked = clickInSettings(*change); !clicked)
            return clicked;
        if (!waitForText(kPrompt))
            return ::testing::AssertionFailure() << "the row never asked for a combination";
        return ::testing::AssertionSuccess();
    }

    int firedCount(const QString& display) { return int(app.log().count(QStringLiteral("(%1) pressed").arg(display))); }

    // Presses a global chord and waits until the program's log says it fired.
    ::testing::AssertionResult fires(const QString& keys, const QString& display)
    {
        const int before = firedCount(display);
        if (auto pressed = xdotool({"key", keys}); !pressed)
            return pressed;
        if (!QTest::qWaitFor([&] { return firedCount(display) > before; }, uiLimitMs))
            return ::testing::AssertionFailure() << display.toStdString() << " did not fire";
        return ::testing::AssertionSuccess();
    }

    QJsonObject storedDefaults() const { return app.storedDefaults(); }

    AccessibleApp session{QStringLiteral(VANTREL_BINARY)};
    AppProcess& app = session.app;
    AccessibilityTree& tree = session.tree;
    AccessibleNode& root = session.root;
};

} // namespace

TEST_F(ShortcutsRoadTest, AChordAnotherActionHoldsIsRefusedAndBothKeepTheirs)
{
    ASSERT_TRUE(openShortcuts());
    ASSERT_TRUE(changeRecordKey());
    // The capture key's chord reaches the window: every grab is released while a row records.
    ASSERT_TRUE(waitForText(kPrompt));
    const int shotsBefore = firedCount(QStringLiteral("Ctrl+Alt+S"));
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+s"}));
    EXPECT_TRUE(waitForText(QStringLiteral("Ctrl+Alt+S is already used by another action."))) << session.showingTree();
    EXPECT_EQ(firedCount(QStringLiteral("Ctrl+Alt+S")), shotsBefore);
    EXPECT_FALSE(storedDefaults().contains(QStringLiteral("hotkey.record.keyCode")));
    EXPECT_FALSE(storedDefaults().contains(QStringLiteral("hotkey.screenshot.keyCode")));
    EXPECT_TRUE(showsText(QStringLiteral("Ctrl+Alt+R")));
    EXPECT_TRUE(showsText(QStringLiteral("Ctrl+Alt+S")));
    // The refusal ended the recording: the chords are grabbed again.
    EXPECT_TRUE(fires(QStringLiteral("ctrl+alt+0"), QStringLiteral("Ctrl+Alt+0"))) << app.log().toStdString();
}

TEST_F(ShortcutsRoadTest, EscapeLeavingTheTabAndDeactivatingGiveEveryChordBack)
{
    ASSERT_TRUE(openShortcuts());

    ASSERT_TRUE(changeRecordKey());
    ASSERT_TRUE(xdotool({"key", "Escape"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !showsText(kPrompt); }, uiLimitMs));
    EXPECT_TRUE(fires(QStringLiteral("ctrl+alt+0"), QStringLiteral("Ctrl+Alt+0"))) << app.log().toStdString();

    // The user turns to another tab while the row records.
    ASSERT_TRUE(changeRecordKey());
    ASSERT_TRUE(clickTab(QStringLiteral("General")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !showsText(kPrompt); }, uiLimitMs));
    EXPECT_TRUE(fires(QStringLiteral("ctrl+alt+0"), QStringLiteral("Ctrl+Alt+0"))) << app.log().toStdString();
    ASSERT_TRUE(clickTab(QStringLiteral("Shortcuts")));
    ASSERT_TRUE(waitForText(QStringLiteral("Record / stop")));

    // Another program's window becomes active while the row records.
    ASSERT_TRUE(changeRecordKey());
    QWidget elsewhere;
    elsewhere.setWindowTitle(QStringLiteral("Elsewhere"));
    elsewhere.resize(200, 120);
    elsewhere.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&elsewhere));
    ASSERT_TRUE(session.activateWindowNamed(QStringLiteral("^Elsewhere$"), uiLimitMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !showsText(kPrompt); }, uiLimitMs));
    EXPECT_TRUE(fires(QStringLiteral("ctrl+alt+0"), QStringLiteral("Ctrl+Alt+0"))) << app.log().toStdString();
    EXPECT_TRUE(fires(QStringLiteral("ctrl+alt+a"), QStringLiteral("Ctrl+Alt+A"))) << app.log().toStdString();
    EXPECT_TRUE(fires(QStringLiteral("ctrl+alt+0"), QStringLiteral("Ctrl+Alt+0"))) << app.log().toStdString();
}

TEST_F(ShortcutsRoadTest, ANewChordIsStoredAndFires)
{
    ASSERT_TRUE(openShortcuts());
    ASSERT_TRUE(changeRecordKey());
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+y"}));
    ASSERT_TRUE(waitForText(QStringLiteral("Ctrl+Alt+Y"))) << session.showingTree();
    EXPECT_FALSE(showsText(kPrompt));
    // The row shows the chord at once; the file gets it a little later, the chord's display
    // last of its three keys.
    const std::optional<QJsonObject> written = app.waitForStoredValue(
        QStringLiteral("hotkey.record.display"), QJsonValue(QStringLiteral("Ctrl+Alt+Y")), uiLimitMs);
    EXPECT_TRUE(written) << QJsonDocument(storedDefaults()).toJson().toStdString();
    const QJsonObject stored = written.value_or(storedDefaults());
    const auto value = [&](const char* key) { return AppProcess::storedValue(stored, QLatin1String(key)); };
    EXPECT_EQ(value("hotkey.record.keyCode").toInteger(), 16) << QJsonDocument(stored).toJson().toStdString();
    EXPECT_EQ(value("hotkey.record.modifiers").toInteger(), 0x900);
    EXPECT_EQ(value("hotkey.record.display").toString(), QStringLiteral("Ctrl+Alt+Y"));
    EXPECT_TRUE(fires(QStringLiteral("ctrl+alt+y"), QStringLiteral("Ctrl+Alt+Y"))) << app.log().toStdString();
}

// A chord another program holds is refused by the X server. Such a chord never reaches the
// window while it is held, so the test gives the T symbol a second, spare key code too: the
// other program holds Ctrl+Alt on the usual T key, the press comes from the spare one, and
// the application's grab (on every key that types t) meets the other program's.
TEST_F(ShortcutsRoadTest, AChordAnotherProgramHoldsIsTakenByTheSystem)
{
    OtherClient other;
    const xcb_keycode_t usualT = other.keycodeOf('t');
    ASSERT_NE(usualT, XCB_NO_SYMBOL);
    ASSERT_TRUE(other.grabCtrlAlt(usualT));
    constexpr int spareKeycode = 250;
    QProcess xmodmap;
    xmodmap.start(QStringLiteral("xmodmap"), {"-e", QStringLiteral("keycode %1 = t T").arg(spareKeycode)});
    ASSERT_TRUE(xmodmap.waitForFinished(uiLimitMs) && xmodmap.exitCode() == 0) << xmodmap.readAll().toStdString();

    ASSERT_TRUE(openShortcuts());
    ASSERT_TRUE(changeRecordKey());
    ASSERT_TRUE(xdotool({"key", QStringLiteral("ctrl+alt+%1").arg(spareKeycode)}));
    EXPECT_TRUE(waitForText(QStringLiteral("Ctrl+Alt+T is taken by the system."))) << session.showingTree();
    EXPECT_FALSE(showsText(kPrompt));
    EXPECT_TRUE(showsText(QStringLiteral("Ctrl+Alt+R")));
    EXPECT_FALSE(storedDefaults().contains(QStringLiteral("hotkey.record.keyCode")));
    EXPECT_TRUE(fires(QStringLiteral("ctrl+alt+r"), QStringLiteral("Ctrl+Alt+R"))) << app.log().toStdString();
}
