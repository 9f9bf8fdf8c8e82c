// The measures of the timeline's views: clip widths, filmstrip cells, trim snapping and the
// ruler's ticks.
#include "editor/track/TimelineGeometry.h"

#include <QUuid>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

namespace Geometry = TimelineGeometry;

TimelineClip clipOf(double start, double end)
{
    TimelineClip clip;
    clip.id = QUuid::createUuid();
    clip.start = start;
    clip.end = end;
    return clip;
}

TEST(TimelineGeometry, ClipWidthIsTheLengthAtTheZoomButNeverUnderTwoPoints)
{
    struct Case {
        double start, end, zoom, width;
    } cases[] = {
        {0, 10, 80, 800}, {0, 0.01, 80, 2}, {3, 3, 80, 2}, {5, 2, 80, 2}, {1, 3, 12, 24}, {0, 2, 400, 800},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(Geometry::clipWidth(clipOf(c.start, c.end), c.zoom), c.width) << c.start << "-" << c.end;
}

TEST(TimelineGeometry, FilmstripHasOneCellPer72PointsSampledInTheMiddleOfEach)
{
    struct Case {
        double width, start, end;
        int cells;
        double firstSample;
    } cases[] = {
        {800, 0, 10, 11, 10 * 0.5 / 11}, // 800 / 72 = 11.1
        {100, 2, 3.25, 1, 2.625},        // one cell, at the middle
        {143, 0, 1, 1, 0.5},
        {144, 0, 1, 2, 0.25},
        {2, 4, 4, 1, 4}, // no length: sampled at the start
        {2, 4, 3, 1, 4}, // end before start too
    };
    for (const Case& c : cases) {
        const auto cells = Geometry::filmstripCells(c.width, c.start, c.end);
        ASSERT_EQ(cells.size(), c.cells) << c.width;
        EXPECT_NEAR(cells[0].sourceTime, c.firstSample, 1e-12) << c.width;
        EXPECT_DOUBLE_EQ(cells[0].x, 0);
        for (const auto& cell : cells)
            EXPECT_DOUBLE_EQ(cell.width, c.width / c.cells);
        EXPECT_DOUBLE_EQ(cells.back().x + cells.back().width, c.width);
    }
    EXPECT_NEAR(Geometry::filmstripCells(800, 0, 10)[0].width, 72.727, 0.001);
    EXPECT_NEAR(Geometry::filmstripCells(800, 0, 10)[0].sourceTime, 0.4545, 0.0001);
}

TEST(TimelineGeometry, TrimSnapsToTheNearestBoundaryOrPlayheadWithinEightPoints)
{
    // Boundaries 0, 5 and 7 at 64 points per second: the reach is 0.125 s.
    const QList<TimelineClip> clips{clipOf(0, 5), clipOf(0, 2)};
    struct Case {
        double t, playhead, snapped;
    } cases[] = {
        {5.03125, 5.0625, 5.0},     // as near to both: the boundary, listed first
        {5.046875, 5.0625, 5.0625}, // nearer the playhead
        {5.125, 100, 5.125},        // exactly at the reach: no snap
        {5.124, 100, 5.0},          {0.1, 100, 0.0}, {3.0, 100, 3.0},
        {6.9, 6.95, 6.95},          {7.1, 100, 7.0}, {7.2, 100, 7.2},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(Geometry::snapTrim(c.t, clips, c.playhead, 64), c.snapped) << c.t;
    // On an empty timeline only 0 and the playhead are there.
    EXPECT_DOUBLE_EQ(Geometry::snapTrim(0.05, {}, 3, 80), 0.0);
}

TEST(TimelineGeometry, MajorStepIsTheFirstAtLeast56PointsWide)
{
    struct Case {
        double zoom, step;
    } cases[] = {
        {400, 0.25}, {224, 0.25}, {223.9, 0.5}, {112, 0.5},   {80, 1},    {56, 1},    {55.99, 2},
        {28, 2},     {27.9, 5},   {12, 5},      {11.2, 5},    {11.1, 10}, {5.6, 10},  {5.5, 15},
        {3.8, 15},   {3.7, 30},   {1.9, 30},    {1.8, 60},    {0.94, 60}, {0.9, 120}, {0.47, 120},
        {0.4, 300},  {0.19, 300}, {0.18, 600},  {0.001, 600},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(Geometry::majorStep(c.zoom), c.step) << c.zoom;
}

TEST(TimelineGeometry, RulerLabelsEveryMajorTickAcrossTheWholeWidth)
{
    const auto at80 = Geometry::rulerTicks(400, 80);
    EXPECT_EQ(at80.major, (QList<double>{0, 80, 160, 240, 320, 400}));
    EXPECT_EQ(at80.labels, (QStringList{"0:00", "0:01", "0:02", "0:03", "0:04", "0:05"}));
    // Minor ticks every 0.2 s, 16 points; the sum of repeated additions may fall short of the end.
    ASSERT_GE(at80.minor.size(), 25);
    EXPECT_NEAR(at80.minor[1], 16, 1e-9);
    EXPECT_NEAR(at80.minor[5], 80, 1e-9);

    const auto at224 = Geometry::rulerTicks(336, 224);
    EXPECT_EQ(at224.labels, (QStringList{"0:00", "0:00", "0:01", "0:01", "0:01", "0:01", "0:02"}));
    EXPECT_DOUBLE_EQ(at224.major[1], 56);

    for (double zoom : {0.0, -10.0}) {
        const auto none = Geometry::rulerTicks(400, zoom);
        EXPECT_TRUE(none.major.isEmpty() && none.minor.isEmpty()) << zoom;
    }
    EXPECT_TRUE(Geometry::rulerTicks(-5, 80).major.isEmpty());
    EXPECT_EQ(Geometry::rulerTicks(0, 80).labels, QStringList{"0:00"});
}

} // namespace
} // namespace vantrel
