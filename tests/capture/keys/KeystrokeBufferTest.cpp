// The buffer's joining and fading, and the monitor's pause, with times given explicitly.
#include "capture/KeystrokeBuffer.h"
#include "capture/KeystrokeFormatter.h"
#include "capture/KeystrokeMonitor.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using namespace Qt::Literals::StringLiterals;

// The time comes before the shortcut flag here, unlike in Keystroke itself, so that plain keys can
// leave the flag out.
Keystroke key(const QString& text, double uptime, bool shortcut = false)
{
    return Keystroke{text, shortcut, uptime};
}

TEST(KeystrokeBuffer, LettersTypedWithinTheWindowJoinAndALatePressStartsAgain)
{
    KeystrokeBuffer buffer;
    const QString letters = u"hello"_s;
    // The letters fall at 10.0, 10.3 and so on up to 11.2. The gap that counts is the one since
    // the previous press, not since the first.
    for (int i = 0; i < letters.size(); ++i)
        buffer.append(key(letters.mid(i, 1), 10.0 + 0.3 * i));
    EXPECT_EQ(buffer.text, u"hello"_s);

    // This press is at 12.1, which is 0.9 s after the last letter and too late to join.
    buffer.append(key(u"x"_s, 10.0 + 1.2 + 0.9));
    EXPECT_EQ(buffer.text, u"x"_s);

    // A gap of 0.75 s still joins, so together with the press above this places the limit between
    // 0.75 and 0.9 s.
    buffer.append(key(u"y"_s, buffer.lastUptime + 0.75));
    EXPECT_EQ(buffer.text, u"xy"_s);
}

TEST(KeystrokeBuffer, BurstKeepsTheLast24Characters)
{
    KeystrokeBuffer buffer;
    QString typed;
    for (int i = 0; i < 30; ++i) {
        const QString letter(QChar(u'a' + (i % 26)));
        typed += letter;
        buffer.append(key(letter, 5.0 + 0.01 * i));
    }
    // The 30 letters are a to z followed by a to d. The oldest six drop out, which leaves g to z
    // and then a to d.
    EXPECT_EQ(buffer.text, typed.right(24));
}

TEST(KeystrokeBuffer, LengthCountsGraphemeClustersNotCodeUnits)
{
    KeystrokeBuffer buffer;
    buffer.maxLength = 3;
    // The four texts are four clusters but seven UTF-16 units. With room for three, the first
    // emoji goes as a whole, and the five units that remain are more than maxLength. Equal times
    // count as a gap of zero, so the texts join.
    for (const QString& text : {u"\U0001F600"_s, u"e\u0301"_s, u"b"_s, u"\U0001F44D"_s})
        buffer.append(key(text, 1.0));
    EXPECT_EQ(buffer.text, u"e\u0301b\U0001F44D"_s);
}

TEST(KeystrokeBuffer, ShortcutsNeverJoin)
{
    KeystrokeBuffer buffer;
    buffer.append(key(u"Ctrl+C"_s, 1.0, true));
    // Only 0.2 s have passed, well within the joining window, so it is the shortcut before it that
    // makes this letter start afresh. The next shortcut likewise replaces the letter after 0.1 s.
    buffer.append(key(u"a"_s, 1.2));
    EXPECT_EQ(buffer.text, u"a"_s);
    EXPECT_FALSE(buffer.lastWasShortcut);

    buffer.append(key(u"Ctrl+C"_s, 1.3, true));
    EXPECT_EQ(buffer.text, u"Ctrl+C"_s);
    EXPECT_TRUE(buffer.lastWasShortcut);
    EXPECT_DOUBLE_EQ(buffer.lastUptime, 1.3);

    // A replacing text is kept whole, however long.
    buffer.maxLength = 4;
    buffer.append(key(u"Ctrl+Alt+Shift+Super+F5"_s, 1.4, true));
    EXPECT_EQ(buffer.text, u"Ctrl+Alt+Shift+Super+F5"_s);
}

TEST(KeystrokeBuffer, HoldsThenFadesLinearly)
{
    KeystrokeBuffer buffer;
    EXPECT_EQ(buffer.display(0.0), std::nullopt);
    buffer.append(key(u"ab"_s, 100.0));

    struct Case {
        double age;
        std::optional<double> opacity;
    };
    // Full opacity holds for 1.2 s, then falls to nothing over 0.35 s. At age 1.375 half the fade
    // has passed, giving 0.5; at 1.56 it is over and there is no value at all, rather than an
    // opacity of zero. A negative age, from a time before the press, counts as fully visible.
    const Case cases[] = {
        {-5.0, 1.0},          {0.0, 1.0},          {1.2, 1.0}, {1.2 + 0.35 / 2, 0.5}, {1.5, 1.0 - 0.3 / 0.35},
        {1.56, std::nullopt}, {3.0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.age);
        const auto shown = buffer.display(100.0 + c.age);
        // This has to be an assertion that ends the test, because the code below dereferences the
        // expected opacity whenever something is shown.
        ASSERT_EQ(shown.has_value(), c.opacity.has_value());
        if (shown) {
            EXPECT_EQ(shown->text, u"ab"_s);
            EXPECT_NEAR(shown->opacity, *c.opacity, 1e-9);
        }
    }
}

TEST(KeystrokeMonitor, PausedPressesAreDroppedAndResumeStartsEmpty)
{
    // The presses are stamped from this clock and fed in through record(), so the monitor is never
    // started here.
    test::ManualClock clock(50.0);
    KeystrokeMonitor monitor(clock);
    monitor.record(0x61, 0, u"a"_s);
    monitor.record(0x63, KeystrokeFormatter::ctrlFlag, u"c"_s);
    ASSERT_EQ(monitor.display(clock.uptime()), (KeystrokeDisplay{u"Ctrl+C"_s, 1.0}));
    EXPECT_TRUE(monitor.buffer().lastWasShortcut);

    monitor.setPaused(true);
    // The clock has not moved since the shortcut, so it is the pause and not fading that hides it.
    EXPECT_EQ(monitor.display(clock.uptime()), std::nullopt);
    monitor.record(0x62, 0, u"b"_s);
    EXPECT_EQ(monitor.display(clock.uptime()), std::nullopt);

    monitor.setPaused(false);
    // Neither the shortcut from before the pause nor the letter pressed during it comes back.
    EXPECT_EQ(monitor.display(clock.uptime()), std::nullopt);
    clock.advance(0.1);
    monitor.record(0x64, 0, u"d"_s);
    EXPECT_EQ(monitor.display(clock.uptime()), (KeystrokeDisplay{u"d"_s, 1.0}));
    EXPECT_DOUBLE_EQ(monitor.buffer().lastUptime, 50.1);

    // Nothing typed (a modifier key on its own) leaves the buffer as it was.
    monitor.record(0xffe1, KeystrokeFormatter::shiftFlag, QString());
    EXPECT_EQ(monitor.buffer().text, u"d"_s);

    // Stopping empties the buffer and keeps the pause as it is.
    monitor.setPaused(true);
    monitor.stop();
    // The letter is dropped because the pause outlives stop(); otherwise the buffer would differ
    // from a new one.
    monitor.record(0x65, 0, u"e"_s);
    EXPECT_EQ(monitor.buffer(), KeystrokeBuffer{});
}

} // namespace
} // namespace vantrel
