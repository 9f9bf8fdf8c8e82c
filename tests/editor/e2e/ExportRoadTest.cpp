// A recording's way out of the editor through the real application: a recording made while a
// tone plays opens in the editor, another background is picked in the Frame tab and shows around
// the picture on screen, and Return on Export, on the sheet and in the save dialog writes the
// movie, which the session's file manager is then asked to show. The screen is read with X grabs,
// the program through its log lines and its accessibility tree, the file with ffprobe.
#include "EditorRoad.h"
#include "support/Ffprobe.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace {

using vantrel::test::AccessibleElement;
using vantrel::test::EditorRoad;
using vantrel::test::FileManagerStub;
using vantrel::test::uiLimitMs;
using vantrel::test::xdotool;

// A 1920 × 1080 recording of a few seconds, with its backdrop, encoded on a loaded machine.
constexpr int exportLimitMs = 100000;

// The top row of a vertical gradient is its start colour: the default preset's (midnight) and
// the one the test picks (sunset), in 8-bit sRGB.
constexpr QRgb midnightTop = qRgb(33, 38, 56);
constexpr QRgb sunsetTop = qRgb(250, 140, 89);
// The player's frames are scaled to the view; a channel may move this far.
constexpr int colourTolerance = 14;

bool near(QRgb actual, QRgb expected, int tolerance = colourTolerance)
{
    return std::abs(qRed(actual) - qRed(expected)) <= tolerance
           && std::abs(qGreen(actual) - qGreen(expected)) <= tolerance
           && std::abs(qBlue(actual) - qBlue(expected)) <= tolerance;
}

std::string describe(QRgb colour)
{
    return "(" + std::to_string(qRed(colour)) + ", " + std::to_string(qGreen(colour)) + ", "
           + std::to_string(qBlue(colour)) + ")";
}

std::string describe(const QRect& r)
{
    return std::to_string(r.width()) + "×" + std::to_string(r.height()) + " at (" + std::to_string(r.x()) + ", "
           + std::to_string(r.y()) + ")";
}

// What the X server shows in `area` (screen coordinates), without the pointer.
QImage grab(const QRect& area)
{
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

bool contains(const QImage& image, QRgb colour)
{
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (near(row[x], colour, 6))
                return true;
    }
    return false;
}

// The smallest rectangle holding every pixel that differs clearly between two grabs of one area.
QRect changedArea(const QImage& before, const QImage& after)
{
    QRect changed;
    for (int y = 0; y < std::min(before.height(), after.height()); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(before.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(after.constScanLine(y));
        for (int x = 0; x < std::min(before.width(), after.width()); ++x)
            if (!near(a[x], b[x], 40))
                changed |= QRect(x, y, 1, 1);
    }
    return changed;
}

class ExportRoadTest : public EditorRoad {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(EditorRoad::SetUp());
        ASSERT_TRUE(fileManager.registerOn(bus.connection()));
    }

    // The first showing object below the program's root named `name`.
    std::optional<AccessibleElement> waitForNamed(const QString& name)
    {
        return tree.waitFor(
            root, [&](const AccessibleElement& e) { return e.depth > 0 && e.name == name; }, uiLimitMs);
    }

    ::testing::AssertionResult click(const QString& name)
    {
        const auto element = waitForNamed(name);
        if (!element)
            return ::testing::AssertionFailure() << "nothing named " << name.toStdString() << " shows" << everything();
        return session.clickOn(*element);
    }

    // Gives the keyboard to the window titled `title` and presses `keys` there, one by one.
    ::testing::AssertionResult pressIn(const QString& title, const QStringList& keys)
    {
        if (auto focused = focusWindow(title); !focused)
            return focused;
        QStringList args{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60")};
        return xdotool(args << keys);
    }

    // Return on the editor titled `title`, on the sheet, and in the save dialog after typing
    // `typed` as the name; done once the program's log says the export ended.
    ::testing::AssertionResult exportByReturn(const QString& title, const QString& typed)
    {
        const auto step = [&](::testing::AssertionResult done) {
            return done ? done : done << shownTree() << "\n" << log().toStdString();
        };
        if (auto r = step(pressIn(title, {QStringLiteral("Return")})); !r)
            return r;
        if (auto r = step(::testing::AssertionResult(waitForWindow(QStringLiteral("Export")).has_value())); !r)
            return r;
        if (auto r = step(pressIn(QStringLiteral("Export"), {QStringLiteral("Return")})); !r)
            return r;
        if (auto r = step(::testing::AssertionResult(waitForWindow(QStringLiteral("Export video")).has_value())); !r)
            return r;
        if (auto r = step(pressIn(QStringLiteral("Export video"), {QStringLiteral("ctrl+a")})); !r)
            return r;
        if (auto r = xdotool({"type", "--delay", "40", typed}); !r)
            return r;
        if (auto r = xdotool({"key", "Return"}); !r)
            return r;
        if (!QTest::qWaitFor(
                [&] {
                    return log().contains(QStringLiteral("Xuất xong: "))
                           || log().contains(QStringLiteral("Xuất lỗi: "));
                },
                exportLimitMs))
            return ::testing::AssertionFailure() << "the export never ended\n" << log().toStdString();
        return ::testing::AssertionSuccess();
    }

    // Opens the preset popover with a click on `picker` and clicks the tile whose top row has
    // `colour`: the popover's tiles are not in the accessibility tree, they are found on screen.
    ::testing::AssertionResult pickInPopover(const AccessibleElement& picker, QRgb colour)
    {
        const QList<QRect> before = app.visibleWindows();
        if (auto clicked = session.clickOn(picker); !clicked)
            return clicked;
        const QRect below = tree.extents(picker.node).translated(0, 8);
        QRect popover;
        const bool opened = app.waitForWindow(
            [&](const QRect& w) {
                popover = w;
                return !before.contains(w) && w.intersects(below);
            },
            uiLimitMs);
        if (!opened)
            return ::testing::AssertionFailure() << "no popover opened under the picker";
        QRect tile;
        const bool shown = QTest::qWaitFor(
            [&] {
                tile = QRect();
                const QImage image = grab(popover);
                for (int y = 0; y < image.height(); ++y)
                    for (int x = 0; x < image.width(); ++x)
                        if (near(image.pixel(x, y), colour, 8))
                            tile |= QRect(x, y, 1, 1);
                return tile.width() >= 10;
            },
            uiLimitMs);
        if (!shown)
            return ::testing::AssertionFailure()
                   << "no tile of " << describe(colour) << " in the popover at " << describe(popover);
        // The colour is the tile's top row: its middle lies a little below.
        return vantrel::test::clickAt(popover.topLeft() + QPoint(tile.center().x(), tile.top() + 8));
    }

    // Every showing object, at every depth, for failure messages.
    std::string everything() const
    {
        std::string text;
        for (const AccessibleElement& e : tree.showing(root))
            text += "\n" + std::string(size_t(2 * e.depth), ' ') + e.role.toStdString() + " \"" + e.name.toStdString()
                    + "\"";
        return text;
    }

    FileManagerStub fileManager;
};

} // namespace

