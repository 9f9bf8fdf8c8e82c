/*
 * Renders real movie files through a FrameRenderer and checks the pictures that come out. Test
 * pictures carry their own frame index and a corner marker, so a test can tell which source frame
 * it got and which way up it is. A renderer is read in two ways: frameAt gives the picture at any
 * time, while seek and then nextFrame or skipFrame walk the timeline one frame duration at a time
 * until an empty result marks the end. Many tests walk one renderer and hold it against exact
 * reads from a second one, which must match byte for byte. Others cover gaps, colours, broken
 * files, custom compositors, cancelling and smaller render scales.
 */
#include "MediaFixtures.h"

#include "platform/media/CompositionAudio.h"
#include "platform/media/MediaReader.h"

extern "C" {
#include <libavutil/error.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace vantrel;
using namespace vantrel::media;
using namespace vantrel::test;

namespace {

constexpr int mainVideo = 0; // stream indices of the main movie
constexpr int mainSound = 1;

// One stretch of a file: source start and duration, and where it goes on the timeline.
struct Stretch {
    QString path;
    double sourceStart;
    double duration;
    double at;
};

// Puts the stretches on a single video track. As the first track it has id 1, the id that the
// layers and track(1) below refer to.
std::shared_ptr<Composition> videoComposition(const std::vector<Stretch>& stretches, int stream = mainVideo)
{
    auto composition = std::make_shared<Composition>();
    CompositionTrack& track = composition->addTrack(TrackKind::video);
    for (const Stretch& s : stretches)
        EXPECT_TRUE(track.insert(s.path, stream, {seconds(s.sourceStart), seconds(s.duration)}, seconds(s.at)));
    return composition;
}

// Gives null after a failed create, with the error already reported, so callers assert on the
// pointer before they use it.
std::unique_ptr<FrameRenderer> renderer(std::shared_ptr<const Composition> composition,
                                        std::shared_ptr<const VideoComposition> video = nullptr)
{
    auto made = FrameRenderer::create(std::move(composition), std::move(video));
    EXPECT_TRUE(made) << (made ? "" : made.error().message.toStdString());
    return made ? std::move(*made) : nullptr;
}

// The index of the 30 fps frame shown at source time `time`.
int frameShownAt(MediaTime time)
{
    // Rounds down, since a frame is shown until the next one starts: one tick before 0.5 s is
    // still frame 14, 0.5 s is frame 15.
    return static_cast<int>(time.floorTicks(30));
}

// A failed read gives -2, which no expected index equals, so the caller's comparison fails as
// well.
int indexAt(FrameRenderer& renderer, MediaTime time)
{
    auto frame = renderer.frameAt(time);
    EXPECT_TRUE(frame) << (frame ? "" : frame.error().message.toStdString());
    return frame ? frameIndexIn(imageOf(*frame)) : -2;
}

bool isBlack(const QImage& image)
{
    // The mask leaves the alpha byte out; one pixel with any colour is enough to say no.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) != 0)
                return false;
    return true;
}

// The layers of a 1.4 s timeline over three stretches of the main movie: the second starts
// inside a group of pictures, the third goes back in the same file.
std::vector<Stretch> threeCuts()
{
    // In source frames the stretches are 6 to 20, 33 to 47 and 18 to 29, 42 frames in all. With
    // key frames at 30 and 15, the second and the third both start three frames into a group.
    const QString path = MediaFixtures::main();
    return {{path, 0.2, 0.5, 0.0}, {path, 1.1, 0.5, 0.5}, {path, 0.6, 0.4, 1.0}};
}

} // namespace

TEST(FrameRendererTest, ExactReadsGiveTheFrameTheTimeNames)
{
    auto frames = renderer(videoComposition({{MediaFixtures::main(), 0.0, 2.0, 0.0}}));
    ASSERT_TRUE(frames);
    // Without a video composition the size and the frame rate are those of the movie itself.
    EXPECT_EQ(frames->renderSize(), QSize(1920, 1080));
    EXPECT_EQ(frames->frameDuration(), MediaTime(1, 30));
    const MediaTime tick(1, 30000);
    // Forward, across key frames (every 15 frames), back again, and on the frame edges.
    const MediaTime times[] = {MediaTime::zero(),        MediaTime(5, 30),       MediaTime(1, 2) - tick,
                               MediaTime(1, 2),          MediaTime(61, 60),      MediaTime(1, 5),
                               MediaTime(59, 30),        MediaTime(2, 1) - tick, MediaTime(44, 30) + tick,
                               MediaTime(45, 30) - tick, MediaTime(45, 30)};
    // One renderer serves all these times in this order, so each read starts from where the one
    // before left the decoder.
    for (const MediaTime& time : times) {
        SCOPED_TRACE(time.seconds());
        EXPECT_EQ(indexAt(*frames, time), frameShownAt(time));
    }
    // Past either end: the first and the last frame.
    EXPECT_EQ(indexAt(*frames, MediaTime(2, 1)), 59);
    // Far past the end gives the same last frame as the end itself.
    EXPECT_EQ(indexAt(*frames, MediaTime(7, 1)), 59);
    EXPECT_EQ(indexAt(*frames, MediaTime(-1, 30)), 0);
}

TEST(FrameRendererTest, ExactReadsAcrossCutsInsideAGroupAndBetweenStretchesOfOneFile)
{
    auto frames = renderer(videoComposition(threeCuts()));
    ASSERT_TRUE(frames);
    EXPECT_EQ(frames->duration(), seconds(1.4));
    const MediaTime tick(1, 30000);
    // The expected frame is the source time times 30, rounded down. 0.25 s on the timeline is 0.25
    // + 0.2 = 0.45 s in the source, 13.5 frames, so frame 13. One tick before the cut at 0.5 s the
    // source is just short of 0.7 s, frame 20, and at the cut it jumps to 1.1 s, frame 33.
    const struct {
        MediaTime time;
        int frame;
    } cases[] = {
        {MediaTime::zero(), 6},    {seconds(0.5) - tick, 20},
        {seconds(0.5), 33},        {seconds(0.5) + MediaTime(1, 30), 34},
        {seconds(1.0) - tick, 47}, {seconds(1.0), 18},
        {seconds(1.4) - tick, 29}, {seconds(0.5), 33},
        {seconds(0.25), 13},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time.seconds());
        EXPECT_EQ(indexAt(*frames, c.time), c.frame);
    }
}

