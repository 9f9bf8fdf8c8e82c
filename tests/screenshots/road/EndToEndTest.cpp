// The screenshot road through the real application: the test starts the vantrel binary with
// a temporary home, presses its chords with xdotool and reads the files, the clipboard, the
// windows and the log it produces.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

bool xdotool(const QStringList& args)
{
    return QProcess::execute(QStringLiteral("xdotool"), args) == 0;
}

QString output(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(5000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

class ScreenshotRoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("XDG_DATA_HOME", home.filePath("data"));
        env.insert("XDG_CACHE_HOME", home.filePath("cache"));
        env.insert("QT_LOGGING_RULES", "app.vantrel.screenshot.info=true");
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::SeparateChannels);
        app.start(QStringLiteral(VANTREL_BINARY), {});
        ASSERT_TRUE(app.waitForStarted(10000));
        // Ready once its chords are grabbed; give it the time to start.
        QTest::qWait(2500);
        xdotool({"mousemove", "600", "400"});
    }
    void TearDown() override
    {
        xdotool({"key", "Escape"});
        app.terminate();
        if (!app.waitForFinished(5000))
            app.kill();
        app.waitForFinished(2000);
    }

    QString shotsFolder() const { return home.filePath("Pictures/Vantrel"); }
    QStringList shots() const
    {
        return QDir(shotsFolder()).entryList({"*.png"}, QDir::Files, QDir::Name);
    }
    bool waitForShots(int count, int ms = 8000)
    {
        return QTest::qWaitFor([&] { return shots().size() >= count; }, ms);
    }
    QImage shot(int index) const { return QImage(QDir(shotsFolder()).filePath(shots().at(index))); }
    QString log()
    {
        stderrText += QString::fromUtf8(app.readAllStandardError());
        return stderrText;
    }

    QTemporaryDir home;
    QProcess app;
    QString stderrText;
};

} // namespace

TEST_F(ScreenshotRoadTest, FullScreenChordSavesCopiesAndShowsACard)
{
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+4"}));
    ASSERT_TRUE(waitForShots(1));
    QTest::qWait(300);
    ASSERT_EQ(shots().size(), 1);
    EXPECT_TRUE(QRegularExpression("^screenshot-\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2}\\.png$")
                    .match(shots().first())
                    .hasMatch())
        << shots().first().toStdString();
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    EXPECT_EQ(shot(0).size(), screen);

    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return output("xclip", {"-selection", "clipboard", "-t", "TARGETS", "-o"}).contains("image/png"); },
        3000));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !output("xdotool", {"search", "--onlyvisible", "--name", "Vantrel preview"}).trimmed().isEmpty(); },
        3000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return log().contains("chụp OK"); }, 2000));
    EXPECT_TRUE(log().contains("bắt đầu chụp target=display(")) << log().toStdString();
    EXPECT_TRUE(log().contains(QStringLiteral("chụp OK %1x%2").arg(screen.width()).arg(screen.height())));
}

TEST_F(ScreenshotRoadTest, RegionDragSavesItsSizeSmallDragsWaitAndEscapeCancels)
{
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+5"}));
    QTest::qWait(800);
    xdotool({"mousemove", "100", "100"});
    xdotool({"mousedown", "1"});
    xdotool({"mousemove", "250", "180"});
    xdotool({"mousemove", "401", "251"});
    xdotool({"mouseup", "1"});
    ASSERT_TRUE(waitForShots(1));
    QTest::qWait(300);
    EXPECT_EQ(shot(0).size(), QSize(300, 150));

    // A drag of 8 or less leaves the overlay open; Escape then cancels without a file.
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+5"}));
    QTest::qWait(800);
    xdotool({"mousemove", "500", "500"});
    xdotool({"mousedown", "1"});
    xdotool({"mousemove", "506", "506"});
    xdotool({"mouseup", "1"});
    QTest::qWait(800);
    EXPECT_EQ(shots().size(), 1);
    xdotool({"key", "Escape"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return log().contains("overlay huỷ"); }, 3000)) << log().toStdString();
    QTest::qWait(500);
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
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&target));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&cover));
    cover.raise();
    QTest::qWait(500);
    const QRect frame = target.frameGeometry();

    ASSERT_TRUE(xdotool({"key", "ctrl+alt+6"}));
    QTest::qWait(800);
    xdotool({"mousemove", "260", "260"});
    QTest::qWait(300);
    xdotool({"click", "1"});
    ASSERT_TRUE(waitForShots(1));
    QTest::qWait(300);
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
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !output("xdotool", {"search", "--onlyvisible", "--name", "Vantrel preview"}).trimmed().isEmpty(); },
        3000));
    QTest::qWait(1100); // the next shot gets its own second
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+4"}));
    ASSERT_TRUE(waitForShots(2));
    QTest::qWait(300);
    const QImage before = shot(0);
    const QImage during = shot(1);
    ASSERT_EQ(before.size(), during.size());
    // The card sits in the bottom-right corner: that corner is as it was without a card.
    const QRect corner(before.width() - 400, before.height() - 200, 400, 200);
    EXPECT_EQ(during.copy(corner), before.copy(corner));
}
