// The screenshot road through the real application: the test starts the vantrel binary with
// a temporary home, presses its chords with xdotool and reads the files, the clipboard, the
// windows and the log it produces.
#include "screenshots/ScreenshotLogLines.h"
#include "support/AppProcess.h"
#include "support/XSession.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <span>

namespace {

using vantrel::test::AppProcess;
using vantrel::test::xdotool;

QString output(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(20000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

class ScreenshotRoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(app.isValid());
        app.setLoggingRules(QStringLiteral(
            "app.vantrel.screenshot.info=true;app.vantrel.screenshot.debug=true;app.vantrel.hotkeys.info=true"));
        ASSERT_TRUE(app.storeDefaults(storedDefaults()));
        // Returns once the application says its hot keys are grabbed.
        ASSERT_TRUE(app.start()) << app.log().toStdString();
        xdotool({"mousemove", "600", "400"});
    }
    void TearDown() override
    {
        xdotool({"key", "Escape"});
        app.stop();
    }

    // What the program finds in its user defaults when it starts.
    virtual QByteArray storedDefaults() const { return "{}"; }

    QString shotsFolder() const { return app.homeFile(QStringLiteral("Pictures/Vantrel")); }
    QStringList shots() const { return QDir(shotsFolder()).entryList({"*.png"}, QDir::Files, QDir::Name); }
    // Waits until `count` shots are there and the last one reads as an image (written whole).
    bool waitForShots(int count, int ms = 30000)
    {
        return QTest::qWaitFor([&] { return shots().size() >= count && !shot(count - 1).isNull(); }, ms);
    }
    QImage shot(int index) const { return QImage(QDir(shotsFolder()).filePath(shots().at(index))); }
    QString log() { return app.log(); }
    bool previewShows()
    {
        return !output("xdotool", {"search", "--onlyvisible", "--name", "Vantrel preview"}).trimmed().isEmpty();
    }
    // The screenshot overlay covers the whole screen while it waits for a drag or a pick.
    bool overlayShows()
    {
        const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
        const QList<QRect> windows = app.visibleWindows();
        return std::any_of(windows.begin(), windows.end(), [&](const QRect& w) { return w.size() == screen; });
    }
    bool waitForOverlay(bool shown)
    {
        return QTest::qWaitFor([&] { return overlayShows() == shown; }, 20000);
    }

    AppProcess app{QStringLiteral(VANTREL_BINARY)};

    struct ChordCase {
        const char* name;
        const char* chord;
        const char* pressedLine; // the hot key's log line once the chord reached it
        bool closes;             // cancel-all: the overlay closes without a shot
    };
    // For each case: opens the overlay with the region chord (and turns it to window mode with
    // a plain Space first when `windowModeFirst`), presses the case's chord inside the overlay's
    // keyboard grab and checks it reached its hot key. Cancel-all closes the overlay without a
    // shot (not even the whole screen, as plain Return would take); any other chord opens it
    // anew in region mode, where a drag takes exactly its rectangle.
    void pressChordsInsideTheOverlay(std::span<const ChordCase> cases, bool windowModeFirst)
    {
        const QString held = QStringLiteral("overlay: the keyboard is held");
        for (const ChordCase& c : cases) {
            SCOPED_TRACE(c.name);
            const qsizetype shotsBefore = shots().size();
            const QString pressed = QString::fromLatin1(c.pressedLine);
            qsizetype heldCount = log().count(held);
            ASSERT_TRUE(xdotool({"key", "ctrl+alt+5"}));
            ASSERT_TRUE(waitForOverlay(true)) << log().toStdString();
            ASSERT_TRUE(QTest::qWaitFor([&] { return log().count(held) > heldCount; }, 20000))
                << "the overlay never took the keyboard\n"
                << log().toStdString();
            heldCount = log().count(held);
            if (windowModeFirst) {
                ASSERT_TRUE(xdotool({"key", "space"})); // window mode, in this opening only
            }

            const qsizetype pressesBefore = log().count(pressed);
            ASSERT_TRUE(xdotool({"key", c.chord}));
            if (!QTest::qWaitFor([&] { return log().count(pressed) > pressesBefore; }, 20000)) {
                ADD_FAILURE() << "the chord never reached its hot key\n" << log().toStdString();
                xdotool({"key", "Escape"});
                ASSERT_TRUE(waitForOverlay(false));
                continue;
            }
            if (c.closes) {
                EXPECT_TRUE(waitForOverlay(false)) << "cancel-all left the overlay open";
                EXPECT_TRUE(app.waitForLog(QString::fromUtf8(vantrel::ScreenshotLogLines::overlayCancelled), 20000));
                EXPECT_EQ(shots().size(), shotsBefore);
                continue;
            }
            ASSERT_TRUE(QTest::qWaitFor([&] { return log().count(held) > heldCount; }, 20000))
                << "the overlay was not opened anew\n"
                << log().toStdString();
            xdotool({"mousemove", "--sync", "100", "100"});
            xdotool({"mousedown", "1"});
            xdotool({"mousemove", "--sync", "250", "180"});
            xdotool({"mousemove", "--sync", "401", "251"});
            xdotool({"mouseup", "1"});
            ASSERT_TRUE(waitForShots(int(shotsBefore) + 1)) << log().toStdString();
            EXPECT_EQ(shot(int(shotsBefore)).size(), QSize(300, 150));
            ASSERT_TRUE(waitForOverlay(false));
        }
    }
};

} // namespace