TEST(FrameRendererTest, FramesInTurnEqualExactReadsByteForByte)
{
    const QString path = MediaFixtures::main();
    auto cuts = videoComposition(threeCuts());
    // A split: the second stretch goes on where the first ends.
    auto split = videoComposition({{path, 0.2, 0.5, 0.0}, {path, 0.7, 0.5, 0.5}});
    auto scaled = std::make_shared<VideoComposition>();
    scaled->renderSize = QSize(640, 360);
    // Twice the movie's rate, so each source frame has to serve two output frames in a row.
    scaled->frameDuration = MediaTime(1, 60);
    auto whole = std::make_shared<VideoInstruction>();
    whole->timeRange = {MediaTime::zero(), cuts->duration()};
    whole->layers = {VideoLayer{1, QTransform::fromScale(1.0 / 3, 1.0 / 3)}};
    scaled->instructions = {whole};

    // Two files on two tracks, one instruction per stretch, as the timeline lays them out.
    auto twoFiles = videoComposition({{path, 0.0, 0.5, 0.0}, {path, 1.2, 0.3, 0.8}});
    // The second file fills the gap the first track leaves from 0.5 s to 0.8 s.
    ASSERT_TRUE(twoFiles->addTrack(TrackKind::video)
                    .insert(MediaFixtures::portrait(), 0, {seconds(0.2), seconds(0.3)}, seconds(0.5)));
    auto perStretch = std::make_shared<VideoComposition>();
    perStretch->renderSize = QSize(480, 270);
    perStretch->frameDuration = MediaTime(1, 30);
    // Turning the 320 × 240 picture by 90 degrees puts it left of x = 0, 240 wide and 320 high.
    // Moving it by 360 places it at x 120 to 360, the middle of the 480 wide frame; its foot, at y
    // 335, is cut off by the frame's height of 270.
    const std::pair<MediaTimeRange, VideoLayer> laid[] = {
        {{seconds(0), seconds(0.5)}, {1, QTransform::fromScale(0.25, 0.25)}},
        {{seconds(0.5), seconds(0.3)}, {2, QTransform().rotate(90) * QTransform::fromTranslate(240 + 120, 15)}},
        {{seconds(0.8), seconds(0.3)}, {1, QTransform::fromScale(0.25, 0.25)}},
    };
    for (const auto& [range, layer] : laid) {
        auto instruction = std::make_shared<VideoInstruction>();
        instruction->timeRange = range;
        instruction->layers = {layer};
        perStretch->instructions.push_back(instruction);
    }

    const struct {
        const char* name;
        std::shared_ptr<const Composition> composition;
        std::shared_ptr<const VideoComposition> video;
        MediaTime from;
    } cases[] = {
        {"cuts as coded, 30 a second, from the start", cuts, nullptr, MediaTime::zero()},
        {"cuts scaled, 60 a second, from inside the first stretch", cuts, scaled, seconds(0.3)},
        {"a split", split, nullptr, MediaTime::zero()},
        {"two files on two tracks", twoFiles, perStretch, MediaTime::zero()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Two renderers, so that the exact reads can't move the decoder of the one being walked or
        // hide a mistake it makes.
        auto inTurn = renderer(c.composition, c.video);
        auto exact = renderer(c.composition, c.video);
        ASSERT_TRUE(inTurn && exact);
        inTurn->seek(c.from);
        MediaTime expected = c.from;
        int count = 0;
        for (;;) {
            auto next = inTurn->nextFrame();
            ASSERT_TRUE(next) << next.error().message.toStdString();
            // A result that holds nothing is the end of the timeline; a failed result is an error.
            // The two must be told apart at each step.
            if (!*next)
                break;
            ASSERT_EQ((*next)->time, expected);
            auto reference = exact->frameAt(expected);
            ASSERT_TRUE(reference);
            ASSERT_TRUE(sameBytes(*(*next)->picture, **reference)) << "at " << expected.seconds();
            // Agreement alone could mean both are wrong in the same way, so the picture's own
            // index is checked too. This is done where the movie is shown as coded.
            if (!c.video) {
                const CompositionSegment* segment = c.composition->track(1)->segmentAt(expected);
                EXPECT_EQ(frameIndexIn(imageOf((*next)->picture)), frameShownAt(segment->sourceTime(expected)));
            }
            expected += inTurn->frameDuration();
            ++count;
        }
        // The cases give 42, 66, 30 and 33 frames; the bound only rules out a walk that ends
        // early.
        EXPECT_GT(count, 20);
        // The last frame starts before the end of the timeline and the one after it would not, so
        // no frame is missing and none is extra.
        EXPECT_GE(expected, c.composition->duration());
        EXPECT_LT(expected - inTurn->frameDuration(), c.composition->duration());
    }
}

TEST(FrameRendererTest, GapsAreBlackAndSilent)
{
    const QString path = MediaFixtures::main();
    // Nothing lies between 0.5 s and 1 s, on this track or on the sound track below.
    auto composition = videoComposition({{path, 0.0, 0.5, 0.0}, {path, 0.5, 0.5, 1.0}});
    CompositionTrack& sound = composition->addTrack(TrackKind::audio);
    ASSERT_TRUE(sound.insert(path, mainSound, {seconds(0.0), seconds(0.5)}, seconds(0.0)));
    ASSERT_TRUE(sound.insert(path, mainSound, {seconds(0.5), seconds(0.5)}, seconds(1.0)));

    auto frames = renderer(composition);
    ASSERT_TRUE(frames);
    // The start, the middle and the last tick of the gap.
    for (double t : {0.5, 0.75, 1.0 - 1.0 / 30000}) {
        SCOPED_TRACE(t);
        auto frame = frames->frameAt(seconds(t));
        ASSERT_TRUE(frame);
        EXPECT_TRUE(isBlack(imageOf(*frame)));
    }
    EXPECT_EQ(indexAt(*frames, seconds(1.0)), 15);
    // Starts three frames before the gap, so the walk goes into it and out again.
    frames->seek(seconds(0.4));
    int black = 0;
    while (auto next = frames->nextFrame()) {
        if (!*next)
            break;
        const QImage image = imageOf((*next)->picture);
        const bool inGap = (*next)->time >= seconds(0.5) && (*next)->time < seconds(1.0);
        EXPECT_EQ(isBlack(image), inGap) << (*next)->time.seconds();
        black += inGap ? 1 : 0;
    }
    // Half a second at 30 frames a second.
    EXPECT_EQ(black, 15);

    auto audio = CompositionAudio::create(composition);
    ASSERT_TRUE(audio);
    EXPECT_EQ((*audio)->length(), 72000);
    std::vector<float> samples(72000 * 2);
    // Asks for 80000 where 72000 are left. The buffer holds just the 72000, so the read has to
    // stop at the end of the composition.
    auto read = (*audio)->read(samples.data(), 80000);
    ASSERT_TRUE(read) << read.error().message.toStdString();
    EXPECT_EQ(*read, 72000);
    // The root mean square over both channels; the bounds are positions, two floats each.
    const auto rms = [&](int from, int to) {
        double sum = 0;
        for (int i = from * 2; i < to * 2; ++i)
            sum += samples[i] * samples[i];
        return std::sqrt(sum / ((to - from) * 2));
    };
    EXPECT_GT(rms(1000, 23000), 0.1);
    // Exactly zero over the whole gap, not merely quiet. The loud parts on either side are
    // measured 1000 samples in from their edges.
    EXPECT_EQ(rms(24000, 48000), 0.0);
    EXPECT_GT(rms(49000, 71000), 0.1);
    EXPECT_EQ(*(*audio)->read(samples.data(), 100), 0);
}

TEST(FrameRendererTest, APortraitMarkerLandsTopRight)
{
    const QString path = MediaFixtures::portrait();
    auto reader = MediaReader::open(path);
    ASSERT_TRUE(reader);
    auto composition = videoComposition({{path, 0.0, 1.0, 0.0}});
    // The orientation as the file's display matrix gives it.
    composition->track(1)->setPreferredTransform(QTransform().rotate((*reader)->probe().rotation));

    auto frames = renderer(composition);
    ASSERT_TRUE(frames);
    // The picture is coded as 320 × 240; the track's preferred transform swaps the sides of the
    // render size.
    EXPECT_EQ(frames->renderSize(), QSize(240, 320));
    auto frame = frames->frameAt(seconds(0.5));
    ASSERT_TRUE(frame);
    // A quarter turn clockwise takes the marker from the top left of the coded picture to the top
    // right.
    EXPECT_EQ(markerCorner(imageOf(*frame)), Corner::topRight);
}

TEST(FrameRendererTest, OddSidesInFourFourFour)
{
    auto frames = renderer(videoComposition({{MediaFixtures::oddSides(), 0.0, 1.0, 0.0}}));
    ASSERT_TRUE(frames);
    // The odd width and height are kept and not rounded to even numbers.
    EXPECT_EQ(frames->renderSize(), QSize(1281, 721));
    auto frame = frames->frameAt(MediaTime(10, 30));
    ASSERT_TRUE(frame);
    const QImage image = imageOf(*frame);
    EXPECT_EQ(image.size(), QSize(1281, 721));
    EXPECT_EQ(frameIndexIn(image), 10);
    EXPECT_EQ(markerCorner(image), Corner::topLeft);
}

TEST(FrameRendererTest, ColourMatrixAndRangeOfEachFileAreHonoured)
{
    // A colour on which the matrices disagree clearly. Coded with BT.601 but read as BT.709 it
    // would come out near (211, 89, 37), well outside the tolerance of 3 used below.
    const QColor patch(200, 80, 40);
    const struct {
        const char* name;
        MovieSpec::Matrix matrix;
        bool fullRange;
    } cases[] = {
        {"BT.601", MovieSpec::Matrix::bt601, false},
        {"BT.709", MovieSpec::Matrix::bt709, false},
        {"BT.709 full range", MovieSpec::Matrix::bt709, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MovieSpec spec;
        spec.matrix = c.matrix;
        spec.fullRange = c.fullRange;
        spec.patch = patch;
        spec.seconds = 0.2;
        const QString path = MediaFixtures::get(QString::fromLatin1(c.name) + ".mp4", spec);
        auto frames = renderer(videoComposition({{path, 0.0, 0.2, 0.0}}));
        ASSERT_TRUE(frames);
        auto frame = frames->frameAt(MediaTime::zero());
        ASSERT_TRUE(frame);
        // Stays 8 pixels inside the patch, where the colour of its surroundings doesn't bleed into
        // the mean.
        const QRect area = patchArea(QSize(320, 240)).adjusted(8, 8, -8, -8);
        const QColor seen = meanColour(imageOf(*frame), area);
        EXPECT_NEAR(seen.red(), patch.red(), 3);
        EXPECT_NEAR(seen.green(), patch.green(), 3);
        EXPECT_NEAR(seen.blue(), patch.blue(), 3);
        // Thumbnails and posters from the reader too.
        auto reader = MediaReader::open(path);
        ASSERT_TRUE(reader);
        auto poster = (*reader)->frameAt(0.0, QSize(320, 240));
        // Two things are checked: that the read did not fail, and that it gave a picture.
        ASSERT_TRUE(poster && *poster);
        const QColor thumbnail = meanColour(**poster, area);
        EXPECT_NEAR(thumbnail.red(), patch.red(), 3);
        EXPECT_NEAR(thumbnail.green(), patch.green(), 3);
        EXPECT_NEAR(thumbnail.blue(), patch.blue(), 3);
    }
}

TEST(FrameRendererTest, AFileCutShortFailsPastTheCutNamingTheFile)
{
    const QString path = MediaFixtures::cutShort();
    auto composition = videoComposition({{path, 0.0, 2.0, 0.0}});
    CompositionTrack& sound = composition->addTrack(TrackKind::audio);
    // The same cut file also supplies the sound, for the read at the end of this test.
    ASSERT_TRUE(sound.insert(path, mainSound, {seconds(0.0), seconds(2.0)}, seconds(0.0)));

    auto frames = renderer(composition);
    ASSERT_TRUE(frames);
    // What lies before the cut still reads, so opening such a file and making the renderer must
    // not fail.
    EXPECT_EQ(indexAt(*frames, MediaTime(3, 30)), 3);
    auto late = frames->frameAt(seconds(1.95));
    ASSERT_FALSE(late);
    EXPECT_TRUE(late.error().message.contains(path)) << late.error().message.toStdString();

    // Also shows that a renderer is still usable after a failed read: the walk begins again at the
    // start.
    frames->seek(MediaTime::zero());
    int good = 0;
    std::optional<MediaError> failure;
    // Ends at the first error or, if none comes, at the end of the timeline. In the second case
    // `failure` stays empty and the assertion after the loop reports it.
    while (!failure) {
        auto next = frames->nextFrame();
        if (!next)
            failure = next.error();
        else if (!*next)
            break;
        else
            ++good;
    }
    ASSERT_TRUE(failure) << "every frame read";
    EXPECT_TRUE(failure->message.contains(path));
    // The walk has to deliver the intact frames before it fails, not give up at once.
    EXPECT_GT(good, 5);

    auto audio = CompositionAudio::create(composition);
    ASSERT_TRUE(audio);
    std::vector<float> samples(96000 * 2);
    auto read = (*audio)->read(samples.data(), 96000);
    // A read that runs into the cut fails as a whole, although the sound before the cut could be
    // had.
    ASSERT_FALSE(read);
    EXPECT_TRUE(read.error().message.contains(path));
}

TEST(FrameRendererTest, BadSourcesFailNamingTheFile)
{
    const QString missing = MediaFixtures::dir().filePath("gone.mp4");
    const struct {
        const char* name;
        QString path;
        int stream;
    } cases[] = {
        {"no such file", missing, 0},
        {"no such stream", MediaFixtures::portrait(), 3},
        {"a sound stream", MediaFixtures::twoTones(), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto composition = videoComposition({{c.path, 0.0, 0.5, 0.0}}, c.stream);
        // With the size and the layers given here, the renderer can be made without a usable
        // source, and the error comes from the first read. Left to itself it would take the size
        // from the movie.
        auto video = std::make_shared<VideoComposition>();
        video->renderSize = QSize(64, 48);
        auto whole = std::make_shared<VideoInstruction>();
        whole->timeRange = {MediaTime::zero(), seconds(0.5)};
        whole->layers = {VideoLayer{1, QTransform()}};
        video->instructions = {whole};
        auto frames = renderer(composition, video);
        ASSERT_TRUE(frames);
        auto frame = frames->frameAt(seconds(0.1));
        ASSERT_FALSE(frame);
        EXPECT_TRUE(frame.error().message.contains(c.path)) << frame.error().message.toStdString();
    }
}

TEST(FrameRendererTest, CompositionsItCannotShowAreRefused)
{
    auto soundOnly = std::make_shared<Composition>();
    ASSERT_TRUE(soundOnly->addTrack(TrackKind::audio)
                    .insert(MediaFixtures::soundOnly(), 0, {seconds(0), seconds(1)}, seconds(0)));
    // Sound alone gives no picture to render; a null composition is refused as well.
    EXPECT_FALSE(FrameRenderer::create(soundOnly, nullptr));
    EXPECT_FALSE(FrameRenderer::create(nullptr, nullptr));

    auto composition = videoComposition({{MediaFixtures::portrait(), 0.0, 0.5, 0.0}});
    auto empty = std::make_shared<VideoComposition>();
    // Left at its defaults the video composition names no size to render at.
    EXPECT_FALSE(FrameRenderer::create(composition, empty));
    auto still = std::make_shared<VideoComposition>();
    still->renderSize = QSize(64, 48);
    // With frames of no duration, walking the timeline would not move forward.
    still->frameDuration = MediaTime::zero();
    EXPECT_FALSE(FrameRenderer::create(composition, still));
}

TEST(FrameRendererTest, AFirstReadJustBeforeAKeyFrame)
{
    const MediaTime tick(1, 30000);
    for (int key : {15, 30, 45}) {
        // The last tick, the last frame and the last but one before a key frame. For 15 these are
        // frames 14, 14 and 13, which need decoding from the key frame at 0; starting at 15 would
        // already be too late.
        for (MediaTime time : {MediaTime(key, 30) - tick, MediaTime(key - 1, 30), MediaTime(key - 2, 30)}) {
            SCOPED_TRACE(time.seconds());
            // A new renderer for each time, so that no earlier read has left the decoder in a
            // helpful place.
            auto frames = renderer(videoComposition({{MediaFixtures::main(), 0.0, 2.0, 0.0}}));
            ASSERT_TRUE(frames);
            EXPECT_EQ(indexAt(*frames, time), frameShownAt(time));
        }
    }
}

namespace {

// An instruction that carries something of its own for a compositor, as the backdrop's does.
struct TaggedInstruction : VideoInstruction {
    // Used as the red value of the filled frame, so it has to lie within 0 to 255.
    int tag = 0;
};

// Fills each frame with the colour its request's instruction tag names, after noting what
// it was handed.
class TaggingCompositor : public VideoCompositor {
public:
    // What one call was handed: the sources are pairs of track id and picture size, in the order
    // given.
    struct Seen {
        MediaTime time;
        int tag;
        QSize renderSize;
        std::vector<std::pair<int, QSize>> sources;
    };
    // The list is shared with the test, which reads it while the renderer owns the compositor.
    explicit TaggingCompositor(std::shared_ptr<std::vector<Seen>> seen) : seen_(std::move(seen)) {}

    std::expected<PixelBufferRef, MediaError> compose(const CompositorRequest& request) override
    {
        // Gives null for a plain VideoInstruction, which is how the refusal at the end of the
        // compositor test comes about.
        const auto* tagged = dynamic_cast<const TaggedInstruction*>(request.instruction.get());
        if (!tagged)
            return std::unexpected(MediaError{QStringLiteral("an unexpected instruction"), 0});
        // The sources start empty and are filled from the request just below, with sizes but not
        // the pictures themselves.
        Seen seen{request.time, tagged->tag, request.renderSize, {}};
        for (const auto& [id, frame] : request.sourceFrames)
            seen.sources.emplace_back(id, QSize(frame->width(), frame->height()));
        seen_->push_back(seen);
        PixelBufferRef out = PixelBuffer::allocate(request.renderSize.width(), request.renderSize.height());
        out->wrapped(QImage::Format_RGB32).fill(QColor(tagged->tag, 0, 0));
        return out;
    }

private:
    std::shared_ptr<std::vector<Seen>> seen_;
};

} // namespace

TEST(FrameRendererTest, InstructionsDrawTheirLayersInOrderOverBlack)
{
    const QString main = MediaFixtures::main();
    const QString portrait = MediaFixtures::portrait();
    // The main movie becomes track 1 and the portrait one track 2; the layers name them by these
    // ids.
    auto composition = videoComposition({{main, 0.0, 1.0, 0.0}});
    CompositionTrack& second = composition->addTrack(TrackKind::video);
    ASSERT_TRUE(second.insert(portrait, 0, {seconds(0), seconds(1)}, seconds(0)));

    auto video = std::make_shared<VideoComposition>();
    video->renderSize = QSize(640, 360);
    // The main movie fills the frame; the small one goes over it, turned a quarter and made
    // 96 × 128, at (540, 228). The instruction's own type does not matter without a compositor.
    auto both = std::make_shared<TaggedInstruction>();
    both->timeRange = {MediaTime::zero(), seconds(0.5)};
    both->layers = {
        VideoLayer{1, QTransform::fromScale(1.0 / 3, 1.0 / 3)},
        VideoLayer{2, QTransform().rotate(90) * QTransform::fromScale(0.4, 0.4) * QTransform::fromTranslate(636, 228)}};
    video->instructions = {both};

    auto frames = renderer(composition, video);
    ASSERT_TRUE(frames);
    // Frame 7 lies within the instruction's half second. The later read at 0.75 s doesn't, though
    // both tracks still have pictures there.
    auto frame = frames->frameAt(MediaTime(7, 30));
    ASSERT_TRUE(frame);
    const QImage image = imageOf(*frame);
    EXPECT_EQ(frameIndexIn(image), 7);
    EXPECT_EQ(markerCorner(image), Corner::topLeft);
    // The turned picture's marker at its top right, over the main picture's grey.
    const QColor marker = meanColour(image, QRect(627, 230, 7, 10));
    // The small picture covers x 540 to 636 and y 228 to 356, so this area is its top right
    // corner. Red there shows both that it was turned and that it was drawn over the main picture.
    EXPECT_GT(marker.red(), 180);
    EXPECT_LT(marker.green(), 80);
    // This area ends just above the small picture, so it shows the main one untouched.
    EXPECT_LT(qAbs(qGray(meanColour(image, QRect(600, 200, 30, 20)).rgb()) - 128), 4);

    // No instruction covers the second half: black.
    auto uncovered = frames->frameAt(seconds(0.75));
    ASSERT_TRUE(uncovered);
    EXPECT_TRUE(isBlack(imageOf(*uncovered)));
}

TEST(FrameRendererTest, ACustomCompositorDrawsEveryFrame)
{
    const QString main = MediaFixtures::main();
    const QString portrait = MediaFixtures::portrait();
    auto composition = videoComposition({{main, 0.0, 0.2, 0.0}});
    CompositionTrack& second = composition->addTrack(TrackKind::video);
    // Starts at 0.1 s, so track 2 is blank for the first half of the timeline.
    ASSERT_TRUE(second.insert(portrait, 0, {seconds(0), seconds(0.1)}, seconds(0.1)));

    auto seen = std::make_shared<std::vector<TaggingCompositor::Seen>>();
    auto video = std::make_shared<VideoComposition>();
    video->renderSize = QSize(64, 48);
    // Four frames, at 0, 0.05, 0.1 and 0.15 s, two under each instruction.
    video->frameDuration = MediaTime(1, 20);
    auto first = std::make_shared<TaggedInstruction>();
    first->timeRange = {MediaTime::zero(), seconds(0.1)};
    first->layers = {VideoLayer{1, QTransform()}, VideoLayer{2, QTransform()}};
    first->tag = 100;
    auto then = std::make_shared<TaggedInstruction>();
    then->timeRange = {seconds(0.1), seconds(0.1)};
    // The reverse order of the first instruction, to show that the compositor gets its sources in
    // the order of the layers.
    then->layers = {VideoLayer{2, QTransform()}, VideoLayer{1, QTransform()}};
    then->tag = 200;
    video->instructions = {first, then};
    // A factory and not an object: the renderer makes a compositor of its own, and what it notes
    // ends up in the one list.
    video->customCompositor = [seen] { return std::make_unique<TaggingCompositor>(seen); };

    auto frames = renderer(composition, video);
    ASSERT_TRUE(frames);
    std::vector<int> reds;
    while (auto next = frames->nextFrame()) {
        if (!*next)
            break;
        reds.push_back(qRed(imageOf((*next)->picture).pixel(10, 10)));
    }
    // The red of each frame is the tag of the instruction in force at its time.
    EXPECT_EQ(reds, (std::vector<int>{100, 100, 200, 200}));
    // One call for each frame, so none was composed twice or ahead of need.
    ASSERT_EQ(seen->size(), 4u);
    // Frames as coded, only of the tracks that show something at that time.
    using Sources = std::vector<std::pair<int, QSize>>;
    // The first instruction names both tracks, but track 2 is blank at time 0 and is left out.
    EXPECT_EQ((*seen)[0].sources, (Sources{{1, QSize(1920, 1080)}}));
    EXPECT_EQ((*seen)[2].sources, (Sources{{2, QSize(320, 240)}, {1, QSize(1920, 1080)}}));
    EXPECT_EQ((*seen)[3].time, MediaTime(3, 20));
    EXPECT_EQ((*seen)[3].renderSize, QSize(64, 48));

    // An instruction the compositor does not know fails that frame with its error.
    auto plain = std::make_shared<VideoInstruction>();
    plain->timeRange = {MediaTime::zero(), seconds(0.2)};
    // The renderer made earlier is not read again after this change; a new one is made for the new
    // instruction.
    video->instructions = {plain};
    auto refusing = renderer(composition, video);
    ASSERT_TRUE(refusing);
    auto refused = refusing->frameAt(MediaTime::zero());
    ASSERT_FALSE(refused);
    // The compositor's own message reaches the caller unchanged.
    EXPECT_EQ(refused.error().message, QStringLiteral("an unexpected instruction"));
}

TEST(FrameRendererTest, ATrippedStopTokenEndsReads)
{
    std::stop_source stop;
    auto composition = videoComposition({{MediaFixtures::portrait(), 0.0, 1.0, 0.0}});
    auto video = std::make_shared<VideoComposition>();
    video->renderSize = QSize(64, 48);
    auto whole = std::make_shared<VideoInstruction>();
    whole->timeRange = {MediaTime::zero(), seconds(1)};
    whole->layers = {VideoLayer{1, QTransform()}};
    video->instructions = {whole};
    auto frames = FrameRenderer::create(composition, video, stop.get_token());
    ASSERT_TRUE(frames);
    // One good read first, so the token trips on a renderer that is already decoding and not on
    // one still to be opened.
    ASSERT_TRUE((*frames)->frameAt(seconds(0.1)));
    stop.request_stop();
    // Once forwards and once back towards what was already decoded; both must end with FFmpeg's
    // exit code rather than a picture.
    for (const MediaTime time : {seconds(0.9), seconds(0.2)}) {
        auto frame = (*frames)->frameAt(time);
        ASSERT_FALSE(frame);
        EXPECT_EQ(frame.error().code, AVERROR_EXIT);
    }
    // A stopped walk is an error and not the empty result that marks the end, so a caller can't
    // take it for a finished timeline.
    auto next = (*frames)->nextFrame();
    ASSERT_FALSE(next);
    EXPECT_EQ(next.error().code, AVERROR_EXIT);

    auto sound = std::make_shared<Composition>();
    ASSERT_TRUE(
        sound->addTrack(TrackKind::audio).insert(MediaFixtures::soundOnly(), 0, {seconds(0), seconds(1)}, seconds(0)));
    // The token has already tripped here. Making the audio still succeeds, and it is the read that
    // fails.
    auto audio = CompositionAudio::create(sound, stop.get_token());
    ASSERT_TRUE(audio);
    float samples[200] = {};
    auto read = (*audio)->read(samples, 100);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().code, AVERROR_EXIT);
}

TEST(FrameRendererTest, ExactReadsAndFramesInTurnMixOnOneRenderer)
{
    auto composition = videoComposition(threeCuts());
    auto mixed = renderer(composition);
    auto reference = renderer(composition);
    ASSERT_TRUE(mixed && reference);
    // As a player does: show the frame at a seek, play a while, step, play on, seek back.
    const struct {
        // From 0.3 s, 12 frames run over the cut at 0.5 s; from one frame past 0.8 s, 10 frames
        // run over the one at 1 s. The last step goes back to the first stretch and plays on into
        // the second.
        MediaTime at;
        int inTurn; // frames in turn after the exact read
    } steps[] = {{seconds(0.3), 12}, {seconds(0.8), 1}, {seconds(0.8) + MediaTime(1, 30), 10}, {seconds(0.1), 20}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.at.seconds());
        auto shown = mixed->frameAt(step.at);
        ASSERT_TRUE(shown);
        auto expected = reference->frameAt(step.at);
        ASSERT_TRUE(expected);
        EXPECT_TRUE(sameBytes(**shown, **expected));
        // Puts the walk at the time just shown, so the first frame in turn is that picture once
        // more.
        mixed->seek(step.at);
        for (int i = 0; i < step.inTurn; ++i) {
            auto next = mixed->nextFrame();
            ASSERT_TRUE(next && *next);
            auto same = reference->frameAt((*next)->time);
            ASSERT_TRUE(same);
            ASSERT_TRUE(sameBytes(*(*next)->picture, **same)) << (*next)->time.seconds();
        }
    }
}

TEST(FrameRendererTest, ExactReadsGoingBackLandOnTheFrameTheTimeNames)
{
    auto composition = videoComposition({{MediaFixtures::main(), 0.0, 2.0, 0.0}});
    auto frames = renderer(composition);
    auto reference = renderer(composition);
    ASSERT_TRUE(frames && reference);
    // Checks the index against the movie and the bytes against a second renderer asked for the
    // same times. The drag below uses odd sixtieths, which lie in the middle of a frame: index 58
    // is read at 117/60 s, well away from a frame edge.
    const auto expectAt = [&](MediaTime time) {
        SCOPED_TRACE(time.seconds());
        auto shown = frames->frameAt(time);
        ASSERT_TRUE(shown) << shown.error().message.toStdString();
        EXPECT_EQ(frameIndexIn(imageOf(*shown)), frameShownAt(time));
        auto expected = reference->frameAt(time);
        ASSERT_TRUE(expected);
        EXPECT_TRUE(sameBytes(**shown, **expected));
    };
    // A drag back one frame at a time from near the end to the start: across key frames
    // (every 15 frames) and further than the frames a decoder keeps.
    for (int index = 58; index >= 0; --index)
        expectAt(MediaTime(2 * index + 1, 60));
    // Back and forth by a few frames, as a hand on a slider goes.
    for (int index : {40, 36, 38, 33, 37, 41, 29, 30, 28, 44, 43})
        expectAt(MediaTime(index, 30));
}

TEST(FrameRendererTest, FramesInTurnAfterGoingBackGoOnFromThere)
{
    auto composition = videoComposition({{MediaFixtures::main(), 0.0, 2.0, 0.0}});
    auto frames = renderer(composition);
    auto reference = renderer(composition);
    ASSERT_TRUE(frames && reference);
    // Read at 1.3 s, then go back a few frames (within what was decoded), then play from there.
    ASSERT_TRUE(frames->frameAt(seconds(1.3)));
    // 1.3 s is frame 39, so this is frame 35.
    const MediaTime from = seconds(1.3) - MediaTime(4, 30);
    ASSERT_TRUE(frames->frameAt(from));
    frames->seek(from);
    // Frames 35 to 46: first those already decoded on the way to 39, then new ones, across the key
    // frame at 45. The change from kept to newly decoded frames must neither repeat nor drop one.
    for (int i = 0; i < 12; ++i) {
        auto next = frames->nextFrame();
        ASSERT_TRUE(next && *next);
        EXPECT_EQ(frameIndexIn(imageOf((*next)->picture)), frameShownAt((*next)->time));
        auto same = reference->frameAt((*next)->time);
        ASSERT_TRUE(same);
        EXPECT_TRUE(sameBytes(*(*next)->picture, **same)) << (*next)->time.seconds();
    }
}

namespace {

// How far a picture is from a reference picture of the same size: the mean of the channels'
// differences, and the share of pixels where some channel is off by more than `far`.
struct Difference {
    // The mean is in channel steps, 0 to 255; the share runs from 0 to 1.
    double mean = 0.0;
    double farShare = 0.0;
};

Difference differenceOf(const QImage& picture, const QImage& reference, int far = 32)
{
    EXPECT_EQ(picture.size(), reference.size());
    // Without pixels to pair up, gives the worst values there are, so that the caller's limits
    // fail too.
    if (picture.size() != reference.size() || picture.isNull())
        return {255.0, 1.0};
    double sum = 0.0;
    qint64 farPixels = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb a = picture.pixel(x, y);
            const QRgb b = reference.pixel(x, y);
            const int dr = std::abs(qRed(a) - qRed(b));
            const int dg = std::abs(qGreen(a) - qGreen(b));
            const int db = std::abs(qBlue(a) - qBlue(b));
            sum += dr + dg + db;
            // A pixel counts once however many of its channels are off.
            farPixels += std::max({dr, dg, db}) > far ? 1 : 0;
        }
    const double pixels = static_cast<double>(picture.width()) * picture.height();
    // The sum holds three channels for each pixel, hence the 3.
    return {sum / (3.0 * pixels), static_cast<double>(farPixels) / pixels};
}

// The full-size frame brought down to `size` as a plain smooth scale would.
QImage scaledDown(const QImage& full, QSize size)
{
    // Ignoring the aspect ratio gives exactly `size`. Rounding can alter the shape a little, as
    // with 474 × 266 from 1280 × 720, and the comparison needs equal sizes.
    return full.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
}

} // namespace

