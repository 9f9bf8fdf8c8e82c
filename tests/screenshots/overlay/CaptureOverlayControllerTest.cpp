/*
 * Drives the capture overlay on a real X server, mostly with pointer and key input from xdotool,
 * and checks the answer it gives. The fixture opens the overlay, collects every completion in a
 * list and controls time with a manual clock. A finished capture closes the panes first and
 * answers 0.15 s later on that clock; a cancel answers with nothing after no delay. Tests
 * therefore wait for closing in real time, then advance the clock, then look at the answers. A
 * derived fixture replaces the real window list with a fixed one, so hover and click rules can be
 * checked exactly.
 */
#include "support/XSession.h"

#include "support/ManualClock.h"
#include "support/LogCapture.h"

#include "platform/ScreenLookup.h"
#include "screenshots/CaptureOverlayController.h"
#include "screenshots/CaptureOverlayToolbar.h"
#include "screenshots/CaptureOverlayView.h"
#include "screenshots/WindowHitTester.h"
#include "app/widgets/Symbols.h"
#include "ui/theme/EditorTheme.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QKeyEvent>
#include <QScreen>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace vantrel {
namespace {

using test::waitFor;
using test::xdotool;

QStringList args(std::initializer_list<QString> list)
{
    return QStringList(list);
}
QString n(int value)
{
    return QString::number(value);
}

// Counts the left-button releases a widget receives.
class ReleaseCounter final : public QObject {
public:
    int releases = 0;

protected:
    // Passes the event to the base filter, which does not consume it, so the watched view still
    // handles the release it would have handled anyway.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonRelease)
            ++releases;
        return QObject::eventFilter(watched, event);
    }
};

