// The settings window as a new user meets it in the real application: Settings from the
// control panel, every tab in turn, the walkthrough's button and reset all, read back from
// the defaults file the program writes.
#include "services/telemetry/CollectedEvents.h"
#include "support/AppProcess.h"
#include "support/LocalHttpServer.h"
#include "support/XSession.h"
#include "support/desktop/AccessibleApp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

namespace {

using vantrel::test::AccessibilityTree;
using vantrel::test::AccessibleApp;
using vantrel::test::AccessibleElement;
using vantrel::test::AccessibleNode;
using vantrel::test::AppProcess;
using vantrel::test::xdotool;

// Bounds for a broken run, not timing checks.
constexpr int uiLimitMs = 30000;

// Drives the real program on an X display and checks the settings window from outside. Each test
// launches the program with its own starting defaults, acts on elements found in the accessibility
// tree or sends keys with xdotool, and reads the outcome from the tree, the defaults file or the
// disk. The program writes that file on its own schedule, so tests wait for a stored value or a
// visible text before they take the next step.
class SettingsWalkRoadTest : public ::testing::Test {
protected:
    // Only the bus is started here. Each test calls launch itself, because its starting defaults
    // and environment variables have to be in place before the program starts.
    void SetUp() override
    {
        VANTREL_REQUIRE_X();
        ASSERT_TRUE(session.startBus());
    }
    // Runs after a failed ASSERT too, so a test that returns early does not leave the program
    // running into the next one.
    void TearDown() override { app.stop(); }

    // Takes one look at the tree and compares the whole name, so a partial title does not match.
    // Right after a click the answer can still be the old one; wrap it in qWaitFor to wait for a
    // text to come or go.
    bool showsText(const QString& text) const
    {
        return tree.find(root, [&](const AccessibleElement& e) { return e.name == text; }).has_value();
    }
    bool waitForText(const QString& text)
    {
        return QTest::qWaitFor([&] { return showsText(text); }, uiLimitMs);
    }

    ::testing::AssertionResult clickNamed(const QString& name, const QString& role)
    {
        // The name must match exactly but the role only in part: "button" also accepts "push
        // button". An empty role accepts any element with the name, as for the JPEG choice.
        const auto element = tree.waitFor(
            root,
            [&](const AccessibleElement& e) { return e.name == name && (role.isEmpty() || e.role.contains(role)); },
            uiLimitMs);
        // A failure lists all that is showing, indented two spaces per level, so an element at
        // depth 3 gets six spaces and a renamed or moved control can be found from the message.
        if (!element) {
            std::string all;
            for (const AccessibleElement& e : tree.showing(root))
                all += "\n" + std::string(e.depth * 2, ' ') + e.role.toStdString() + " \"" + e.name.toStdString()
                       + "\"";
            return ::testing::AssertionFailure() << "no " << name.toStdString() << ":" << all;
        }
        // The false leaves out the check of the element's box against the window's client area,
        // which can lie a little off the window manager's frame.
        return session.clickWhenSettled(*element, uiLimitMs, false);
    }

    ::testing::AssertionResult openSettings()
    {
        // The Settings button sits in the control panel, so the panel has to be open first. Its
        // failure is returned as it is, so the message names the step that broke.
        if (auto opened = session.openControlPanel(uiLimitMs); !opened)
            return opened;
        return session.clickButton(QStringLiteral("Settings…"), uiLimitMs);
    }

    // Clicks a tab of the window's tab bar and waits for a text only that tab shows.
    ::testing::AssertionResult showTab(const QString& title, const QString& shows)
    {
        if (auto clicked = clickNamed(title, QStringLiteral("button")); !clicked)
            return clicked;
        // The click returning does not mean the page has changed. The text must be missing from
        // the tab being left, or this wait would end at once on the old page.
        if (!waitForText(shows))
            return ::testing::AssertionFailure()
                   << "the " << title.toStdString() << " tab never showed:" << session.showingTree();
        return ::testing::AssertionSuccess();
    }

    // The file as it is at this moment, which can lag behind what the window shows. Poll it, or
    // use storedOnceTabIs, when a change has just been made.
    QJsonObject storedDefaults() const { return app.storedDefaults(); }
    // The defaults file once it names `tab` as the selected tab: it then holds every change
    // made before the tab was picked too. Nothing when it never does.
    std::optional<QJsonObject> storedOnceTabIs(const QString& tab) const
    {
        return app.waitForStoredValue(QStringLiteral("settings.tab"), QJsonValue(tab), uiLimitMs);
    }

