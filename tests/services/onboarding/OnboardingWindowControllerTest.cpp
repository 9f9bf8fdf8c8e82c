/*
 * Runs OnboardingWindowController with its real widgets and checks what the user would see and
 * click. A typical test sets answers in FakeReads, calls present() to build and show the window,
 * waits until the reads settle, and then finds labels and buttons by object name. The window polls
 * through the model while it is open; closing it only stops that, whereas the Get started button
 * also stores the completed flag in the defaults. One test uses the desktop's own reads, and the
 * last two look at how present() treats another window that has the focus.
 */
#include "FakeReads.h"

#include "platform/UserDefaults.h"
#include "services/OnboardingWindowController.h"
#include "services/onboarding/OnboardingModel.h"
#include "support/FileBytes.h"
#include "support/ManualClock.h"
#include "support/TempDefaults.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

constexpr int windowLimitMs = 20000;
// The defaults entry behind isCompleted(); tests also read it directly to see what was really
// stored.
const QString key = QStringLiteral("onboarding.completed");

// PATH pointed at a folder of the test's own for the lifetime of the object, holding an
// executable stand-in for each program named: what is installed here, as far as finding a
// command goes.
class PathOverride {
public:
    // PATH is replaced, not extended, so programs installed on the machine cannot be found and
    // change a result. A constructor cannot use ASSERT, hence the EXPECT here and the isValid()
    // check left to the tests.
    explicit PathOverride(const QStringList& programs) : previous_(qgetenv("PATH"))
    {
        for (const QString& program : programs)
            EXPECT_TRUE(test::writeExecutable(folder_.filePath(program), "#!/bin/sh\nexit 0\n"))
                << program.toStdString();
        qputenv("PATH", folder_.path().toUtf8());
    }
    // Runs before folder_ is destroyed, so PATH is never left pointing at a deleted folder.
    ~PathOverride() { qputenv("PATH", previous_); }
    PathOverride(const PathOverride&) = delete;
    PathOverride& operator=(const PathOverride&) = delete;

    bool isValid() const { return folder_.isValid(); }

private:
    QTemporaryDir folder_;
    QByteArray previous_;
};

// The controller is declared last because it uses the other members, and so it is destroyed first.
// Its window is null until present(), so row(), part() and warningShown() need that call before
// them.
struct ControllerFixture {
    test::TempDefaults temp;
    test::ManualClock clock;
    std::shared_ptr<test::FakeReads> reads = std::make_shared<test::FakeReads>();
    OnboardingWindowController controller{temp.defaults(), clock, test::FakeReads::prober(reads)};

    QWidget* row(OnboardingPermission permission) const
    {
        return controller.window()->findChild<QWidget*>(QStringLiteral("permissionRow.") + rawValue(permission));
    }
    // Gives null when either the row or the named part is missing, which lets a test check that a
    // part does not exist.
    template <class T> T* part(OnboardingPermission permission, const char* name) const
    {
        QWidget* r = row(permission);
        return r ? r->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    }
    bool settle() const
    {
        // Runs the event loop until no read is open; a held read would keep this waiting to the
        // limit.
        return QTest::qWaitFor([&] { return !controller.model().isReading(); }, windowLimitMs);
    }
    bool warningShown() const
    {
        const auto* warning = controller.window()->findChild<QWidget*>(QStringLiteral("missingRequired"));
        // isVisibleTo leaves the window's own state out of it: the result is the same whether or
        // not the window is shown. A missing warning widget counts as not shown.
        return warning && warning->isVisibleTo(controller.window());
    }
};

// A value that merely resembles true is not enough: the text "true" and the integer 1 both leave
// onboarding open.
TEST(OnboardingWindowControllerTest, OnlyAStoredTrueCountsAsCompleted)
{
    test::TempDefaults temp;
    UserDefaults& d = temp.defaults();
    EXPECT_FALSE(OnboardingWindowController::isCompleted(d)); // absent
    d.set(key, false);
    EXPECT_FALSE(OnboardingWindowController::isCompleted(d));
    d.set(key, QStringLiteral("true"));
    EXPECT_FALSE(OnboardingWindowController::isCompleted(d));
    d.set(key, qint64(1));
    EXPECT_FALSE(OnboardingWindowController::isCompleted(d));
    d.set(key, true);
    EXPECT_TRUE(OnboardingWindowController::isCompleted(d));
}

