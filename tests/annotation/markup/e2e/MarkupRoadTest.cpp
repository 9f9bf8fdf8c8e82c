// The markup road through the real application: a screenshot's card opens the "Annotate image"
// window, a tool letter and a drag draw on it, and Done files the result as a new screenshot.
// The test starts the vantrel binary with a temporary home and its own session bus, finds what
// to click in the program's accessibility tree and drives the pointer and keys with xdotool.
#include "support/AppProcess.h"
#include "support/ImageFixtures.h"
#include "support/XSession.h"
#include "support/desktop/AccessibleApp.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

namespace {

using vantrel::test::AccessibilityTree;
using vantrel::test::AccessibleApp;
using vantrel::test::AccessibleElement;
using vantrel::test::AccessibleNode;
using vantrel::test::AppProcess;
using vantrel::test::colourDistance;
using vantrel::test::dragPointer;
using vantrel::test::xdotool;

constexpr int uiLimitMs = 30000;
// The quick colours' red, the colour of a new shape.
const QRgb red = qRgb(235, 59, 51);

bool isMarkupWindow(const AccessibleElement& e)
{
    return e.depth == 0 && e.name == QStringLiteral("Annotate image");
}

class MarkupRoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VANTREL_REQUIRE_X();
        ASSERT_TRUE(session.startBus());
        app.setLoggingRules(QStringLiteral("app.vantrel.screenshot.info=true;app.vantrel.screenshot.debug=true"));
        ASSERT_TRUE(session.launch({}, uiLimitMs));
    }
    void TearDown() override
    {
        xdotool({"key", "Escape"});
        app.stop();
    }

    QString shotsFolder() const { return app.homeFile(QStringLiteral("Pictures/Vantrel")); }
    QStringList shots() const { return QDir(shotsFolder()).entryList({"*.png"}, QDir::Files, QDir::Name); }
    bool waitForShots(int count)
    {
        return QTest::qWaitFor([&] { return shots().size() >= count && !shot(count - 1).isNull(); }, uiLimitMs);
    }
    QImage shot(int index) const { return QImage(QDir(shotsFolder()).filePath(shots().at(index))); }
    // The one screenshot that is not among `before` (names sort by their second, and a second
    // shot within the same second gets "-2": the newest is not always last).
    QImage newShot(const QStringList& before) const
    {
        for (const QString& name : shots())
            if (!before.contains(name))
                return QImage(QDir(shotsFolder()).filePath(name));
        return {};
    }

    std::optional<AccessibleElement> waitFor(const std::function<bool(const AccessibleElement&)>& match)
    {
        return tree.waitFor(root, match, uiLimitMs);
    }
    ::testing::AssertionResult clickOn(const AccessibleElement& element) { return session.clickOn(element); }
    ::testing::AssertionResult clickButton(const QString& name) { return session.clickButton(name, uiLimitMs); }

    // Takes a full-screen shot and opens it from its card's menu in the markup window; the
    // canvas's place on screen.
    ::testing::AssertionResult openMarkupOnANewShot(QRect& canvas)
    {
        const int before = int(shots().size());
        if (auto pressed = xdotool({"key", "ctrl+alt+4"}); !pressed)
            return pressed;
        if (!waitForShots(before + 1))
            return ::testing::AssertionFailure() << "no screenshot was saved";
        const auto more = waitFor([](const AccessibleElement& e) { return e.name == QStringLiteral("⋯"); });
        if (!more)
            return ::testing::AssertionFailure() << "the card's menu button never showed";
        return session.annotateFromCard(*more, canvas, uiLimitMs);
    }

    AccessibleApp session{QStringLiteral(VANTREL_BINARY)};
    AppProcess& app = session.app;
    AccessibilityTree& tree = session.tree;
    AccessibleNode& root = session.root;
};

} // namespace

