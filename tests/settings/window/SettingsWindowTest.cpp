// The settings window over the real owners, under Qt's offscreen platform.
#include "settings/SettingsWindowController.h"

#include "annotation/screen/AnnotationController.h"
#include "app/ActivationPolicyGate.h"
#include "app/CancelAllHotKey.h"
#include "export/ExportDefaults.h"
#include "recording/Recorder.h"
#include "recording/RecordingCoordinator.h"
#include "screenshots/ScreenshotCoordinator.h"
#include "services/UpdateManager.h"
#include "settings/SettingsAdvancedTab.h"
#include "settings/SettingsCaptureTab.h"
#include "settings/SettingsExportTab.h"
#include "settings/SettingsGeneralTab.h"
#include "settings/SettingsRecordingTab.h"
#include "settings/SettingsShortcutsTab.h"
#include "support/AppOwners.h"
#include "support/TempDefaults.h"

#include <QAbstractButton>
#include <QFile>
#include <QPointer>
#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace vantrel::test {
namespace {

// Runs the settings window controller in the test's own process, over owners built by the fixture.
// A test makes a controller on a store, calls present, looks at the window and its page, and
// closes it. The standard defaults store and the activation gate are shared by whatever runs in
// the process, so the store is backed by a temporary file and the gate is emptied after each test.
class SettingsWindowTest : public ::testing::Test, protected AppOwners {
protected:
    // Called in the constructor's body, after the temp member exists, so the owners are built with
    // the temporary store already in place.
    SettingsWindowTest() { buildOwners(); }

    void present(SettingsWindowController& controller)
    {
        // Hands over plain pointers; the fixture keeps the owners. The controllers are locals of
        // the test bodies, so they are gone before TearDown resets what these point to.
        controller.present(recorder.get(), annotation.get(), screenshot.get(), updates.get(), cancelAll.get());
    }

    void TearDown() override
    {
        // The gate is static and would carry a holder into the next test. Releasing each kind also
        // covers a test that stopped at an ASSERT with its window still open.
        for (ActivationHolder holder : kAllActivationHolders)
            ActivationPolicyGate::release(holder);
        // Done here and not left to the destructor: members are destroyed before base classes, so
        // temp would otherwise go while the owners still exist.
        resetOwners();
    }