class CaptureOverlayControllerTest : public ::testing::Test {
protected:
    void SetUp() override { VANTREL_REQUIRE_X(); }
    // Cancelling covers tests that end with the overlay still open. Deferred deletes are then sent
    // explicitly, because processEvents outside a running event loop does not carry them out, and
    // old panes could reach into the next test.
    void TearDown() override
    {
        controller.cancel();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Waits until every pane and the toolbar are exposed. xdotool input goes to whatever window is
    // on the screen at that moment, so sending it earlier could miss the overlay.
    void open(CaptureOverlayMode mode, bool showsCursor = false)
    {
        controller.begin(mode, showsCursor, [this](std::optional<CaptureRequest> r) { answers.push_back(r); });
        ASSERT_TRUE(controller.isOpen());
        for (CaptureOverlayView* view : controller.paneViews())
            ASSERT_TRUE(waitFor([view] { return view->window()->windowHandle()->isExposed(); }));
        ASSERT_TRUE(waitFor([this] { return controller.toolbarPanel()->windowHandle()->isExposed(); }));
    }
    bool waitClosed()
    {
        return waitFor([this] { return !controller.isOpen(); });
    }
    // Goes through the midpoint with the button down, so the pane sees movement during the drag
    // and not just a press and a release. Coordinates are global.
    void dragOnScreen(QPoint from, QPoint to)
    {
        ASSERT_TRUE(xdotool(
            args({"mousemove", n(from.x()), n(from.y()), "mousedown", "1", "mousemove", n((from.x() + to.x()) / 2),
                  n((from.y() + to.y()) / 2), "mousemove", n(to.x()), n(to.y()), "mouseup", "1"})));
    }

    test::ManualClock clock;
    // Declared after the clock it is constructed with, so it is destroyed before it.
    CaptureOverlayController controller{clock};
    // One entry per completion: an empty optional is a cancel, a filled one a capture. The size
    // shows whether an answer came at all.
    std::vector<std::optional<CaptureRequest>> answers;
};

TEST_F(CaptureOverlayControllerTest, OnePanePerScreenAndTheToolbarOnTheScreenUnderThePointer)
{
    ASSERT_TRUE(xdotool(args({"mousemove", "400", "300"})));
    open(CaptureOverlayMode::region);
    const QList<QScreen*> screens = QGuiApplication::screens();
    ASSERT_EQ(controller.paneViews().size(), screens.size());
    EXPECT_EQ(controller.paneViews().front()->window()->geometry(), screens.front()->geometry());
    const QRect toolbar = controller.toolbarPanel()->geometry();
    const QRect usable = screens.front()->availableGeometry();
    // QRect::bottom() is the last row inside the rectangle, so 1 is added on both sides to compare
    // true edges: the strip ends 48 pixels above the bottom of the usable area.
    EXPECT_EQ(toolbar.bottom() + 1, usable.bottom() + 1 - 48);
    // Centred on the full screen, not on the usable area; one pixel is allowed for rounding when
    // the widths differ in parity.
    EXPECT_NEAR(toolbar.center().x(), screens.front()->geometry().center().x(), 1);
    EXPECT_EQ(QWidget::keyboardGrabber(), controller.paneViews().front()) << "the pane takes the keyboard";
}

TEST_F(CaptureOverlayControllerTest, DragOf301By151PixelsAnswersA300By150RegionAfterTheDelay)
{
    open(CaptureOverlayMode::region);
    // The pointer covers pixels 200…500 and 150…300: 301 × 151 pixels, a drag of 300 × 150.
    dragOnScreen({200, 150}, {500, 300});
    ASSERT_TRUE(waitClosed());
    EXPECT_TRUE(controller.paneViews().isEmpty());
    EXPECT_EQ(controller.toolbarPanel(), nullptr) << "panes and toolbar are gone before the answer";
    // The two steps bracket the delay: no answer at 0.149 s, one at 0.150 s.
    clock.advance(0.149);
    EXPECT_TRUE(answers.empty());
    clock.advance(0.001);
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_TRUE(answers[0]);
    const auto* region = answers[0]->target.asRegion();
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(region->rect, QRectF(200, 150, 300, 150));
    EXPECT_FALSE(answers[0]->showsCursor);
    EXPECT_FALSE(answers[0]->fallbackRegion);
}

TEST_F(CaptureOverlayControllerTest, DragsOfEightPointsOrLessLeaveTheOverlayOpen)
{
    open(CaptureOverlayMode::region);
    CaptureOverlayView* view = controller.paneViews().front();
    ReleaseCounter counter;
    view->installEventFilter(&counter);
    // Either side at 8 or less is refused, however long the other is: (308, 400) is 8 wide and 100
    // high. The last end point equals the start, a plain click.
    const QPoint ends[] = {{308, 400}, {400, 308}, {308, 308}, {300, 300}};
    int expected = 0;
    for (const QPoint& end : ends) {
        dragOnScreen({300, 300}, end);
        ++expected;
        // xdotool returns before the pane has handled the input. Without waiting for the release,
        // the overlay could be found open simply because the drag had not arrived yet.
        ASSERT_TRUE(waitFor([&] { return counter.releases >= expected; }));
        EXPECT_TRUE(controller.isOpen()) << end.x() << "," << end.y();
    }
    // Far beyond the 0.15 s answer delay, so an answer scheduled by mistake would have shown up.
    clock.advance(1.0);
    EXPECT_TRUE(answers.empty());
    // Nine points both ways is enough.
    dragOnScreen({300, 300}, {309, 309});
    ASSERT_TRUE(waitClosed());
    clock.advance(0.15);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0]->target.asRegion()->rect, QRectF(300, 300, 9, 9));
}

TEST_F(CaptureOverlayControllerTest, EscapeAnswersNothingAtOnceAndLogsNothingItself)
{
    test::LogCapture log("app.vantrel.screenshot");
    open(CaptureOverlayMode::region);
    ASSERT_TRUE(xdotool(args({"key", "Escape"})));
    ASSERT_TRUE(waitClosed());
    // Moves no time but runs what is already due, which shows that a cancel does not wait the 0.15
    // s of a capture.
    clock.advance(0);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0]);
    EXPECT_TRUE(log.lines().isEmpty());
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr) << "the keyboard is given back";
}

TEST_F(CaptureOverlayControllerTest, ReturnCapturesTheDisplayUnderThePointer)
{
    // Opened in window mode to show that Return takes the whole display even when the mode is a
    // different one.
    open(CaptureOverlayMode::window);
    ASSERT_TRUE(xdotool(args({"mousemove", "960", "540", "key", "Return"})));
    ASSERT_TRUE(waitClosed());
    clock.advance(0.15);
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_TRUE(answers[0]);
    const auto* display = answers[0]->target.asDisplay();
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(display->id, ScreenLookup::displayID(ScreenLookup::underMouse()));
    // Needed beside the comparison above it, since two empty ids would also be equal.
    EXPECT_TRUE(display->id.has_value());
}