TEST_F(ScreenshotRoadTest, FullScreenChordSavesCopiesAndShowsACard)
{
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+4"}));
    ASSERT_TRUE(waitForShots(1));
    ASSERT_EQ(shots().size(), 1);
    EXPECT_TRUE(QRegularExpression("^screenshot-\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2}\\.png$")
                    .match(shots().first())
                    .hasMatch())
        << shots().first().toStdString();
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    EXPECT_EQ(shot(0).size(), screen);

    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return output("xclip", {"-selection", "clipboard", "-t", "TARGETS", "-o"}).contains("image/png");
        },
        20000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return previewShows(); }, 20000));
    EXPECT_TRUE(app.waitForLog(QStringLiteral("chụp OK"), 20000));
    EXPECT_TRUE(log().contains("bắt đầu chụp target=display(")) << log().toStdString();
    EXPECT_TRUE(log().contains(QStringLiteral("chụp OK %1x%2").arg(screen.width()).arg(screen.height())));
}

TEST_F(ScreenshotRoadTest, RegionDragSavesItsSizeSmallDragsWaitAndEscapeCancels)
{
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+5"}));
    ASSERT_TRUE(waitForOverlay(true)) << log().toStdString();
    xdotool({"mousemove", "--sync", "100", "100"});
    xdotool({"mousedown", "1"});
    xdotool({"mousemove", "--sync", "250", "180"});
    xdotool({"mousemove", "--sync", "401", "251"});
    xdotool({"mouseup", "1"});
    ASSERT_TRUE(waitForShots(1));
    EXPECT_EQ(shot(0).size(), QSize(300, 150));
    ASSERT_TRUE(waitForOverlay(false));

    // A drag of 8 or less leaves the overlay open; Escape then cancels without a file.
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+5"}));
    ASSERT_TRUE(waitForOverlay(true)) << log().toStdString();
    xdotool({"mousemove", "--sync", "500", "500"});
    xdotool({"mousedown", "1"});
    xdotool({"mousemove", "--sync", "506", "506"});
    xdotool({"mouseup", "1"});
    QTest::qWait(800); // deliberate: time for a wrong shot to appear
    EXPECT_TRUE(overlayShows());
    EXPECT_EQ(shots().size(), 1);
    xdotool({"key", "Escape"});
    EXPECT_TRUE(app.waitForLog(QString::fromUtf8(vantrel::ScreenshotLogLines::overlayCancelled), 20000))
        << log().toStdString();
    EXPECT_TRUE(waitForOverlay(false));
    EXPECT_EQ(shots().size(), 1);
}