    // Must stay above the three references: members are initialised in declaration order, and each
    // reference binds to a part of session.
    AccessibleApp session{QStringLiteral(VANTREL_BINARY)};
    AppProcess& app = session.app;
    AccessibilityTree& tree = session.tree;
    AccessibleNode& root = session.root;
};

// The tab bar's titles, in order, and a section heading each tab alone shows.
struct TabCase {
    const char* title;
    const char* shows;
};
// The texts are compared whole with accessible names, so a reworded heading has to be changed here
// too. The loop over this table ends on Advanced, which leaves Export free to be picked last.
constexpr TabCase kTabs[] = {
    {"General", "Save folders"}, {"Record", "Before recording"}, {"Capture", "Before capture"},
    {"Export", "Loop forever"},  {"Shortcuts", "Record / stop"}, {"Advanced", "System permissions"},
};

} // namespace

// Takes the defaults file before and after a walk through the tabs and expects the two to differ
// in the selected tab alone, then checks that the selection outlives the process.
TEST_F(SettingsWalkRoadTest, EveryTabShowsWritesNothingButItsOwnTabAndReopensAfterARelaunch)
{
    ASSERT_TRUE(session.launch({}, uiLimitMs));
    ASSERT_TRUE(openSettings());
    ASSERT_TRUE(waitForText(QStringLiteral("Save folders"))) << session.showingTree();
    // The tab it opens on, picked: once the file names it, what the launch and the opening
    // wrote is there too.
    ASSERT_TRUE(showTab(QStringLiteral("General"), QStringLiteral("Save folders")));
    std::optional<QJsonObject> before = storedOnceTabIs(QStringLiteral("general"));
    ASSERT_TRUE(before) << QJsonDocument(storedDefaults()).toJson().toStdString();
    for (const TabCase& tab : kTabs) {
        if (QString::fromLatin1(tab.title) == u"Export")
            continue; // its GIF rows only show for GIF: checked by its first row instead
        EXPECT_TRUE(showTab(QString::fromLatin1(tab.title), QString::fromLatin1(tab.shows)));
    }
    // Export is picked for the first time here, after the whole loop. A file that names export
    // therefore dates from the end of the walk, not from somewhere in the middle.
    EXPECT_TRUE(showTab(QStringLiteral("Export"), QStringLiteral("Format")));

    // Looking at every tab stored only the selected tab.
    std::optional<QJsonObject> after = storedOnceTabIs(QStringLiteral("export"));
    ASSERT_TRUE(after) << QJsonDocument(storedDefaults()).toJson().toStdString();
    // The selected tab is bound to differ, general before and export after, so it is taken out of
    // both objects and the rest must be equal.
    after->remove(QStringLiteral("settings.tab"));
    before->remove(QStringLiteral("settings.tab"));
    EXPECT_EQ(*after, *before) << QJsonDocument(storedDefaults()).toJson().toStdString();

    // Advanced is not the tab a fresh window opens on, so finding it after the relaunch cannot be
    // mistaken for the default.
    ASSERT_TRUE(showTab(QStringLiteral("Advanced"), QStringLiteral("System permissions")));
    app.stop();
    ASSERT_TRUE(session.relaunch(uiLimitMs));
    ASSERT_TRUE(openSettings());
    // No tab is clicked after the relaunch, so this heading can show only if the window opened on
    // the remembered tab.
    EXPECT_TRUE(waitForText(QStringLiteral("System permissions"))) << session.showingTree();
}

TEST_F(SettingsWalkRoadTest, ShowWalkthroughOpensTheGuideAndGetStartedClosesIt)
{
    ASSERT_TRUE(session.launch({}, uiLimitMs));
    ASSERT_TRUE(openSettings());
    ASSERT_TRUE(showTab(QStringLiteral("Advanced"), QStringLiteral("System permissions")));
    ASSERT_TRUE(clickNamed(QStringLiteral("Show walkthrough…"), QStringLiteral("button")));
    // The guide has to be seen first; otherwise the wait for its title to go away would pass
    // without it ever having opened.
    ASSERT_TRUE(waitForText(QStringLiteral("Welcome to Vantrel"))) << session.showingTree();
    ASSERT_TRUE(clickNamed(QStringLiteral("Get started"), QStringLiteral("button")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !showsText(QStringLiteral("Welcome to Vantrel")); }, uiLimitMs))
        << session.showingTree();
}

