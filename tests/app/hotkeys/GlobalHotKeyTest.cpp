// Global hot keys against the session's real X server, pressed with xdotool.
#include "HotKeyPrinting.h"
#include "HotKeySession.h"
#include "app/CancelAllHotKey.h"
#include "app/GlobalHotKey.h"
#include "app/HotKeyCombo.h"
#include "app/ModeHotKeySet.h"
#include "platform/GlobalShortcuts.h"
#include "platform/MacKeyCodes.h"
#include "support/TempDefaults.h"
#include "support/XSession.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace vantrel {
namespace {
using namespace hotkeytest;

TEST_F(GlobalHotKeyOnX, PressFiresOnceOnTheMainThreadFromTheEventLoop)
{
    GlobalHotKey key(1, ctrlAlt(kKeyR));
    FireCounter fires;
    key.onFire = fires.callback();
    ASSERT_TRUE(key.registerCombo(ctrlAlt(kKeyR)));
    EXPECT_TRUE(key.isRegistered());
    EXPECT_EQ(key.hotKeyId(), (GlobalHotKey::HotKeyId{0x5674726c, 1}));

    ASSERT_TRUE(press(QStringLiteral("ctrl+alt+r")));
    EXPECT_EQ(fires.count, 0) << "the callback must wait for the event loop";
    ASSERT_TRUE(sync());
    EXPECT_EQ(fires.count, 1);
    EXPECT_FALSE(fires.offMainThread);
}

TEST_F(GlobalHotKeyOnX, HoldingAChordFiresOnce)
{
    GlobalHotKey key(1, ctrlAlt(kKeyR));
    FireCounter fires;
    key.onFire = fires.callback();
    ASSERT_TRUE(key.registerCombo(ctrlAlt(kKeyR)));

    ASSERT_TRUE(xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl+alt+r")}));
    // Held long enough for the server's auto-repeat (first repeat after 660 ms by default):
    // a deliberate wait, the repeats must come and change nothing.
    QTest::qWait(1200);
    ASSERT_TRUE(xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl+alt+r")}));
    ASSERT_TRUE(sync());
    EXPECT_EQ(fires.count, 1);

    // Released means the next press counts again.
    ASSERT_TRUE(press(QStringLiteral("ctrl+alt+r")));
    ASSERT_TRUE(sync());
    EXPECT_EQ(fires.count, 2);
}

class LockKeyVariants : public GlobalHotKeyOnX, public ::testing::WithParamInterface<const char*> {};

TEST_P(LockKeyVariants, ChordFiresWhateverTheLockState)
{
    GlobalHotKey key(1, ctrlAlt(kKeyR));
    FireCounter fires;
    key.onFire = fires.callback();
    ASSERT_TRUE(key.registerCombo(ctrlAlt(kKeyR)));

    const QString lockKey = QString::fromLatin1(GetParam());
    ASSERT_TRUE(press(lockKey));
    // Give the lock back to the next test whatever happens below.
    const auto restore = qScopeGuard([&] { EXPECT_TRUE(press(lockKey)); });

    ASSERT_TRUE(press(QStringLiteral("ctrl+alt+r")));
    ASSERT_TRUE(sync());
    EXPECT_EQ(fires.count, 1);
}

INSTANTIATE_TEST_SUITE_P(Locks, LockKeyVariants, ::testing::Values("Num_Lock", "Caps_Lock"),
                         [](const auto& info) { return std::string(info.param); });

TEST_F(GlobalHotKeyOnX, ChordHeldByAnotherProgramIsRefused)
{
    // Another X client: an instance with a connection of its own.
    GlobalShortcuts otherProgram;
    const auto taken = otherProgram.add(kKeyT, kOptionCommand);
    ASSERT_TRUE(taken.has_value());

    GlobalHotKey key(1, ctrlAlt(kKeyR));
    FireCounter fires;
    key.onFire = fires.callback();
    EXPECT_FALSE(key.registerCombo(ctrlAlt(kKeyT)));
    EXPECT_FALSE(key.isRegistered());
    EXPECT_EQ(key.combo(), ctrlAlt(kKeyR));
    EXPECT_EQ(GlobalShortcuts::shared().add(kKeyT, kOptionCommand), std::unexpected(ShortcutError::Taken));

    // Once the other program lets go, the chord can be had, and the refused attempts left
    // no half grab behind.
    otherProgram.remove(*taken);
    ASSERT_TRUE(key.registerCombo(ctrlAlt(kKeyT)));
    ASSERT_TRUE(press(QStringLiteral("ctrl+alt+t")));
    ASSERT_TRUE(sync());
    EXPECT_EQ(fires.count, 1);
}

TEST_F(GlobalHotKeyOnX, CombinationsThatCannotBeGrabbed)
{
    const struct {
        const char* name;
        HotKeyCombo combo;
        ShortcutError error;
    } cases[] = {
        {"bare key", {kKeyR, 0, "R"}, ShortcutError::NoModifier},
        {"only bits that are no modifier", {kKeyR, 0x400, "R"}, ShortcutError::NoModifier},
        {"key code outside the table", {10, kOptionCommand, "?"}, ShortcutError::UnknownKey},
    };
    for (const auto& c : cases) {
        GlobalHotKey key(1, ctrlAlt(kKeyR));
        QSignalSpy registeredChanged(&key, &GlobalHotKey::registeredChanged);
        EXPECT_FALSE(key.registerCombo(c.combo)) << c.name;
        EXPECT_FALSE(key.isRegistered()) << c.name;
        EXPECT_EQ(registeredChanged.count(), 0) << c.name;
        EXPECT_EQ(GlobalShortcuts::shared().add(c.combo.keyCode, c.combo.carbonModifiers), std::unexpected(c.error))
            << c.name;
    }
}

// While a window of ours holds the keyboard (the capture overlay) the X server activates no
// grab, ours included: the window gets our chords as plain key presses. Handed on, a press of
// one of our chords fires its key as a press on the grab does; any other press is not ours.
TEST_F(GlobalHotKeyOnX, OurChordsPressedIntoOurOwnKeyboardGrabAreHandedOn)
{
    GlobalHotKey key(1, ctrlAlt(kKeyR));
    FireCounter fires;
    key.onFire = fires.callback();
    ASSERT_TRUE(key.registerCombo(ctrlAlt(kKeyR)));

    // The window hands on what it is told to, the sentinel chord always (sync() needs it).
    struct HandOn : QObject {
        bool enabled = false;
        QList<bool> answers; // activateFromOwnGrab's answer for each R pressed
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() != QEvent::KeyPress)
                return QObject::eventFilter(watched, event);
            const auto* press = static_cast<QKeyEvent*>(event);
            if (press->isAutoRepeat() || (press->key() != Qt::Key_R && press->key() != Qt::Key_Z))
                return QObject::eventFilter(watched, event);
            if (press->key() == Qt::Key_R && !enabled)
                return true;
            const bool ours = GlobalShortcuts::shared().activateFromOwnGrab(*press);
            if (press->key() == Qt::Key_R)
                answers.append(ours);
            return true;
        }
    } handOn;
    QWidget holder;
    holder.setGeometry(0, 0, 80, 60);
    holder.installEventFilter(&handOn);
    holder.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&holder, 20000));
    holder.grabKeyboard();
    ASSERT_TRUE(QTest::qWaitFor([&] { return holder.windowHandle()->setKeyboardGrabEnabled(true); }, 20000));
    const auto release = qScopeGuard([&] { holder.releaseKeyboard(); });

    struct Case {
        const char* chord;
        bool handedOn;
        int fires; // of the key, in total
        QList<bool> answers;
    } cases[] = {
        {"ctrl+alt+r", false, 0, {}}, // the grab swallows it
        {"ctrl+alt+r", true, 1, {true}},
        {"ctrl+r", true, 1, {false}},
        {"ctrl+alt+shift+r", true, 1, {false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chord);
        handOn.enabled = c.handedOn;
        handOn.answers.clear();
        ASSERT_TRUE(press(QString::fromLatin1(c.chord)));
        ASSERT_TRUE(sync());
        EXPECT_EQ(fires.count, c.fires);
        EXPECT_EQ(handOn.answers, c.answers);
        EXPECT_FALSE(fires.offMainThread);
    }
}

