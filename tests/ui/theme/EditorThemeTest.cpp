/*
 * Pins the editor theme's colours and motions to exact values, so changing one means updating its
 * expected value here. Colours are compared as packed 8-bit channels. Motions are checked by their
 * parameters, and the two springs also by sampling their easing curves, where overshoot and
 * settling show.
 */
#include "ui/theme/EditorTheme.h"

#include <gtest/gtest.h>

using namespace vantrel;

TEST(EditorTheme, ColoursAreOpaqueSrgbFromEightBitValues)
{
    // The pair holds a reference, not a copy, so the accessors must return colours that outlive
    // this table.
    const std::pair<const QColor&, QRgb> cases[] = {
        {EditorTheme::background(), qRgb(28, 28, 30)},       {EditorTheme::surface(), qRgb(44, 44, 46)},
        {EditorTheme::surfaceHi(), qRgb(58, 58, 60)},        {EditorTheme::border(), qRgb(72, 72, 74)},
        {EditorTheme::ruler(), qRgb(142, 142, 147)},         {EditorTheme::textPrimary(), qRgb(242, 242, 247)},
        {EditorTheme::textSecondary(), qRgb(154, 154, 158)}, {EditorTheme::playhead(), qRgb(255, 69, 58)},
    };
    for (const auto& [color, rgb] : cases) {
        // qRgb packs alpha as 255, so a translucent colour already fails here.
        EXPECT_EQ(color.rgba(), rgb);
        EXPECT_EQ(color.alpha(), 255);
    }
    EXPECT_NEAR(EditorTheme::background().redF(), 28.0 / 255.0, 1e-6);
    EXPECT_EQ(&EditorTheme::surface(), &EditorTheme::surface()); // made once, shared
}

TEST(EditorTheme, StandardMotions)
{
    EXPECT_EQ(EditorTheme::fadeMotion().curve, Motion::Curve::easeOut);
    EXPECT_EQ(EditorTheme::fadeMotion().durationMs(), 140);
    EXPECT_EQ(EditorTheme::zoomMotion().durationMs(), 160);
    EXPECT_EQ(EditorTheme::fadeMotion().easingCurve().type(), QEasingCurve::OutCubic);

    const Motion& reorder = EditorTheme::reorderMotion();
    EXPECT_EQ(reorder.curve, Motion::Curve::spring);
    EXPECT_DOUBLE_EQ(reorder.response, 0.22);
    EXPECT_DOUBLE_EQ(reorder.dampingFraction, 0.8);
    EXPECT_DOUBLE_EQ(reorder.blendDuration, 0.0);
    EXPECT_DOUBLE_EQ(EditorTheme::liftMotion().response, 0.18);
    EXPECT_DOUBLE_EQ(EditorTheme::liftMotion().dampingFraction, 0.85);

    // The springs start at 0, settle at 1 and, being under-damped, pass it a little.
    for (const Motion* motion : {&EditorTheme::reorderMotion(), &EditorTheme::liftMotion()}) {
        const QEasingCurve curve = motion->easingCurve();
        EXPECT_NEAR(curve.valueForProgress(0.0), 0.0, 1e-9);
        EXPECT_NEAR(curve.valueForProgress(1.0), 1.0, 1e-9);
        double peak = 0.0;
        for (int i = 0; i <= 100; ++i)
            peak = std::max(peak, curve.valueForProgress(i / 100.0));
        // In the standard step response, a damping fraction of 0.8 overshoots by about 1.5 percent
        // and 0.85 by about 0.6, both inside these bounds.
        EXPECT_GT(peak, 1.0);
        EXPECT_LT(peak, 1.05);
        // The duration must leave time to settle beyond the response time.
        EXPECT_GT(motion->durationSec(), motion->response);
    }
}
