/*
 * Checks the selector that lays one selection view over each screen and hands the result to a
 * completion. begin() opens the views and grabs the keyboard; a drag answers with a rectangle in
 * global points, while Escape or cancel() answers with an empty optional. After either the
 * selector is inactive. The tests gather the answers in a vector, so a completion that runs twice
 * or not at all shows in its size.
 */
#include "ChromeSession.h"

#include "recording/RegionSelectView.h"
#include "recording/RegionSelector.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace vantrel {
namespace {

using test::num;
using test::waitFor;
using test::xdotool;

// Holds one selector and the answers of its selections.
class RegionSelectorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VANTREL_REQUIRE_X();
        ASSERT_TRUE(test::closeDesktopMenus());
    }
    void TearDown() override
    {
        // Some tests end with a selection still open. Cancelling it here gives the keyboard back
        // and lets the completion write into answers while that still exists.
        selector.cancel();
        test::drainEvents();
    }

    // Starts a selection and waits until its views can take real input. The completion keeps a
    // reference to the vector, which therefore has to outlive the selection. A failed ASSERT
    // leaves only this helper, not the test that called it.
    void begin(std::vector<std::optional<QRectF>>& into)
    {
        selector.begin([&into](std::optional<QRectF> r) { into.push_back(r); });
        ASSERT_TRUE(selector.isActive());
        for (RegionSelectView* view : selector.views())
            ASSERT_TRUE(waitFor([view] { return view->window()->windowHandle()->isExposed(); }));
    }

    RegionSelector selector;
    std::vector<std::optional<QRectF>> answers;
};

TEST_F(RegionSelectorTest, CoversEveryScreenAndTakesTheKeyboard)
{
    ASSERT_TRUE(xdotool({"mousemove", "300", "300"}));
    begin(answers);
    const QList<QScreen*> screens = QGuiApplication::screens();
    ASSERT_EQ(selector.views().size(), std::size_t(screens.size()));
    EXPECT_EQ(selector.views().front()->window()->geometry(), screens.front()->geometry());
    // Qt has at most one keyboard grabber, so with several screens a single view receives Escape
    // for them all.
    EXPECT_EQ(QWidget::keyboardGrabber(), selector.views().front());
    EXPECT_TRUE(answers.empty());
}

TEST_F(RegionSelectorTest, ARealDragHandsOutTheRectangleInGlobalPoints)
{
    begin(answers);
    // The pointer covers pixels 200...500 and 150...300: a drag of 300 x 150 points.
    ASSERT_TRUE(xdotool({"mousemove", "200", "150", "mousedown", "1", "mousemove", "350", "220", "mousemove", "500",
                         "300", "mouseup", "1"}));
    ASSERT_TRUE(waitFor([this] { return !answers.empty(); }));
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_TRUE(answers.front().has_value());
    const QPointF origin = QGuiApplication::screens().front()->geometry().topLeft();
    // The press at (200, 150) and the release at (500, 300) give 300 x 150. The view's own
    // coordinates are moved by the screen's origin to make them global.
    EXPECT_EQ(*answers.front(), QRectF(origin + QPointF(200, 150), QSizeF(300, 150)));
    EXPECT_FALSE(selector.isActive());
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr) << "the keyboard is given back";
}

TEST_F(RegionSelectorTest, EscapeFromTheKeyboardCancels)
{
    begin(answers);
    // A real key press that reaches the view through the keyboard grab, with no click on it first.
    ASSERT_TRUE(xdotool({"key", "Escape"}));
    ASSERT_TRUE(waitFor([this] { return !answers.empty(); }));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers.front().has_value());
    EXPECT_FALSE(selector.isActive());
}

TEST_F(RegionSelectorTest, ABeginWhileActiveReplacesTheFirstSilently)
{
    std::vector<std::optional<QRectF>> first;
    begin(first);
    // The second begin() drops the first selection together with its completion, so a caller that
    // can be replaced must not count on getting an answer.
    begin(answers);
    selector.cancel();
    EXPECT_TRUE(first.empty()) << "the replaced selection's completion never runs";
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers.front().has_value());
    // The completion runs once per selection; a later cancel() finds nothing to answer.
    selector.cancel();
    EXPECT_EQ(answers.size(), 1u) << "cancel without a selection does nothing";
}

TEST_F(RegionSelectorTest, PanesShowAFrozenPictureOfTheScreen)
{
    // A red window on the desktop; no compositing manager runs, so a live translucent pane
    // would show black instead.
    QWidget red(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    red.setAutoFillBackground(true);
    QPalette palette = red.palette();
    palette.setColor(QPalette::Window, Qt::red);
    red.setPalette(palette);
    // The window covers 40 to 160 across and 40 to 130 down, so the pixel read later at (100, 80)
    // lies well inside it.
    red.setGeometry(QRect(QGuiApplication::screens().front()->geometry().topLeft() + QPoint(40, 40), QSize(120, 90)));
    red.show();
    ASSERT_TRUE(waitFor([&] { return red.windowHandle()->isExposed(); }));
    // The screen shows the red window before the still picture is taken.
    ASSERT_TRUE(test::waitForScreenPixel(
        red.geometry().center(), [](const QColor& c) { return c.red() > 200 && c.green() < 30 && c.blue() < 30; }));

    begin(answers);
    // The red window goes away after the picture was taken, so red in the pane can only come from
    // the frozen picture.
    red.hide();
    const QImage pane = selector.views().front()->grab().toImage();
    const QColor c = pane.pixelColor(100, 80);
    // The pane is dimmed, so the red is weaker than the 255 of the window: 255 x 0.65 is about
    // 166, still clear of the limit of 120.
    EXPECT_GT(c.red(), 120);
    EXPECT_LT(c.green(), 30);
    EXPECT_LT(c.blue(), 30);
}

TEST_F(RegionSelectorTest, TheSelectorGoneBeforeItsCompletionIsSafe)
{
    // Held by pointer so that it can be destroyed in the middle of a selection, which the
    // fixture's own selector cannot.
    auto owned = std::make_unique<RegionSelector>();
    std::vector<std::optional<QRectF>> into;
    owned->begin([&into](std::optional<QRectF> r) { into.push_back(r); });
    owned.reset();
    // Gives a completion that might still be queued the chance to run, so the empty vector really
    // means that none came.
    test::drainEvents();
    EXPECT_TRUE(into.empty());
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
}

} // namespace
} // namespace vantrel