TEST_F(MarkupRoadTest, ARectangleDrawnAndDoneIsANewScreenshotWithTheShapeWhereTheDragPutIt)
{
    QRect canvas;
    ASSERT_TRUE(openMarkupOnANewShot(canvas));
    const QImage original = shot(0);
    const QPoint from = canvas.topLeft() + QPoint(canvas.width() / 4, canvas.height() / 4);
    const QPoint to = canvas.topLeft() + QPoint(canvas.width() / 2, canvas.height() / 2);
    ASSERT_TRUE(xdotool({"key", "r"}));
    dragPointer(from, to);
    const QStringList before = shots();
    ASSERT_TRUE(xdotool({"key", "Return"}));
    ASSERT_TRUE(waitForShots(2)) << app.log().toStdString();

    const QImage result = newShot(before);
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    EXPECT_EQ(result.size(), screen);
    // Where the rectangle's left edge lies in the image: screen distance × image pixels per
    // screen pixel of the canvas.
    const qreal perScreenPixel = qreal(result.width()) / canvas.width();
    const QPoint edge((from.x() - canvas.left()) * perScreenPixel,
                      ((from.y() + to.y()) / 2 - canvas.top()) * perScreenPixel);
    int reddish = 0;
    for (int dx = -6; dx <= 6; ++dx)
        if (colourDistance(result.pixel(edge + QPoint(dx, 0)), red) < 80)
            ++reddish;
    EXPECT_GT(reddish, 2) << "no stroke at " << edge.x() << "," << edge.y();
    // Away from the rectangle the screenshot is as it was.
    const QPoint away(result.width() - 5, result.height() - 5);
    EXPECT_LT(colourDistance(result.pixel(away), original.pixel(away)), 3);
}

TEST_F(MarkupRoadTest, ClosingTheWindowFilesNothing)
{
    QRect canvas;
    ASSERT_TRUE(openMarkupOnANewShot(canvas));
    ASSERT_TRUE(xdotool({"key", "r"}));
    dragPointer(canvas.center(), canvas.center() + QPoint(80, 60));
    ASSERT_TRUE(clickButton(QStringLiteral("Cancel")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !tree.find(root, isMarkupWindow); }, uiLimitMs))
        << "the markup window stayed open";
    QTest::qWait(1000); // deliberate: time for a wrong file to appear
    EXPECT_EQ(shots().size(), 1);
}

TEST_F(MarkupRoadTest, ACropThenDoneGivesTheCropsPixelSize)
{
    QRect canvas;
    ASSERT_TRUE(openMarkupOnANewShot(canvas));
    ASSERT_TRUE(xdotool({"key", "c"}));
    dragPointer(canvas.topLeft() + QPoint(20, 20),
                canvas.topLeft() + QPoint(20 + canvas.width() / 2, 20 + canvas.height() / 3));
    // The toolbar's crop tool is named "Crop" too; the button that applies the crop comes after
    // it, among the crop controls.
    std::optional<AccessibleElement> apply;
    for (const AccessibleElement& e : tree.showing(root))
        if (e.role == "push button" && e.name == QStringLiteral("Crop"))
            apply = e;
    ASSERT_TRUE(apply);
    ASSERT_TRUE(clickOn(*apply));
    const auto readout = waitFor(
        [](const AccessibleElement& e) { return e.name.endsWith(QStringLiteral("px (cropped)")); });
    ASSERT_TRUE(readout) << "the size readout never named the crop";
    const QStringList before = shots();
    ASSERT_TRUE(clickButton(QStringLiteral("Done")));
    ASSERT_TRUE(waitForShots(2));
    const QImage cropped = newShot(before);
    const QStringList size = readout->name.section(QLatin1Char(' '), 0, 0).split(QChar(0xd7));
    ASSERT_EQ(size.size(), 2) << readout->name.toStdString();
    EXPECT_EQ(cropped.size(), QSize(size.at(0).toInt(), size.at(1).toInt()));
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    EXPECT_NEAR(cropped.width(), screen.width() / 2, screen.width() / 20);
}