    QByteArray storedBytes() const
    {
        // Pending writes are flushed first, so the bytes show all that was set so far. A file that
        // cannot be opened reads as empty, which makes "no file yet" equal to "still no file".
        UserDefaults::standard().flush();
        QFile file(temp.filePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    TempDefaults temp;
};

bool holdsPreferences()
{
    return ActivationPolicyGate::holders().contains(ActivationHolder::preferences);
}

TEST_F(SettingsWindowTest, PresentBuildsOneWindowAndHoldsTheTaskbarWhileOpen)
{
    SettingsWindowController controller(UserDefaults::standard(), &services->preferences);
    // Constructing the controller makes no window; the first present does.
    EXPECT_EQ(controller.window(), nullptr);

    present(controller);
    QWidget* window = controller.window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "Settings");
    EXPECT_EQ(window->size(), QSize(620, 640));
    EXPECT_EQ(window->minimumSize(), QSize(560, 460));
    EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(holdsPreferences());
    // The coordinator is not among the arguments of present, yet the controller must expose the
    // very one the fixture built.
    EXPECT_EQ(controller.coordinator(), coordinator);
    EXPECT_EQ(controller.cancelAll(), cancelAll.get());
    EXPECT_EQ(controller.context().preferences, &services->preferences);
    EXPECT_EQ(controller.context().defaults, &UserDefaults::standard());
    ASSERT_NE(controller.context().hotKeys, nullptr);

    // The user moved and resized it; closing hides it, the next present shows it as it was.
    window->setGeometry(window->x() + 30, window->y() + 20, 700, 500);
    // Read back from the window instead of repeating the numbers, so the later comparison is with
    // the geometry it really had.
    const QRect placed = window->geometry();
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(holdsPreferences());

    // Called twice on purpose: the first call shows the hidden window again, the second meets a
    // window that is already open.
    present(controller);
    present(controller);
    EXPECT_EQ(controller.window(), window);
    // Three calls to present so far must have left a single model under the window, not one for
    // each call.
    EXPECT_EQ(window->findChildren<HotKeysModel*>().size(), 1);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->geometry(), placed);
    EXPECT_TRUE(holdsPreferences());
    window->close();
    // One close is enough although present was called twice since the last one: the hold is not
    // counted per call.
    EXPECT_FALSE(holdsPreferences());
}

// Closing the settings window while the stitch tray holds the taskbar keeps the
// application regular; closing the tray afterwards makes it an accessory again.
TEST_F(SettingsWindowTest, PreferencesAndTrayHoldTheTaskbarTogether)
{
    SettingsWindowController controller{UserDefaults::standard()};
    // The holders go from tray, to tray and preferences, back to tray, and then to none. The
    // application stays regular until the last one is released.
    ActivationPolicyGate::acquire(ActivationHolder::tray);
    present(controller);
    EXPECT_TRUE(holdsPreferences());
    controller.window()->close();
    EXPECT_FALSE(holdsPreferences());
    EXPECT_TRUE(ActivationPolicyGate::isRegular());
    ActivationPolicyGate::release(ActivationHolder::tray);
    EXPECT_FALSE(ActivationPolicyGate::isRegular());

    // The other way round: the tray goes first, the settings window keeps the entry.
    present(controller);
    // The tray comes and goes while the window is open, so its release must not take away the hold
    // of the preferences.
    ActivationPolicyGate::acquire(ActivationHolder::tray);
    ActivationPolicyGate::release(ActivationHolder::tray);
    EXPECT_TRUE(ActivationPolicyGate::isRegular());
    controller.window()->close();
    EXPECT_FALSE(ActivationPolicyGate::isRegular());
}

TEST_F(SettingsWindowTest, PresentClosesTheControlPanelPopup)
{
    QWidget popup(nullptr, Qt::Popup);
    popup.resize(100, 100);
    popup.show();
    // The popup must really be on screen before present is called, or finding it hidden afterwards
    // would say nothing.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popup));

    SettingsWindowController controller{UserDefaults::standard()};
    present(controller);
    EXPECT_FALSE(popup.isVisible());
    EXPECT_TRUE(controller.window()->isVisible());
    controller.window()->close();
}

struct StoredTabCase {
    const char* name;
    std::optional<QString> stored;
    SettingsTab shown;
};

// The window opens on the stored tab; none stored or one it does not know shows General,
// and opening leaves the stored value as it was.
TEST_F(SettingsWindowTest, OpensOnTheStoredTab)
{
    // The last case differs from the raw value "shortcuts" only in its capital letter, so the
    // lookup has to be case-sensitive.
    const std::vector<StoredTabCase> cases = {
        {"nothing stored", std::nullopt, SettingsTab::general},
        {"export", QStringLiteral("export"), SettingsTab::exportDefaults},
        {"advanced", QStringLiteral("advanced"), SettingsTab::advanced},
        {"unknown", QStringLiteral("appearance"), SettingsTab::general},
        {"case differs", QStringLiteral("Shortcuts"), SettingsTab::general},
    };
    for (const StoredTabCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one store, so the value of the row before has to go; the row with nothing
        // stored depends on it.
        UserDefaults::standard().remove(QString::fromLatin1(SettingsWindowController::selectedTabKey));
        if (c.stored)
            UserDefaults::standard().set(QString::fromLatin1(SettingsWindowController::selectedTabKey), *c.stored);
        // Taken after the row's value is set and before the controller exists, so the comparison
        // covers constructing, opening and closing. An unknown "appearance" must stay in the file
        // and not be replaced by "general".
        const QByteArray before = storedBytes();
        SettingsWindowController controller{UserDefaults::standard()};
        present(controller);
        EXPECT_EQ(controller.currentTab(), c.shown);
        EXPECT_TRUE(controller.tabButton(c.shown)->isChecked());
        controller.window()->close();
        EXPECT_EQ(storedBytes(), before);
    }
}

// Each tab makes its own page; picking one stores its raw value at once and deletes the
// page it replaces. A new window (a relaunch) opens on the last one picked.
TEST_F(SettingsWindowTest, PickingATabStoresItAndReplacesThePage)
{
    struct Tab {
        SettingsTab tab;
        const char* raw;
        const char* title;
        const char* help;
        // A qobject_cast to the tab's class gives null for any other page, so each row accepts its
        // own kind alone.
        std::function<bool(QWidget*)> isItsPage;
    };
    // The stored value and the title are separate: the tab titled "Record" is stored as
    // "recording", and exportDefaults is stored as "export". Changing a raw value would make
    // choices already stored unknown.
    const std::vector<Tab> tabs = {
        {SettingsTab::general, "general", "General", "Save folders, launch at login, usage metrics",
         [](QWidget* w) { return qobject_cast<SettingsGeneralTab*>(w) != nullptr; }},
        {SettingsTab::recording, "recording", "Record", "Countdown, zoom, background, cursor, webcam, audio",
         [](QWidget* w) { return qobject_cast<SettingsRecordingTab*>(w) != nullptr; }},
        {SettingsTab::capture, "capture", "Capture", "Timer, image format, clipboard",
         [](QWidget* w) { return qobject_cast<SettingsCaptureTab*>(w) != nullptr; }},
        {SettingsTab::exportDefaults, "export", "Export", "Defaults for exporting video from the editor",
         [](QWidget* w) { return qobject_cast<SettingsExportTab*>(w) != nullptr; }},
        {SettingsTab::shortcuts, "shortcuts", "Shortcuts", "Shortcuts for recording, capture and annotation",
         [](QWidget* w) { return qobject_cast<SettingsShortcutsTab*>(w) != nullptr; }},
        {SettingsTab::advanced, "advanced", "Advanced", "System permissions, updates, reset settings",
         [](QWidget* w) { return qobject_cast<SettingsAdvancedTab*>(w) != nullptr; }},
    };
    {
        // The inner block ends this controller's life before the next one is made, which is what
        // makes the second stand for a relaunch.
        SettingsWindowController controller(UserDefaults::standard(), &services->preferences);
        present(controller);
        for (const Tab& t : tabs) {
            SCOPED_TRACE(t.raw);
            QAbstractButton* button = controller.tabButton(t.tab);
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(button->text(), t.title);
            EXPECT_EQ(button->accessibleName(), t.title);
            EXPECT_EQ(button->toolTip(), t.help);
            EXPECT_EQ(rawValue(t.tab), t.raw);
            // Checks the way back as well, so the value written on a click is one that the next
            // start can read.
            EXPECT_EQ(settingsTabFromRawValue(QString::fromLatin1(t.raw)), t.tab);

            // A QPointer turns null when its object is deleted, so the old page can be checked
            // afterwards without touching freed memory.
            QPointer<QWidget> old = controller.currentPage();
            button->click();
            EXPECT_EQ(UserDefaults::standard().string(QStringLiteral("settings.tab")), QString::fromLatin1(t.raw));
            EXPECT_EQ(controller.currentTab(), t.tab);
            EXPECT_TRUE(t.isItsPage(controller.currentPage()));
            EXPECT_TRUE(controller.window()->isAncestorOf(controller.currentPage()));
            // With nothing stored the window opens on General, so the first row clicks the tab
            // already showing and keeps its page. For the others the old page must be gone without
            // the event loop running in between, which a deferred deletion would not manage.
            if (old != controller.currentPage()) {
                EXPECT_TRUE(old.isNull()) << "the page of the tab left is deleted at once";
            }
            // Checks all the buttons after each click: the picked one is checked and the one left
            // is not.
            for (const Tab& other : tabs)
                EXPECT_EQ(controller.tabButton(other.tab)->isChecked(), other.tab == t.tab);
        }
        controller.tabButton(SettingsTab::capture)->click();
        // Picking the tab that shows keeps its page.
        QPointer<QWidget> page = controller.currentPage();
        controller.tabButton(SettingsTab::capture)->click();
        EXPECT_EQ(controller.currentPage(), page.data());
        controller.window()->close();
    }
    SettingsWindowController relaunched{UserDefaults::standard()};
    present(relaunched);
    EXPECT_EQ(relaunched.currentTab(), SettingsTab::capture);
    relaunched.window()->close();
}

// The window and its export tab keep their values in the store the application hands the
// controller: the tab record and the export defaults are read from it and written to it, and
// the standard store is never reached.
TEST_F(SettingsWindowTest, KeepsItsValuesInTheStoreItIsHanded)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // A second store with a file of its own. The tab and the export format are put in before the
    // controller is made, as both are to be read from there when the window opens.
    UserDefaults own(folder.filePath(QStringLiteral("own.json")));
    own.set(QString::fromLatin1(SettingsWindowController::selectedTabKey), QStringLiteral("export"));
    ExportOptions stored;
    stored.format = ExportFormat::mov;
    ExportDefaults(own).store(stored);

