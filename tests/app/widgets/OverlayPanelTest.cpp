/*
 * Checks a floating panel that opens without taking the focus, and a container that hands its
 * hosted widget the first click and can divert right clicks. Tests that depend on real activation
 * drive the pointer and keyboard through the X server and are skipped elsewhere; the others send
 * events to the window in-process. Two small recording widgets stand in for real content, and the
 * assertions read their counters. In the focus tests another window is activated first, so that
 * there is a focus for the panel to leave alone.
 */
#include "app/widgets/FirstMouseHostingView.h"
#include "app/widgets/OverlayPanel.h"

#include "support/XSession.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

// A panel that counts the key presses it receives.
class KeyCountingPanel : public OverlayPanel {
public:
    int keyPresses = 0;
    QString typed;

protected:
    // The base class is not called, so a key is recorded here and has no other effect. Keys
    // without text, such as a lone modifier, raise the count but add nothing to the typed string.
    void keyPressEvent(QKeyEvent* event) override
    {
        ++keyPresses;
        typed += event->text();
    }
};

// A hosted widget that counts the mouse presses and context-menu requests it sees.
class PressCounter : public QWidget {
public:
    PressCounter() { setMinimumSize(120, 60); }
    int rightPresses = 0;
    int leftPresses = 0;
    int contextMenus = 0;

protected:
    // Accepting the press stops it here. QWidget's own handler would ignore it, and it would then
    // travel up to the parent widgets.
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::RightButton)
            ++rightPresses;
        else if (event->button() == Qt::LeftButton)
            ++leftPresses;
        event->accept();
    }
    void contextMenuEvent(QContextMenuEvent* event) override
    {
        ++contextMenus;
        event->accept();
    }
};

