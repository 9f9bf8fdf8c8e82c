/*
 * Runs the notice on a ManualClock, so each stage is reached by advancing time by hand instead of
 * waiting. A flash shows the panel, holds it for about 1.6 s and fades it for about 0.25 s; a
 * flash during the hold or the fade starts the full time again. Checks land just before and just
 * after these limits. The panel pointer is null once the notice has gone, so a test reads the
 * panel only while it shows.
 */
#include "screenshots/ScreenshotHUD.h"

#include "support/ManualClock.h"

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

// Gives an empty string when there is no panel or no label, so a comparison fails with a message
// instead of reading through a null pointer.
QString shownText(const ScreenshotHUD& hud)
{
    const auto* label = hud.panel() ? hud.panel()->findChild<QLabel*>(QStringLiteral("hudMessage")) : nullptr;
    return label ? label->text() : QString();
}

} // namespace

TEST(ScreenshotHUDTest, OneFlashHoldsThenFadesAndIsOrderedOut)
{
    test::ManualClock clock;
    ScreenshotHUD hud(clock);
    hud.flash(QStringLiteral("Capture failed: No display available to record."));
    ASSERT_TRUE(hud.isVisible());
    EXPECT_EQ(shownText(hud), "Capture failed: No display available to record.");
    // Clicks pass through the panel and showing it activates nothing, so the window in use keeps
    // its input.
    EXPECT_TRUE(hud.panel()->windowFlags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(hud.panel()->testAttribute(Qt::WA_ShowWithoutActivating));

    // Centred on the main screen, 120 points below its top.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(hud.panel()->y(), screen.top() + 120);
    EXPECT_NEAR(hud.panel()->geometry().center().x(), screen.center().x(), 1);

    clock.advance(1.59);
    EXPECT_TRUE(hud.isVisible());
    clock.advance(0.02); // the hold ends: fade-out
    EXPECT_TRUE(hud.isVisible());
    clock.advance(0.24); // 1.85 s
    EXPECT_TRUE(hud.isVisible());
    clock.advance(0.02); // 0.26 s after the fade-out began
    EXPECT_FALSE(hud.isVisible());
    EXPECT_EQ(hud.panel(), nullptr);
}

TEST(ScreenshotHUDTest, ASecondFlashDuringTheHoldReplacesTheTextAndHoldsAgain)
{
    test::ManualClock clock;
    ScreenshotHUD hud(clock);
    hud.flash(QStringLiteral("first"));
    QWidget* panel = hud.panel();
    clock.advance(1.0);
    hud.flash(QStringLiteral("second"));
    EXPECT_EQ(hud.panel(), panel); // one panel
    EXPECT_EQ(shownText(hud), "second");
    clock.advance(1.5); // 2.5 s after the first flash
    // The hold counts from the second flash at 1.0 s, so this is 1.5 s into it; counted from the
    // first flash, the notice would have gone by now.
    EXPECT_TRUE(hud.isVisible());
    clock.advance(0.1 + 0.26 + 0.01);
    EXPECT_FALSE(hud.isVisible());
}

TEST(ScreenshotHUDTest, AFlashDuringTheFadeOutStaysForItsFullTime)
{
    test::ManualClock clock;
    ScreenshotHUD hud(clock);
    hud.flash(QStringLiteral("first"));
    clock.advance(1.7); // fading out
    hud.flash(QStringLiteral("second"));
    clock.advance(0.3); // the first notice's order-out would have come here
    EXPECT_TRUE(hud.isVisible());
    EXPECT_EQ(shownText(hud), "second");
    // 0.3 + 1.29 is 1.59 s after the second flash, just inside its own hold.
    clock.advance(1.29);
    EXPECT_TRUE(hud.isVisible());
    clock.advance(0.02 + 0.27);
    EXPECT_FALSE(hud.isVisible());
}

TEST(ScreenshotHUDTest, ALongMessageIsNeverWrapped)
{
    test::ManualClock clock;
    ScreenshotHUD hud(clock);
    const QString text = QString(400, QLatin1Char('W'));
    hud.flash(text);
    const auto* label = hud.panel()->findChild<QLabel*>(QStringLiteral("hudMessage"));
    ASSERT_NE(label, nullptr);
    EXPECT_FALSE(label->wordWrap());
    EXPECT_GE(hud.panel()->width(), label->fontMetrics().horizontalAdvance(text));
}

TEST(ScreenshotHUDTest, HideNowRemovesTheNoticeAndItsTimers)
{
    test::ManualClock clock;
    ScreenshotHUD hud(clock);
    hud.flash(QStringLiteral("x"));
    hud.hideNow();
    EXPECT_FALSE(hud.isVisible());
    // A hold or fade timer left behind could still act on a later notice.
    EXPECT_EQ(clock.pendingTimers(), 0);
}
