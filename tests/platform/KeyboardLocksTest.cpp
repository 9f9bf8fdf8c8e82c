#include "platform/KeyboardLocks.h"

#include "support/XSession.h"

#include <gtest/gtest.h>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// Caps Lock as the server has it, switched by a real key press; the held-key state of a press
// is not a lock.
TEST(KeyboardLocksTest, FollowsTheServersCapsLock)
{
    VANTREL_REQUIRE_X();
    if (!onX11())
        GTEST_SKIP() << "the suite runs on the xcb platform";
    ASSERT_FALSE(KeyboardLocks::capsLockOn());
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Caps_Lock")}));
    EXPECT_TRUE(KeyboardLocks::capsLockOn());
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Caps_Lock")}));
    EXPECT_FALSE(KeyboardLocks::capsLockOn());
    ASSERT_TRUE(xdotool({QStringLiteral("keydown"), QStringLiteral("shift")}));
    EXPECT_FALSE(KeyboardLocks::capsLockOn());
    ASSERT_TRUE(xdotool({QStringLiteral("keyup"), QStringLiteral("shift")}));
}

} // namespace
