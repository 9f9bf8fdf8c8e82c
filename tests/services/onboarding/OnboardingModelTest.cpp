/*
 * Drives OnboardingModel with scripted permission answers and a clock that moves only when a test
 * advances it. A test sets answers in the shared FakeReads object, starts reads through
 * startPolling, refresh or request, and lets the Qt event loop run until they have come in. The
 * polling second is therefore simulated, while waiting for a read takes real time up to a limit.
 * The checks look at the model's published state, its signals and how often a permission was read.
 */
#include "FakeReads.h"

#include "app/HotKeyCombo.h"
#include "platform/MacKeyCodes.h"
#include "services/onboarding/OnboardingModel.h"
#include "support/ManualClock.h"
#include "support/TempDefaults.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

constexpr int limitMs = 20000;

// The model comes last because it is built from the other members; being destroyed first, it also
// never outlives the defaults and clock it was given.
struct ModelFixture {
    test::TempDefaults temp;
    test::ManualClock clock;
    std::shared_ptr<test::FakeReads> reads = std::make_shared<test::FakeReads>();
    OnboardingModel model{temp.defaults(), clock, test::FakeReads::prober(reads)};

    // Sums the read counters of the five permissions, so one full round adds 5: three rounds give
    // 15.
    int totalCalls() const
    {
        int total = 0;
        for (OnboardingPermission permission : kAllOnboardingPermissions)
            total += reads->calls(permission);
        return total;
    }
    // Holds once each permission has given its first answer; entries from that round stay, so a
    // later round has to be awaited with settle().
    bool allAnswered() const { return model.statuses().size() == kAllOnboardingPermissions.size(); }
    // Every read started so far has answered.
    bool settle() const
    {
        // True at once when nothing is being read, so the reads must have been started before the
        // call.
        return QTest::qWaitFor([&] { return !model.isReading(); }, limitMs);
    }
};

TEST(OnboardingModelTest, BeforeAnyAnswerEveryPermissionIsNotDetermined)
{
    // Nothing has been started here, so answer() has to supply a default for a permission without
    // an entry.
    ModelFixture f;
    for (OnboardingPermission permission : kAllOnboardingPermissions)
        EXPECT_EQ(f.model.answer(permission).status, PermissionStatus::notDetermined);
    EXPECT_FALSE(f.model.allRequiredGranted());
    EXPECT_TRUE(f.model.hotkeys().isEmpty());
}

TEST(OnboardingModelTest, PollsEverySecondOnTheClockUntilStopped)
{
    ModelFixture f;
    f.model.startPolling();
    EXPECT_TRUE(f.model.isPolling());
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.allAnswered(); }, limitMs));
    EXPECT_EQ(f.totalCalls(), 5); // one read each at once

    f.clock.advance(0.9);
    EXPECT_FALSE(f.model.isReading()); // nothing started before the second is up
    // 0.9 + 0.1 completes the second; the tick starts its reads inside advance(), before the event
    // loop runs again.
    f.clock.advance(0.1);
    EXPECT_TRUE(f.model.isReading());
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(f.totalCalls(), 10);
    f.clock.advance(1.0);
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(f.totalCalls(), 15);

    f.model.stopPolling();
    EXPECT_FALSE(f.model.isPolling());
    // No timer may stay behind on the clock; the five seconds after this would otherwise bring
    // further ticks.
    EXPECT_EQ(f.clock.pendingTimers(), 0);
    f.clock.advance(5.0);
    QCoreApplication::processEvents();
    EXPECT_FALSE(f.model.isReading());
    EXPECT_EQ(f.totalCalls(), 15);
}

TEST(OnboardingModelTest, StatusesArePublishedOnlyWhenTheyChange)
{
    ModelFixture f;
    f.reads->set(OnboardingPermission::inputMonitoring, {PermissionStatus::denied, QStringLiteral("Wayland")});
    QSignalSpy changed(&f.model, &OnboardingModel::statusesChanged);
    f.model.startPolling();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.allAnswered(); }, limitMs));
    EXPECT_FALSE(f.model.allRequiredGranted());
    EXPECT_EQ(f.model.answer(OnboardingPermission::inputMonitoring).reason, "Wayland");
    // A baseline, since the test does not fix how many signals the first round sends; only the
    // difference counts below.
    const qsizetype afterFirst = changed.size();

    // Same answers on the next tick: nothing is published.
    f.clock.advance(1.0);
    ASSERT_TRUE(f.settle());
    // Shows that a second round really ran, without which the unchanged signal count would prove
    // nothing.
    EXPECT_EQ(f.totalCalls(), 10);
    EXPECT_EQ(changed.size(), afterFirst);

    // Granted in the desktop meanwhile: the next tick shows it, and the warning condition ends.
    f.reads->set(OnboardingPermission::inputMonitoring, {PermissionStatus::granted, {}});
    f.clock.advance(1.0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.model.allRequiredGranted(); }, limitMs));
    // Only one of the five answers differs, so the round adds exactly one signal.
    EXPECT_EQ(changed.size(), afterFirst + 1);
}

