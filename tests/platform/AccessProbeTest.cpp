/*
 * Runs the screen capture and input monitoring probes in three environments: a live X server, a
 * session marked as Wayland, and a display address where no server answers. The denial tests
 * change a process-wide variable, call both probes while the change holds, and put the saved value
 * back before checking the results.
 */
#include "platform/AccessProbe.h"

#include <QtGlobal>

#include <gtest/gtest.h>

using namespace vantrel;

// The test session is a real X server with MIT-SHM and XInput 2.2, so both work.
TEST(AccessProbe, GrantedOnARealXServer)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs the X session of scripts/test";
    const AccessResult screen = AccessProbe::screenCapture();
    EXPECT_TRUE(screen.granted) << screen.reason.toStdString();
    EXPECT_TRUE(screen.reason.isEmpty());
    const AccessResult input = AccessProbe::inputMonitoring();
    EXPECT_TRUE(input.granted) << input.reason.toStdString();
}

TEST(AccessProbe, DeniedWithAReasonInAWaylandSession)
{
    const QByteArray saved = qgetenv("XDG_SESSION_TYPE");
    qputenv("XDG_SESSION_TYPE", "wayland");
    const AccessResult screen = AccessProbe::screenCapture();
    const AccessResult input = AccessProbe::inputMonitoring();
    // qgetenv gives a null array for an unset variable but not for an empty one, so a variable
    // that was unset is removed again.
    if (saved.isNull())
        qunsetenv("XDG_SESSION_TYPE");
    else
        qputenv("XDG_SESSION_TYPE", saved);
    EXPECT_FALSE(screen.granted);
    EXPECT_TRUE(screen.reason.contains("Wayland"));
    EXPECT_FALSE(input.granted);
    EXPECT_FALSE(input.reason.isEmpty());
}

TEST(AccessProbe, DeniedWhenNoXServerAnswers)
{
    const QByteArray saved = qgetenv("DISPLAY");
    qputenv("DISPLAY", ":9999");
    const AccessResult screen = AccessProbe::screenCapture();
    const AccessResult input = AccessProbe::inputMonitoring();
    qputenv("DISPLAY", saved);
    EXPECT_FALSE(screen.granted);
    EXPECT_FALSE(screen.reason.isEmpty());
    EXPECT_FALSE(input.granted);
}