// Starts from values that differ from the defaults, resets through the window, then checks which
// keys went back and which kept what they held.
TEST_F(SettingsWalkRoadTest, ResetAllPutsTheOwnersBackAndKeepsWhatItMustNotTouch)
{
    // The integer is given as an object with a type and a value, while the boolean and the string
    // are plain JSON. The value lambda below reads both forms.
    ASSERT_TRUE(session.launch({{"prefs.countdownSeconds", QJsonObject{{"type", "integer"}, {"value", 5}}},
                                {"prefs.sendUsageStatistics", false},
                                {"panel.tab", QStringLiteral("capture")}},
                               uiLimitMs));
    ASSERT_TRUE(openSettings());
    ASSERT_TRUE(showTab(QStringLiteral("Advanced"), QStringLiteral("System permissions")));
    ASSERT_TRUE(clickNamed(QStringLiteral("Reset all settings to defaults"), QStringLiteral("button")));
    // Names are compared whole, so this finds the button called just "Reset" and not the longer
    // one clicked before it.
    ASSERT_TRUE(clickNamed(QStringLiteral("Reset"), QStringLiteral("push button")));
    // The launch was not given export.options, so the test takes its appearance as the sign that
    // the reset has been written.
    ASSERT_TRUE(QTest::qWaitFor([&] { return storedDefaults().contains(QStringLiteral("export.options")); }, uiLimitMs))
        << session.showingTree();
    // Read once, so the checks below judge the same state of the file.
    const QJsonObject stored = storedDefaults();
    // Unwraps an entry: {"type": "integer", "value": 5} gives 5, a plain false comes back as
    // false, and a missing key gives an undefined value, for which the callers' fallbacks apply.
    const auto value = [&](const char* key) {
        const QJsonValue entry = stored.value(QLatin1String(key));
        return entry.isObject() ? entry.toObject().value("value") : entry;
    };
    // The fallbacks here and below are the opposite of what is expected, so a missing key fails:
    // -1 against 0, true against false, false against true.
    EXPECT_EQ(value("prefs.countdownSeconds").toInt(-1), 0) << QJsonDocument(stored).toJson().toStdString();
    EXPECT_FALSE(value("prefs.sendUsageStatistics").toBool(true));
    EXPECT_EQ(value("panel.tab").toString(), QStringLiteral("capture"));
    EXPECT_TRUE(value("onboarding.completed").toBool(false));
    EXPECT_TRUE(stored.contains(QStringLiteral("recording.settings")));
    EXPECT_TRUE(stored.contains(QStringLiteral("screenshot.settings")));

    // The Record tab shows the countdown back at none.
    ASSERT_TRUE(showTab(QStringLiteral("Record"), QStringLiteral("Before recording")));
}

TEST_F(SettingsWalkRoadTest, LaunchAtLoginWritesAndRemovesTheAutostartEntry)
{
    ASSERT_TRUE(session.launch({}, uiLimitMs));
    const QString entry = app.homeFile(QStringLiteral("config/autostart/vantrel.desktop"));
    // The entry must be absent at the start, or the wait after the first click would prove
    // nothing.
    ASSERT_FALSE(QFileInfo::exists(entry));
    ASSERT_TRUE(openSettings());
    ASSERT_TRUE(showTab(QStringLiteral("General"), QStringLiteral("Save folders")));
    ASSERT_TRUE(clickNamed(QStringLiteral("Launch at login"), QStringLiteral("check box")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(entry); }, uiLimitMs)) << session.showingTree();
    // The same box is clicked again to turn it off. Having waited for the file in between, the
    // test knows the first click was carried out before the second is sent.
    ASSERT_TRUE(clickNamed(QStringLiteral("Launch at login"), QStringLiteral("check box")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(entry); }, uiLimitMs)) << session.showingTree();
}

