// The questions asked of a clip list, the exact media-time layout of a timeline and the index
// of its sources: pure functions over hand-made clips.
#include "timeline/SourceIndex.h"
#include "timeline/TimelineClip.h"
#include "timeline/TimelineRanges.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vantrel {
namespace {

using media::MediaTime;
using media::MediaTimeRange;

// Shared by the tests below, which count on the three ids being different from each other.
const TimelineSourceID sourceA = TimelineSourceID::make();
const TimelineSourceID sourceB = TimelineSourceID::make();
const TimelineSourceID sourceC = TimelineSourceID::make();

// Each call draws a new clip id, so two clips with the same times are still not equal; tests
// compare with the very clip they passed in.
TimelineClip clip(double start, double end, TimelineSourceID source = sourceA)
{
    return {QUuid::createUuid(), source, start, end, false};
}

// Clips of 2, 0 and 3 s: the middle one takes no time.
QList<TimelineClip> twoZeroThree()
{
    return {clip(10, 12), clip(5, 5), clip(1, 4)};
}

TEST(Timeline, AnEmptyClipTakesNoTime)
{
    const QList<TimelineClip> clips = twoZeroThree();
    EXPECT_EQ(Timeline::totalDuration(clips), 5.0);
    // Running sums, one more than there are clips: 0, 0 + 2, 2 + 0, 2 + 3. The empty clip shows as
    // the repeated 2.
    EXPECT_EQ(Timeline::boundaries(clips), (QList<double>{0, 2, 2, 5}));
    EXPECT_EQ(Timeline::compositionStart(2, clips), 2.0);
    EXPECT_EQ(Timeline::compositionStart(0, clips), 0.0);
    // An index equal to the number of clips gives the end of the timeline, and one far beyond it
    // gives the same.
    EXPECT_EQ(Timeline::compositionStart(3, clips), 5.0);
    EXPECT_EQ(Timeline::compositionStart(99, clips), 5.0);
    // A backwards clip counts as empty too.
    EXPECT_EQ(Timeline::totalDuration({clip(4, 1), clip(0, 1)}), 1.0);
}

TEST(Timeline, AnEmptyListHasOneBoundaryAndNoClipToLocate)
{
    EXPECT_EQ(Timeline::totalDuration({}), 0.0);
    EXPECT_EQ(Timeline::boundaries({}), QList<double>{0});
    EXPECT_EQ(Timeline::locate(0.0, {}), std::nullopt);
    EXPECT_EQ(Timeline::insertionIndex(3.0, {}), 0);
    EXPECT_TRUE(Timeline::distinctSourceIDs({}).isEmpty());
}

// One time on the timeline of twoZeroThree() and where it should land: the clip's index in the
// list and the time within that clip's source, not within the timeline.
struct LocateCase {
    const char* name;
    double time;
    int index;
    double sourceTime;
};

class TimelineLocate : public testing::TestWithParam<LocateCase> {};

TEST_P(TimelineLocate, FindsTheClipAndItsSourceTime)
{
    const QList<TimelineClip> clips = twoZeroThree();
    const LocateCase& c = GetParam();
    const auto located = Timeline::locate(c.time, clips);
    ASSERT_TRUE(located);
    EXPECT_EQ(located->index, c.index);
    EXPECT_EQ(located->clipID, clips[c.index].id);
    EXPECT_EQ(located->sourceID, clips[c.index].sourceID);
    EXPECT_DOUBLE_EQ(located->sourceTime, c.sourceTime);
}

// The source time is the clip's start plus the time since the clip began: 3.25 lies 1.25 s into
// the last clip, which starts at 1, so 2.25. Times outside the timeline are held to its ends, 10
// in the first source and 4 in the last. Not-a-number has no place in that order and is expected
// at the last clip's start.
INSTANTIATE_TEST_SUITE_P(Times, TimelineLocate,
                         testing::Values(LocateCase{"start", 0.0, 0, 10.0}, LocateCase{"insideFirst", 1.5, 0, 11.5},
                                         // The end of the first clip belongs to the next clip that takes time.
                                         LocateCase{"endOfFirst", 2.0, 2, 1.0}, LocateCase{"insideLast", 3.25, 2, 2.25},
                                         LocateCase{"atTheEnd", 5.0, 2, 4.0}, LocateCase{"pastTheEnd", 99.0, 2, 4.0},
                                         LocateCase{"infinitelyLate", std::numeric_limits<double>::infinity(), 2, 4.0},
                                         LocateCase{"beforeZero", -1.0, 0, 10.0},
                                         LocateCase{"notANumber", std::numeric_limits<double>::quiet_NaN(), 2, 1.0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A backwards last clip is found past the end, at its start.
TEST(Timeline, ABackwardsLastClipIsLocatedAtItsStart)
{
    // The second clip counts as 0 s, so the timeline ends at 2 and 10 is past it. The source time
    // is the clip's start, 7, and not its smaller end, 3.
    const QList<TimelineClip> clips{clip(0, 2), clip(7, 3)};
    const auto located = Timeline::locate(10.0, clips);
    ASSERT_TRUE(located);
    EXPECT_EQ(located->index, 1);
    EXPECT_EQ(located->sourceTime, 7.0);
    EXPECT_EQ(Timeline::boundaries(clips), (QList<double>{0, 2, 2}));
}

TEST(Timeline, InsertionIndexSplitsAtEachClipsMidpoint)
{
    const QList<TimelineClip> clips{clip(0, 4), clip(0, 4)};
    // The clips cover 0 to 4 and 4 to 8, with midpoints at 2 and 6. The index is the number of
    // midpoints at or before the time, so a time exactly on a midpoint goes after that clip.
    const std::pair<double, qsizetype> cases[] = {{-5, 0}, {0, 0}, {1.999, 0}, {2, 1}, {5.999, 1}, {6, 2}, {100, 2}};
    for (const auto& [time, index] : cases)
        EXPECT_EQ(Timeline::insertionIndex(time, clips), index) << time;
}

TEST(Timeline, DistinctSourcesInOrderOfFirstUse)
{
    EXPECT_EQ(Timeline::distinctSourceIDs(
                  {clip(0, 1, sourceA), clip(0, 1, sourceB), clip(0, 1, sourceA), clip(0, 1, sourceC)}),
              (QList<TimelineSourceID>{sourceA, sourceB, sourceC}));
}

// Both parts are in ticks; at the default timescale 30000 of them make a second.
MediaTimeRange range(std::int64_t start, std::int64_t duration, std::int32_t timescale = 30000)
{
    return {{start, timescale}, {duration, timescale}};
}

TEST(TimelineRanges, LaysTheClipsEndToEndInExactTicks)
{
    const QList<TimelineClip> clips{clip(0, 1.5), clip(10, 12)};
    const QList<TimelineRange> ranges = TimelineRanges::build(clips, 30000);
    ASSERT_EQ(ranges.size(), 2);
    // 1.5 s are 45000 ticks. The second clip reads its source from 10 s, tick 300000, but is
    // placed at 45000, where the first one ends.
    EXPECT_EQ(ranges[0], (TimelineRange{clips[0], range(0, 45000), range(0, 45000)}));
    EXPECT_EQ(ranges[1], (TimelineRange{clips[1], range(300000, 60000), range(45000, 60000)}));
    // Equality of times compares instants and not timescales, so the ranges above could match in
    // another timescale; this checks the one asked for.
    EXPECT_EQ(ranges[1].target.start.timescale, 30000);
}

// Start and end are each taken to the nearest tick, so the targets tile without a gap even
// where the seconds do not fall on ticks; clips that take no tick are left out.
TEST(TimelineRanges, TargetsTileTheTimelineAndEmptyClipsVanish)
{
    // At 30000 ticks a second, 1.00001 s is tick 30000.3 and rounds to the clip's own start, so
    // that clip vanishes. The last one, 1e-4 s, is exactly 3 ticks and stays. With the empty and
    // the backwards clip gone too, three remain.
    const QList<TimelineClip> clips{clip(0.1, 0.2),         clip(3, 3),   clip(5, 2), clip(1.0, 1.00001),
                                    clip(1.0 / 3, 2.0 / 3), clip(0, 1e-4)};
    const QList<TimelineRange> ranges = TimelineRanges::build(clips, 30000);
    ASSERT_EQ(ranges.size(), 3);
    EXPECT_EQ(ranges[0].source, range(3000, 3000));
    EXPECT_EQ(ranges[1].clip, clips[4]);
    EXPECT_EQ(ranges[1].source, range(10000, 10000));
    EXPECT_EQ(ranges[2].source, range(0, 3));
    // Follows the targets from 0: each has to start exactly where the one before ended, and to
    // last as long as its source range.
    MediaTime cursor{0, 30000};
    for (const TimelineRange& r : ranges) {
        EXPECT_EQ(r.target.start, cursor);
        EXPECT_EQ(r.target.duration, r.source.duration);
        cursor = r.target.end();
    }
    EXPECT_TRUE(TimelineRanges::build({}, 30000).isEmpty());
}

// Seconds that name no tick (not finite, or too far for 64 bits) give no range.
TEST(TimelineRanges, TimesThatAreNoTicksGiveNoRange)
{
    const double inf = std::numeric_limits<double>::infinity();
    // The fourth clip fails only on its length: 3e14 s are 9e18 ticks, which fit in 64 signed
    // bits, but from -9e18 to 9e18 is 1.8e19, which does not.
    const QList<TimelineClip> clips{clip(0, inf), clip(-inf, 1), clip(0, 1e300), clip(-3e14, 3e14), clip(0, 1)};
    const QList<TimelineRange> ranges = TimelineRanges::build(clips, 30000);
    ASSERT_EQ(ranges.size(), 1);
    EXPECT_EQ(ranges[0].clip, clips[4]);
    // The target starts at 0, so the clips left out before it take up no room.
    EXPECT_EQ(ranges[0].target, range(0, 30000));
}

TEST(MediaTime, ComparesTheInstantsItNames)
{
    EXPECT_EQ((MediaTime{1, 2}), (MediaTime{15000, 30000}));
    EXPECT_LT((MediaTime{29999, 30000}), (MediaTime{1, 1}));
    // Different timescales add without loss: 3/6 and 2/6 make 5/6.
    EXPECT_EQ((MediaTime{1, 2} + MediaTime{1, 3}), (MediaTime{5, 6}));
    EXPECT_EQ(MediaTime::fromSeconds(0.5, 30000), (MediaTime{15000, 30000}));
    // -1/60000 s is half a tick below zero, -0.5, and has to become -1 rather than 0.
    EXPECT_EQ(MediaTime::fromSeconds(-1.0 / 60000, 30000)->value, -1); // halves away from zero
    EXPECT_EQ(MediaTime::fromSeconds(std::nan(""), 30000), std::nullopt);
    // A timescale of 0 has no ticks to count in, so there is no time to give.
    EXPECT_EQ(MediaTime::fromSeconds(1.0, 0), std::nullopt);
}

// The path is put in standard form, as the path of a source loaded from a file is. No file is
// needed at it. The default id is drawn anew for each call.
TimelineSource sourceAt(const QString& path, TimelineSourceID id = TimelineSourceID::make())
{
    TimelineSource source;
    source.id = id;
    source.path = TimelineSource::standardized(path);
    source.duration = 3.0;
    return source;
}

TEST(SourceIndex, FindsSourcesByIdClipAndFile)
{
    TimelineSource first = sourceAt(QStringLiteral("/tmp/movies/a.mp4"), sourceA);
    TimelineSource again = sourceAt(QStringLiteral("/tmp/movies/other.mp4"), sourceA); // a repeated id
    TimelineSource second = sourceAt(QStringLiteral("/tmp/movies/b.mp4"), sourceB);
    const SourceIndex index({first, again, second});

    // The list keeps a source with a repeated id, while the lookup by id holds one entry for each
    // id, two here, and the first source given wins.
    EXPECT_EQ(index.all(), (QList<TimelineSource>{first, again, second}));
    EXPECT_EQ(index.byID().size(), 2);
    ASSERT_NE(index[sourceA], nullptr);
    EXPECT_EQ(*index[sourceA], first);
    EXPECT_EQ(index[sourceC], nullptr);
    ASSERT_NE(index.source(clip(0, 1, sourceB)), nullptr);
    EXPECT_EQ(index.source(clip(0, 1, sourceB))->path, second.path);
    EXPECT_EQ(index.source(clip(0, 1, sourceC)), nullptr);

    // Without its dot parts this path is /tmp/movies/b.mp4, so the lookup has to clean the path it
    // is asked for.
    ASSERT_NE(index.sourceForURL(QStringLiteral("/tmp/movies/./x/../b.mp4")), nullptr);
    EXPECT_EQ(index.sourceForURL(QStringLiteral("/tmp/movies/./x/../b.mp4"))->id, sourceB);
    EXPECT_EQ(index.sourceForURL(QStringLiteral("/tmp/movies/c.mp4")), nullptr);
}

TEST(SourceIndex, TheFirstSourceOfAFileIsFound)
{
    const TimelineSource first = sourceAt(QStringLiteral("/tmp/movies/a.mp4"));
    const TimelineSource second = sourceAt(QStringLiteral("/tmp/movies/a.mp4"));
    const SourceIndex index({first, second});
    ASSERT_NE(index.sourceForURL(QStringLiteral("/tmp/movies/a.mp4")), nullptr);
    // Both sources name the same file and differ in their ids, so the id tells which of them was
    // found.
    EXPECT_EQ(index.sourceForURL(QStringLiteral("/tmp/movies/a.mp4"))->id, first.id);
}

} // namespace
} // namespace vantrel
