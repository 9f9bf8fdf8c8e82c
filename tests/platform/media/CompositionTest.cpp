/*
 * Checks how tracks of a composition lay out stretches of files in time, without opening any file:
 * the paths are mere labels. Stretches are inserted into a track, and the segments that result are
 * compared with a written list of path, source start, target start and duration. The tests also
 * cover track ids, lookup by time, and inserts that must be refused. Times are made in ticks of
 * 1/30000 s so that they compare exactly.
 */
#include "platform/media/Composition.h"

#include <gtest/gtest.h>

using namespace vantrel::media;

namespace {

MediaTime s(double seconds)
{
    return *MediaTime::fromSeconds(seconds, 30000);
}

// Takes a start and a duration, not a start and an end.
MediaTimeRange range(double start, double duration)
{
    return {s(start), s(duration)};
}

// A segment as (file, source start, target start, target duration); "" for an empty one.
struct Laid {
    // One duration serves both source and target, since a stretch plays at the speed of its file.
    QString path;
    double sourceStart;
    double targetStart;
    double duration;
};

void expectSegments(const CompositionTrack& track, const std::vector<Laid>& expected)
{
    // Stops here on a wrong count, before the loop could index past the shorter list.
    ASSERT_EQ(track.segments().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const CompositionSegment& segment = track.segments()[i];
        EXPECT_EQ(segment.path, expected[i].path);
        EXPECT_EQ(segment.target, range(expected[i].targetStart, expected[i].duration));
        // The source range of an empty segment is left unchecked; its path and its place on the
        // timeline still count.
        if (!segment.isEmpty()) {
            EXPECT_EQ(segment.source, range(expected[i].sourceStart, expected[i].duration));
        }
    }
}

} // namespace

TEST(CompositionTest, TracksGetIdsInTheOrderTheyAreAdded)
{
    Composition composition;
    EXPECT_EQ(composition.duration(), MediaTime::zero());
    CompositionTrack& video = composition.addTrack(TrackKind::video);
    CompositionTrack& audio = composition.addTrack(TrackKind::audio);
    CompositionTrack& second = composition.addTrack(TrackKind::video);
    // Ids start at 1 and run on across both kinds, so 0 names no track.
    EXPECT_EQ(video.id(), 1);
    EXPECT_EQ(audio.id(), 2);
    EXPECT_EQ(second.id(), 3);
    // Compares addresses: the references from addTrack must still hold after further tracks are
    // added.
    EXPECT_EQ(composition.track(2), &audio);
    EXPECT_EQ(composition.track(0), nullptr);
    EXPECT_EQ(composition.track(4), nullptr);
    EXPECT_EQ(composition.tracks(TrackKind::video), (std::vector<const CompositionTrack*>{&video, &second}));
    EXPECT_TRUE(video.preferredTransform().isIdentity());

    ASSERT_TRUE(audio.insert("a.mp4", 1, range(0, 2), s(1)));
    // Two seconds put at 1 s end at 3 s; the blank before them counts towards the duration.
    EXPECT_EQ(composition.duration(), s(3));
}

