// The composition builder over real movies: the tracks and instructions it makes for the
// timeline's cases, the frames and sound the built composition gives back through the media
// layer, each way a build fails, and the frame rate it picks.
#include "editor/engine/CompositionBuilder.h"

#include "export/geometry/BackdropInstruction.h"
#include "platform/media/CompositionAudio.h"
#include "platform/media/FrameRenderer.h"
#include "timeline/TimelineSource.h"
// The media suite's movies, each written once per test process.
#include "platform/media/MediaFixtures.h"
#include "support/LogCapture.h"
#include "support/MovieMaker.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace vantrel {
namespace {

using media::MediaTime;
using media::TrackKind;
using test::MediaFixtures;

// A failed load is recorded with EXPECT because ASSERT macros return nothing and cannot be used in
// a function with a result. The test then goes on with an empty source, so the path in this
// message is the place to look first when later checks fail too.
TimelineSource loaded(const QString& path)
{
    auto source = TimelineSource::load(path);
    EXPECT_TRUE(source) << path.toStdString() << ": "
                        << (source ? std::string() : source.error().logDescription().toStdString());
    return source ? *source : TimelineSource{};
}

// The clip refers to its source by id alone, so a build resolves it through the request's source
// index. Start and end are seconds within the source, not on the timeline, and every call makes a
// fresh clip id.
TimelineClip clipOf(const TimelineSource& source, double start, double end, bool trims = false)
{
    return {QUuid::createUuid(), source.id, start, end, trims};
}

// A default BackdropStyle draws a backdrop, so cases about plain tracks and instructions have to
// switch it off explicitly.
BackdropStyle backdropOff()
{
    BackdropStyle style;
    style.enabled = false;
    return style;
}

// Sound and frame duration keep the request's own defaults: sound is included, and the frame
// duration is chosen from the sources. Tests that need something else change the returned request
// before building it.
CompositionBuilder::Request requestOf(QList<TimelineClip> clips, QList<TimelineSource> sources,
                                      BackdropStyle backdrop = backdropOff())
{
    CompositionBuilder::Request request;
    request.clips = std::move(clips);
    request.sources = SourceIndex(std::move(sources));
    request.backdrop = backdrop;
    return request;
}

// For builds that are expected to succeed. A failure is recorded with its log text and an empty
// timeline comes back, so tests of failing builds call the builder directly instead.
BuiltTimeline built(const CompositionBuilder::Request& request)
{
    auto result = CompositionBuilder::build(request);
    EXPECT_TRUE(result) << (result ? std::string() : result.error().logDescription().toStdString());
    return result ? *result : BuiltTimeline{};
}

// The sources every case draws from, loaded once.
struct Sources {
    TimelineSource main = loaded(MediaFixtures::main());         // 1920 × 1080, 30 fps, 440 Hz
    TimelineSource tones = loaded(MediaFixtures::twoTones());    // 160 × 120, 440 Hz and 1 kHz
    TimelineSource portrait = loaded(MediaFixtures::portrait()); // 320 × 240 turned 90°, silent
    TimelineSource odd = loaded(MediaFixtures::oddSides());      // 1281 × 721, silent