// A window of ours that holds the keyboard and hands our chords on, as the capture overlay does.
class ChordHandingWindow : public QWidget {
public:
    ChordHandingWindow() { setGeometry(0, 0, 80, 60); }

    ::testing::AssertionResult takeKeyboard()
    {
        grabKeyboard();
        if (!QTest::qWaitFor([&] { return windowHandle()->setKeyboardGrabEnabled(true); }, 20000))
            return ::testing::AssertionFailure() << "the window never got the keyboard";
        return ::testing::AssertionSuccess();
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (!GlobalShortcuts::shared().activateFromOwnGrab(*event))
            QWidget::keyPressEvent(event);
    }
};

// A chord held down while the keyboard moves from a window of ours that holds it to our grab
// fires once: the window took its press, then let the keyboard go with the key still down (the
// capture overlay opening anew), so the key's repeats reach the grab. Let go, the chord fires
// at its next press at once, also when its release went to no window of ours, and each press
// into the window fires, however quickly they follow each other.
TEST_F(GlobalHotKeyOnX, AChordHeldWhileTheKeyboardMovesBetweenOurWindowAndOurGrabFiresOnce)
{
    GlobalHotKey key(1, ctrlAlt(kKeyR));
    FireCounter fires;
    key.onFire = fires.callback();
    ASSERT_TRUE(key.registerCombo(ctrlAlt(kKeyR)));
    ChordHandingWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 20000));
    const QString chord = QStringLiteral("ctrl+alt+r");

    // Held long enough for the repeats (the first after 660 ms by default): a deliberate wait,
    // the repeats must come and change nothing.
    ASSERT_TRUE(window.takeKeyboard());
    ASSERT_TRUE(xdotool({QStringLiteral("keydown"), chord}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return fires.count == 1; }, 20000));
    window.releaseKeyboard();
    QTest::qWait(1200);
    ASSERT_TRUE(xdotool({QStringLiteral("keyup"), chord}));
    ASSERT_TRUE(sync());
    EXPECT_EQ(fires.count, 1) << "the window's chord fired again from the grab's repeats";
    ASSERT_TRUE(press(chord));
    ASSERT_TRUE(sync());
    EXPECT_EQ(fires.count, 2);

    // Pressed into the window, which lets the keyboard go before the key comes up: the next
    // press, at the grab straight after, is a new one.
    ASSERT_TRUE(window.takeKeyboard());
    ASSERT_TRUE(xdotool({QStringLiteral("keydown"), chord}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return fires.count == 3; }, 20000));
    window.releaseKeyboard();
    ASSERT_TRUE(xdotool({QStringLiteral("keyup"), chord}));
    ASSERT_TRUE(press(chord));
    ASSERT_TRUE(sync());
    EXPECT_EQ(fires.count, 4) << "a new press at the grab was taken for a repeat";

    // Two quick presses into the window fire twice.
    ASSERT_TRUE(window.takeKeyboard());
    ASSERT_TRUE(xdotool({QStringLiteral("key"), chord, chord}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return fires.count == 6; }, 20000)) << fires.count << " fires";
    window.releaseKeyboard();
    ASSERT_TRUE(sync());
    EXPECT_EQ(fires.count, 6);
}