TEST(OverlayPanelTest, DefaultsAreAFramelessFloatingToolThatShowsWithoutActivating)
{
    OverlayPanel panel;
    EXPECT_TRUE(panel.isWindow());
    // Window types share bits, so the type is masked out and compared whole; testing Qt::Tool as a
    // flag would also succeed for Qt::SplashScreen.
    EXPECT_EQ(panel.windowFlags() & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_TRUE(panel.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(panel.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(panel.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(panel.focusPolicy(), Qt::ClickFocus);

    // An owner's own flags replace the defaults.
    OverlayPanel plain(nullptr, Qt::Tool);
    EXPECT_FALSE(plain.windowFlags().testFlag(Qt::FramelessWindowHint));
}

TEST(OverlayPanelTest, ShowingDoesNotTakeTheFocusAndAClickMakesItReceiveKeys)
{
    if (!test::onX11())
        GTEST_SKIP() << "needs the X11 session";
    QWidget document;
    document.setWindowTitle(QStringLiteral("document"));
    document.setGeometry(100, 100, 300, 200);
    // The document must hold the focus before the panel opens, otherwise the check that the focus
    // stayed put would prove nothing.
    ASSERT_TRUE(test::activateAndWait(&document));

    KeyCountingPanel panel;
    panel.setGeometry(600, 300, 200, 120);
    ASSERT_TRUE(test::showAndWait(&panel));
    QTest::qWait(100); // deliberate: give the window manager the chance to (wrongly) focus it
    EXPECT_EQ(QGuiApplication::focusWindow(), document.windowHandle());

    ASSERT_TRUE(test::clickOn(&panel));
    // The synthetic key goes to whichever window has the focus at that moment, so the focus change
    // is awaited before the key is sent.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == panel.windowHandle(); }, 20000));
    // Modifiers still held down would change the text of the key, and the test expects exactly
    // "k".
    ASSERT_TRUE(test::xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("k")}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel.keyPresses > 0; }, 20000));
    EXPECT_EQ(panel.typed, QStringLiteral("k"));
    // The document window is still there, unchanged, for the focus to return to.
    EXPECT_TRUE(document.isVisible());
}

TEST(OverlayPanelTest, TheFirstClickOnAnInactivePanelPressesTheButton)
{
    if (!test::onX11())
        GTEST_SKIP() << "needs the X11 session";
    QWidget document;
    document.setGeometry(100, 100, 300, 200);
    ASSERT_TRUE(test::activateAndWait(&document));

    OverlayPanel panel;
    auto* button = new QPushButton(QStringLiteral("Stop"));
    auto* host = new FirstMouseHostingView(button);
    auto* layout = new QVBoxLayout(&panel);
    layout->setContentsMargins(8, 8, 8, 8);
    // Adding the host to the layout makes it a child of the panel, so the panel on the stack
    // deletes it.
    layout->addWidget(host);
    panel.setGeometry(700, 500, 180, 80);
    QSignalSpy clicked(button, &QPushButton::clicked);
    ASSERT_TRUE(test::showAndWait(&panel));
    // If the panel were already active, the click below would not be a first click and the test
    // would pass without testing anything.
    ASSERT_FALSE(panel.isActiveWindow());

    ASSERT_TRUE(test::clickOn(button));
    // The click passes through the X server and arrives later, hence the wait. The wait ends at
    // the first click, so the count is read again after a pause to catch a duplicate.
    EXPECT_TRUE(QTest::qWaitFor([&] { return clicked.count() == 1; }, 10000));
    QTest::qWait(50); // deliberate: a second click must not follow
    EXPECT_EQ(clicked.count(), 1);
}

class FirstMouseHostingViewTest : public ::testing::Test {
protected:
    // Builds window, host and counter inside one another and shows them. A failed assertion here
    // keeps the test body from running. The 20 pixel margin leaves a strip of window outside the
    // host, which one test clicks on.
    void SetUp() override
    {
        counter_ = new PressCounter;
        host_ = new FirstMouseHostingView(counter_);
        auto* layout = new QVBoxLayout(&window_);
        layout->setContentsMargins(20, 20, 20, 20);
        layout->addWidget(host_);
        window_.resize(200, 140);
        ASSERT_TRUE(test::showAndWait(&window_));
    }

    // Through the window, as the window system delivers it (QTest's widget overloads
    // would hand the event straight to the widget).
    void click(QWidget* target, QPoint pos, Qt::MouseButton button)
    {
        // The native window exists once the window has been shown, which SetUp has done.
        QWindow* window = window_.windowHandle();
        // Events sent to the window need window coordinates, while callers give positions relative
        // to the target widget.
        const QPoint at = target->mapTo(&window_, pos);
        QTest::mousePress(window, button, {}, at);
        QTest::mouseRelease(window, button, {}, at);
        QCoreApplication::processEvents();
    }
    void rightClick(QWidget* target, QPoint pos) { click(target, pos, Qt::RightButton); }

    QWidget window_;
    PressCounter* counter_ = nullptr;
    FirstMouseHostingView* host_ = nullptr;
};

TEST_F(FirstMouseHostingViewTest, WithoutAHandlerARightClickReachesTheHostedViews)
{
    EXPECT_FALSE(host_->onRightMouseDown());
    rightClick(counter_, counter_->rect().center());
    EXPECT_EQ(counter_->rightPresses, 1);
    // The helper sends just a press and a release; Qt itself derives the context-menu request from
    // the right click, so one click raises both counters.
    EXPECT_EQ(counter_->contextMenus, 1);
}

TEST_F(FirstMouseHostingViewTest, WithAHandlerEachRightPressRunsItOnceAndGoesNoFurther)
{
    int calls = 0;
    host_->setOnRightMouseDown([&] { ++calls; });
    rightClick(counter_, counter_->rect().center());
    rightClick(counter_, QPoint(3, 3));
    EXPECT_EQ(calls, 2);
    // Both stay at zero: the handler swallows the press and also the context-menu request that Qt
    // would derive from it.
    EXPECT_EQ(counter_->rightPresses, 0);
    EXPECT_EQ(counter_->contextMenus, 0);

    // Left presses are untouched.
    click(counter_, counter_->rect().center(), Qt::LeftButton);
    EXPECT_EQ(counter_->leftPresses, 1);
    EXPECT_EQ(calls, 2);

    // Outside the container (in the window's margin) the handler does not run.
    rightClick(&window_, QPoint(5, 5));
    // The point (5, 5) lies in the 20 pixel margin, so the window gets the press and the count
    // stays at 2.
    EXPECT_EQ(calls, 2);

    // Removing the handler gives the right clicks back to the hosted views.
    host_->setOnRightMouseDown({});
    rightClick(counter_, counter_->rect().center());
    EXPECT_EQ(calls, 2);
    // One, not three: the two earlier right presses went to the handler and were never counted
    // here.
    EXPECT_EQ(counter_->rightPresses, 1);
}

TEST_F(FirstMouseHostingViewTest, ARealRightClickRunsTheHandler)
{
    if (!test::onX11())
        GTEST_SKIP() << "needs the X11 session";
    int calls = 0;
    host_->setOnRightMouseDown([&] { ++calls; });
    // Button 3 is the right button in X11 numbering.
    ASSERT_TRUE(test::clickOn(counter_, 3));
    EXPECT_TRUE(QTest::qWaitFor([&] { return calls == 1; }, 10000));
    QTest::qWait(50); // deliberate: a second call must not follow
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(counter_->rightPresses, 0);
    EXPECT_EQ(counter_->contextMenus, 0);
}

} // namespace