TEST(OnboardingModelTest, OptionalPermissionsNeverDecideTheRequiredOnes)
{
    // The required permissions are left unset and FakeReads grants them, so denials come only from
    // the three optional ones.
    ModelFixture f;
    for (auto permission :
         {OnboardingPermission::microphone, OnboardingPermission::camera, OnboardingPermission::notifications})
        f.reads->set(permission, {PermissionStatus::denied, QStringLiteral("no")});
    f.model.refresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.allAnswered(); }, limitMs));
    EXPECT_TRUE(f.model.allRequiredGranted());
}

TEST(OnboardingModelTest, HotKeysShowTheStoredChordsOrTheShellsDefaults)
{
    ModelFixture f;
    // Saved before the first refresh, under the hot key's id. The command mask is displayed as
    // Ctrl, giving Ctrl+Shift+X, while the other three keep their defaults.
    HotKeyCombo::make(MacKeyCodes::Keys::X, HotKeyCombo::shiftMask | HotKeyCombo::commandMask)
        .save(QStringLiteral("screenshot"), f.temp.defaults());
    QSignalSpy changed(&f.model, &OnboardingModel::hotkeysChanged);
    f.model.refresh();
    // Hot keys are published within refresh() itself, so no wait is needed.
    ASSERT_EQ(changed.size(), 1);
    const QList<OnboardingHotkey> expected{
        {"record", "Start / stop recording", "Ctrl+Alt+R"},
        {"screenshot", "Take a screenshot", "Ctrl+Shift+X"},
        {"annotation", "Turn annotation on / off", "Ctrl+Alt+A"},
        {"cancelAll", "Cancel every open mode", "Ctrl+Alt+0"},
    };
    EXPECT_EQ(f.model.hotkeys(), expected);

    f.model.refresh();
    EXPECT_EQ(changed.size(), 1); // unchanged: not published again

    // A chord changed in the Shortcuts tab shows at the next refresh.
    HotKeyCombo::make(MacKeyCodes::Keys::R, HotKeyCombo::controlMask | HotKeyCombo::optionMask)
        .save(QStringLiteral("record"), f.temp.defaults());
    f.model.refresh();
    EXPECT_EQ(changed.size(), 2);
    EXPECT_EQ(f.model.hotkeys().first().display,
              HotKeyCombo::make(MacKeyCodes::Keys::R, HotKeyCombo::controlMask | HotKeyCombo::optionMask).display);
}

TEST(OnboardingModelTest, AButtonNeverFakesAPrompt)
{
    struct Case {
        const char* name;
        PermissionStatus current;
        bool panelInstalled;
        bool panelAsked;
        bool guidanceShown;
    };
    const Case cases[] = {
        {"not determined: only reads again", PermissionStatus::notDetermined, true, false, false},
        {"granted: only reads again", PermissionStatus::granted, true, false, false},
        {"denied, panel installed: opens it", PermissionStatus::denied, true, true, false},
        {"denied, no panel: says what to do", PermissionStatus::denied, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelFixture f;
        const auto mic = OnboardingPermission::microphone;
        f.reads->set(mic, {c.current, QStringLiteral("reason")});
        f.model.refresh();
        // request() acts on the status already known, so the first answers must be in before it is
        // called.
        ASSERT_TRUE(QTest::qWaitFor([&] { return f.allAnswered(); }, limitMs));

        std::vector<std::vector<PermissionChecks::SettingsPanel>> asked;
        // Records the request instead of starting a program; the returned value tells the model
        // whether a panel opened.
        f.model.setPanelOpener([&](const std::vector<PermissionChecks::SettingsPanel>& panels) {
            asked.push_back(panels);
            return c.panelInstalled;
        });
        const int before = f.reads->calls(mic);
        f.model.request(mic);
        // In all four cases a request leads to a new read.
        ASSERT_TRUE(QTest::qWaitFor([&] { return f.reads->calls(mic) > before; }, limitMs));
        ASSERT_EQ(asked.size(), c.panelAsked ? 1u : 0u);
        if (c.panelAsked) {
            ASSERT_FALSE(asked.front().empty());
            EXPECT_EQ(asked.front().front().program, "gnome-control-center");
            EXPECT_EQ(asked.front().front().arguments, QStringList{"sound"});
        }
        // Guidance appears only when the opener was asked and found nothing; the other three cases
        // leave it empty.
        EXPECT_EQ(f.model.guidance(mic), c.guidanceShown ? OnboardingPermissions::remedy(mic) : QString());
    }
}

TEST(OnboardingModelTest, GuidanceGoesOnceThePermissionIsGranted)
{
    ModelFixture f;
    const auto camera = OnboardingPermission::camera;
    f.reads->set(camera, {PermissionStatus::denied, QStringLiteral("video group")});
    f.model.refresh();
    ASSERT_TRUE(f.settle());
    f.model.setPanelOpener([](const auto&) { return false; });
    f.model.request(camera);
    EXPECT_EQ(f.model.guidance(camera), OnboardingPermissions::remedy(camera));
    // The request has also started a new read; its answer is denied again and must not clear the
    // guidance.
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(f.model.guidance(camera), OnboardingPermissions::remedy(camera)); // still denied

    f.reads->set(camera, {PermissionStatus::granted, {}});
    f.model.refresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.model.guidance(camera).isEmpty(); }, limitMs));
}

} // namespace