TEST_F(CaptureOverlayControllerTest, SpaceSwitchesTheModeAndKeepsTheOverlayOpen)
{
    open(CaptureOverlayMode::region);
    CaptureOverlayView* view = controller.paneViews().front();
    ASSERT_TRUE(xdotool(args({"key", "space"})));
    ASSERT_TRUE(waitFor([&] { return controller.mode() == CaptureOverlayMode::window; }));
    EXPECT_EQ(view->mode(), CaptureOverlayMode::window);
    EXPECT_EQ(view->cursor().shape(), Qt::ArrowCursor);
    ASSERT_TRUE(xdotool(args({"key", "space"})));
    ASSERT_TRUE(waitFor([&] { return controller.mode() == CaptureOverlayMode::region; }));
    EXPECT_EQ(view->cursor().shape(), Qt::CrossCursor);
    EXPECT_TRUE(controller.isOpen());
    clock.advance(1);
    EXPECT_TRUE(answers.empty());
}

TEST_F(CaptureOverlayControllerTest, KeysPassOnWhileTheOverlayIsClosed)
{
    // This widget has no link to the overlay, so a key that fails to reach it was taken before
    // normal delivery to the widget.
    struct KeyCounter final : QWidget {
        int presses = 0;
        void keyPressEvent(QKeyEvent*) override { ++presses; }
    } widget;
    auto send = [&](int key) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(&widget, &press);
    };
    for (int key : {Qt::Key_Space, Qt::Key_Escape, Qt::Key_Return})
        send(key);
    EXPECT_EQ(widget.presses, 3);

    open(CaptureOverlayMode::region);
    send(Qt::Key_Space);
    EXPECT_EQ(widget.presses, 3) << "swallowed while open";
    EXPECT_EQ(controller.mode(), CaptureOverlayMode::window);
    // This Escape is swallowed and closes the overlay, so the count stays at 3. The next one finds
    // it closed and reaches the widget, making 4.
    send(Qt::Key_Escape);
    EXPECT_FALSE(controller.isOpen());
    send(Qt::Key_Escape);
    EXPECT_EQ(widget.presses, 4);
}

TEST_F(CaptureOverlayControllerTest, PointerToggleDecidesShowsCursorAtTheFinish)
{
    // Opens with the pointer off, so a true value in the answer can only come from the click on
    // the toggle.
    open(CaptureOverlayMode::region, false);
    auto* toolbar = controller.toolbarPanel()->findChild<CaptureOverlayToolbar*>();
    ASSERT_NE(toolbar, nullptr);
    // xdotool works in screen coordinates, so the button's centre is mapped from its own.
    const QPoint centre = toolbar->cursorToggle()->mapToGlobal(toolbar->cursorToggle()->rect().center());
    ASSERT_TRUE(xdotool(args({"mousemove", n(centre.x()), n(centre.y()), "click", "1"})));
    ASSERT_TRUE(waitFor([&] { return controller.showsCursor(); }));
    EXPECT_TRUE(controller.isOpen());
    dragOnScreen({100, 100}, {200, 200});
    ASSERT_TRUE(waitClosed());
    clock.advance(0.15);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers[0]->showsCursor);
}

TEST_F(CaptureOverlayControllerTest, ToolbarCancelAnswersNothing)
{
    open(CaptureOverlayMode::window);
    auto* toolbar = controller.toolbarPanel()->findChild<CaptureOverlayToolbar*>();
    const QPoint centre = toolbar->cancelButton()->mapToGlobal(toolbar->cancelButton()->rect().center());
    ASSERT_TRUE(xdotool(args({"mousemove", n(centre.x()), n(centre.y()), "click", "1"})));
    ASSERT_TRUE(waitClosed());
    clock.advance(0);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0]);
}