TEST(OnboardingWindowControllerTest, PresentBuildsTheWindowOnceKeptOnTopAndClosable)
{
    ControllerFixture f;
    EXPECT_EQ(f.controller.window(), nullptr);

    f.controller.present();
    QWidget* window = f.controller.window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "Get started with Vantrel");
    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(f.controller.model().isPolling());

    // Closing with the window's close button does not complete onboarding; it stops polling.
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(f.controller.isCompleted());
    // The key must be absent, not just false: closing writes nothing.
    EXPECT_FALSE(f.temp.defaults().contains(key));
    EXPECT_FALSE(f.controller.model().isPolling());

    f.controller.present();
    // The same widget comes back, so pointers into the window stay usable after it was closed.
    EXPECT_EQ(f.controller.window(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(f.controller.model().isPolling());
}

TEST(OnboardingWindowControllerTest, RowsShowEachStatusWithItsTooltipAndButton)
{
    // Declared before the fixture so that the controller's search for panels sees it. With this
    // program on PATH the denied notifications row offers Open Settings, while input monitoring,
    // which has no candidate panels, still says How to fix.
    const PathOverride path({QStringLiteral("systemsettings")}); // a desktop with a notifications panel
    ASSERT_TRUE(path.isValid());
    ControllerFixture f;
    f.reads->set(OnboardingPermission::inputMonitoring,
                 {PermissionStatus::denied, QStringLiteral("Wayland session: no global input")});
    f.reads->set(OnboardingPermission::microphone,
                 {PermissionStatus::notDetermined, QStringLiteral("The sound server has no microphone.")});
    f.reads->set(OnboardingPermission::notifications,
                 {PermissionStatus::denied, QStringLiteral("No notification service runs on this desktop.")});
    // Keeps the camera's read unanswered until release(), to show a row that is still being
    // checked.
    f.reads->hold(OnboardingPermission::camera);
    f.controller.present();
    // Four, not five: the held camera read has no entry yet, and settle() cannot be used while it
    // is open.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.controller.model().statuses().size() == 4; }, windowLimitMs));

    // optional means that the row carries the badge; enabled refers to the button, which is
    // disabled only in the granted row.
    struct Expected {
        OnboardingPermission permission;
        const char* title;
        bool optional;
        const char* tooltip;
        const char* button;
        bool enabled;
    };
    const Expected rows[] = {
        {OnboardingPermission::screenRecording, "Screen Recording", false, "Granted", "Granted", false},
        {OnboardingPermission::inputMonitoring, "Input Monitoring", false,
         "Not granted: Wayland session: no global input", "How to fix", true},
        {OnboardingPermission::microphone, "Micro", true, "Not granted: The sound server has no microphone.",
         "Check again", true},
        // Still being read: not determined until its first answer.
        {OnboardingPermission::camera, "Camera", true, "Not granted: Checking…", "Check again", true},
        {OnboardingPermission::notifications, "Notifications", true,
         "Not granted: No notification service runs on this desktop.", "Open Settings", true},
    };
    for (const Expected& e : rows) {
        SCOPED_TRACE(e.title);
        ASSERT_NE(f.row(e.permission), nullptr);
        EXPECT_EQ(f.part<QLabel>(e.permission, "title")->text(), e.title);
        // Only optional rows have a badge widget at all, so its existence is compared and not its
        // visibility.
        EXPECT_EQ(f.part<QLabel>(e.permission, "optionalBadge") != nullptr, e.optional);
        EXPECT_EQ(f.part<QLabel>(e.permission, "statusIcon")->toolTip(), e.tooltip);
        const auto* button = f.part<QPushButton>(e.permission, "actionButton");
        EXPECT_EQ(button->text(), e.button);
        EXPECT_EQ(button->isEnabled(), e.enabled);
    }
    // Input monitoring is required and denied, which is enough for the warning; microphone and
    // notifications would not bring it up.
    EXPECT_TRUE(f.warningShown());
    f.reads->release(OnboardingPermission::camera);
    ASSERT_TRUE(f.settle());
    // No answer was set for the camera, and FakeReads grants by default.
    EXPECT_EQ(f.part<QLabel>(OnboardingPermission::camera, "statusIcon")->toolTip(), "Granted");
}

TEST(OnboardingWindowControllerTest, PollingShowsAGrantWithinASecondAndActivationAtOnce)
{
    ControllerFixture f;
    f.reads->set(OnboardingPermission::screenRecording, {PermissionStatus::denied, QStringLiteral("no X")});
    f.controller.present();
    ASSERT_TRUE(f.settle());
    EXPECT_TRUE(f.warningShown());

    // Fixed in the desktop: the next tick of the clock shows it and the warning goes.
    f.reads->set(OnboardingPermission::screenRecording, {PermissionStatus::granted, {}});
    f.clock.advance(1.0);
    ASSERT_TRUE(f.settle());
    EXPECT_FALSE(f.warningShown());
    EXPECT_EQ(f.part<QLabel>(OnboardingPermission::screenRecording, "statusIcon")->toolTip(), "Granted");

    // The window becoming active reads again without waiting for the clock.
    f.reads->set(OnboardingPermission::inputMonitoring, {PermissionStatus::denied, QStringLiteral("gone")});
    QEvent activate(QEvent::WindowActivate);
    // Sent straight to the window, so the test depends on no window manager. Delivery is
    // synchronous: the reads are open before settle() looks, otherwise it would return at once
    // with the old state.
    QApplication::sendEvent(f.controller.window(), &activate);
    ASSERT_TRUE(f.settle());
    EXPECT_TRUE(f.warningShown());
}

TEST(OnboardingWindowControllerTest, ADeniedRowsButtonSaysWhatToDoWhenNoPanelIsInstalled)
{
    ControllerFixture f;
    f.reads->set(OnboardingPermission::camera, {PermissionStatus::denied, QStringLiteral("video group")});
    f.controller.present();
    ASSERT_TRUE(f.settle());
    // The label is part of the row from the start and only hidden. The pointer is used again after
    // the new read, so rows have to be updated in place and not rebuilt.
    auto* guidance = f.part<QLabel>(OnboardingPermission::camera, "guidance");
    ASSERT_NE(guidance, nullptr);
    EXPECT_FALSE(guidance->isVisibleTo(f.controller.window()));

    const int before = f.reads->calls(OnboardingPermission::camera);
    QTest::mouseClick(f.part<QPushButton>(OnboardingPermission::camera, "actionButton"), Qt::LeftButton);
    EXPECT_TRUE(f.controller.model().isReading()); // read again at once
    ASSERT_TRUE(f.settle());
    EXPECT_GT(f.reads->calls(OnboardingPermission::camera), before);
    EXPECT_TRUE(guidance->isVisibleTo(f.controller.window()));
    EXPECT_EQ(guidance->text(), OnboardingPermissions::remedy(OnboardingPermission::camera));
}

// A denied row offers "Open Settings" only where one of its candidate panels is installed;
// elsewhere its button says "How to fix" and a click tells what to do.
TEST(OnboardingWindowControllerTest, TheNotificationsRowOpensSettingsOnlyWhereAPanelIsInstalled)
{
    struct Case {
        const char* name;
        QStringList installed;
        const char* button;
    };
    const Case cases[] = {
        {"no panel installed", {}, "How to fix"},
        {"an unrelated program installed", {QStringLiteral("pavucontrol")}, "How to fix"},
        {"GNOME's settings installed", {QStringLiteral("gnome-control-center")}, "Open Settings"},
        {"KDE's settings installed", {QStringLiteral("systemsettings")}, "Open Settings"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew in each pass and declared before the fixture, so a program of one case is gone
        // before the next.
        const PathOverride path(c.installed);
        ASSERT_TRUE(path.isValid());
        ControllerFixture f;
        f.reads->set(OnboardingPermission::notifications,
                     {PermissionStatus::denied, QStringLiteral("No notification service runs on this desktop.")});
        f.controller.present();
        ASSERT_TRUE(f.settle());
        auto* button = f.part<QPushButton>(OnboardingPermission::notifications, "actionButton");
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), c.button);
        // The click is tried only where nothing is installed; it is there that guidance has to
        // take the place of a panel.
        if (!c.installed.isEmpty())
            continue;
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(f.settle());
        auto* guidance = f.part<QLabel>(OnboardingPermission::notifications, "guidance");
        EXPECT_TRUE(guidance->isVisibleTo(f.controller.window()));
        EXPECT_EQ(guidance->text(), OnboardingPermissions::remedy(OnboardingPermission::notifications));
    }
}

