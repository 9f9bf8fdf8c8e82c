// The update windows on the session's real X server with its window manager.
#include "services/update/UpdateWindow.h"

#include "app/widgets/WindowPresenter.h"
#include "support/XSession.h"

#include <QProcess>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

using namespace vantrel;

namespace {

// Whether the window manager keeps `window` above ordinary windows (_NET_WM_STATE_ABOVE).
bool keptAbove(const QWidget& window)
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-id"), QString::number(window.winId()), QStringLiteral("_NET_WM_STATE")});
    return xprop.waitForFinished(30000) && xprop.readAllStandardOutput().contains("_NET_WM_STATE_ABOVE");
}

} // namespace

// An update window floats above ordinary windows. Another window of ours presented meanwhile
// comes in front of it (it gives way), and the update window presented again floats again.
TEST(UpdateWindowTest, PresentedAgainItFloatsAboveOrdinaryWindowsAgain)
{
    if (!test::onX11())
        GTEST_SKIP() << "needs the X11 session";
    std::unique_ptr<UpdateWindow> update(UpdateWindow::failed(QStringLiteral("The feed could not be read.")));
    update->present();
    ASSERT_TRUE(test::waitForServerFocus(*update));
    ASSERT_TRUE(QTest::qWaitFor([&] { return keptAbove(*update); }, 20000)) << "it never floated";

    QWidget ordinary;
    ordinary.setGeometry(200, 200, 400, 300);
    WindowPresenter::present(ordinary);
    ASSERT_TRUE(test::waitForServerFocus(ordinary));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !keptAbove(*update); }, 20000)) << "it did not give way";

    update->present();
    EXPECT_TRUE(test::waitForServerFocus(*update));
    EXPECT_TRUE(QTest::qWaitFor([&] { return keptAbove(*update); }, 20000)) << "it stays at the ordinary level";
}