TEST_F(GlobalHotKeyOnX, TwoOwnersOfOneChordDoNotUngrabEachOther)
{
    GlobalHotKey first(1, ctrlAlt(kKeyR));
    GlobalHotKey second(2, ctrlAlt(kKeyR));
    FireCounter firstFires, secondFires;
    first.onFire = firstFires.callback();
    second.onFire = secondFires.callback();
    ASSERT_TRUE(first.registerCombo(ctrlAlt(kKeyR)));
    ASSERT_TRUE(second.registerCombo(ctrlAlt(kKeyR)));

    ASSERT_TRUE(press(QStringLiteral("ctrl+alt+r")));
    ASSERT_TRUE(sync());
    EXPECT_EQ(firstFires.count, 1);
    EXPECT_EQ(secondFires.count, 1);

    first.setEnabled(false);
    EXPECT_FALSE(first.isRegistered());
    EXPECT_TRUE(second.isRegistered());
    ASSERT_TRUE(press(QStringLiteral("ctrl+alt+r")));
    ASSERT_TRUE(sync());
    EXPECT_EQ(firstFires.count, 1);
    EXPECT_EQ(secondFires.count, 2);
}

TEST_F(GlobalHotKeyOnX, DisablingAndEnablingRestoresTheLastRegisteredCombination)
{
    GlobalHotKey key(1, ctrlAlt(kKeyR));
    FireCounter fires;
    key.onFire = fires.callback();
    ASSERT_TRUE(key.registerCombo(ctrlAlt(kKeyE)));
    QSignalSpy registeredChanged(&key, &GlobalHotKey::registeredChanged);

    key.setEnabled(false);
    EXPECT_FALSE(key.isRegistered());
    EXPECT_EQ(key.combo(), ctrlAlt(kKeyE));
    ASSERT_TRUE(press(QStringLiteral("ctrl+alt+e")));
    ASSERT_TRUE(sync());
    EXPECT_EQ(fires.count, 0);

    key.setEnabled(true);
    EXPECT_TRUE(key.isRegistered());
    EXPECT_EQ(key.combo(), ctrlAlt(kKeyE));
    // Enabling a key that is registered changes nothing: still one grab, one fire per press.
    key.setEnabled(true);
    EXPECT_EQ(registeredChanged.count(), 2);
    ASSERT_TRUE(press(QStringLiteral("ctrl+alt+e")));
    ASSERT_TRUE(sync());
    EXPECT_EQ(fires.count, 1);
}

