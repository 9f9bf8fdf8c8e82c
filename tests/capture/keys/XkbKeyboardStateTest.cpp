// The keyboard state fed with raw events by hand, on the session's real keymap. The X
// server of the test session does not auto-repeat keys sent through XTest, so repeats are
// made here the way a real keyboard sends them: a second press without a release.
#include "platform/KeyboardState.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using namespace Qt::Literals::StringLiterals;
using Type = RawInputEvent::Type;

// Key codes of the server's evdev keymap.
constexpr uint32_t keyA = 38;
constexpr uint32_t keyC = 54;
constexpr uint32_t keyTab = 23;
constexpr uint32_t keyLeftShift = 50;
constexpr uint32_t keyLeftCtrl = 37;

RawInputEvent raw(Type type, uint32_t keycode, uint32_t flags = 0)
{
    RawInputEvent event;
    event.type = type;
    event.detail = keycode;
    event.flags = flags;
    return event;
}

class XkbKeyboardStateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X session";
        auto opened = KeyboardState::open({});
        ASSERT_TRUE(opened) << opened.error().toStdString();
        state = std::move(*opened);
        EXPECT_EQ(state->keymapReads(), 1);
    }

    std::optional<KeyPressInfo> press(uint32_t keycode, uint32_t flags = 0)
    {
        return state->take(raw(Type::keyPress, keycode, flags));
    }
    void release(uint32_t keycode) { EXPECT_FALSE(state->take(raw(Type::keyRelease, keycode))); }

    std::unique_ptr<KeyboardState> state;
};

TEST_F(XkbKeyboardStateTest, PressOfAHeldKeyIsARepeat)
{
    const auto first = press(keyA);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->keysym, 0x61u);
    EXPECT_EQ(first->characters, u"a"_s);
    EXPECT_FALSE(press(keyA));
    EXPECT_FALSE(press(keyA));
    release(keyA);
    EXPECT_TRUE(press(keyA));
    release(keyA);
    // A press the server marks as a repeat is one too.
    EXPECT_FALSE(press(keyA, RawInputEvent::keyRepeatFlag));
}

TEST_F(XkbKeyboardStateTest, HeldModifiersAreReadAtEachPress)
{
    ASSERT_TRUE(press(keyLeftShift));
    const auto shifted = press(keyA);
    ASSERT_TRUE(shifted);
    EXPECT_TRUE(shifted->shift);
    EXPECT_FALSE(shifted->ctrl);
    EXPECT_EQ(shifted->characters, u"A"_s);
    release(keyA);
    const auto backTab = press(keyTab);
    ASSERT_TRUE(backTab);
    EXPECT_EQ(backTab->keysym, 0xfe20u); // ISO_Left_Tab
    release(keyTab);
    release(keyLeftShift);

    ASSERT_TRUE(press(keyLeftCtrl));
    const auto copy = press(keyC);
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->ctrl);
    EXPECT_FALSE(copy->shift);
    EXPECT_EQ(copy->keysym, 0x63u);
    EXPECT_EQ(copy->characters, u"c"_s); // not the control character Ctrl+C types
    release(keyC);
    release(keyLeftCtrl);

    const auto plain = press(keyC);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->ctrl);
    EXPECT_FALSE(plain->shift);
    release(keyC);

    // Releases and buttons give nothing; a release of a key never seen pressed is harmless.
    release(keyA);
    EXPECT_FALSE(state->take(raw(Type::buttonPress, 1)));
    EXPECT_FALSE(state->take(raw(Type::keyPress, 300)));
}

} // namespace
} // namespace vantrel