// The toolbar is a rounded strip: what shows at its window's corners is the overlay behind
// it, never a square of the window's own light background. Read from the real screen.
TEST_F(CaptureOverlayControllerTest, TheToolbarCornersShowTheOverlayBehindIt)
{
    open(CaptureOverlayMode::region);
    QWidget* panel = controller.toolbarPanel();
    const QRect frame = panel->frameGeometry();
    QScreen* screen = QGuiApplication::primaryScreen();
    // Grabs 4 extra pixels on each side, so the picture also holds the overlay around the strip.
    // In the picture the panel starts at (4, 4).
    const QRect around = frame.adjusted(-4, -4, 4, 4);
    QImage shot;
    // Painted once the strip's top edge shows its surface colour.
    ASSERT_TRUE(waitFor(
        [&] {
            shot = screen->grabWindow(0, around.x(), around.y(), around.width(), around.height()).toImage();
            // Halfway along the strip and 3 pixels below its top edge, away from the rounded
            // corners.
            const QColor edge = shot.pixelColor(around.width() / 2, 4 + 3);
            return std::abs(edge.red() - EditorTheme::surface().red()) <= 3
                   && std::abs(edge.green() - EditorTheme::surface().green()) <= 3;
        },
        8000))
        << "the toolbar was never painted";
    if (qEnvironmentVariableIsSet("VANTREL_SHOT_DIR"))
        shot.save(qEnvironmentVariable("VANTREL_SHOT_DIR") + QStringLiteral("/capture-toolbar.png"));
    const auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) <= 6 && std::abs(a.green() - b.green()) <= 6
               && std::abs(a.blue() - b.blue()) <= 6;
    };
    // Last column of the panel inside the picture. For a panel 200 wide this is 203, and the point
    // 3 further out is 206, still within the 208 columns grabbed.
    const int right = 4 + frame.width() - 1;
    const int bottom = 4 + frame.height() - 1;
    struct Corner {
        QPoint inside;
        QPoint outside;
    };
    for (const Corner& c : {Corner{{4, 4}, {1, 4}}, Corner{{right, 4}, {right + 3, 4}},
                            Corner{{4, bottom}, {1, bottom}}, Corner{{right, bottom}, {right + 3, bottom}}}) {
        const QColor corner = shot.pixelColor(c.inside);
        const QColor behind = shot.pixelColor(c.outside);
        // The panel's extreme corner pixel must match the overlay 3 pixels outside it. The
        // tolerance of 6 per channel allows for small differences in the picture behind.
        EXPECT_TRUE(near(corner, behind))
            << "corner " << c.inside.x() << "," << c.inside.y() << " is " << corner.name().toStdString()
            << ", the overlay beside it " << behind.name().toStdString();
    }
}

// The pointer toggle and Cancel draw their own glyphs, not the stand-in of an unknown name.
TEST(CaptureOverlayToolbarLook, PointerAndCancelShowTheirGlyphs)
{
    CaptureOverlayToolbar toolbar(nullptr);
    // A fixed size and a pixel ratio of 1 make the images comparable pixel by pixel on any screen.
    const auto image = [](const QIcon& icon) { return icon.pixmap(QSize(28, 28), 1.0).toImage(); };
    const QImage placeholder = image(symbolIcon(QStringLiteral("no.such.symbol"), EditorTheme::textPrimary(), 14));
    for (QToolButton* button : {toolbar.cursorToggle(), toolbar.cancelButton(), toolbar.regionButton(),
                                toolbar.windowButton(), toolbar.fullScreenButton()}) {
        SCOPED_TRACE(button->toolTip().toStdString() + button->text().toStdString());
        const QImage glyph = image(button->icon());
        ASSERT_FALSE(glyph.isNull());
        EXPECT_NE(glyph, placeholder);
    }
    EXPECT_NE(image(toolbar.cursorToggle()->icon()), image(toolbar.cancelButton()->icon()));
}

TEST_F(CaptureOverlayControllerTest, ASecondBeginDropsTheFirstCompletion)
{
    int first = 0;
    // Calls begin directly, because open() would record the completion in answers and the two
    // could not be told apart.
    controller.begin(CaptureOverlayMode::region, false, [&](std::optional<CaptureRequest>) { ++first; });
    open(CaptureOverlayMode::region);
    controller.cancel();
    clock.advance(1);
    EXPECT_EQ(first, 0);
    // The single answer is the cancel of the second overlay; the first completion is neither
    // called with a result nor told of a cancel.
    EXPECT_EQ(answers.size(), 1u);
}