TEST_F(MarkupRoadTest, AScreenshotChordWhileTheWindowIsActiveLeavesItOpenWithItsDrawing)
{
    QRect canvas;
    ASSERT_TRUE(openMarkupOnANewShot(canvas));
    ASSERT_TRUE(xdotool({"key", "r"}));
    const QPoint from = canvas.topLeft() + QPoint(canvas.width() / 4, canvas.height() / 4);
    dragPointer(from, canvas.center());
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+4"}));
    ASSERT_TRUE(waitForShots(2));
    // The window came back after the grab, with the rectangle still on it.
    ASSERT_TRUE(waitFor(isMarkupWindow));
    const QStringList before = shots();
    ASSERT_TRUE(clickButton(QStringLiteral("Done")));
    ASSERT_TRUE(waitForShots(3));
    const QImage result = newShot(before);
    const qreal perScreenPixel = qreal(result.width()) / canvas.width();
    const QPoint edge((from.x() - canvas.left()) * perScreenPixel,
                      ((from.y() + canvas.center().y()) / 2 - canvas.top()) * perScreenPixel);
    int reddish = 0;
    for (int dx = -6; dx <= 6; ++dx)
        if (colourDistance(result.pixel(edge + QPoint(dx, 0)), red) < 80)
            ++reddish;
    EXPECT_GT(reddish, 2);
}

// A small screenshot opens whole at the fit zoom in the window the window manager placed: the
// picture, magnified to fill, lies inside the window, and the yellow frame around the shot
// shows on all four sides.
TEST_F(MarkupRoadTest, ASmallScreenshotOpensWholeAtTheFitZoom)
{
    const QSize size(550, 390);
    const QPoint from(100, 100);
    // What the shot takes: a window of the test's own with a yellow frame along its edges.
    QLabel pattern;
    pattern.setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    pattern.setStyleSheet(QStringLiteral("background: #4050c0; border: 8px solid #ffff00"));
    pattern.setGeometry(QRect(from, size));
    pattern.show();
    ASSERT_TRUE(vantrel::test::waitUntilShownOnScreen(&pattern));

    ASSERT_TRUE(xdotool({"key", "ctrl+alt+5"}));
    ASSERT_TRUE(app.waitForLog(QStringLiteral("overlay: the keyboard is held"), uiLimitMs)) << app.log().toStdString();
    dragPointer(from, from + QPoint(size.width() + 1, size.height() + 1));
    ASSERT_TRUE(waitForShots(1)) << app.log().toStdString();
    pattern.hide();
    ASSERT_EQ(shot(0).size(), size);
    const auto more = waitFor([](const AccessibleElement& e) { return e.name == QStringLiteral("⋯"); });
    ASSERT_TRUE(more) << "the card's menu button never showed";
    QRect canvas;
    ASSERT_TRUE(session.annotateFromCard(*more, canvas, uiLimitMs));
    const auto window = waitFor(isMarkupWindow);
    ASSERT_TRUE(window);
    // Judged once the first layout and the window manager's placement have settled: the
    // window and the picture in it read the same twice in a row.
    QRect frame, picture;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto area = tree.find(window->node,
                                        [](const AccessibleElement& e) { return e.name == "Annotation canvas"; });
            const QRect nowFrame = tree.extents(window->node);
            const QRect nowPicture = area ? tree.extents(area->node) : QRect();
            const bool same = nowFrame == frame && nowPicture == picture;
            frame = nowFrame;
            picture = nowPicture;
            if (!same)
                QTest::qWait(100);
            return same && !picture.isEmpty();
        },
        uiLimitMs));
    const auto describe = [](const QRect& r) {
        return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
    };
    EXPECT_TRUE(QGuiApplication::primaryScreen()->geometry().contains(frame)) << "window " << describe(frame);
    EXPECT_TRUE(frame.contains(picture)) << "window " << describe(frame) << ", picture " << describe(picture);
    // Magnified to fill the window (the fit zoom of a small shot is above 100 %), aspect kept.
    EXPECT_GT(picture.width(), size.width());
    EXPECT_NEAR(qreal(picture.width()) / picture.height(), qreal(size.width()) / size.height(), 0.02);
    // The frame shows on every side: nothing of the shot is cut off.
    const auto yellow = [](const QColor& c) { return c.red() > 200 && c.green() > 200 && c.blue() < 80; };
    const int in = 4; // inside the frame's 8 px, magnified
    const struct {
        const char* side;
        QPoint at;
    } sides[] = {
        {"left", {picture.left() + in, picture.center().y()}},
        {"right", {picture.right() - in, picture.center().y()}},
        {"top", {picture.center().x(), picture.top() + in}},
        {"bottom", {picture.center().x(), picture.bottom() - in}},
    };
    for (const auto& s : sides)
        EXPECT_TRUE(vantrel::test::waitForScreenPixel(s.at, yellow)) << "the " << s.side << " edge is not shown";
}