    // Requests get the whole list even when their clips use one source, which also shows that an
    // unused source adds no track.
    QList<TimelineSource> all() const { return {main, tones, portrait, odd}; }
};

// Loading waits for the first test that asks, instead of running during static initialisation. The
// ids made then stay the same for the whole process, so clips and source lists taken from here at
// different times still match.
Sources& sources()
{
    static Sources loadedOnce;
    return loadedOnce;
}

// Null when the timeline has no video composition, so callers assert the result before using it.
// An index past the last instruction throws from at() instead of reading beyond the vector.
std::shared_ptr<const media::VideoInstruction> instruction(const BuiltTimeline& timeline, qsizetype index)
{
    return timeline.videoComposition ? timeline.videoComposition->instructions.at(static_cast<size_t>(index)) : nullptr;
}

// The last column tells when a video composition is needed at all. One source of even size,
// upright and without a backdrop, plays straight from its track, even as two clips; a backdrop, a
// second source, a trimmed background or odd sides each call for instructions. A silent source
// adds a video track but no sound track.
TEST(CompositionBuilderTest, TracksAndInstructionsFollowTheTimeline)
{
    const Sources& s = sources();
    BackdropStyle backdropOn;
    backdropOn.enabled = true;
    const struct {
        const char* name;
        QList<TimelineClip> clips;
        bool includeAudio;
        BackdropStyle backdrop;
        int videoTracks;
        int audioTracks;
        bool videoComposition;
    } cases[] = {
        {"one upright clip of even size", {clipOf(s.main, 0, 1)}, true, backdropOff(), 1, 1, false},
        {"the same without sound", {clipOf(s.main, 0, 1)}, false, backdropOff(), 1, 0, false},
        {"the same with the backdrop", {clipOf(s.main, 0, 1)}, true, backdropOn, 1, 1, true},
        {"two clips of one source", {clipOf(s.main, 0, 0.5), clipOf(s.main, 1, 1.5)}, true, backdropOff(), 1, 1, false},
        {"two sources", {clipOf(s.main, 0, 0.5), clipOf(s.portrait, 0, 0.5)}, true, backdropOff(), 2, 1, true},
        {"every sound stream of a source", {clipOf(s.tones, 0, 1)}, true, backdropOff(), 1, 2, false},
        {"a silent source first",
         {clipOf(s.portrait, 0, 0.5), clipOf(s.main, 0, 0.5)},
         true,
         backdropOff(),
         2,
         1,
         true},
        {"a clip that trims a drawn-in background", {clipOf(s.main, 0, 1, true)}, true, backdropOff(), 1, 1, true},
        {"odd sides", {clipOf(s.odd, 0, 1)}, true, backdropOff(), 1, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CompositionBuilder::Request request = requestOf(c.clips, s.all(), c.backdrop);
        request.includeAudio = c.includeAudio;
        const BuiltTimeline timeline = built(request);
        ASSERT_TRUE(timeline.composition);
        EXPECT_EQ(static_cast<int>(timeline.composition->tracks(TrackKind::video).size()), c.videoTracks);
        EXPECT_EQ(static_cast<int>(timeline.composition->tracks(TrackKind::audio).size()), c.audioTracks);
        EXPECT_EQ(timeline.videoComposition != nullptr, c.videoComposition);
        EXPECT_EQ(timeline.ranges.size(), c.clips.size());
        if (timeline.videoComposition) {
            // Instructions go by clip, not by track: two sources on two tracks give two, one for
            // each clip's stretch of the timeline.
            EXPECT_EQ(timeline.videoComposition->instructions.size(), static_cast<size_t>(c.clips.size()));
        }
    }
}

// Two clips of one source share a single video track, as consecutive segments. A second track here
// would mean the builder had taken them for different sources.
TEST(CompositionBuilderTest, ClipsOfOneSourceFollowEachOtherOnItsTrack)
{
    const Sources& s = sources();
    const BuiltTimeline timeline = built(requestOf({clipOf(s.main, 0, 0.5), clipOf(s.main, 1, 1.5)}, s.all()));
    const auto tracks = timeline.composition->tracks(TrackKind::video);
    ASSERT_EQ(tracks.size(), 1u);
    const auto& segments = tracks[0]->segments();
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[1].target.start, test::seconds(0.5));
    // A time range is a start and a duration, not a start and an end: the clip from 1 s to 1.5 s
    // is {1, 0.5}. On the timeline it begins at 0.5 s, where the first clip's half second ends.
    EXPECT_EQ(segments[1].source, (media::MediaTimeRange{test::seconds(1), test::seconds(0.5)}));
    EXPECT_EQ(segments[1].path, s.main.path);
}

// The gap has to be a real segment. The clips last 0.5, 0.3 and 0.2 s, so the third one's sound
// belongs at 0.8 s; without the empty 0.3 s it would follow the first clip directly and run ahead
// of its picture.
TEST(CompositionBuilderTest, ASilentSourceLeavesAnEmptyStretchOnTheFirstSoundTrack)
{
    const Sources& s = sources();
    const BuiltTimeline timeline = built(
        requestOf({clipOf(s.main, 0, 0.5), clipOf(s.portrait, 0, 0.3), clipOf(s.main, 1, 1.2)}, s.all()));
    const auto audio = timeline.composition->tracks(TrackKind::audio);
    ASSERT_EQ(audio.size(), 1u);
    const auto& segments = audio[0]->segments();
    ASSERT_EQ(segments.size(), 3u);
    EXPECT_EQ(segments[0].path, s.main.path);
    EXPECT_TRUE(segments[1].isEmpty());
    EXPECT_EQ(segments[1].target, timeline.ranges[1].target);
    EXPECT_EQ(segments[2].path, s.main.path);
    EXPECT_EQ(segments[2].target, timeline.ranges[2].target);
}

// Tracks belong to sources, so when the timeline returns to the first source its clip goes back to
// the first track. Each instruction names just the track its own clip is on.
TEST(CompositionBuilderTest, EachClipOfTwoSourcesDrawsItsOwnTrackOverBlack)
{
    const Sources& s = sources();
    const BuiltTimeline timeline = built(
        requestOf({clipOf(s.main, 0, 0.5), clipOf(s.portrait, 0, 0.5), clipOf(s.main, 1, 1.2)}, s.all()));
    ASSERT_TRUE(timeline.videoComposition);
    const auto tracks = timeline.composition->tracks(TrackKind::video);
    ASSERT_EQ(tracks.size(), 2u);
    // The order of the clips is main, portrait, main, which gives first track, second track, first
    // track again.
    const int expectedTracks[] = {tracks[0]->id(), tracks[1]->id(), tracks[0]->id()};
    for (qsizetype i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto standard = instruction(timeline, i);
        ASSERT_TRUE(standard);
        // A null cast means a plain instruction: without a backdrop the builder leaves the drawing
        // to the standard path, and customCompositor below stays false for the same reason.
        EXPECT_EQ(dynamic_cast<const BackdropInstruction*>(standard.get()), nullptr);
        EXPECT_EQ(standard->timeRange, timeline.ranges[i].target);
        ASSERT_EQ(standard->layers.size(), 1u);
        EXPECT_EQ(standard->layers[0].trackID, expectedTracks[i]);
    }
    EXPECT_FALSE(timeline.videoComposition->customCompositor);
    // The render size is that of main, the first clip; the portrait, 240 × 320 once upright, does
    // not change it.
    EXPECT_EQ(timeline.videoComposition->renderSize, QSize(1920, 1080));
    EXPECT_EQ(timeline.videoComposition->colour, media::ColourTags{});
}

TEST(CompositionBuilderTest, TheBackdropMakesOneBackdropInstructionPerClip)
{
    const Sources& s = sources();
    BackdropStyle style;
    style.paddingFraction = 0.9; // sanitized to 0.25
    const BuiltTimeline timeline = built(requestOf({clipOf(s.main, 0, 1)}, s.all(), style));
    ASSERT_TRUE(timeline.videoComposition);
    const auto* backdrop = dynamic_cast<const BackdropInstruction*>(instruction(timeline, 0).get());
    ASSERT_NE(backdrop, nullptr);
    ASSERT_EQ(backdrop->layers().size(), 1u);
    // The picture has the canvas's own size, so its layer needs no move or scale. The padding is
    // not part of this transform; it travels in the style that the instruction carries.
    EXPECT_TRUE(backdrop->layers()[0].transform.isIdentity());
    EXPECT_EQ(backdrop->layers()[0].trackID, timeline.composition->tracks(TrackKind::video)[0]->id());
    EXPECT_EQ(backdrop->requiredSourceTrackIDs(), QList<std::int32_t>{backdrop->layers()[0].trackID});
    // The request held the raw 0.9, so equality with the sanitized style shows that the builder
    // cleans the style itself and callers need not do it first.
    EXPECT_EQ(backdrop->backdrop(), style.sanitized());
    EXPECT_EQ(backdrop->renderSize(), QSizeF(1920, 1080));
    EXPECT_EQ(backdrop->timeRange(), timeline.ranges[0].target);
    // Its frames are drawn by the backdrop compositor.
    EXPECT_TRUE(timeline.videoComposition->customCompositor);
}

// layerTransform is called directly, without building a composition, so each placement rule can be
// checked with a canvas and a plan of its own.
TEST(CompositionBuilderTest, LayerTransformsPlaceEachPicture)
{
    const Sources& s = sources();
    const ExportGeometry::Plan identity = CompositionBuilder::identityPlan({320, 240});
    const QRectF legacy = BackdropStyle::legacyBakedContentRect({1920, 1080});
    ExportOptions square;
    // The square plan cuts 1920 × 1080 to its middle 1080 columns, x from 420 to 1500, then scales
    // by 720 / 1080 = 2/3. The whole picture therefore lands 1920 × 2/3 = 1280 wide, starting at
    // -420 × 2/3 = -280, with its sides outside the frame.
    square.aspect = ExportAspect::r1x1;
    square.resolution = ExportResolution::p720;
    const struct {
        const char* name;
        TimelineClip clip;
        const TimelineSource* source;
        QSizeF canvas;
        ExportGeometry::Plan plan;
        QRectF expected; // where the picture's upright rectangle lands
    } cases[] = {
        // The turned frame moved back to the origin: 240 × 320 from (0, 0).
        {"a quarter turn",
         clipOf(s.portrait, 0, 1),
         &s.portrait,
         {240, 320},
         CompositionBuilder::identityPlan({240, 320}),
         {0, 0, 240, 320}},
        // The picture inside the drawn-in background starts at the origin.
        {"a trimmed clip that made the canvas",
         clipOf(s.main, 0, 1, true),
         &s.main,
         legacy.size(),
         CompositionBuilder::identityPlan(legacy.size()),
         {-legacy.x(), -legacy.y(), 1920, 1080}},
        // The canvas's own picture goes through the plan: cropped to the middle 1080 × 1080,
        // then scaled to 720 × 720.
        {"a picture of the canvas's size",
         clipOf(s.main, 0, 1),
         &s.main,
         {1920, 1080},
         ExportGeometry::plan({1920, 1080}, square),
         {-280, 0, 1280, 720}},
        // Another size is fitted whole and centred: 1920 × 1080 into 320 × 240.
        {"a picture of another size", clipOf(s.main, 0, 1), &s.main, {320, 240}, identity, {0, 30, 320, 180}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QTransform layer = CompositionBuilder::layerTransform(c.clip, *c.source, c.canvas, c.plan);
        // The stored, unturned size is mapped, and mapRect returns the upright bounds of the
        // result. For the portrait, 320 × 240 has to come out as 240 × 320 at the origin. In the
        // fitted case the scale is 320 / 1920 = 1/6, giving a height of 180 and an offset of (240
        // - 180) / 2 = 30.
        const QRectF placed = layer.mapRect(QRectF(QPointF(0, 0), c.source->naturalSize));
        EXPECT_NEAR(placed.x(), c.expected.x(), 1e-6);
        EXPECT_NEAR(placed.y(), c.expected.y(), 1e-6);
        EXPECT_NEAR(placed.width(), c.expected.width(), 1e-6);
        EXPECT_NEAR(placed.height(), c.expected.height(), 1e-6);
    }
}

// The canvas keeps the source's odd size while the render size drops to the even number below. The
// extra column and row are cropped off, not scaled away, so the remaining pixels stay sharp.
TEST(CompositionBuilderTest, OddSidesAreCutToAnEvenRenderSize)
{
    const Sources& s = sources();
    const BuiltTimeline timeline = built(requestOf({clipOf(s.odd, 0, 1)}, s.all()));
    EXPECT_EQ(timeline.canvasSize, QSizeF(1281, 721));
    EXPECT_EQ(timeline.renderSize, QSizeF(1280, 720));
    const ExportGeometry::Plan plan = CompositionBuilder::identityPlan(timeline.canvasSize);
    EXPECT_EQ(plan.cropRect, QRectF(0, 0, 1280, 720));
    EXPECT_TRUE(plan.transform.isIdentity());
    // The transform alone is an identity, but the crop is smaller than the canvas, so the plan as
    // a whole is not. That is why even this single plain clip gets a video composition.
    EXPECT_FALSE(plan.isIdentity);
    ASSERT_TRUE(timeline.videoComposition);
    EXPECT_EQ(timeline.videoComposition->renderSize, QSize(1280, 720));
}

TEST(CompositionBuilderTest, TheBuiltCompositionShowsEachClipsFrameAndPlaysItsSound)
{
    const Sources& s = sources();
    // 1920 × 1080 main, the two-tone movie fitted between black bars, the silent portrait,
    // main again from another place on to its end.
    const QList<TimelineClip> clips = {clipOf(s.main, 0.5, 1.0), clipOf(s.tones, 0.2, 0.7),
                                       clipOf(s.portrait, 0.1, 0.4), clipOf(s.main, 1.5, s.main.duration)};
    // On the timeline main runs from 0 to 0.5 s, the two tones to 1.0, the portrait to 1.3 and
    // main again from there to its end. The times in the picture and sound checks below are read
    // against this layout.
    const BuiltTimeline timeline = built(requestOf(clips, s.all()));
    ASSERT_TRUE(timeline.videoComposition);
    auto renderer = media::FrameRenderer::create(timeline.composition, timeline.videoComposition);
    ASSERT_TRUE(renderer) << renderer.error().message.toStdString();
    EXPECT_EQ((*renderer)->renderSize(), QSize(1920, 1080));

    const QRect full(0, 0, 1920, 1080);
    const QRect fittedTones(240, 0, 1440, 1080);   // 160 × 120 scaled by 9, centred
    // Exact centring would put the left edge at (1920 - 810) / 2 = 555; the even offset makes it
    // 554.
    const QRect fittedPortrait(554, 0, 810, 1080); // 240 × 320 scaled by 3.375, on even offsets
    // Frame numbers come from the source time at 30 fps. Timeline 0.95 s is 0.45 s into the second
    // clip, which starts at 0.2 s in its source, so it shows 0.65 × 30 = 19.5, frame 19. Adding
    // 0.5 / 30 right after a cut aims at the middle of a frame, where rounding cannot tip the
    // result to a neighbour.
    const struct {
        double time;
        QRect area;
        int frame; // the source frame shown; -1: only the marker is checked (turned picture)
    } frames[] = {
        {0.5 / 30, full, 15},
        {0.4, full, 27},
        {0.5 + 0.5 / 30, fittedTones, 6},
        {0.95, fittedTones, 19},
        {1.0 + 0.5 / 30, fittedPortrait, -1},
        {1.3 + 0.5 / 30, full, 45},
        {1.55, full, 52},
    };
    for (const auto& f : frames) {
        SCOPED_TRACE(f.time);
        auto picture = (*renderer)->frameAt(test::seconds(f.time));
        ASSERT_TRUE(picture) << picture.error().message.toStdString();
        const QImage image = test::imageOf(*picture);
        if (f.frame >= 0) {
            EXPECT_EQ(test::frameIndexIn(image, f.area), f.frame);
        } else {
            // The portrait's frame number is not read; the marker in the top right corner shows
            // that the quarter turn was applied, and in the right direction.
            EXPECT_EQ(test::markerCorner(image.copy(f.area)), test::Corner::topRight);
        }
        if (f.area != full) {
            // Left and right of a fitted picture is black.
            EXPECT_LT(qGray(test::meanColour(image, QRect(0, 0, f.area.x() - 4, 1080)).rgb()), 8);
            // QRect::right() is the last column inside the rectangle, 1679 for the fitted tones.
            // The strip starts at 1684 and is 236 wide, which ends exactly at the image's edge;
            // the few columns skipped on both sides keep a softened picture edge out of the mean.
            EXPECT_LT(
                qGray(test::meanColour(image, QRect(f.area.right() + 5, 0, 1920 - f.area.right() - 5, 1080)).rgb()), 8);
        }
    }

    auto audio = media::CompositionAudio::create(timeline.composition);
    ASSERT_TRUE(audio) << audio.error().message.toStdString();
    // Length and read counts are in sample frames, and the buffer interleaves two channels, hence
    // the factor of 2 here and in the read offset.
    std::vector<float> samples(static_cast<size_t>((*audio)->length()) * 2);
    int done = 0;
    while (done < (*audio)->length()) {
        auto read = (*audio)->read(samples.data() + done * 2, 4800);
        ASSERT_TRUE(read) << read.error().message.toStdString();
        // A read of nothing ends the loop, which would otherwise spin for ever. Samples that were
        // not filled keep the vector's initial zero and so count as silence.
        if (*read == 0)
            break;
        done += *read;
    }
    // The strength of `hertz` in the left channel over a span (Goertzel), about its amplitude.
    auto strength = [&](double from, double to, double hertz) {
        // Seconds become frame indices at 48 kHz: 0.05 to 0.45 s is frames 2400 to 21600. Those
        // 0.4 s hold 176 whole periods of 440 Hz and 400 of 1 kHz, so one tone hardly leaks into
        // the measure of the other.
        const auto first = static_cast<size_t>(from * 48000);
        const auto last = static_cast<size_t>(to * 48000);
        const double w = 2 * std::numbers::pi * hertz / 48000;
        double s1 = 0, s2 = 0;
        for (size_t i = first; i < last; ++i) {
            // A resonator tuned to the wanted frequency: s1 and s2 carry its last two states, and
            // the even index picks the left sample of each pair.
            const double s0 = samples[i * 2] + 2 * std::cos(w) * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        const double power = s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
        // Power is the squared magnitude of the sum over the span; twice its root divided by the
        // number of frames gives the amplitude of a sine. Rounding can push a near-zero power
        // below zero, which max catches before the root.
        return 2 * std::sqrt(std::max(0.0, power)) / static_cast<double>(last - first);
    };
    auto loudest = [&](double from, double to) {
        float peak = 0;
        // Both channels are scanned here, so sound left in the right one alone would also be
        // found.
        for (auto i = static_cast<size_t>(from * 48000) * 2; i < static_cast<size_t>(to * 48000) * 2; ++i)
            peak = std::max(peak, std::abs(samples[i]));
        return peak;
    };
    // The spans stay 0.05 s away from the cuts. The first clip must have its own 440 Hz and next
    // to no 1 kHz, which would mean that the following clip's sound had started too early.
    EXPECT_GT(strength(0.05, 0.45, 440), 0.15);
    EXPECT_LT(strength(0.05, 0.45, 1000), 0.02);
    // Both streams of the two-tone movie are heard.
    EXPECT_GT(strength(0.55, 0.95, 440), 0.15);
    EXPECT_GT(strength(0.55, 0.95, 1000), 0.15);
    // The silent portrait leaves silence.
    EXPECT_LT(loudest(1.05, 1.25), 1e-3);
    // Sound has to return after the silent clip, at 1.3 s on the timeline, which the empty stretch
    // on the track makes possible.
    EXPECT_GT(strength(1.35, 1.55, 440), 0.15);
}

// Each broken source is loaded while its file is still good and damaged afterwards, so the failure
// has to come from the build and not from loading.
TEST(CompositionBuilderTest, EachFailureEndsTheBuildWithItsError)
{
    const Sources& s = sources();
    QTemporaryDir dir;
    // A movie loaded, then deleted.
    const QString gonePath = dir.filePath(QStringLiteral("gone.mp4"));
    // The damage is done to copies, because the fixture movies are written once per process and
    // shared with other tests.
    ASSERT_TRUE(QFile::copy(MediaFixtures::main(), gonePath));
    const TimelineSource gone = loaded(gonePath);
    ASSERT_TRUE(QFile::remove(gonePath));
    // A movie loaded, then cut short in place.
    const QString cutPath = dir.filePath(QStringLiteral("cut.mp4"));
    ASSERT_TRUE(QFile::copy(MediaFixtures::main(), cutPath));
    const TimelineSource cut = loaded(cutPath);
    {
        QFile file(cutPath);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.resize(file.size() * 6 / 10));
    }
    // A movie replaced by text after it was loaded.
    const QString textPath = dir.filePath(QStringLiteral("text.mp4"));
    ASSERT_TRUE(QFile::copy(MediaFixtures::portrait(), textPath));
    const TimelineSource text = loaded(textPath);
    {
        QFile file(textPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("this is not a movie\n");
    }
    // A file of sound alone taken for a movie.
    TimelineSource soundOnly = s.main;
    // The copy keeps main's size, rate and duration and differs in path and id. The build can thus
    // find the lack of video only in the file itself, and the new id keeps the entry apart from
    // main in the index.
    soundOnly.id = TimelineSourceID::make();
    soundOnly.path = MediaFixtures::soundOnly();
    TimelineSource unknown = s.main;
    // This source stays out of the known list below, so its fresh id resolves to nothing.
    unknown.id = TimelineSourceID::make();

    // Wraps an export error as the builder would, so these cases check which error comes back
    // without repeating its wording.
    auto exportError = [](ExportError error) { return CompositionBuildError(std::move(error)).statusText(); };
    // A clip that ends where it starts, or before, has no length; a timeline holding nothing else
    // fails just like one without clips.
    const struct {
        const char* name;
        QList<TimelineClip> clips;
        QString status;
    } cases[] = {
        {"no clip", {}, exportError(ExportError::emptyTimeline())},
        {"only clips without length",
         {clipOf(s.main, 1, 1), clipOf(s.main, 1, 0.5)},
         exportError(ExportError::emptyTimeline())},
        {"the first clip's source is unknown", {clipOf(unknown, 0, 1)}, exportError(ExportError::noVideoTrack())},
        {"a later clip's source is unknown",
         {clipOf(s.main, 0, 1), clipOf(unknown, 0, 1)},
         exportError(ExportError::noVideoTrack())},
        {"a source deleted after loading",
         {clipOf(s.main, 0, 1), clipOf(gone, 0, 1)},
         "Could not build the timeline: Missing source file: gone.mp4"},
        {"a source cut short after loading",
         {clipOf(cut, 0, 0.5)},
         "Could not build the timeline: Could not read cut.mp4."},
        {"a source that is no longer a movie",
         {clipOf(s.main, 0, 1), clipOf(text, 0, 1)},
         "Could not build the timeline: Could not read text.mp4."},
        {"a source without video",
         {clipOf(s.main, 0, 1), clipOf(soundOnly, 0, 1)},
         exportError(ExportError::noVideoTrack())},
    };
    const QList<TimelineSource> known = {s.main, gone, cut, text, soundOnly};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = CompositionBuilder::build(requestOf(c.clips, known));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().statusText(), c.status);
    }
    // Here the missing source is the first clip's. Beyond the text, the underlying export error
    // must still be reachable and carry the file's URL.
    auto missing = CompositionBuilder::build(requestOf({clipOf(gone, 0, 1)}, known));
    ASSERT_FALSE(missing);
    ASSERT_NE(missing.error().exportError(), nullptr);
    EXPECT_EQ(*missing.error().exportError(), ExportError::missingSource(QUrl::fromLocalFile(gonePath)));
}

// The highest rate is rounded and capped: 59.94 gives 1/60 and so does 120. Rates of 0 and unknown
// sources are left out, and with nothing left the choice falls back to 60. A rate of 0.3 rounds to
// 0 in the log, but the timescale stays at 1 so that the duration remains valid.
TEST(CompositionBuilderTest, TheFrameRateIsTheSourcesHighestUpToSixty)
{
    // These sources have no file behind them: choosing a rate needs just the id and the nominal
    // rate.
    auto sourceAt = [](double fps) {
        TimelineSource source;
        source.id = TimelineSourceID::make();
        source.nominalFPS = fps;
        return source;
    };
    auto rangesOf = [](const QList<TimelineSource>& sources) {
        QList<TimelineRange> ranges;
        for (const TimelineSource& source : sources)
            ranges.append({clipOf(source, 0, 1), {}, {}});
        return ranges;
    };
    const TimelineSource ntsc = sourceAt(29.97), ntscHigh = sourceAt(59.94), film = sourceAt(24), fast = sourceAt(120),
                         none = sourceAt(0), slow = sourceAt(0.3);
    const struct {
        const char* name;
        QList<TimelineSource> used;
        QList<TimelineSource> known;
        MediaTime expected;
        const char* logged;
    } cases[] = {
        {"29.97 and 59.94", {ntsc, ntscHigh}, {ntsc, ntscHigh}, {1, 60}, "videoComposition fps = 60 (nguồn: "},
        {"24 alone", {film}, {film}, {1, 24}, "videoComposition fps = 24 (nguồn: [24])"},
        {"120", {fast}, {fast}, {1, 60}, "videoComposition fps = 60 (nguồn: [120])"},
        {"only a rate of 0", {none}, {none}, {1, 60}, "videoComposition fps = 60 (nguồn: [])"},
        {"only unknown sources", {film}, {}, {1, 60}, "videoComposition fps = 60 (nguồn: [])"},
        {"a rate of 0.3", {slow}, {slow}, {1, 1}, "videoComposition fps = 0 (nguồn: [0])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log("app.vantrel.editor");
        const MediaTime chosen = CompositionBuilder::chooseFrameDuration(rangesOf(c.used), SourceIndex(c.known));
        // Value and timescale are compared separately to pin the exact fraction, not merely an
        // equal duration.
        EXPECT_EQ(chosen.value, c.expected.value);
        EXPECT_EQ(chosen.timescale, c.expected.timescale);
        // The choice logs exactly one line. The assertion also has to come before the next check,
        // which reads the first line.
        ASSERT_EQ(log.lines().size(), 1);
        EXPECT_TRUE(log.lines()[0].startsWith(QString::fromUtf8(c.logged))) << log.lines()[0].toStdString();
    }
}

TEST(CompositionBuilderTest, AGivenFrameDurationIsUsedWithoutChoosing)
{
    const Sources& s = sources();
    const QList<TimelineClip> clips = {clipOf(s.main, 0, 0.5), clipOf(s.portrait, 0, 0.5)};
    {
        // The inner scope ends this capture before the second one starts, so each build's log
        // lines are counted on their own.
        test::LogCapture log("app.vantrel.editor");
        CompositionBuilder::Request request = requestOf(clips, s.all());
        // 1001/24000 is about 23.976 fps, a rate neither source would lead to, so finding it in
        // the result proves that the request's value was used. The empty log shows that the choice
        // was skipped altogether.
        request.frameDuration = MediaTime(1001, 24000);
        const BuiltTimeline timeline = built(request);
        ASSERT_TRUE(timeline.videoComposition);
        EXPECT_EQ(timeline.videoComposition->frameDuration.value, 1001);
        EXPECT_EQ(timeline.videoComposition->frameDuration.timescale, 24000);
        EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(u'\n').toStdString();
    }
    test::LogCapture log("app.vantrel.editor");
    const BuiltTimeline chosen = built(requestOf(clips, s.all()));
    ASSERT_TRUE(chosen.videoComposition);
    // The same clips without a given duration get 1/30, from main's 30 fps, and the one log line
    // confirms that the choice ran this time.
    EXPECT_EQ(chosen.videoComposition->frameDuration, MediaTime(1, 30));
    EXPECT_EQ(log.lines().size(), 1);
}

} // namespace
} // namespace vantrel
