// The editor model's playback over a player driven by hand: rebuilds that keep the playhead,
// overtaken and failed builds, play and pause, frame steps, jumps, scrubbing with its snap,
// the zoom, and the time queries.
#include "ModelRig.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>

namespace vantrel {
namespace {

using media::MediaTime;
using test::FakeMovie;
using test::ModelRig;

// The lengths differ, so itemSeconds() tells which timeline the player holds. The second argument
// of FakeMovie::of() is the frame rate: "rateless.mp4" has 0.0 and makes the model fall back to
// frames of 1/60 s.
const QHash<QString, FakeMovie> playbackMovies{
    {QStringLiteral("five.mp4"), FakeMovie::of(5.0)},
    {QStringLiteral("four.mp4"), FakeMovie::of(4.0)},
    {QStringLiteral("eight.mp4"), FakeMovie::of(8.0)},
    {QStringLiteral("rateless.mp4"), FakeMovie::of(2.0, 0.0)},
};

// Converts on the player's own timescale, so that an expected time compares equal to the one the
// model seeks to. The result is dereferenced unchecked, so pass only times which that scale can
// hold.
MediaTime at600(double seconds)
{
    return *MediaTime::fromSeconds(seconds, PreviewPlayback::playerTimescale);
}

// The seek expected from rebuilds, steps and jumps: no tolerance before or after the time. A scrub
// is the exception and allows a little on both sides.
ManualPreviewPlayer::SeekRequest exactSeek(double seconds)
{
    return {at600(seconds), MediaTime::zero(), MediaTime::zero()};
}

TEST(PreviewModelPlayback, TheFirstRecordingIsBuiltAndSoughtToZero)
{
    ModelRig rig(playbackMovies, QStringLiteral("five.mp4"));
    rig.settle();
    EXPECT_EQ(rig.names(), QStringLiteral("five.mp4"));
    EXPECT_EQ(rig.model->document().selectedClipID(), rig.model->document().clips().first().id);
    EXPECT_EQ(rig.itemSeconds(), 5.0);
    // Compares the whole list, so the first build may seek once and no more.
    EXPECT_EQ(rig.player->seeks(), QList{exactSeek(0)});
    // The first load is not an edit: undo must not be able to take the opened recording away.
    EXPECT_EQ(rig.model->document().undoCount(), 0);
    EXPECT_TRUE(rig.model->statusText().isEmpty());
    EXPECT_EQ(rig.player->observerCount(), 1);
}

// The timeline is 8 + 5 = 13 s with the playhead at 12. Deleting the second clip leaves 8 s, so
// the playhead is pulled back to 8.0, and both the player's seek and the model's own value must
// show that.
TEST(PreviewModelPlayback, ATimelineNowShorterThanThePlayheadLandsAtItsEnd)
{
    ModelRig rig(playbackMovies);
    rig.add(QStringLiteral("eight.mp4"));
    rig.add(QStringLiteral("five.mp4"));
    rig.playheadTo(12.0);
    rig.model->document().deleteSelected(); // the five-second clip
    rig.settle();
    EXPECT_EQ(rig.itemSeconds(), 8.0);
    EXPECT_EQ(rig.player->seeks().last(), exactSeek(8.0));
    EXPECT_EQ(rig.model->playback().playhead(), 8.0);

    // A timeline that still reaches the playhead keeps it.
    rig.playheadTo(3.0);
    // The clone doubles the 8 s timeline to 16 s. The time 3.0 still lies on it, so the new item
    // is sought there and not to its start or end.
    rig.model->document().cloneSelected();
    rig.settle();
    EXPECT_EQ(rig.player->seeks().last(), exactSeek(3.0));
    EXPECT_EQ(rig.model->playback().playhead(), 3.0);
}

// Edits in quick succession: a slow build overtaken by a newer one never installs, even when
// it finishes last, and it is told to stop.
TEST(PreviewModelPlayback, AnOvertakenSlowBuildNeverInstalls)
{
    ModelRig rig(playbackMovies);
    rig.add(QStringLiteral("five.mp4"));
    // Adding the clip has already changed the item, so installs are counted from here.
    const int installs = rig.player->itemChanges();
    // The gate picks the builds to hold by their length in seconds. Only the cloned timeline is 5
    // + 5 = 10 s long, so the 5 s build after the deletion runs through.
    rig.gate->hold(10.0);
    rig.model->document().cloneSelected();  // 10 s, held
    rig.model->document().deleteSelected(); // 5 s
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.player->itemChanges() == installs + 1; }, 15000));
    EXPECT_EQ(rig.itemSeconds(), 5.0);
    // The newer build is installed, but the held one has not returned yet, and isBuilding() stays
    // true until it does.
    EXPECT_TRUE(rig.model->playback().isBuilding());

    // Now the older build finishes last. settle() waits for it, so an unchanged install count
    // shows that its result was dropped and not merely late.
    rig.gate->release(10.0);
    rig.settle();
    EXPECT_EQ(rig.player->itemChanges(), installs + 1);
    EXPECT_EQ(rig.itemSeconds(), 5.0);
    EXPECT_EQ(rig.gate->stopsSeen, 1);
}