    SettingsWindowController controller(own);
    present(controller);
    ASSERT_EQ(controller.currentTab(), SettingsTab::exportDefaults);
    auto* tab = qobject_cast<SettingsExportTab*>(controller.currentPage());
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->options().format, ExportFormat::mov);

    controller.tabButton(SettingsTab::capture)->click();
    EXPECT_EQ(own.string(QString::fromLatin1(SettingsWindowController::selectedTabKey)), QStringLiteral("capture"));
    // The test puts neither key in the standard store, so finding one there would mean that the
    // window or its export tab wrote past the store it was given.
    EXPECT_FALSE(UserDefaults::standard().contains(QString::fromLatin1(SettingsWindowController::selectedTabKey)));
    EXPECT_FALSE(UserDefaults::standard().contains(ExportDefaults::key()));
    controller.window()->close();
}

// The page scrolls inside 20 points of padding when the window is shorter than it.
TEST_F(SettingsWindowTest, PageScrollsInsideItsPadding)
{
    SettingsWindowController controller{UserDefaults::standard()};
    present(controller);
    auto* scroll = controller.window()->findChild<QScrollArea*>(QStringLiteral("settingsScroll"));
    ASSERT_NE(scroll, nullptr);
    QWidget* page = controller.currentPage();
    // A page of at least 1200 in a window 460 high cannot fit, whatever the tab's own content
    // needs.
    page->setMinimumHeight(1200);
    controller.window()->resize(560, 460);
    // Qt applies layout changes through posted events, so the positions below are up to date only
    // once these have been handled.
    QTest::qWait(0);
    QApplication::processEvents();
    // Measured against the scrolled content and not the window, so the result does not depend on
    // the scroll position.
    EXPECT_EQ(page->mapTo(scroll->widget(), QPoint(0, 0)), QPoint(20, 20));
    // 20 on the left and 20 on the right make 40, with the scroll bar showing.
    EXPECT_EQ(scroll->widget()->width() - page->width(), 40);
    EXPECT_TRUE(scroll->verticalScrollBar()->isVisible());
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    controller.window()->close();
}

