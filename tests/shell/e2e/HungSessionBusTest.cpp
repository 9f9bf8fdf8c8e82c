// The real program on a session bus that takes every connection and never answers (a hung bus
// daemon): the launch still reaches its tray icon, says why it does without the bus, and a
// quit ends the program. Qt's own first use of such a bus never returns.
#include "support/AppProcess.h"
#include "support/desktop/SilentBus.h"

#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

using vantrel::test::AppProcess;
using vantrel::test::isDockedTrayIcon;
using vantrel::test::SilentBus;

namespace {

// Limits for a broken run, not timing checks: on a hung bus the launch waited for good.
constexpr int hungBusLimitMs = 60000;

} // namespace

TEST(HungSessionBus, TheLaunchReachesItsTrayIconAndAQuitEndsIt)
{
    SilentBus bus;
    ASSERT_TRUE(bus.isListening());
    AppProcess app(QStringLiteral(VANTREL_BINARY));
    ASSERT_TRUE(app.isValid());
    app.setEnvironment(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());

    ASSERT_TRUE(app.start(hungBusLimitMs)) << app.log().toStdString();
    EXPECT_TRUE(app.log().contains(QStringLiteral("did not answer"))) << app.log().toStdString();
    EXPECT_TRUE(app.waitForWindow(isDockedTrayIcon, hungBusLimitMs)) << "the icon never docked\n"
                                                                     << app.log().toStdString();

    app.sendSignal(SIGTERM);
    ASSERT_TRUE(app.waitForExit(hungBusLimitMs)) << app.log().toStdString();
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << app.log().toStdString();
    EXPECT_EQ(app.exitCode(), 0) << app.log().toStdString();
}