TEST_F(ScreenshotRoadTest, WindowPickHoldsThatWindowAndNothingOfTheOneCoveringIt)
{
    QWidget target;
    target.setWindowTitle("road-target");
    target.setAutoFillBackground(true);
    QPalette green;
    green.setColor(QPalette::Window, QColor(0, 200, 0));
    target.setPalette(green);
    target.setGeometry(200, 200, 400, 300);
    target.show();
    QWidget cover;
    cover.setWindowTitle("road-cover");
    cover.setAutoFillBackground(true);
    QPalette red;
    red.setColor(QPalette::Window, QColor(220, 0, 0));
    cover.setPalette(red);
    cover.setGeometry(450, 400, 300, 200);
    cover.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&target, 20000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&cover, 20000));
    cover.raise();
    // Framed by the window manager, the cover on top where the two overlap.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QColor overlap =
                QGuiApplication::primaryScreen()->grabWindow(0, 500, 450, 1, 1).toImage().pixelColor(0, 0);
            return target.frameGeometry() != target.geometry() && overlap.red() > 180 && overlap.green() < 60;
        },
        20000));
    const QRect frame = target.frameGeometry();

    ASSERT_TRUE(xdotool({"key", "ctrl+alt+6"}));
    ASSERT_TRUE(waitForOverlay(true)) << log().toStdString();
    xdotool({"mousemove", "--sync", "260", "260"});
    xdotool({"click", "1"});
    ASSERT_TRUE(waitForShots(1));
    const QImage image = shot(0);
    EXPECT_NEAR(image.width(), frame.width(), 2);
    EXPECT_NEAR(image.height(), frame.height(), 2);
    int greenPixels = 0;
    int redPixels = 0;
    for (int y = 0; y < image.height(); y += 4) {
        for (int x = 0; x < image.width(); x += 4) {
            const QColor c = image.pixelColor(x, y);
            greenPixels += c.green() > 150 && c.red() < 60;
            redPixels += c.red() > 180 && c.green() < 60;
        }
    }
    EXPECT_GT(greenPixels, (image.width() / 4) * (image.height() / 4) / 2);
    EXPECT_EQ(redPixels, 0);
}

TEST_F(ScreenshotRoadTest, AFullScreenShotTakenWhileACardShowsDoesNotHoldTheCard)
{
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+4"}));
    ASSERT_TRUE(waitForShots(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return previewShows(); }, 20000));
    QTest::qWait(1100); // deliberate: the next shot gets its own second (file names)
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+4"}));
    ASSERT_TRUE(waitForShots(2));
    const QImage before = shot(0);
    const QImage during = shot(1);
    ASSERT_EQ(before.size(), during.size());
    // The card sits in the bottom-right corner: that corner is as it was without a card.
    const QRect corner(before.width() - 400, before.height() - 200, 400, 200);
    EXPECT_EQ(during.copy(corner), before.copy(corner));
}

// Our windows leave the screen for a full-screen shot and come back after it; the tray icon
// is not one of them: hidden and shown again it would leave the desktop's tray for good, and
// with it the way to the control panel.
TEST_F(ScreenshotRoadTest, AFullScreenShotLeavesTheTrayIconInTheTray)
{
    ASSERT_TRUE(app.waitForWindow(vantrel::test::isDockedTrayIcon, 20000)) << "the tray icon never docked";
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+4"}));
    ASSERT_TRUE(waitForShots(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return previewShows(); }, 20000));
    EXPECT_TRUE(app.waitForWindow(vantrel::test::isDockedTrayIcon, 20000)) << "the tray icon left the tray";
}

// The overlay holds the keyboard while it is open, and our own chords still work there: the
// capture chord and a mode chord open it anew in the stored mode (after Space had turned it to
// window mode, a drag is a region shot again), and cancel-all closes it.
TEST_F(ScreenshotRoadTest, OurChordsWorkWhileTheOverlayHoldsTheKeyboard)
{
    const ChordCase cases[] = {
        {"the capture chord", "ctrl+alt+s", "Hot key 3 (Ctrl+Alt+S) pressed", false},
        {"the region chord", "ctrl+alt+5", "Hot key 22 (Ctrl+Alt+5) pressed", false},
        {"cancel-all", "ctrl+alt+0", "Hot key 4 (Ctrl+Alt+0) pressed", true},
    };
    pressChordsInsideTheOverlay(cases, true);
}

