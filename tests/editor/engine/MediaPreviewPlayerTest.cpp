// The editor's preview player on the media layer's player: a built timeline installed, seeks
// that complete at their time, the time reported to an observer, and an item cleared.
#include "editor/engine/CompositionBuilder.h"
#include "editor/engine/MediaPreviewPlayer.h"
#include "timeline/TimelineSource.h"
// The media suite's movies, each written once per test process.
#include "platform/media/MediaFixtures.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using media::MediaTime;
using test::MediaFixtures;

PreviewPlayer::Item itemOf(const QString& path, double start, double end)
{
    auto source = TimelineSource::load(path);
    EXPECT_TRUE(source);
    CompositionBuilder::Request request;
    request.clips = {TimelineClip{QUuid::createUuid(), source->id, start, end, false}};
    request.sources = SourceIndex({*source});
    request.backdrop.enabled = false;
    auto built = CompositionBuilder::build(request);
    EXPECT_TRUE(built);
    return PreviewPlayer::Item{built->composition, built->videoComposition, built->videoComposition != nullptr};
}

TEST(MediaPreviewPlayerTest, ABuiltTimelineSeeksReportsItsTimeAndClears)
{
    MediaPreviewPlayer player;
    EXPECT_FALSE(player.hasItem());
    QList<MediaTime> reported;
    const int observer = player.addPeriodicTimeObserver(MediaTime(12, 600), &player,
                                                        [&](MediaTime time) { reported.append(time); });

    player.replaceCurrentItem(itemOf(MediaFixtures::main(), 0.2, 1.2));
    ASSERT_TRUE(player.hasItem());
    struct Case {
        MediaTime to;
        MediaTime landsAt;
    };
    // Within the one-second item, and past its end (clamped to it).
    for (const Case c : {Case{MediaTime(300, 600), MediaTime(300, 600)}, Case{MediaTime(0, 600), MediaTime(0, 600)},
                         Case{MediaTime(6000, 600), MediaTime(600, 600)}}) {
        std::optional<bool> finished;
        reported.clear();
        player.seek(c.to, MediaTime::zero(), MediaTime::zero(), [&](bool done) { finished = done; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished.has_value(); }, 30000));
        EXPECT_TRUE(*finished);
        EXPECT_EQ(player.currentTime(), c.landsAt);
        EXPECT_TRUE(QTest::qWaitFor([&] { return reported.contains(c.landsAt); }, 30000));
    }

    // A seek overtaken by the next completes unfinished.
    std::optional<bool> first;
    std::optional<bool> second;
    player.seek(MediaTime(120, 600), MediaTime::zero(), MediaTime::zero(), [&](bool done) { first = done; });
    player.seek(MediaTime(240, 600), MediaTime::zero(), MediaTime::zero(), [&](bool done) { second = done; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.has_value() && second.has_value(); }, 30000));
    EXPECT_FALSE(*first);
    EXPECT_TRUE(*second);

    player.removeTimeObserver(observer);
    player.replaceCurrentItem(std::nullopt);
    EXPECT_FALSE(player.hasItem());
    EXPECT_EQ(player.rate(), 0.0);
}

} // namespace
} // namespace vantrel
