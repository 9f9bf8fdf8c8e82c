/*
 * Checks the zoom arithmetic through plain function calls, without a canvas. Fit and Percent run
 * tables of named cases, and SCOPED_TRACE puts the case's name into a failure message. The same
 * limits hold throughout: a zoom stays within 0.05 to 8.0, and one that is not finite becomes 1.0.
 * The last test hands a zoom to a widget as a dynamic property and reads it back.
 */
#include "ui/canvas/CanvasZoom.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

using namespace vantrel;

namespace {

constexpr qreal kNaN = std::numeric_limits<qreal>::quiet_NaN();
constexpr qreal kInf = std::numeric_limits<qreal>::infinity();

struct FitCase {
    const char* name;
    QSizeF content;
    QSizeF viewport;
    qreal zoom;
};

TEST(CanvasZoomTest, Fit)
{
    // The margins take 48 off each viewport dimension, and the smaller ratio is the fit: 100 × 100
    // in 1000 × 600 gives min(952 / 100, 552 / 100) = 5.52. Content without a usable size gives
    // 1.0, but a viewport with no room left gives the lower limit.
    const std::vector<FitCase> cases{
        {"small content is enlarged", {100, 100}, {1000, 600}, 5.52},
        {"the narrower ratio wins", {1000, 100}, {1048, 600}, 1.0},
        {"exact fit with the margins", {1000, 500}, {1048, 548}, 1.0},
        {"large content shrinks", {2560, 1440}, {1328, 768}, 0.5},
        {"no width", {0, 100}, {1000, 600}, 1.0},
        {"no height", {100, -3}, {1000, 600}, 1.0},
        {"content not a number", {kNaN, 100}, {1000, 600}, 1.0},
        {"viewport no wider than the margins", {100, 100}, {48, 600}, 0.05},
        {"viewport no taller than the margins", {100, 100}, {600, 48}, 0.05},
        {"viewport not a number", {100, 100}, {kNaN, 600}, 0.05},
        {"clamped above", {10, 10}, {1000, 1000}, 8.0},
        {"clamped below", {100000, 100000}, {1000, 1000}, 0.05},
        {"infinite viewport", {100, 100}, {kInf, kInf}, 1.0},
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(CanvasZoom::fit(c.content, c.viewport), c.zoom, 1e-12);
    }
}

struct PercentCase {
    const char* name;
    qreal zoom;
    qreal contentWidth;
    std::optional<qreal> pixelWidth;
    int percent;
};

TEST(CanvasZoomTest, Percent)
{
    // The result is zoom × content width / pixel width × 100, so 430 points at zoom 2 over 860
    // pixels read 100. Without a positive pixel width the zoom alone counts.
    const std::vector<PercentCase> cases{
        {"no pixel width", 1.0, 860, std::nullopt, 100},
        {"halves round away from zero", 0.125, 860, std::nullopt, 13},
        {"content standing for twice its pixels", 1.0, 860, 1720.0, 50},
        {"zoomed content standing for twice its pixels", 2.0, 860, 1720.0, 100},
        {"a crop of 430 points over its 860 pixels", 2.0, 430, 860.0, 100},
        {"pixel width 0 is ignored", 1.5, 860, 0.0, 150},
        {"negative pixel width is ignored", 0.5, 860, -10.0, 50},
        {"fit of small content above 100", 5.52, 100, 100.0, 552},
    };
    for (const PercentCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CanvasZoom::percent(c.zoom, c.contentWidth, c.pixelWidth), c.percent);
    }
}

TEST(CanvasZoomTest, Clamped)
{
    EXPECT_EQ(CanvasZoom::clamped(7 * CanvasZoom::kZoomInStep), 8.0);
    EXPECT_EQ(CanvasZoom::clamped(0.06 * CanvasZoom::kZoomOutStep), 0.05);
    EXPECT_EQ(CanvasZoom::clamped(2.5), 2.5);
    EXPECT_EQ(CanvasZoom::clamped(kNaN), 1.0);
    // Minus infinity counts as no number, not as a very small zoom, so the result is not 0.05.
    EXPECT_EQ(CanvasZoom::clamped(-kInf), 1.0);
}

TEST(CanvasZoomTest, ContentReadsItsZoomFromTheProperty)
{
    QWidget content;
    EXPECT_EQ(CanvasZoom::of(&content), 1.0); // outside a zoomable canvas
    EXPECT_EQ(CanvasZoom::of(nullptr), 1.0);
    content.setProperty(CanvasZoom::kProperty, 2.5);
    EXPECT_EQ(CanvasZoom::of(&content), 2.5);
    content.setProperty(CanvasZoom::kProperty, 20.0);
    EXPECT_EQ(CanvasZoom::of(&content), 8.0);
    content.setProperty(CanvasZoom::kProperty, kNaN);
    EXPECT_EQ(CanvasZoom::of(&content), 1.0);
    content.setProperty(CanvasZoom::kProperty, QStringLiteral("large"));
    EXPECT_EQ(CanvasZoom::of(&content), 1.0);
}

} // namespace