// The Capture tab's format and the General tab's "Default" reach the next screenshot.
TEST_F(SettingsWalkRoadTest, TheNextScreenshotUsesTheFormatAndFolderChosenHere)
{
    // Starts as the stored screenshots folder, so that "Default" has something to undo and a shot
    // saved to the old place would be noticed.
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    ASSERT_TRUE(session.launch({{"prefs.screenshotDirectory", elsewhere.path()}}, uiLimitMs));
    ASSERT_TRUE(openSettings());
    ASSERT_TRUE(showTab(QStringLiteral("Capture"), QStringLiteral("Before capture")));
    ASSERT_TRUE(clickNamed(QStringLiteral("JPEG"), QString()));
    ASSERT_TRUE(showTab(QStringLiteral("General"), QStringLiteral("Save folders")));
    ASSERT_TRUE(clickNamed(QStringLiteral("Default"), QStringLiteral("button")));
    // "Default" removes the key instead of storing the default path. The chord is sent only after
    // the key has left the file.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !storedDefaults().contains(QStringLiteral("prefs.screenshotDirectory")); },
                                uiLimitMs));

    const QString shots = QDir::cleanPath(app.homeFile(QStringLiteral("Pictures/Vantrel")));
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+4"}));
    // Filled by the polling lambda and used after it, so it holds the listing of the last poll.
    QStringList names;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            names = QDir(shots).entryList({"screenshot-*"}, QDir::Files);
            return !names.isEmpty();
        },
        uiLimitMs))
        << app.log().toStdString();
    // Besides ruling out a second file, this stops the test when the wait timed out with an empty
    // list, before first() is called on it.
    ASSERT_EQ(names.size(), 1) << names.join(' ').toStdString();
    EXPECT_TRUE(names.first().endsWith(QStringLiteral(".jpg"))) << names.first().toStdString();
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
}

// A new user's first folder choice: the default folder does not exist yet, the chooser opens
// all the same, and the folder typed in it is stored as the screenshots folder.
TEST_F(SettingsWalkRoadTest, ChooseStoresTheFolderPickedInTheChooser)
{
    QTemporaryDir picked;
    ASSERT_TRUE(picked.isValid());
    ASSERT_TRUE(session.launch({}, uiLimitMs));
    // Makes sure the case really is that of a new user: the default folder must be missing when
    // the chooser is opened.
    ASSERT_FALSE(QFileInfo::exists(app.homeFile(QStringLiteral("Pictures/Vantrel"))));
    ASSERT_TRUE(openSettings());
    ASSERT_TRUE(showTab(QStringLiteral("General"), QStringLiteral("Save folders")));
    // Walks the tree afresh on each call, so the boxes it returns belong to the window as it is
    // now.
    const auto chooseButtons = [&] {
        std::vector<AccessibleElement> found;
        for (const AccessibleElement& e : tree.showing(root))
            if (e.name == QStringLiteral("Choose…"))
                found.push_back(e);
        return found;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return chooseButtons().size() == 2; }, uiLimitMs)) << session.showingTree();
    // Both folder rows have a button with the same name, so they are told apart by their order in
    // the tree. The second is the one whose choice is stored under prefs.screenshotDirectory.
    ASSERT_TRUE(session.clickWhenSettled(chooseButtons()[1], uiLimitMs, false));
    ASSERT_TRUE(waitForText(QStringLiteral("Choose folder"))) << session.showingTree();

    // The keys go to whatever has the focus, which is why the chooser must be showing first. The
    // delay is 20 milliseconds between keystrokes.
    ASSERT_TRUE(xdotool({"type", "--delay", "20", picked.path()}));
    ASSERT_TRUE(xdotool({"key", "Return"}));
    const auto stored = [&] {
        const QJsonValue entry = storedDefaults().value(QStringLiteral("prefs.screenshotDirectory"));
        return entry.isObject() ? entry.toObject().value("value").toString() : entry.toString();
    };
    // Both paths are normalised, so a trailing slash makes no difference. While the key is
    // missing, stored() is an empty string and the wait goes on.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QDir::cleanPath(stored()) == QDir::cleanPath(picked.path()); }, uiLimitMs))
        << QJsonDocument(storedDefaults()).toJson().toStdString() << session.showingTree();
}

