// Screenshots taken while windows of ours are open, through the real application: the test
// starts the vantrel binary with a temporary home and a session bus of its own, opens its
// windows through the accessibility tree, presses the chords with xdotool and reads the files
// and what the program shows.
#include "support/AppProcess.h"
#include "support/ImageFixtures.h"
#include "support/XSession.h"
#include "support/desktop/AccessibleApp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using vantrel::test::AccessibleApp;
using vantrel::test::AccessibleElement;
using vantrel::test::AppProcess;
using vantrel::test::colourDistance;
using vantrel::test::xdotool;

// Limits for a broken run, not timing checks.
constexpr int uiLimitMs = 30000;

// The share of the sampled pixels in which two pictures of one place differ.
double differingShare(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.isNull())
        return 1.0;
    int samples = 0;
    int differing = 0;
    for (int y = 0; y < a.height(); y += 3) {
        for (int x = 0; x < a.width(); x += 3) {
            ++samples;
            differing += colourDistance(a.pixel(x, y), b.pixel(x, y)) > 16;
        }
    }
    return samples ? double(differing) / samples : 1.0;
}

class OwnWindowsRoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VANTREL_REQUIRE_X();
        ASSERT_TRUE(session.startBus());
        app.setLoggingRules(QStringLiteral("app.vantrel.screenshot.info=true"));
    }
    void TearDown() override
    {
        xdotool({"key", "Escape"});
        app.stop();
    }

    void launch() { ASSERT_TRUE(session.launch({}, uiLimitMs)); }
    std::string log() { return app.log().toStdString(); }

    QString shotsFolder() const { return app.homeFile(QStringLiteral("Pictures/Vantrel")); }
    QStringList shots() const { return QDir(shotsFolder()).entryList({"*.png"}, QDir::Files, QDir::Name); }
    // Whether one of the program's mapped windows holds the middle of `place`.
    bool mapped(const QRect& place) const
    {
        const QList<QRect> windows = app.visibleWindows();
        return std::ranges::any_of(windows, [&](const QRect& w) { return w.contains(place.center()); });
    }
    QImage shot(int index) const { return QImage(QDir(shotsFolder()).filePath(shots().at(index))); }
    bool waitForShot()
    {
        return QTest::qWaitFor([&] { return !shots().isEmpty() && !shot(0).isNull(); }, uiLimitMs);
    }

    AccessibleApp session{QStringLiteral(VANTREL_BINARY)};
    AppProcess& app = session.app;
};

} // namespace

// The active window leaves the screen for a shot, so a full-screen shot taken while Settings is
// the active window does not show it; it comes back when the shot is saved.
TEST_F(OwnWindowsRoadTest, AFullScreenShotLeavesTheActiveSettingsWindowOutAndShowsItAgain)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(session.openControlPanel(uiLimitMs)) << log();
    ASSERT_TRUE(session.clickButton(QStringLiteral("Settings…"), uiLimitMs)) << session.showingTree();
    const auto settings = session.tree.waitFor(
        session.root, [](const AccessibleElement& e) { return e.depth == 0 && e.name == u"Settings"; }, uiLimitMs);
    ASSERT_TRUE(settings) << session.showingTree();
    QRect window;
    // Its place once the window manager has put it there and it has settled.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QRect now = session.tree.extents(settings->node);
            const bool settled = now.isValid() && now == window;
            window = now;
            return settled && mapped(window);
        },
        uiLimitMs))
        << "the Settings window never settled";
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    window = window.intersected(screen);
    ASSERT_FALSE(window.isEmpty());
    // The shot leaves out the active window: on a busy machine the window manager hands the
    // activation to the new window a moment after it has settled.
    const auto activeWindowName = [] {
        QProcess query;
        query.start(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow"), QStringLiteral("getwindowname")});
        return query.waitForFinished(10000) ? QString::fromUtf8(query.readAllStandardOutput()).trimmed() : QString();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return activeWindowName().contains(QStringLiteral("Settings")); }, uiLimitMs))
        << "the Settings window never became the active one: " << activeWindowName().toStdString();

    ASSERT_TRUE(xdotool({"key", "ctrl+alt+4"}));
    ASSERT_TRUE(waitForShot()) << log();
    const QImage image = shot(0);
    ASSERT_EQ(image.size(), screen.size());
    // The window is back where it was, and the shot holds something else there. A window
    // mapped again shows the desktop until it has painted, which a busy machine may take a
    // while to do: the screen is looked at until the window shows.
    ASSERT_TRUE(QTest::qWaitFor([&] { return mapped(window); }, uiLimitMs)) << "the Settings window did not return";
    const QImage held = image.copy(window).convertToFormat(QImage::Format_RGB32);
    double differing = 0;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const QImage live = QGuiApplication::primaryScreen()
                                    ->grabWindow(0, window.x(), window.y(), window.width(), window.height())
                                    .toImage()
                                    .convertToFormat(QImage::Format_RGB32);
            differing = differingShare(held, live);
            return differing > 0.5;
        },
        uiLimitMs))
        << "the shot shows the Settings window: only " << differing << " of the window's place differs\n"
        << log();
}

// A shot that cannot be filed says so in the notice near the top of the screen, where a failed
// capture is said: the screenshots folder's name is taken by a file here.
TEST_F(OwnWindowsRoadTest, AFailedSaveIsFlashedInTheNotice)
{
    ASSERT_TRUE(QDir().mkpath(app.homeFile(QStringLiteral("Pictures"))));
    QFile blocker(shotsFolder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ASSERT_NO_FATAL_FAILURE(launch());

    ASSERT_TRUE(xdotool({"key", "ctrl+alt+4"}));
    const auto notice = session.tree.waitFor(
        session.root, [](const AccessibleElement& e) { return e.name.startsWith(u"Save failed: "); }, uiLimitMs);
    EXPECT_TRUE(notice) << "no notice told of the failed save\n" << log();
    EXPECT_TRUE(QFileInfo(shotsFolder()).isFile());
}
