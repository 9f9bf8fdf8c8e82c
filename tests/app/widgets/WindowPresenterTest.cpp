// Presenting windows on the session's real X server with its window manager.
#include "app/widgets/WindowPresenter.h"

#include "support/XSession.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

bool waitActive(const QWidget& window)
{
    return QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == window.windowHandle(); }, 20000);
}

// A window sized by its layout only, as the settings and onboarding windows are before
// their first showing.
std::unique_ptr<QWidget> laidOutWindow()
{
    auto window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    auto* content = new QLabel(QStringLiteral("content"));
    content->setFixedSize(420, 260);
    layout->addWidget(content);
    return window;
}

class WindowPresenterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!test::onX11())
            GTEST_SKIP() << "needs the X11 session";
    }
};

TEST_F(WindowPresenterTest, PresentShowsAndTakesTheFocusFromTheActiveWindow)
{
    QWidget other;
    other.setGeometry(300, 300, 300, 200);
    ASSERT_TRUE(test::activateAndWait(&other));

    QWidget window;
    window.setGeometry(320, 320, 300, 200);
    WindowPresenter::present(window);
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(waitActive(window));

    // Presenting again after the user went back to the other window brings it back.
    ASSERT_TRUE(test::activateAndWait(&other));
    WindowPresenter::present(window);
    EXPECT_TRUE(waitActive(window));
    EXPECT_TRUE(other.isVisible()) << "the other window stays open behind it";
}

TEST_F(WindowPresenterTest, CentredOnItsScreenAtTheSizeItWillShowAt)
{
    const auto window = laidOutWindow();
    QScreen* screen = window->screen();
    ASSERT_NE(screen, nullptr);

    // Somewhere else first (the window manager would centre a window it places itself).
    window->move(40, 40);
    WindowPresenter::present(*window, WindowPresenter::Placement::centredOnItsScreen);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), 5000));
    EXPECT_GE(window->width(), 420);
    EXPECT_GE(window->height(), 260);
    // Centred up to the window manager's frame around the window.
    const QPoint offset = window->frameGeometry().center() - screen->availableGeometry().center();
    EXPECT_LE(std::abs(offset.x()), 16) << offset.x();
    EXPECT_LE(std::abs(offset.y()), 32) << offset.y();
    EXPECT_TRUE(waitActive(*window));
}

TEST_F(WindowPresenterTest, AsIsKeepsWhereTheWindowWas)
{
    const auto window = laidOutWindow();
    window->move(100, 120);
    WindowPresenter::present(*window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), 5000));
    EXPECT_TRUE(waitActive(*window));
    const QPoint start = window->pos();
    EXPECT_LE((start - QPoint(100, 120)).manhattanLength(), 32) << start.x() << "," << start.y();

    // Hidden and presented again, it comes back where it was, not centred.
    window->hide();
    WindowPresenter::present(*window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), 5000));
    EXPECT_LE((window->pos() - start).manhattanLength(), 32);
}

TEST_F(WindowPresenterTest, CentringWithoutAScreenLeavesTheWindowAlone)
{
    QWidget window;
    window.setGeometry(40, 50, 200, 100);
    WindowPresenter::centre(window, nullptr);
    EXPECT_EQ(window.geometry(), QRect(40, 50, 200, 100));
}

} // namespace