TEST_F(GlobalHotKeyOnX, ChordsSurviveAKeymapChange)
{
    GlobalHotKey key(1, ctrlAlt(kKeyR));
    FireCounter fires;
    key.onFire = fires.callback();
    ASSERT_TRUE(key.registerCombo(ctrlAlt(kKeyR)));

    // Typing a symbol the layout lacks makes xdotool remap a spare keycode and put it
    // back, which the server announces as two keymap changes.
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("ж")}));
    ASSERT_TRUE(sync());
    ASSERT_TRUE(press(QStringLiteral("ctrl+alt+r")));
    ASSERT_TRUE(sync());
    EXPECT_EQ(fires.count, 1);
    EXPECT_TRUE(key.isRegistered());
}

TEST_F(GlobalHotKeyOnX, CancelAllLoadsRegistersAndFires)
{
    CancelAllHotKey cancelAll{UserDefaults::standard()};
    EXPECT_EQ(cancelAll.combo(), HotKeyCombo::cancelAllDefault());
    EXPECT_TRUE(cancelAll.isRegistered());
    EXPECT_EQ(cancelAll.hotKey().hotKeyId().number, 4u);
    FireCounter fires;
    cancelAll.onFire = fires.callback();

    ASSERT_TRUE(press(QStringLiteral("ctrl+alt+0")));
    ASSERT_TRUE(sync());
    EXPECT_EQ(fires.count, 1);
}

TEST_F(GlobalHotKeyOnX, CancelAllUpdateRefusedKeepsTheOldCombination)
{
    GlobalShortcuts otherProgram;
    ASSERT_TRUE(otherProgram.add(kKeyT, kOptionCommand).has_value());

    CancelAllHotKey cancelAll{UserDefaults::standard()};
    FireCounter fires;
    cancelAll.onFire = fires.callback();
    QSignalSpy comboChanged(&cancelAll, &CancelAllHotKey::comboChanged);

    EXPECT_FALSE(cancelAll.update(ctrlAlt(kKeyT)));
    EXPECT_EQ(cancelAll.combo(), HotKeyCombo::cancelAllDefault());
    EXPECT_EQ(comboChanged.count(), 0);
    EXPECT_TRUE(cancelAll.isRegistered());
    EXPECT_FALSE(defaults_.defaults().contains("hotkey.cancelAll.keyCode"));
    EXPECT_FALSE(defaults_.defaults().contains("hotkey.cancelAll.modifiers"));
    EXPECT_FALSE(defaults_.defaults().contains("hotkey.cancelAll.display"));

    ASSERT_TRUE(press(QStringLiteral("ctrl+alt+0")));
    ASSERT_TRUE(sync());
    EXPECT_EQ(fires.count, 1);
}