// The header shows the application's icon, 72 × 72, above "Welcome to Vantrel", also where
// the application has no window icon of its own.
TEST(OnboardingWindowControllerTest, TheHeaderShowsTheAppIconAboveTheWelcome)
{
    // A precondition: with an application icon set, the header could pass without showing anything
    // about the fallback.
    ASSERT_TRUE(QApplication::windowIcon().isNull()) << "this test is about an application without a window icon";
    ControllerFixture f;
    f.controller.present();
    ASSERT_TRUE(f.settle());
    QWidget* window = f.controller.window();
    auto* icon = window->findChild<QLabel*>(QStringLiteral("appIcon"));
    auto* headline = window->findChild<QLabel*>(QStringLiteral("headline"));
    ASSERT_NE(icon, nullptr);
    ASSERT_NE(headline, nullptr);
    EXPECT_EQ(headline->text(), QStringLiteral("Welcome to Vantrel"));
    EXPECT_TRUE(icon->isVisibleTo(window));
    ASSERT_FALSE(icon->pixmap().isNull());
    // Measured in device-independent pixels: on a screen with ratio 2 the pixmap may hold 144 ×
    // 144 pixels and still count as 72 × 72.
    EXPECT_EQ(icon->pixmap().deviceIndependentSize().toSize(), QSize(72, 72));
    // Both positions are mapped to the window, since the labels may sit in different parents. The
    // icon's lower edge may touch the headline's top but not pass it.
    const QPoint iconBottom = icon->mapTo(window, QPoint(0, icon->height()));
    EXPECT_LE(iconBottom.y(), headline->mapTo(window, QPoint(0, 0)).y());
    // Drawn, not blank: the middle of the icon is opaque.
    const QImage image = icon->pixmap().toImage();
    // Samples halfway across and a quarter of the way down, for a 72 × 72 image the pixel (36,
    // 18); alpha goes up to 255.
    EXPECT_GT(image.pixelColor(image.width() / 2, image.height() / 4).alpha(), 200);
}