TEST_F(CaptureOverlayControllerTest, ThePaneDimsAStillPictureOfTheScreen)
{
    // Bypassing the window manager keeps the marker frameless and exactly at the given place, so
    // the pixel read later is known to lie on it.
    QWidget marker(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    marker.setAutoFillBackground(true);
    QPalette palette = marker.palette();
    palette.setColor(QPalette::Window, QColor(200, 100, 0));
    marker.setPalette(palette);
    marker.setGeometry(50, 600, 200, 200);
    marker.show();
    // The marker has to be on the screen before the overlay opens, as the pane shows a picture
    // taken of the screen and not the live windows.
    ASSERT_TRUE(waitFor([&] { return marker.windowHandle()->isExposed(); }));
    QCoreApplication::processEvents();

    open(CaptureOverlayMode::region);
    QScreen* screen = QGuiApplication::primaryScreen();
    // (150, 700) is the middle of the marker, which covers 50 to 250 by 600 to 800. The wait ends
    // when that pixel is no longer the plain colour, meaning the pane has been painted over it.
    ASSERT_TRUE(waitFor([&] {
        const QImage shot = screen->grabWindow(0, 150, 700, 1, 1).toImage();
        return shot.pixelColor(0, 0) != QColor(200, 100, 0);
    }));
    const QColor dimmed = screen->grabWindow(0, 150, 700, 1, 1).toImage().pixelColor(0, 0);
    // The dimmed pixel keeps 72 percent of each channel: 200 becomes 144 and 100 becomes 72, with
    // 2 allowed for rounding.
    EXPECT_NEAR(dimmed.red(), 144, 2);
    EXPECT_NEAR(dimmed.green(), 72, 2);
    EXPECT_NEAR(dimmed.blue(), 0, 2);
}

// Window mode against a window list given by the test.
class CaptureOverlayWindowListTest : public CaptureOverlayControllerTest {
protected:
    void SetUp() override
    {
        CaptureOverlayControllerTest::SetUp();
        // Reads the member on each call, so a test can change the windows while the overlay is
        // open, and counts how often the list is asked for.
        controller.setWindowList([this] {
            ++reads;
            return windows;
        });
    }
    // Front first. The frames overlap from 300 to 500 by 200 to 400, and the second has an empty
    // owner name.
    std::vector<HitWindow> windows{
        {11, QRectF(100, 100, 400, 300), QStringLiteral("Front")},
        {12, QRectF(300, 200, 400, 300), QStringLiteral("")},
    };
    int reads = 0;
};

TEST_F(CaptureOverlayWindowListTest, HoverOutlinesTheFrontWindowAndNamesIt)
{
    open(CaptureOverlayMode::window);
    CaptureOverlayView* view = controller.paneViews().front();
    // Inside the overlap, so both windows contain the point and list order decides.
    controller.overlayDidMoveTo(view, QPointF(350, 250));
    ASSERT_TRUE(controller.lastHit());
    EXPECT_EQ(controller.lastHit()->id, 11u);
    EXPECT_EQ(view->hoverRect(), QRectF(100, 100, 400, 300));
    EXPECT_EQ(view->hoverLabel(), QStringLiteral("Front"));
    // The back window, whose owner has no name: outlined, no label text.
    controller.overlayDidMoveTo(view, QPointF(600, 450));
    EXPECT_EQ(controller.lastHit()->id, 12u);
    // The label is present but empty here, unlike after a mode switch, when there is none at all.
    EXPECT_EQ(view->hoverLabel(), QString());
    // The maximum edges are outside.
    controller.overlayDidMoveTo(view, QPointF(700, 500));
    EXPECT_FALSE(controller.lastHit());
    EXPECT_FALSE(view->hoverRect());
}

TEST_F(CaptureOverlayWindowListTest, ClickOnTheHoveredWindowUsesItWithoutAskingAgain)
{
    test::LogCapture log("app.vantrel.screenshot");
    open(CaptureOverlayMode::window, true);
    CaptureOverlayView* view = controller.paneViews().front();
    controller.overlayDidMoveTo(view, QPointF(150, 150));
    const int readsAfterHover = reads;
    // With the list empty, a fresh lookup would find nothing, so the capture can only succeed from
    // the remembered hit. The click at (160, 160) is still inside that window's frame.
    windows.clear(); // the window has gone since the hover
    controller.overlayDidClickWindowAt(view, QPointF(160, 160));
    EXPECT_EQ(reads, readsAfterHover);
    EXPECT_FALSE(controller.isOpen());
    clock.advance(0.15);
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_NE(answers[0]->target.asWindow(), nullptr);
    EXPECT_EQ(answers[0]->target.asWindow()->id, 11u);
    // A window answer also carries the frame seen at hover time; the region answer earlier in
    // these tests has none.
    EXPECT_EQ(answers[0]->fallbackRegion, QRectF(100, 100, 400, 300));
    EXPECT_TRUE(answers[0]->showsCursor);
    EXPECT_EQ(log.lines(),
              QStringList{QStringLiteral("click cửa sổ id=11 app=Front frame=(100.0, 100.0, 400.0, 300.0)")});
}

TEST_F(CaptureOverlayWindowListTest, ClickWhereNoWindowIsShowsTheHintAndStaysOpen)
{
    test::LogCapture log("app.vantrel.screenshot");
    open(CaptureOverlayMode::window);
    CaptureOverlayView* view = controller.paneViews().front();
    controller.overlayDidMoveTo(view, QPointF(150, 150));
    // Outside the hovered frame and outside both listed windows, so the remembered hit must not be
    // used for this click.
    controller.overlayDidClickWindowAt(view, QPointF(1500, 900));
    EXPECT_TRUE(controller.isOpen());
    EXPECT_EQ(view->hintOverride(), CaptureOverlayView::noWindowHint());
    EXPECT_FALSE(view->hoverRect());
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("click cửa sổ: không tìm thấy cửa sổ tại (1500.0, 900.0)")});
    // The next move clears the hint.
    controller.overlayDidMoveTo(view, QPointF(150, 150));
    EXPECT_FALSE(view->hintOverride());
    // A mode switch clears outline, label and the last hit.
    controller.setMode(CaptureOverlayMode::region);
    EXPECT_FALSE(view->hoverRect());
    EXPECT_FALSE(view->hoverLabel());
    EXPECT_FALSE(controller.lastHit());
    clock.advance(1);
    EXPECT_TRUE(answers.empty());
}