// Sunset picked in the Frame tab colours the player's picture from its corner; Return exports
// the timeline through the sheet and the save dialog into a 1920 × 1080 MP4 of H.264 and AAC
// under the typed name, and the file manager is asked to show it.
TEST_F(ExportRoadTest, APickedBackgroundShowsInThePlayerAndReturnExportsAnMP4ThatIsShown)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    const QString name = recordToneAndOpen(3.0);
    ASSERT_FALSE(name.isEmpty());
    const QString title = QStringLiteral("Editing — ") + name;
    ASSERT_TRUE(focusWindow(title));

    // The Frame tab, its picker showing the default background.
    ASSERT_TRUE(click(QStringLiteral("Frame")));
    const auto picker = waitForNamed(QStringLiteral("Background: Midnight"));
    ASSERT_TRUE(picker) << shownTree();
    const auto fit = waitForNamed(QStringLiteral("Fit"));
    ASSERT_TRUE(fit) << shownTree();
    const auto window = waitForWindow(title);
    ASSERT_TRUE(window);
    // The player: the editor's top left, up to the rail and down to the transport bar.
    const QRect windowBox = tree.extents(window->node);
    const QRect pickerBox = tree.extents(picker->node);
    const QRect fitBox = tree.extents(fit->node);
    ASSERT_TRUE(windowBox.isValid() && pickerBox.isValid() && fitBox.isValid());
    const QRect playerArea = QRect(QPoint(windowBox.left(), windowBox.top()),
                                   QPoint(pickerBox.left() - 1, fitBox.top() - 1))
                                 .intersected(windowBox);
    ASSERT_FALSE(playerArea.isEmpty()) << describe(windowBox);

    // The first frame shows, in the default backdrop.
    QImage before;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            before = grab(playerArea);
            return contains(before, midnightTop);
        },
        uiLimitMs))
        << "the player never showed the default background in " << describe(playerArea);

    // The popover lays out its tiles by group; the sunset tile is found by its colour.
    ASSERT_TRUE(pickInPopover(*picker, sunsetTop));
    ASSERT_TRUE(waitForNamed(QStringLiteral("Background: Sunset"))) << shownTree();

    // What changed is the backdrop around the picture: its bounds are the picture's, and its
    // corners take the new preset's colour.
    QRect picture;
    QImage after;
    const auto corners = [&] {
        return std::array{picture.topLeft() + QPoint(2, 2), picture.topRight() + QPoint(-2, 2)};
    };
    const bool repainted = QTest::qWaitFor(
        [&] {
            after = grab(playerArea);
            picture = changedArea(before, after);
            if (picture.width() < 100)
                return false;
            return std::ranges::all_of(corners(), [&](QPoint p) { return near(after.pixel(p), sunsetTop); });
        },
        uiLimitMs);
    ASSERT_TRUE(repainted) << "the picture " << describe(picture) << " in " << describe(playerArea)
                           << (picture.width() < 100 ? std::string(" hardly changed")
                                                     : " has the corner " + describe(after.pixel(corners()[0])));
    for (const QPoint p : corners())
        EXPECT_TRUE(near(before.pixel(p), midnightTop)) << describe(before.pixel(p));
    // The whole 16:9 picture changed, not a part of it.
    EXPECT_NEAR(double(picture.width()) / picture.height(), 16.0 / 9.0, 0.03) << describe(picture);

    // Export, the sheet's default button, and the save dialog's typed name.
    ASSERT_TRUE(exportByReturn(title, QStringLiteral("framed road")));
    const QString exported = videosFolder() + QStringLiteral("/framed road.mp4");
    ASSERT_TRUE(log().contains(QStringLiteral("Xuất xong: ") + exported)) << log().toStdString();

    const vantrel::test::MovieInfo movie = vantrel::test::probeMovie(exported);
    EXPECT_EQ(movie.videoCodecs, QStringList{QStringLiteral("h264")});
    EXPECT_EQ(movie.audioCodecs, QStringList{QStringLiteral("aac")});
    EXPECT_EQ(movie.width, 1920);
    EXPECT_EQ(movie.height, 1080);
    EXPECT_GT(movie.durationSec, 2.0);
    EXPECT_TRUE(vantrel::test::topLevelBoxes(exported).contains(QStringLiteral("moov")));
    // The movie has the picked background around the picture, and the recorded tone.
    const QImage frame = vantrel::test::frameAt(exported, 1.0, app.homeFile(QString()));
    ASSERT_FALSE(frame.isNull());
    EXPECT_TRUE(near(frame.pixel(4, 4), sunsetTop)) << describe(frame.pixel(4, 4));
    EXPECT_TRUE(vantrel::test::firstAbove(vantrel::test::audioLevels(exported, 1), -20.0))
        << "the exported sound is silent";

    ASSERT_TRUE(QTest::qWaitFor([&] { return !fileManager.calls().empty(); }, uiLimitMs)) << log().toStdString();
    EXPECT_EQ(fileManager.calls(), std::vector<QStringList>{QStringList{QUrl::fromLocalFile(exported).toString()}});
}