TEST(FrameRendererTest, AtARenderScaleFramesAreSmallerAndMatchTheFullFramesScaledDown)
{
    const QString path = MediaFixtures::main();
    auto cuts = videoComposition(threeCuts());
    auto quarter = std::make_shared<VideoComposition>();
    quarter->renderSize = QSize(960, 540);
    quarter->frameDuration = MediaTime(1, 30);
    auto whole = std::make_shared<VideoInstruction>();
    whole->timeRange = {MediaTime::zero(), cuts->duration()};
    // The layer halves the movie and the render scale of this case halves it again, so the 1920 ×
    // 1080 source ends up at 480 × 270.
    whole->layers = {VideoLayer{1, QTransform::fromScale(0.5, 0.5)}};
    quarter->instructions = {whole};
    // A turned picture beside the main one, each on its own track.
    auto twoTracks = videoComposition({{path, 0.0, 0.6, 0.0}});
    ASSERT_TRUE(twoTracks->addTrack(TrackKind::video)
                    .insert(MediaFixtures::portrait(), 0, {seconds(0.0), seconds(0.6)}, seconds(0.0)));
    auto sideBySide = std::make_shared<VideoComposition>();
    sideBySide->renderSize = QSize(1280, 720);
    sideBySide->frameDuration = MediaTime(1, 30);
    auto both = std::make_shared<VideoInstruction>();
    both->timeRange = {MediaTime::zero(), twoTracks->duration()};
    // The halved movie covers x 0 to 960 from y 180 down. The turned picture, 240 wide, covers x
    // 800 to 1040 from y 40, so it overlaps the movie and also lies on black.
    both->layers = {VideoLayer{1, QTransform::fromScale(0.5, 0.5) * QTransform::fromTranslate(0, 180)},
                    VideoLayer{2, QTransform().rotate(90) * QTransform::fromTranslate(240 + 800, 40)}};
    sideBySide->instructions = {both};

    const struct {
        const char* name;
        std::shared_ptr<const Composition> composition;
        std::shared_ptr<const VideoComposition> video;
        // The sides are rounded to the nearest pixel: 1280 × 0.37 is 473.6 and gives 474, 720 ×
        // 0.37 is 266.4 and gives 266.
        double scale;
        QSize size;
    } cases[] = {
        {"the movie as coded at a third", cuts, nullptr, 1.0 / 3, QSize(640, 360)},
        {"the movie as coded at the editor's 1280 × 720", cuts, nullptr, 2.0 / 3, QSize(1280, 720)},
        {"a layer already scaled, at a half", cuts, quarter, 0.5, QSize(480, 270)},
        {"a turned picture beside it, at an odd scale", twoTracks, sideBySide, 0.37, QSize(474, 266)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto inTurn = renderer(c.composition, c.video);
        auto exact = renderer(c.composition, c.video);
        auto full = renderer(c.composition, c.video);
        ASSERT_TRUE(inTurn && exact && full);
        // Set on two of the three; `full` stays at 1 and supplies the large frames to compare
        // with.
        inTurn->setRenderScale(c.scale);
        exact->setRenderScale(c.scale);
        EXPECT_EQ(inTurn->frameSize(), c.size);
        EXPECT_EQ(full->frameSize(), full->renderSize());
        int count = 0;
        for (;;) {
            auto next = inTurn->nextFrame();
            ASSERT_TRUE(next) << next.error().message.toStdString();
            if (!*next)
                break;
            const MediaTime time = (*next)->time;
            const QImage picture = imageOf((*next)->picture);
            ASSERT_EQ(picture.size(), c.size);
            // Frames in turn and exact reads still agree at the scale.
            auto reference = exact->frameAt(time);
            ASSERT_TRUE(reference);
            // The scale must not depend on the way a frame is read: a still after a pause has to
            // equal the frame last played.
            ASSERT_TRUE(sameBytes(*(*next)->picture, **reference)) << "at " << time.seconds();
            // Every fifth frame beside the full frame brought down.
            if (count++ % 5 == 0) {
                auto big = full->frameAt(time);
                ASSERT_TRUE(big);
                const Difference difference = differenceOf(picture, scaledDown(imageOf(*big), c.size));
                // The renderer's scaling need not equal Qt's smooth one, so the pictures are
                // compared by a small mean and not byte for byte.
                EXPECT_LT(difference.mean, 3.0) << "at " << time.seconds();
                // Edges that cross pixels differently in the two ways of scaling.
                EXPECT_LT(difference.farShare, 0.02) << "at " << time.seconds();
            }
        }
        // The shortest case lasts 0.6 s and has 18 frames.
        EXPECT_GT(count, 15);
    }
}

TEST(FrameRendererTest, ScaledPicturesKeepEachFilesColoursAndFormat)
{
    const QColor patch(200, 80, 40);
    // Varies what scaling has to carry over from a file: matrix, range, full chroma and the codec.
    const struct {
        const char* name;
        MovieSpec::Matrix matrix;
        bool fullRange;
        bool yuv444;
        MovieSpec::Codec codec;
    } cases[] = {
        {"scaled BT.601", MovieSpec::Matrix::bt601, false, false, MovieSpec::Codec::h264},
        {"scaled BT.709 full range", MovieSpec::Matrix::bt709, true, false, MovieSpec::Codec::h264},
        {"scaled 4:4:4", MovieSpec::Matrix::bt709, false, true, MovieSpec::Codec::h264},
        {"scaled MPEG-4", MovieSpec::Matrix::bt601, false, false, MovieSpec::Codec::mpeg4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MovieSpec spec;
        spec.matrix = c.matrix;
        spec.fullRange = c.fullRange;
        spec.yuv444 = c.yuv444;
        spec.codec = c.codec;
        spec.patch = patch;
        spec.seconds = 0.2;
        const QString path = MediaFixtures::get(QString::fromLatin1(c.name) + ".mp4", spec);
        auto frames = renderer(videoComposition({{path, 0.0, 0.2, 0.0}}));
        auto full = renderer(videoComposition({{path, 0.0, 0.2, 0.0}}));
        ASSERT_TRUE(frames && full);
        frames->setRenderScale(0.5);
        auto frame = frames->frameAt(MediaTime::zero());
        auto big = full->frameAt(MediaTime::zero());
        ASSERT_TRUE(frame && big);
        const QImage image = imageOf(*frame);
        ASSERT_EQ(image.size(), QSize(160, 120));
        const QRect area = patchArea(QSize(320, 240)).adjusted(8, 8, -8, -8);
        // The patch is laid out for 320 × 240, so its corner and size are halved along with the
        // picture.
        const QColor seen = meanColour(image, QRect(area.topLeft() / 2, area.size() / 2));
        EXPECT_NEAR(seen.red(), patch.red(), 4);
        EXPECT_NEAR(seen.green(), patch.green(), 4);
        EXPECT_NEAR(seen.blue(), patch.blue(), 4);
        // The patch alone would not show a shifted or distorted picture, so the whole of it is
        // compared with the full frame brought down.
        const Difference difference = differenceOf(image, scaledDown(imageOf(*big), image.size()));
        EXPECT_LT(difference.mean, 3.0);
    }
}

TEST(FrameRendererTest, RenderScalesOutsideTheRangeCountAsOne)
{
    auto frames = renderer(videoComposition({{MediaFixtures::main(), 0.0, 0.5, 0.0}}));
    ASSERT_TRUE(frames);
    for (const double scale : {0.0, -0.5, 1.5, std::nan(""), std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(scale);
        // Sets a valid scale first, so the test can tell going back to 1 from ignoring the bad
        // value and staying at 0.5.
        frames->setRenderScale(0.5);
        frames->setRenderScale(scale);
        EXPECT_EQ(frames->renderScale(), 1.0);
        EXPECT_EQ(frames->frameSize(), QSize(1920, 1080));
    }
    // A tiny scale still makes a pixel.
    frames->setRenderScale(1e-6);
    // 1920 × 0.000001 rounds to 0, so each side is held at 1 or more.
    EXPECT_EQ(frames->frameSize(), QSize(1, 1));
    auto frame = frames->frameAt(MediaTime::zero());
    ASSERT_TRUE(frame);
    EXPECT_EQ(imageOf(*frame).size(), QSize(1, 1));
}

TEST(FrameRendererTest, TheScaleToFitAView)
{
    const struct {
        QSize render;
        QSize view;
        double scale;
    } cases[] = {
        {{1920, 1080}, {1280, 720}, 2.0 / 3},  // the same shape
        {{1920, 1080}, {1280, 1000}, 2.0 / 3}, // taller: the width decides
        {{1920, 1080}, {3000, 540}, 0.5},      // wider: the height decides
        {{1920, 1080}, {3840, 2160}, 1.0},     // larger: never above 1
        {{1920, 1080}, {}, 1.0},               // no view
        {{}, {1280, 720}, 1.0},                // no picture
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.render.width() << "×" << c.render.height() << " into " << c.view.width()
                                        << "×" << c.view.height());
        // The smaller of the two side ratios, at most 1. For a 1280 × 1000 view they are 0.667 and
        // 0.926, so the width decides and the picture fits both ways.
        EXPECT_DOUBLE_EQ(FrameRenderer::scaleToFit(c.render, c.view), c.scale);
    }
}

TEST(FrameRendererTest, FramesGonePastLeaveTheNextOneAsTheExactRead)
{
    // Across a cut inside a group of pictures and one going back in the same file.
    auto composition = videoComposition(threeCuts());
    // `exact` is read only at the frames that are made, while `inTurn` also passes over the ones
    // between.
    auto inTurn = renderer(composition);
    auto exact = renderer(composition);
    ASSERT_TRUE(inTurn && exact);
    int made = 0;
    for (int frame = 0;; ++frame) {
        // Asked before each step: passing over a frame must move the time on by one frame, just as
        // making one does.
        const MediaTime time = inTurn->nextFrameTime();
        ASSERT_EQ(time, MediaTime(frame, 30));
        // Two frames of three are gone past.
        if (frame % 3 != 2) {
            auto skipped = inTurn->skipFrame();
            ASSERT_TRUE(skipped) << skipped.error().message.toStdString();
            // False means that the end was reached and no frame was passed over.
            if (!*skipped)
                break;
            continue;
        }
        auto next = inTurn->nextFrame();
        ASSERT_TRUE(next) << next.error().message.toStdString();
        if (!*next)
            break;
        ASSERT_EQ((*next)->time, time);
        auto reference = exact->frameAt(time);
        ASSERT_TRUE(reference);
        EXPECT_TRUE(sameBytes(*(*next)->picture, **reference)) << "at " << time.seconds();
        const CompositionSegment* segment = composition->track(1)->segmentAt(time);
        // The index shows that the frames gone past were really counted: after two skips across a
        // cut the picture is the one that time names.
        EXPECT_EQ(frameIndexIn(imageOf((*next)->picture)), frameShownAt(segment->sourceTime(time)));
        ++made;
    }
    // Of the frames 0 to 41, those made are 2, 5 and so on up to 41. Frame 42 would start at the
    // end, and the skip there ends the loop.
    EXPECT_EQ(made, 14);
    // From the end on nothing is left to go past.
    auto past = inTurn->skipFrame();
    // Asking again past the end still succeeds, with nothing passed over.
    ASSERT_TRUE(past);
    EXPECT_FALSE(*past);
}