// A real window of another program, picked with the pointer.
TEST_F(CaptureOverlayControllerTest, WindowModeHoverAndClickPicksTheWindowUnderThePointer)
{
    QProcess xmessage;
    xmessage.start(QStringLiteral("xmessage"),
                   args({"-geometry", "400x300+600+300", "-bg", "#20c040", "-name", "overlay-target", "pick me"}));
    ASSERT_TRUE(xmessage.waitForStarted());
    std::optional<HitWindow> target;
    // The program needs time to map its window, so the list is polled until a window covers (800,
    // 450), a point inside the requested 400 x 300 at (600, 300). Its id and frame become the
    // expected values.
    ASSERT_TRUE(waitFor([&] {
        target = WindowHitTester::pick(WindowHitTester::onScreenWindows(), QPointF(800, 450));
        return target.has_value();
    }));

    open(CaptureOverlayMode::window);
    // Two positions, so the pane receives a real movement even if the pointer already rested at
    // the final point.
    ASSERT_TRUE(xdotool(args({"mousemove", "790", "440", "mousemove", "800", "450"})));
    ASSERT_TRUE(waitFor([&] { return controller.lastHit().has_value(); }));
    EXPECT_EQ(controller.lastHit()->id, target->id);
    EXPECT_EQ(controller.paneViews().front()->hoverRect(), target->frame);
    ASSERT_TRUE(xdotool(args({"click", "1"})));
    ASSERT_TRUE(waitClosed());
    clock.advance(0.15);
    // Ended once the answer has been delivered and before the checks on it, so a failed assertion
    // below does not leave the program running.
    xmessage.kill();
    xmessage.waitForFinished();
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_TRUE(answers[0]);
    ASSERT_NE(answers[0]->target.asWindow(), nullptr);
    EXPECT_EQ(answers[0]->target.asWindow()->id, target->id);
    EXPECT_EQ(answers[0]->fallbackRegion, target->frame);
}

} // namespace
} // namespace vantrel