// Chords of ours may use the keys the overlay acts on (Return, Space, Escape) with modifiers:
// such a press reaches its chord, and only the plain key keeps its overlay meaning. Here the
// capture chord is Ctrl+Alt+Space (plain Space turns the overlay to window mode) and
// cancel-all is Ctrl+Alt+Return (plain Return takes the whole screen).
class OverlayKeyChordsTest : public ScreenshotRoadTest {
protected:
    QByteArray storedDefaults() const override
    {
        // Carbon masks: command (Ctrl here) 0x100 | option (Alt) 0x800; Mac key codes:
        // Space 49, Return 36.
        return R"({
            "hotkey.screenshot.keyCode": {"type": "integer", "value": 49},
            "hotkey.screenshot.modifiers": {"type": "integer", "value": 2304},
            "hotkey.screenshot.display": {"type": "string", "value": "Ctrl+Alt+Space"},
            "hotkey.cancelAll.keyCode": {"type": "integer", "value": 36},
            "hotkey.cancelAll.modifiers": {"type": "integer", "value": 2304},
            "hotkey.cancelAll.display": {"type": "string", "value": "Ctrl+Alt+Return"}
        })";
    }
};

TEST_F(OverlayKeyChordsTest, AChordOnAnOverlayKeyReachesItsHotKey)
{
    const ChordCase cases[] = {
        {"the capture chord on Space", "ctrl+alt+space", "Hot key 3 (Ctrl+Alt+Space) pressed", false},
        {"cancel-all on Return", "ctrl+alt+Return", "Hot key 4 (Ctrl+Alt+Return) pressed", true},
    };
    pressChordsInsideTheOverlay(cases, false);
}

// Held down, the capture chord on Space fires once: its auto-repeats are not plain Spaces
// that turn the overlay it opened anew to window mode (a drag is still a region shot), nor
// new presses of the chord. Let go and pressed again, it fires again.
TEST_F(OverlayKeyChordsTest, HoldingAChordOnSpaceFiresItOnce)
{
    const QString held = QStringLiteral("overlay: the keyboard is held");
    const QString pressed = QStringLiteral("Hot key 3 (Ctrl+Alt+Space) pressed");
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+5"}));
    ASSERT_TRUE(app.waitForLog(held, 20000)) << log().toStdString();
    const qsizetype heldCount = log().count(held);

    ASSERT_TRUE(xdotool({"keydown", "ctrl+alt+space"}));
    // Held long enough for the server's auto-repeat (first repeat after 660 ms by default):
    // a deliberate wait, the repeats must come and change nothing.
    QTest::qWait(1500);
    ASSERT_TRUE(xdotool({"keyup", "ctrl+alt+space"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return log().count(held) > heldCount; }, 20000))
        << "the overlay was not opened anew\n"
        << log().toStdString();
    EXPECT_EQ(log().count(pressed), 1) << log().toStdString();
    // Let go, the chord counts again at its next press.
    const qsizetype heldAgain = log().count(held);
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+space"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return log().count(held) > heldAgain; }, 20000))
        << "a new press of the chord did not open the overlay anew\n"
        << log().toStdString();
    EXPECT_EQ(log().count(pressed), 2);

    xdotool({"mousemove", "--sync", "100", "100"});
    xdotool({"mousedown", "1"});
    xdotool({"mousemove", "--sync", "250", "180"});
    xdotool({"mousemove", "--sync", "401", "251"});
    xdotool({"mouseup", "1"});
    ASSERT_TRUE(waitForShots(1)) << log().toStdString();
    EXPECT_EQ(shot(0).size(), QSize(300, 150)) << "the overlay was in window mode";
}