TEST(OnboardingWindowControllerTest, HotKeysShowTheShellsChords)
{
    ControllerFixture f;
    f.controller.present();
    // Nothing is stored in the defaults, so these are the default chords. They are there right
    // after present(), without waiting for any read.
    const struct {
        const char* id;
        const char* chord;
        const char* action;
    } keys[] = {
        {"record", "Ctrl+Alt+R", "Start / stop recording"},
        {"screenshot", "Ctrl+Alt+S", "Take a screenshot"},
        {"annotation", "Ctrl+Alt+A", "Turn annotation on / off"},
        {"cancelAll", "Ctrl+Alt+0", "Cancel every open mode"},
    };
    for (const auto& k : keys) {
        SCOPED_TRACE(k.id);
        const auto* chord = f.controller.window()->findChild<QLabel*>(QStringLiteral("hotkeyChord.") + k.id);
        const auto* action = f.controller.window()->findChild<QLabel*>(QStringLiteral("hotkeyAction.") + k.id);
        ASSERT_NE(chord, nullptr);
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(chord->text(), k.chord);
        EXPECT_EQ(action->text(), k.action);
    }
}

TEST(OnboardingWindowControllerTest, GetStartedCompletesOnboardingEvenWithARequiredPermissionMissing)
{
    ControllerFixture f;
    f.reads->set(OnboardingPermission::screenRecording, {PermissionStatus::denied, QStringLiteral("no X")});
    f.controller.present();
    ASSERT_TRUE(f.settle());
    ASSERT_NE(f.controller.getStartedButton(), nullptr);
    EXPECT_EQ(f.controller.getStartedButton()->text(), "Get started");
    // A missing required permission warns but does not block.
    EXPECT_TRUE(f.controller.getStartedButton()->isEnabled());

    // One click stores the flag, hides the window and stops polling, all before mouseClick
    // returns; no wait follows it.
    QTest::mouseClick(f.controller.getStartedButton(), Qt::LeftButton);
    EXPECT_EQ(f.temp.defaults().boolValue(key), true);
    EXPECT_TRUE(f.controller.isCompleted());
    EXPECT_FALSE(f.controller.window()->isVisible());
    EXPECT_FALSE(f.controller.model().isPolling());
    EXPECT_EQ(f.clock.pendingTimers(), 0);
}

