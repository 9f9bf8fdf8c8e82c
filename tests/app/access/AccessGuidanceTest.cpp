// The screen-access check shared by the recorder and screenshots, against the session's
// real X server and with the environment of the sessions where capture cannot work.
#include "app/AccessGuidance.h"

#include <QByteArray>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <optional>

using namespace vantrel;

namespace {

// Sets one environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value)
        : name_(name), saved_(qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt)
    {
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (saved_)
            qputenv(name_, *saved_);
        else
            qunsetenv(name_);
    }

private:
    const char* name_;
    std::optional<QByteArray> saved_;
};

TEST(ScreenAccessCheck, GrantedOnTheSessionsXServerWithNothingToSay)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs the X session of scripts/test";
    const ScreenAccessCheck access = checkScreenAccess();
    EXPECT_TRUE(access.granted) << access.reason.toStdString();
    EXPECT_TRUE(access.reason.isEmpty());
    EXPECT_TRUE(access.guidance.isEmpty());
}

TEST(ScreenAccessCheck, RefusalsComeWithTheirReasonAndGuidance)
{
    const struct {
        const char* name;
        const char* variable;
        const char* value;
        const char* guidanceStart;
    } cases[] = {
        {"Wayland session", "XDG_SESSION_TYPE", "wayland", "Screen capture needs an X11 session"},
        {"no X server answers", "DISPLAY", ":9999", "Vantrel cannot read the screen"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An X11 desktop unless the case says otherwise.
        const ScopedEnv wayland("WAYLAND_DISPLAY", "");
        const ScopedEnv session("XDG_SESSION_TYPE", "x11");
        const ScopedEnv env(c.variable, c.value);
        const ScreenAccessCheck access = checkScreenAccess();
        EXPECT_FALSE(access.granted);
        EXPECT_FALSE(access.reason.isEmpty());
        EXPECT_TRUE(access.guidance.startsWith(QLatin1String(c.guidanceStart))) << access.guidance.toStdString();
        EXPECT_EQ(access.guidance, screenAccessGuidance());
    }
}

} // namespace