TEST_F(GlobalHotKeyOnX, CancelAllUpdateMovesTheKeyAndStoresIt)
{
    CancelAllHotKey cancelAll{UserDefaults::standard()};
    FireCounter fires;
    cancelAll.onFire = fires.callback();
    QSignalSpy comboChanged(&cancelAll, &CancelAllHotKey::comboChanged);

    ASSERT_TRUE(cancelAll.update(ctrlAlt(kKeyY)));
    EXPECT_EQ(cancelAll.combo(), ctrlAlt(kKeyY));
    EXPECT_EQ(comboChanged.count(), 1);
    EXPECT_EQ(HotKeyCombo::load("cancelAll", HotKeyCombo::cancelAllDefault(), UserDefaults::standard()),
              ctrlAlt(kKeyY));

    ASSERT_TRUE(press(QStringLiteral("ctrl+alt+0")));
    ASSERT_TRUE(press(QStringLiteral("ctrl+alt+y")));
    ASSERT_TRUE(sync());
    EXPECT_EQ(fires.count, 1);

    // A new owner picks the stored combination up.
    cancelAll.setEnabled(false);
    CancelAllHotKey relaunched{UserDefaults::standard()};
    EXPECT_EQ(relaunched.combo(), ctrlAlt(kKeyY));
    EXPECT_TRUE(relaunched.isRegistered());
}

enum class TestMode { Display, Region, Window };

QString rawValue(TestMode mode)
{
    switch (mode) {
    case TestMode::Display:
        return QStringLiteral("display");
    case TestMode::Region:
        return QStringLiteral("region");
    case TestMode::Window:
        return QStringLiteral("window");
    }
    return {};
}

class ModeHotKeySetOnX : public GlobalHotKeyOnX {
protected:
    std::unique_ptr<ModeHotKeySet<TestMode>> makeSet()
    {
        return std::make_unique<ModeHotKeySet<TestMode>>(
            QStringLiteral("record.mode"), 11,
            std::vector<std::pair<TestMode, HotKeyCombo>>{{TestMode::Display, HotKeyCombo::recordDisplayDefault()},
                                                          {TestMode::Region, HotKeyCombo::recordRegionDefault()},
                                                          {TestMode::Window, HotKeyCombo::recordWindowDefault()}},
            UserDefaults::standard(), [this](TestMode mode) { fired.push_back(mode); });
    }

    std::vector<TestMode> fired;
};

TEST_F(ModeHotKeySetOnX, LoadsNumbersAndFiresWithTheMode)
{
    // A combination stored earlier wins over the default.
    ctrlAlt(kKeyE).save("record.mode.window", UserDefaults::standard());
    const auto set = makeSet();

    EXPECT_EQ(set->combo(TestMode::Display), HotKeyCombo::recordDisplayDefault());
    EXPECT_EQ(set->combo(TestMode::Region), HotKeyCombo::recordRegionDefault());
    EXPECT_EQ(set->combo(TestMode::Window), ctrlAlt(kKeyE));
    EXPECT_EQ(set->combos().size(), 3u);
    EXPECT_EQ(set->actionId(TestMode::Region), QString("record.mode.region"));
    EXPECT_EQ(set->key(TestMode::Display)->hotKeyId(), (GlobalHotKey::HotKeyId{GlobalHotKey::signature, 11}));
    EXPECT_EQ(set->key(TestMode::Region)->hotKeyId().number, 12u);
    EXPECT_EQ(set->key(TestMode::Window)->hotKeyId().number, 13u);
    EXPECT_TRUE(set->isRegistered(TestMode::Display));

    ASSERT_TRUE(press(QStringLiteral("ctrl+alt+2")));
    ASSERT_TRUE(press(QStringLiteral("ctrl+alt+e")));
    ASSERT_TRUE(press(QStringLiteral("ctrl+alt+3")));
    ASSERT_TRUE(sync());
    EXPECT_EQ(fired, (std::vector<TestMode>{TestMode::Region, TestMode::Window}));
}