// The scroll bar takes its room from the right padding's gutter, not from the page: the
// Recording tab's cards are as wide with it as without it.
TEST_F(SettingsWindowTest, ThePageKeepsItsWidthWhenTheScrollBarComes)
{
    SettingsWindowController controller{UserDefaults::standard()};
    present(controller);
    controller.selectTab(SettingsTab::recording);
    auto* scroll = controller.window()->findChild<QScrollArea*>(QStringLiteral("settingsScroll"));
    ASSERT_NE(scroll, nullptr);
    // Resizes, lets the layout settle and returns the page's width. It also checks that the bar is
    // there or not as the caller says; otherwise two equal widths could come from the bar never
    // appearing.
    const auto pageWidthAt = [&](int height, bool scrolls) {
        controller.window()->resize(620, height);
        QTest::qWait(0);
        QApplication::processEvents();
        EXPECT_EQ(scroll->verticalScrollBar()->isVisible(), scrolls) << height;
        EXPECT_EQ(controller.currentPage()->mapTo(scroll->widget(), QPoint(0, 0)), QPoint(20, 20)) << height;
        return controller.currentPage()->width();
    };
    // The extra 400 leaves room for the padding and the window's other parts, so the page fits and
    // no bar is needed.
    const int tall = controller.currentPage()->sizeHint().height() + 400;
    const int without = pageWidthAt(tall, false);
    // 460 is the window's minimum height, where this page has to scroll. The width must equal the
    // one measured without the bar.
    EXPECT_EQ(pageWidthAt(460, true), without);
    // And back.
    EXPECT_EQ(pageWidthAt(tall, false), without);
    controller.window()->close();
}

} // namespace
} // namespace vantrel::test