// "Get started" is the window's default button: Return presses it from a row's button as
// from the window itself, while Space still presses the focused button.
TEST(OnboardingWindowControllerTest, ReturnPressesGetStartedWhereverTheFocusIs)
{
    for (const bool fromRowButton : {true, false}) {
        SCOPED_TRACE(fromRowButton);
        // A new fixture per pass brings fresh defaults; otherwise the flag stored by the first
        // pass would already satisfy the second.
        ControllerFixture f;
        f.controller.present();
        ASSERT_TRUE(f.settle());
        auto* check = f.part<QPushButton>(OnboardingPermission::microphone, "actionButton");
        ASSERT_NE(check, nullptr);
        QWidget* target = fromRowButton ? static_cast<QWidget*>(check) : f.controller.window();
        if (fromRowButton) {
            QTest::keyClick(check, Qt::Key_Space);
            EXPECT_FALSE(f.controller.isCompleted()) << "Space presses the row's own button";
        }
        QTest::keyClick(target, Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return f.controller.isCompleted(); }, windowLimitMs));
        EXPECT_EQ(f.temp.defaults().boolValue(key), true);
    }
}

TEST(OnboardingWindowControllerTest, ThisDesktopsReadsFillTheRows)
{
    // The test session: its own X server, a sound server with only a sink's monitor, no camera.
    test::TempDefaults temp;
    // Without a clock and a prober passed in, the controller uses its own, so the answers come
    // from this machine.
    OnboardingWindowController controller(temp.defaults());
    controller.present();
    OnboardingModel& model = controller.model();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return model.statuses().size() == kAllOnboardingPermissions.size(); }, windowLimitMs));

    EXPECT_EQ(model.answer(OnboardingPermission::screenRecording).status, PermissionStatus::granted);
    EXPECT_EQ(model.answer(OnboardingPermission::inputMonitoring).status, PermissionStatus::granted);
    EXPECT_TRUE(model.allRequiredGranted());
    const auto* warning = controller.window()->findChild<QWidget*>(QStringLiteral("missingRequired"));
    EXPECT_FALSE(warning->isVisibleTo(controller.window()));

    const auto tooltip = [&](OnboardingPermission permission) {
        return controller.window()
            ->findChild<QWidget*>(QStringLiteral("permissionRow.") + rawValue(permission))
            ->findChild<QLabel*>(QStringLiteral("statusIcon"))
            ->toolTip();
    };
    // A missing device gives not determined and not denied, and the tooltip carries the reason of
    // the check.
    EXPECT_EQ(model.answer(OnboardingPermission::microphone).status, PermissionStatus::notDetermined);
    EXPECT_EQ(tooltip(OnboardingPermission::microphone), "Not granted: The sound server has no microphone.");
    // QDir::System makes the listing include device nodes. On a machine with a camera the answer
    // depends on the hardware, so nothing is checked.
    if (QDir(QStringLiteral("/dev")).entryList({QStringLiteral("video*")}, QDir::System).isEmpty()) {
        EXPECT_EQ(model.answer(OnboardingPermission::camera).status, PermissionStatus::notDetermined);
        EXPECT_EQ(tooltip(OnboardingPermission::camera), "Not granted: No camera is connected.");
    }
    // Whether the session bus has a notification server depends on the machine: either way
    // it is never "not determined".
    EXPECT_NE(model.answer(OnboardingPermission::notifications).status, PermissionStatus::notDetermined);
    controller.finish();
}

TEST(OnboardingWindowControllerTest, PresentingHidesTheWindowThatHasTheFocus)
{
    ControllerFixture f;
    QWidget settings;
    settings.setWindowTitle(QStringLiteral("Settings"));
    settings.show();
    settings.activateWindow();
    // present() acts on the active window, so without this wait there might be nothing to hide
    // yet.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&settings, windowLimitMs));

    f.controller.present();
    EXPECT_FALSE(settings.isVisible());
    EXPECT_TRUE(f.controller.window()->isVisible());
}

// A capture overlay that has the focus when the walkthrough comes up (a chord pressed in the
// first second) is left alone: the capture goes on.
TEST(OnboardingWindowControllerTest, PresentingLeavesAScreenWideModeAlone)
{
    ControllerFixture f;
    // The same steps as with the settings window above, but these flags make it a frameless window
    // on top that the window manager does not handle, and present() must not hide it.
    QWidget overlay(nullptr,
                    Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint);
    overlay.resize(200, 100);
    overlay.show();
    overlay.activateWindow();
    // Without the focus the overlay would stay visible for the wrong reason.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&overlay, windowLimitMs));

    f.controller.present();
    EXPECT_TRUE(overlay.isVisible());
    EXPECT_TRUE(f.controller.window()->isVisible());
}

} // namespace