// Emptying the timeline overtakes a build still under way: the item stays cleared.
TEST(PreviewModelPlayback, AClearedTimelineIsNotRefilledByALateBuild)
{
    ModelRig rig(playbackMovies);
    rig.add(QStringLiteral("five.mp4"));
    rig.gate->hold(10.0);
    rig.model->document().cloneSelected();
    rig.model->document().deleteSelected();
    rig.model->document().deleteSelected();
    // Checked without waiting: an empty timeline needs no build, so the item goes away within the
    // call that deletes the last clip.
    EXPECT_FALSE(rig.player->hasItem());
    // Lets the held 10 s build end after the timeline was emptied. Installing it would bring back
    // clips the document no longer has.
    rig.gate->release(10.0);
    rig.settle();
    EXPECT_FALSE(rig.player->hasItem());
    EXPECT_EQ(rig.model->playback().playhead(), 0.0);
}

TEST(PreviewModelPlayback, AFailedBuildKeepsTheOldItemAndSaysWhy)
{
    ModelRig rig(playbackMovies);
    rig.add(QStringLiteral("five.mp4"));
    const int installs = rig.player->itemChanges();
    // Makes the gate answer the coming builds with this error, so no file has to be missing on
    // disk.
    rig.gate->failure = CompositionBuildError(ExportError::missingSource(QUrl::fromLocalFile("/rig/five.mp4")));
    rig.model->document().cloneSelected();
    rig.settle();
    // The document now holds two clips, yet the player keeps the 5 s item it had: a failed build
    // neither replaces nor clears it.
    EXPECT_EQ(rig.player->itemChanges(), installs);
    EXPECT_EQ(rig.itemSeconds(), 5.0);
    EXPECT_TRUE(rig.model->statusText().startsWith(QStringLiteral("Could not build the timeline: ")))
        << rig.model->statusText().toStdString();
    EXPECT_TRUE(rig.model->isStatusError());

    // The next build installs but leaves the status.
    const QString status = rig.model->statusText();
    // The undo returns to the single 5 s clip, the same length the player already shows. Therefore
    // the install count, not the length, proves that this build went through.
    rig.gate->failure.reset();
    rig.model->document().undo();
    rig.settle();
    EXPECT_EQ(rig.player->itemChanges(), installs + 1);
    EXPECT_EQ(rig.model->statusText(), status);
}

// One position of the playhead and whether pressing play there must go back to zero first.
struct ToggleCase {
    const char* name;
    double playhead; // -1: after goToEnd()
    bool fromStart;
};

class PreviewModelToggle : public testing::TestWithParam<ToggleCase> {};