// Usage metrics turned off in the General tab hold back the next screenshot's event; turned on
// again, the one after it is sent.
TEST_F(SettingsWalkRoadTest, UsageMetricsOffHoldsBackTheNextEvent)
{
    // A local server takes the place of the metrics service. Its answer and the environment
    // variables are set before launch, since a process gets its environment when it starts.
    vantrel::test::LocalHttpServer server;
    server.respond("/mp/collect", vantrel::test::LocalHttpServer::Response(204));
    app.setEnvironment("VANTREL_GA_MEASUREMENT_ID", "G-E2E");
    app.setEnvironment("VANTREL_GA_API_SECRET", "E2E-secret");
    app.setEnvironment("VANTREL_METRICS_BASE_URL", server.url().toString());
    ASSERT_TRUE(session.launch({}, uiLimitMs));
    // An event sent at launch shows that metrics do arrive here, so a held-back event later means
    // the setting worked and not that the connection was broken.
    ASSERT_TRUE(server.waitForRequests(1, uiLimitMs)) << app.log().toStdString();

    const QString shots = QDir::cleanPath(app.homeFile(QStringLiteral("Pictures/Vantrel")));
    // The count is the total in the folder, not the number of new files: the first shot waits for
    // 1, the second for 2.
    const auto shoot = [&](int count) {
        return xdotool({"key", "ctrl+alt+4"})
               && QTest::qWaitFor([&] { return QDir(shots).entryList({"screenshot-*"}, QDir::Files).size() == count; },
                                  uiLimitMs);
    };
    // Counts over all requests received since the launch, because one request may carry several
    // events.
    const auto captured = [&] {
        int n = 0;
        for (const auto& request : server.requests())
            n += int(vantrel::test::eventNames(request).count(QStringLiteral("screenshot_captured")));
        return n;
    };

    ASSERT_TRUE(openSettings());
    ASSERT_TRUE(showTab(QStringLiteral("General"), QStringLiteral("Save folders")));
    const QString metrics = QStringLiteral("Send anonymous usage metrics");
    ASSERT_TRUE(clickNamed(metrics, QStringLiteral("check box")));
    const QString sendsMetrics = QStringLiteral("prefs.sendUsageStatistics");
    // The shot is taken only once the choice is stored; taken sooner, it could still fall under
    // the old setting.
    ASSERT_TRUE(app.waitForStoredValue(sendsMetrics, QJsonValue(false), uiLimitMs))
        << QJsonDocument(storedDefaults()).toJson().toStdString();
    ASSERT_TRUE(shoot(1)) << app.log().toStdString();

    ASSERT_TRUE(clickNamed(metrics, QStringLiteral("check box")));
    ASSERT_TRUE(app.waitForStoredValue(sendsMetrics, QJsonValue(true), uiLimitMs));
    ASSERT_TRUE(shoot(2)) << app.log().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return captured() >= 1; }, uiLimitMs)) << app.log().toStdString();
    // Two screenshots were taken but one event is expected. Had the first been sent, at once or
    // late together with the second, the count would be 2.
    EXPECT_EQ(captured(), 1);
}

// The countdown picked in the Record tab runs before the next recording.
TEST_F(SettingsWalkRoadTest, TheNextRecordingCountsDownAsPickedInTheRecordTab)
{
    ASSERT_TRUE(session.launch({}, uiLimitMs));
    ASSERT_TRUE(openSettings());
    ASSERT_TRUE(showTab(QStringLiteral("Record"), QStringLiteral("Before recording")));
    // The picker reads as its current choice to the accessibility tree.
    ASSERT_TRUE(clickNamed(QStringLiteral("Off"), QStringLiteral("combo box")));
    ASSERT_TRUE(clickNamed(QStringLiteral("3 seconds"), QString()));
    // Waits for the choice to be stored before the recording chord is pressed, so the countdown is
    // not started under the old value.
    ASSERT_TRUE(app.waitForStoredValue(QStringLiteral("prefs.countdownSeconds"), QJsonValue(3), uiLimitMs))
        << QJsonDocument(storedDefaults()).toJson().toStdString();

    // The countdown's disc: a small window in the middle of the screen.
    const QPoint centre = QGuiApplication::primaryScreen()->geometry().center();
    // manhattanLength is |dx| + |dy|: a centre off by 3 and 4 gives 7 and passes, 4 and 4 gives 8
    // and does not. The width limit leaves out large windows that are centred as well, such as one
    // covering the screen.
    const auto disc = [&](const QRect& w) { return (w.center() - centre).manhattanLength() < 8 && w.width() < 400; };
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+r"}));
    EXPECT_TRUE(app.waitForWindow(disc, uiLimitMs)) << app.log().toStdString();
    ASSERT_TRUE(xdotool({"key", "Escape"}));
}