TEST_F(ModeHotKeySetOnX, UpdateStoresOnSuccessAndRestoresOnRefusal)
{
    GlobalShortcuts otherProgram;
    ASSERT_TRUE(otherProgram.add(kKeyT, kOptionCommand).has_value());
    const auto set = makeSet();

    EXPECT_FALSE(set->update(ctrlAlt(kKeyT), TestMode::Region));
    EXPECT_EQ(set->combo(TestMode::Region), HotKeyCombo::recordRegionDefault());
    EXPECT_TRUE(set->isRegistered(TestMode::Region));
    EXPECT_FALSE(defaults_.defaults().contains("hotkey.record.mode.region.keyCode"));

    ASSERT_TRUE(set->update(ctrlAlt(kKeyY), TestMode::Display));
    EXPECT_EQ(set->combo(TestMode::Display), ctrlAlt(kKeyY));
    EXPECT_EQ(HotKeyCombo::load("record.mode.display", HotKeyCombo::recordDisplayDefault(), UserDefaults::standard()),
              ctrlAlt(kKeyY));

    ASSERT_TRUE(press(QStringLiteral("ctrl+alt+2")));
    ASSERT_TRUE(press(QStringLiteral("ctrl+alt+1")));
    ASSERT_TRUE(press(QStringLiteral("ctrl+alt+y")));
    ASSERT_TRUE(sync());
    EXPECT_EQ(fired, (std::vector<TestMode>{TestMode::Region, TestMode::Display}));
}

TEST_F(ModeHotKeySetOnX, PublishesCombinationsAndRegistrations)
{
    GlobalShortcuts otherProgram;
    ASSERT_TRUE(otherProgram.add(kKeyT, kOptionCommand).has_value());
    const auto set = makeSet();
    QSignalSpy combosChanged(set.get(), &ModeHotKeySetBase::combosChanged);
    QSignalSpy registeredChanged(set.get(), &ModeHotKeySetBase::registeredChanged);

    // Refused: the key drops out and comes back, the combinations stay.
    EXPECT_FALSE(set->update(ctrlAlt(kKeyT), TestMode::Window));
    EXPECT_EQ(combosChanged.count(), 0);
    EXPECT_EQ(registeredChanged.count(), 2);

    ASSERT_TRUE(set->update(ctrlAlt(kKeyY), TestMode::Window));
    EXPECT_EQ(combosChanged.count(), 1);
    EXPECT_EQ(set->combos().at(TestMode::Window), ctrlAlt(kKeyY));
    // The same combination again is stored but changes nothing.
    ASSERT_TRUE(set->update(ctrlAlt(kKeyY), TestMode::Window));
    EXPECT_EQ(combosChanged.count(), 1);

    registeredChanged.clear();
    set->setEnabled(false);
    EXPECT_EQ(registeredChanged.count(), 3);
    EXPECT_EQ(set->owner(TestMode::Region)->actionId(), QString("record.mode.region"));
}

TEST_F(ModeHotKeySetOnX, SetEnabledSwitchesEveryKey)
{
    const auto set = makeSet();
    set->setEnabled(false);
    for (const TestMode mode : {TestMode::Display, TestMode::Region, TestMode::Window})
        EXPECT_FALSE(set->isRegistered(mode));
    ASSERT_TRUE(press(QStringLiteral("ctrl+alt+1")));
    ASSERT_TRUE(sync());
    EXPECT_TRUE(fired.empty());

    set->setEnabled(true);
    for (const TestMode mode : {TestMode::Display, TestMode::Region, TestMode::Window})
        EXPECT_TRUE(set->isRegistered(mode));
    ASSERT_TRUE(press(QStringLiteral("ctrl+alt+1")));
    ASSERT_TRUE(sync());
    EXPECT_EQ(fired, std::vector<TestMode>{TestMode::Display});
}

} // namespace
} // namespace vantrel