TEST(CompositionTest, StretchesLayOutAsInserted)
{
    // In the third case b goes in at 0.5 s for 1 s. The first 0.5 s of a stays, and its remaining
    // 1.5 s moves to 1.5 s on the timeline while its source goes on at 0.5 s.
    const struct {
        const char* name;
        std::vector<std::pair<Laid, bool>> inserts; // (stretch, empty)
        std::vector<Laid> expected;
    } cases[] = {
        {"end to end", {{{"a", 0, 0, 1.5}, false}, {{"b", 10, 1.5, 2}, false}}, {{"a", 0, 0, 1.5}, {"b", 10, 1.5, 2}}},
        {"past the end leaves blank before it", {{{"a", 0, 1, 1}, false}}, {{"", 0, 0, 1}, {"a", 0, 1, 1}}},
        {"in the middle splits and moves the rest",
         {{{"a", 0, 0, 2}, false}, {{"b", 5, 0.5, 1}, false}},
         {{"a", 0, 0, 0.5}, {"b", 5, 0.5, 1}, {"a", 0.5, 1.5, 1.5}}},
        {"at a boundary moves what follows",
         {{{"a", 0, 0, 1}, false}, {{"b", 0, 1, 1}, false}, {{"c", 3, 1, 0.5}, false}},
         {{"a", 0, 0, 1}, {"c", 3, 1, 0.5}, {"b", 0, 1.5, 1}}},
        {"an empty stretch",
         {{{"a", 0, 0, 1}, false}, {{"", 0, 1, 0.5}, true}, {{"b", 2, 1.5, 1}, false}},
         {{"a", 0, 0, 1}, {"", 0, 1, 0.5}, {"b", 2, 1.5, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Composition composition;
        CompositionTrack& track = composition.addTrack(TrackKind::video);
        for (const auto& [laid, empty] : c.inserts) {
            if (empty)
                ASSERT_TRUE(track.insertEmpty(range(laid.targetStart, laid.duration)));
            else
                ASSERT_TRUE(track.insert(laid.path, 0, range(laid.sourceStart, laid.duration), s(laid.targetStart)));
        }
        expectSegments(track, c.expected);
    }
}

TEST(CompositionTest, SegmentAtIsHalfOpen)
{
    Composition composition;
    CompositionTrack& track = composition.addTrack(TrackKind::video);
    ASSERT_TRUE(track.insert("a", 0, range(0, 1), s(0)));
    ASSERT_TRUE(track.insert("b", 0, range(0, 1), s(2)));
    EXPECT_EQ(track.segmentAt(s(0))->path, "a");
    // The last tick before 1 s still belongs to the first segment; 1 s itself belongs to the
    // blank.
    EXPECT_EQ(track.segmentAt(MediaTime(29999, 30000))->path, "a");
    EXPECT_TRUE(track.segmentAt(s(1))->isEmpty());
    EXPECT_EQ(track.segmentAt(s(2))->path, "b");
    EXPECT_EQ(track.segmentAt(MediaTime(-1, 30000)), nullptr);
    EXPECT_EQ(track.segmentAt(s(3)), nullptr);
    // 2.5 s is 0.5 s into a segment that starts at 2 s and shows its source from 0.
    EXPECT_EQ(track.segmentAt(s(2.5))->sourceTime(s(2.5)), s(0.5));
}

TEST(CompositionTest, BadStretchesAreRefusedAndChangeNothing)
{
    // Each case spoils one thing in an otherwise good insert. In the last, the largest int64 count
    // of seconds plus a start at 1 s has an end that can't be represented.
    const struct {
        const char* name;
        QString path;
        int stream;
        MediaTimeRange source;
        MediaTime at;
    } cases[] = {
        {"no file", "", 0, range(0, 1), s(0)},
        {"no stream", "a", -1, range(0, 1), s(0)},
        {"zero length", "a", 0, range(0, 0), s(0)},
        {"negative length", "a", 0, range(1, -1), s(0)},
        {"before 0 on the timeline", "a", 0, range(0, 1), s(-1)},
        {"before 0 in the source", "a", 0, range(-1, 1), s(0)},
        {"an invalid time", "a", 0, range(0, 1), MediaTime::invalid()},
        {"past the end of time", "a", 0, {s(0), MediaTime(std::numeric_limits<int64_t>::max(), 1)}, s(1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Composition composition;
        CompositionTrack& track = composition.addTrack(TrackKind::audio);
        // An insert at 0 would push this segment along, so a refused one that had done part of its
        // work would show in the check below.
        ASSERT_TRUE(track.insert("kept", 0, range(0, 1), s(0)));
        const auto inserted = track.insert(c.path, c.stream, c.source, c.at);
        ASSERT_FALSE(inserted);
        EXPECT_FALSE(inserted.error().message.isEmpty());
        expectSegments(track, {{"kept", 0, 0, 1}});
    }
    Composition composition;
    EXPECT_FALSE(composition.addTrack(TrackKind::audio).insertEmpty(range(0, 0)));
}