// The export defaults picked in Settings are what the editor's next export writes: GIF chosen
// in the Export tab gives a GIF from Return on the sheet.
TEST_F(ExportRoadTest, TheFormatPickedInSettingsIsTheNextExportsFormat)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(session.openControlPanel(uiLimitMs));
    ASSERT_TRUE(session.clickButton(QStringLiteral("Settings…"), uiLimitMs));
    const auto tab = tree.waitFor(
        root, [](const AccessibleElement& e) { return e.name == u"Export" && e.role == u"radio button"; }, uiLimitMs);
    ASSERT_TRUE(tab) << shownTree();
    ASSERT_TRUE(session.clickWhenSettled(*tab, uiLimitMs, false));
    // The format menu reads as its current choice to the accessibility tree.
    const auto menu = tree.waitFor(
        root, [](const AccessibleElement& e) { return e.name == u"MP4 (H.264)" && e.role == u"combo box"; }, uiLimitMs);
    ASSERT_TRUE(menu) << everything();
    ASSERT_TRUE(session.clickWhenSettled(*menu, uiLimitMs, false));
    const auto gif = tree.waitFor(
        root, [](const AccessibleElement& e) { return e.name.startsWith(u"GIF") && e.role != u"combo box"; },
        uiLimitMs);
    ASSERT_TRUE(gif) << everything();
    ASSERT_TRUE(session.clickWhenSettled(*gif, uiLimitMs, false));
    ASSERT_TRUE(waitForNamed(QStringLiteral("Loop forever"))) << shownTree();

    const QString name = recordToneAndOpen(1.5);
    ASSERT_FALSE(name.isEmpty());
    const QString title = QStringLiteral("Editing — ") + name;
    ASSERT_TRUE(exportByReturn(title, QStringLiteral("settings road")));
    const QString exported = videosFolder() + QStringLiteral("/settings road.gif");
    EXPECT_TRUE(log().contains(QStringLiteral("Xuất xong: ") + exported)) << log().toStdString();
    QFile file(exported);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.read(6).startsWith("GIF8"));
}