// At 30 fps the last frame of the 5 s clip begins at 5 - 1/30, about 4.967 s. From 4.98 play
// therefore starts over, while 4.95 lies on the frame before and play goes on from there.
TEST_P(PreviewModelToggle, PlayStartsOverOnlyFromTheLastFrame)
{
    const ToggleCase& c = GetParam();
    ModelRig rig(playbackMovies);
    rig.add(QStringLiteral("five.mp4")); // 30 fps
    if (c.playhead < 0)
        rig.model->playback().goToEnd();
    else
        rig.playheadTo(c.playhead);
    // Placing the playhead may itself have sought, so only seeks made after this point count for
    // the toggle.
    const auto seeks = rig.player->seeks().size();
    QSignalSpy playing(&rig.model->playback(), &PreviewPlayback::playingChanged);

    rig.model->playback().togglePlay();
    EXPECT_TRUE(rig.model->playback().isPlaying());
    EXPECT_EQ(rig.player->rate(), 1.0);
    EXPECT_EQ(playing.count(), 1);
    // Starting over is one exact seek to zero. In the other cases play must not seek at all, or it
    // would disturb the position the user chose.
    if (c.fromStart) {
        EXPECT_EQ(rig.model->playback().playhead(), 0.0);
        EXPECT_EQ(rig.player->seeks().size(), seeks + 1);
        EXPECT_EQ(rig.player->seeks().last(), exactSeek(0));
    } else {
        EXPECT_EQ(rig.player->seeks().size(), seeks);
    }
    // The second press only pauses. The spy then stands at two, one signal for each real change of
    // state.
    rig.model->playback().togglePlay();
    EXPECT_FALSE(rig.model->playback().isPlaying());
    EXPECT_EQ(playing.count(), 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, PreviewModelToggle,
                         testing::Values(ToggleCase{"AtTheEnd", -1, true}, ToggleCase{"OnTheLastFrame", 4.98, true},
                                         ToggleCase{"OneFrameEarlier", 4.95, false},
                                         ToggleCase{"InTheMiddle", 2.0, false}),
                         [](const testing::TestParamInfo<ToggleCase>& info) { return std::string(info.param.name); });

TEST(PreviewModelPlayback, PlayingFollowsThePlayerToTheEnd)
{
    ModelRig rig(playbackMovies);
    rig.add(QStringLiteral("five.mp4"));
    rig.model->playback().togglePlay();
    rig.player->advance(at600(1.0));
    EXPECT_EQ(rig.model->playback().playhead(), 1.0);
    EXPECT_TRUE(rig.model->playback().isPlaying());
    // This runs far beyond the 5 s timeline. The playhead stops at the end, and playing turns
    // false without anyone calling togglePlay().
    rig.player->advance(at600(9.0));
    EXPECT_EQ(rig.model->playback().playhead(), 5.0);
    EXPECT_FALSE(rig.model->playback().isPlaying());

    // Times the player cannot name are ignored.
    rig.player->report(MediaTime::invalid());
    EXPECT_EQ(rig.model->playback().playhead(), 5.0);
}

TEST(PreviewModelPlayback, APlaybackFailureIsShownAsAnError)
{
    ModelRig rig(playbackMovies);
    rig.add(QStringLiteral("five.mp4"));
    rig.model->playback().togglePlay();
    // The player's text reaches the status line unchanged, without the "Could not build the
    // timeline: " that a failed build puts in front.
    rig.player->fail(QStringLiteral("Could not read five.mp4."));
    EXPECT_FALSE(rig.model->playback().isPlaying());
    EXPECT_EQ(rig.model->statusText(), QStringLiteral("Could not read five.mp4."));
    EXPECT_TRUE(rig.model->isStatusError());
}

struct StepCase {
    const char* name;
    const char* file;
    double from; // -1: the end
    // Signed: a negative count steps back.
    int frames;
    double expected; // -1: the end
};

class PreviewModelStep : public testing::TestWithParam<StepCase> {};

// A step moves by whole frames of the clip under the playhead, pauses, and is held between zero
// and the end of the timeline.
TEST_P(PreviewModelStep, StepsPauseAndStayOnTheTimeline)
{
    const StepCase& c = GetParam();
    ModelRig rig(playbackMovies);
    rig.add(QString::fromLatin1(c.file));
    const double end = Timeline::totalDuration(rig.model->document().clips());
    rig.playheadTo(c.from < 0 ? end : c.from);
    // Starts the player directly, so that the step has something to pause.
    rig.player->play();
    rig.model->playback().stepFrame(c.frames);
    const double expected = c.expected < 0 ? end : c.expected;
    EXPECT_NEAR(rig.model->playback().playhead(), expected, 1e-9);
    EXPECT_FALSE(rig.model->playback().isPlaying());
    EXPECT_EQ(rig.player->seeks().last(), exactSeek(expected));
}

// At zero a step back would give -1/30 and stays at 0; at the end a step on would give 5 + 1/30
// and stays at 5. Two frames back from 1.0 at 30 fps is 1 - 2/30, about 0.933. Without a rate one
// frame counts as 1/60 s.
INSTANTIATE_TEST_SUITE_P(Cases, PreviewModelStep,
                         testing::Values(StepCase{"BackAtZero", "five.mp4", 0.0, -1, 0.0},
                                         StepCase{"OnAtTheEnd", "five.mp4", -1, 1, -1},
                                         StepCase{"OnAtThirty", "five.mp4", 1.0, 1, 1.0 + 1.0 / 30},
                                         StepCase{"BackTwoAtThirty", "five.mp4", 1.0, -2, 1.0 - 2.0 / 30},
                                         StepCase{"OnWithoutARate", "rateless.mp4", 1.0, 1, 1.0 + 1.0 / 60}),
                         [](const testing::TestParamInfo<StepCase>& info) { return std::string(info.param.name); });

TEST(PreviewModelPlayback, JumpsGoToEitherEndWithoutPausing)
{
    ModelRig rig(playbackMovies);
    rig.add(QStringLiteral("five.mp4"));
    rig.model->playback().togglePlay();
    // Jumping to the end leaves the model playing, unlike running into the end, which stops it.
    // Steps and scrubs pause; jumps do not.
    rig.model->playback().goToEnd();
    EXPECT_EQ(rig.model->playback().playhead(), 5.0);
    EXPECT_EQ(rig.player->seeks().last(), exactSeek(5.0));
    rig.model->playback().goToStart();
    EXPECT_EQ(rig.model->playback().playhead(), 0.0);
    EXPECT_EQ(rig.player->seeks().last(), exactSeek(0.0));
    EXPECT_TRUE(rig.model->playback().isPlaying());
}

// The zoom is in points per second and x in points from the timeline's start, so the raw time is x
// / zoom.
struct ScrubCase {
    const char* name;
    QStringList files;
    double zoom;
    double x;
    double expected;
};

class PreviewModelScrub : public testing::TestWithParam<ScrubCase> {};

// The pointer's time is held to the timeline and then drawn to a clip boundary if one is close
// enough on screen. Scrubbing also pauses a running player.
TEST_P(PreviewModelScrub, ScrubbingSnapsToNearBoundaries)
{
    const ScrubCase& c = GetParam();
    ModelRig rig(playbackMovies);
    for (const QString& file : c.files)
        rig.add(file);
    rig.model->playback().setTimelineZoom(c.zoom);
    rig.player->play();
    rig.model->playback().scrub(c.x);
    EXPECT_DOUBLE_EQ(rig.model->playback().playhead(), c.expected);
    EXPECT_FALSE(rig.model->playback().isPlaying());
    const MediaTime tolerance(5, 600); // 1/120 s
    // A scrub lets the player land up to 1/120 s to either side of the wanted time, while the
    // playhead itself takes the snapped time exactly.
    EXPECT_EQ(rig.player->seeks().last(), (ManualPreviewPlayer::SeekRequest{at600(c.expected), tolerance, tolerance}));
}

// Together 9 s, with boundaries at 0, 5 and 9.
const QStringList fiveFour{QStringLiteral("five.mp4"), QStringLiteral("four.mp4")};

// At 80 points per second, x = 405 is 5.0625 s, five points past the boundary at 5, and snaps to
// it. 410 is 5.125 s, ten points past, and stays. -20 and 2000 fall outside and land on 0 and 9.
// 715 is 8.9375 s, five points short of the end, and snaps to 9.
INSTANTIATE_TEST_SUITE_P(Cases, PreviewModelScrub,
                         testing::Values(ScrubCase{"FivePointsAway", fiveFour, 80, 405, 5.0},
                                         ScrubCase{"TenPointsAway", fiveFour, 80, 410, 5.125},
                                         ScrubCase{"LeftOfTheStart", fiveFour, 80, -20, 0.0},
                                         ScrubCase{"PastTheEnd", fiveFour, 80, 2000, 9.0},
                                         ScrubCase{"NearTheEnd", fiveFour, 80, 715, 9.0}),
                         [](const testing::TestParamInfo<ScrubCase>& info) { return std::string(info.param.name); });

// Two boundaries equally near the pointer: the earlier one wins.
TEST(PreviewModelPlayback, TheEarlierOfTwoEquallyNearBoundariesWins)
{
    QHash<QString, FakeMovie> tiny = playbackMovies;
    tiny.insert(QStringLiteral("quarter.mp4"), FakeMovie::of(0.25));
    ModelRig rig(tiny);
    rig.add(QStringLiteral("quarter.mp4"));
    rig.add(QStringLiteral("quarter.mp4"));
    rig.model->playback().setTimelineZoom(40); // the snap reaches 0.2 s; boundaries 0, 0.25, 0.5
    // 0.125 s is equally far from 0 and 0.25, and 0.375 s from 0.25 and 0.5, all within reach of
    // the snap. These fractions are exact in binary, so the distances really tie and no rounding
    // decides the winner.
    rig.model->playback().scrub(0.125 * 40);
    EXPECT_EQ(rig.model->playback().playhead(), 0.0);
    rig.model->playback().scrub(0.375 * 40);
    EXPECT_EQ(rig.model->playback().playhead(), 0.25);
}

struct ZoomCase {
    const char* name;
    double from;
    double value;
    double expected;
};

class PreviewModelZoom : public testing::TestWithParam<ZoomCase> {};

TEST_P(PreviewModelZoom, TheZoomStaysInItsRange)
{
    ModelRig rig(playbackMovies);
    rig.model->playback().setTimelineZoom(GetParam().from);
    rig.model->playback().setTimelineZoom(GetParam().value);
    EXPECT_EQ(rig.model->playback().timelineZoom(), GetParam().expected);
}

// The range is 12 to 400. 380 * 1.3 = 494 is cut to 400, and 14 / 1.3, about 10.8, is raised to
// 12. NaN and infinity both give 12, so infinity is not treated as a very large zoom, which would
// give 400.
INSTANTIATE_TEST_SUITE_P(Cases, PreviewModelZoom,
                         testing::Values(ZoomCase{"InFrom380", 80, 380 * 1.3, 400},
                                         ZoomCase{"OutFrom14", 80, 14 / 1.3, 12},
                                         ZoomCase{"NotANumber", 80, std::nan(""), 12},
                                         ZoomCase{"Infinite", 80, INFINITY, 12}, ZoomCase{"Inside", 80, 123, 123}),
                         [](const testing::TestParamInfo<ZoomCase>& info) { return std::string(info.param.name); });

TEST(PreviewModelPlayback, ZoomButtonsAndFitKeepTheRange)
{
    ModelRig rig(playbackMovies);
    EXPECT_EQ(rig.model->playback().timelineZoom(), 80);
    QSignalSpy zoom(&rig.model->playback(), &PreviewPlayback::timelineZoomChanged);
    // With no clips there is no length to divide the width by, so the zoom stays as it is and no
    // signal is sent.
    rig.model->playback().zoomToFit(800); // empty timeline: nothing
    EXPECT_EQ(zoom.count(), 0);
    rig.model->playback().setTimelineZoom(380);
    // One step in from 380 passes the upper limit and one step out from 14 passes the lower, so
    // the buttons must keep to the same range as a zoom set directly.
    rig.model->playback().zoomIn();
    EXPECT_EQ(rig.model->playback().timelineZoom(), 400);
    rig.model->playback().setTimelineZoom(14);
    rig.model->playback().zoomOut();
    EXPECT_EQ(rig.model->playback().timelineZoom(), 12);

    QHash<QString, FakeMovie> lengths{{QStringLiteral("two.mp4"), FakeMovie::of(2)},
                                      {QStringLiteral("long.mp4"), FakeMovie::of(1000)}};
    ModelRig fit(lengths);
    fit.add(QStringLiteral("two.mp4"));
    // The fitting zoom is width / length: 800 / 2 = 400, just the upper limit. Below, a width of 0
    // is ignored and keeps 400, and 100 / 2 gives 50.
    fit.model->playback().zoomToFit(800);
    EXPECT_EQ(fit.model->playback().timelineZoom(), 400);
    fit.model->playback().zoomToFit(0);
    EXPECT_EQ(fit.model->playback().timelineZoom(), 400);
    fit.model->playback().zoomToFit(100);
    EXPECT_EQ(fit.model->playback().timelineZoom(), 50);
    fit.model->document().deleteSelected();
    fit.add(QStringLiteral("long.mp4"));
    // 800 / 1000 = 0.8 points per second is below the range, so the zoom becomes 12 and the long
    // clip does not fit the width.
    fit.model->playback().zoomToFit(800);
    EXPECT_EQ(fit.model->playback().timelineZoom(), 12);
}

TEST(PreviewModelPlayback, SourceSizeIsUprightAndTrimsToTheBakedPicture)
{
    QHash<QString, FakeMovie> shapes = playbackMovies;
    FakeMovie portrait = FakeMovie::of(1.0);
    portrait.size = QSizeF(1920, 1080);
    // Maps (x, y) to (1080 - y, x). The shift by 1080 brings the turned picture back to positive
    // coordinates, and its upright size becomes 1080 by 1920.
    portrait.transform = QTransform(0, 1, -1, 0, 1080, 0); // a quarter turn clockwise
    shapes.insert(QStringLiteral("portrait.mp4"), portrait);
    ModelRig rig(shapes);
    rig.add(QStringLiteral("five.mp4"));
    rig.add(QStringLiteral("portrait.mp4"));
    const QUuid id = rig.model->document().clips()[1].id;
    EXPECT_EQ(rig.model->document().sourceSize(id, false), QSizeF(1080, 1920));
    // With true, the answer is the part of the upright picture that the baked backdrop leaves for
    // the content, so the turn has to be applied before the trim.
    EXPECT_EQ(rig.model->document().sourceSize(id, true),
              BackdropStyle::legacyBakedContentRect(QSizeF(1080, 1920)).size());
    EXPECT_EQ(rig.model->document().sourceSize(QUuid::createUuid(), false), std::nullopt);
    // A clip starts where the clips before it end: the portrait clip after the 5 s one, the first
    // clip at 0.
    EXPECT_EQ(rig.model->document().compositionStart(id), 5.0);
    EXPECT_EQ(rig.model->document().compositionStart(rig.model->document().clips()[0].id), 0.0);
}

// An empty timeline uses 1/60 s. With clips at 0 to 5 s and 5 to 7 s, the time 1.0 falls in the 30
// fps clip and 6.0 in the one without a rate, which falls back to 1/60 s again.
TEST(PreviewModelPlayback, TheFrameLengthFollowsTheClipUnderThePlayhead)
{
    ModelRig rig(playbackMovies);
    EXPECT_EQ(rig.model->playback().frameDuration(), 1.0 / 60);
    rig.add(QStringLiteral("five.mp4"));
    rig.add(QStringLiteral("rateless.mp4"));
    rig.playheadTo(1.0);
    EXPECT_EQ(rig.model->playback().frameDuration(), 1.0 / 30);
    rig.playheadTo(6.0);
    EXPECT_EQ(rig.model->playback().frameDuration(), 1.0 / 60);
}

} // namespace
} // namespace vantrel
