// The export run over real movies: the files it writes as ffprobe sees them, the sound it
// mixes, the sizes it writes, and each way it fails or is cancelled without leaving a file.
#include "export/engine/VideoExporter.h"

#include "editor/engine/CompositionBuilder.h"
#include "platform/FilePlacement.h"
#include "platform/media/FrameRenderer.h"
#include "support/Ffprobe.h"
#include "support/MovieMaker.h"
#include "timeline/SourceIndex.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <numbers>

#include <sys/resource.h>
#include <unistd.h>

namespace vantrel {
namespace {

using VideoExporter::Request;

// A failed load is recorded by EXPECT and an empty source returned, since a function with a return
// value cannot use ASSERT; the test goes on and is reported as failed.
TimelineSource loaded(const QString& path)
{
    auto source = TimelineSource::load(path);
    EXPECT_TRUE(source) << path.toStdString();
    return source ? *source : TimelineSource{};
}

BackdropStyle backdropOff()
{
    BackdropStyle style;
    style.enabled = false;
    return style;
}

// gtest builds a new fixture for each test, so each starts with an empty folder of its own. That
// is why the tests can compare files() with a complete list and notice any leftover.
class VideoExporterTest : public testing::Test {
protected:
    // The movie lands in the same folder as the exports, so its name belongs in every expected
    // list of files.
    QString movie(const QString& name, test::MovieSpec spec)
    {
        const QString file = dir_.filePath(name);
        EXPECT_TRUE(test::writeMovie(file, spec));
        return file;
    }
    // A 320 × 240 movie of `seconds` at 30 fps, with a 440 Hz tone unless `tones` says otherwise.
    QString movie(const QString& name, double seconds = 1.0, std::vector<double> tones = {440.0}, int width = 320,
                  int height = 240)
    {
        test::MovieSpec spec;
        spec.width = width;
        spec.height = height;
        spec.seconds = seconds;
        spec.tones = std::move(tones);
        return movie(name, spec);
    }
    // Puts the movies one after another, each at its whole length, with the backdrop off. The
    // sources are loaded here, before the run, so a test can delete or limit something between
    // building the request and running it.
    Request requestFor(const QStringList& movies, ExportOptions options, const QString& destination)
    {
        Request request;
        for (const QString& path : movies) {
            const TimelineSource source = loaded(path);
            request.sources.append(source);
            request.clips.append({QUuid::createUuid(), source.id, 0.0, source.duration, false});
        }
        request.options = options;
        request.backdrop = backdropOff();
        request.destination = destination;
        return request;
    }
    // Passes an empty progress callback, and by default a stop token without a source, which can
    // never ask for a stop. Tests that watch progress or cancel call VideoExporter::run
    // themselves.
    static std::expected<void, ExportFailure> run(const Request& request, std::stop_token stop = {})
    {
        return VideoExporter::run(request, {}, stop);
    }
    // Every file in the folder, hidden ones too.
    QStringList files() const { return QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
    QString path(const QString& name) const { return dir_.filePath(name); }
    // A file already at the destination.
    static bool writeOldFile(const QString& file)
    {
        QFile old(file);
        // The text is 15 bytes long, so this also fails on a short write.
        // ReplacesAnExistingFileOnlyWhenDone checks the same 15 as the file's size.
        return old.open(QIODevice::WriteOnly) && old.write("the file before") == 15;
    }

    QTemporaryDir dir_;
};

ExportOptions optionsOf(ExportFormat format, ExportAudio audio = ExportAudio::keep)
{
    ExportOptions options;
    options.format = format;
    options.audio = audio;
    return options;
}

QJsonArray streamsOf(const QString& file)
{
    return test::probeStreams(file).value("streams").toArray();
}

// Gives the first stream of the type, or an empty object if there is none; tests use isEmpty() on
// the result to ask whether a file has sound or a picture at all.
QJsonObject streamOfType(const QString& file, const QString& type)
{
    for (const auto& stream : streamsOf(file))
        if (stream.toObject().value("codec_type").toString() == type)
            return stream.toObject();
    return {};
}

struct ContainerCase {
    const char* name;
    ExportFormat format;
    ExportAudio audio;
    const char* videoCodec;
    // The four-character code of the track's sample entry. It matters beside the codec's name,
    // because HEVC can be stored as hvc1 or hev1 and Apple's players expect hvc1.
    const char* videoTag;
    bool hasAudio;
};

class ContainerTest : public VideoExporterTest, public testing::WithParamInterface<ContainerCase> {};

TEST_P(ContainerTest, WritesTheFormatsStreamsTaggedBt709)
{
    const ContainerCase& c = GetParam();
    const QString source = movie("source.mp4");
    const QString out = path(QStringLiteral("out.") + rawValue(c.format));
    ASSERT_TRUE(run(requestFor({source}, optionsOf(c.format, c.audio), out)));

    const QJsonObject video = streamOfType(out, "video");
    EXPECT_EQ(video.value("codec_name").toString(), c.videoCodec);
    EXPECT_EQ(video.value("codec_tag_string").toString(), c.videoTag);
    EXPECT_EQ(video.value("pix_fmt").toString(), "yuv420p");
    EXPECT_EQ(video.value("color_space").toString(), "bt709");
    EXPECT_EQ(video.value("color_primaries").toString(), "bt709");
    EXPECT_EQ(video.value("color_transfer").toString(), "bt709");
    // "tv" is ffprobe's word for limited range, in which luma runs from 16 to 235.
    EXPECT_EQ(video.value("color_range").toString(), "tv");
    const QJsonObject audio = streamOfType(out, "audio");
    EXPECT_EQ(!audio.isEmpty(), c.hasAudio);
    if (c.hasAudio) {
        EXPECT_EQ(audio.value("codec_name").toString(), "aac");
        // ffprobe writes the sample rate as a JSON string but the channel count as a number, hence
        // toString here and toInt below; toInt on a string would give 0.
        EXPECT_EQ(audio.value("sample_rate").toString(), "48000");
        EXPECT_EQ(audio.value("channels").toInt(), 2);
    }
    const QStringList boxes = test::topLevelBoxes(out);
    // With the index (moov) ahead of the media data (mdat), a player can start before it has the
    // whole file.
    EXPECT_LT(boxes.indexOf("moov"), boxes.indexOf("mdat")) << boxes.join(' ').toStdString();
    // The tolerance is three frames at 30 fps, since sound is coded in blocks that need not end
    // with the picture.
    EXPECT_NEAR(test::probeMovie(out).durationSec, 1.0, 0.1);
    // files() sorts by name and includes hidden files, so this list also shows that no partly
    // written file is left.
    EXPECT_EQ(files(), QStringList({"out." + rawValue(c.format), "source.mp4"}));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ContainerTest,
    testing::Values(ContainerCase{"mp4", ExportFormat::mp4, ExportAudio::keep, "h264", "avc1", true},
                    ContainerCase{"mp4Mute", ExportFormat::mp4, ExportAudio::mute, "h264", "avc1", false},
                    ContainerCase{"mov", ExportFormat::mov, ExportAudio::keep, "hevc", "hvc1", true}),
    [](const testing::TestParamInfo<ContainerCase>& info) { return std::string(info.param.name); });

// The strength of `hertz` in mono 48 kHz samples (Goertzel), relative to the signal's power.
double toneStrength(const std::vector<float>& samples, double hertz)
{
    // The tone's angle per sample: 440 Hz gives 2π × 440 / 48000, about 0.0576. The rate is fixed
    // here, so samples at any other rate would be measured at the wrong pitch.
    const double w = 2.0 * std::numbers::pi * hertz / 48000.0;
    double s1 = 0, s2 = 0, energy = 0;
    for (float sample : samples) {
        const double s0 = sample + 2.0 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s0;
        energy += double(sample) * sample;
    }
    // The squared size of the signal's component at `w`, worked out from the last two states
    // alone, so no complex numbers are needed.
    const double power = s1 * s1 + s2 * s2 - 2.0 * std::cos(w) * s1 * s2;
    // Dividing by energy times length makes the result independent of loudness and duration. A
    // pure sine gives about 0.5, two equally loud tones about 0.25 each, and silence gives 0
    // instead of a division by zero.
    return energy > 0 ? power / (energy * samples.size()) : 0.0;
}

std::vector<float> decodedSound(const QString& file)
{
    QProcess ffmpeg;
    // Raw 32-bit floats, little-endian, mixed to one channel at 48 kHz and written to standard
    // output: the form toneStrength expects.
    ffmpeg.start("ffmpeg", {"-v", "error", "-i", file, "-map", "0:a", "-ac", "1", "-ar", "48000", "-f", "f32le", "-"});
    EXPECT_TRUE(ffmpeg.waitForFinished(60000));
    const QByteArray bytes = ffmpeg.readAllStandardOutput();
    std::vector<float> samples(static_cast<std::size_t>(bytes.size()) / sizeof(float));
    // Copied rather than cast, because the bytes of a QByteArray are not promised to be aligned
    // for float.
    std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
    return samples;
}

TEST_F(VideoExporterTest, MixesEveryAudioTrackIntoOne)
{
    // Two sound tracks in one source, and a second source with a third tone.
    const QString twoTracks = movie("two.mp4", 1.0, {440.0, 1250.0});
    const QString other = movie("other.mp4", 1.0, {2100.0});
    const QString out = path("out.mp4");
    ASSERT_TRUE(run(requestFor({twoTracks, other}, optionsOf(ExportFormat::mp4), out)));

    int audioStreams = 0;
    for (const auto& stream : streamsOf(out))
        audioStreams += stream.toObject().value("codec_type").toString() == "audio";
    EXPECT_EQ(audioStreams, 1);
    const std::vector<float> sound = decodedSound(out);
    // Guards the slices below, which reach 43200 samples in from either end.
    ASSERT_GT(sound.size(), 48000u);
    // From 0.1 s to 0.9 s of the first clip, at 48000 samples a second. The second slice is the
    // same stretch counted back from the end. The margins keep the joint between the clips and the
    // codec's edges out of the measurement.
    const std::vector<float> first(sound.begin() + 4800, sound.begin() + 43200);
    const std::vector<float> second(sound.end() - 43200, sound.end() - 4800);
    // Two equal tones share the power, about 0.25 each, so 0.1 leaves room for the codec. The lone
    // tone of the second clip would be near 0.5 and must pass 0.3.
    EXPECT_GT(toneStrength(first, 440.0), 0.1);
    EXPECT_GT(toneStrength(first, 1250.0), 0.1);
    // The second clip's tone must not be heard during the first, which tells a correct placement
    // in time from a mix of everything at once.
    EXPECT_LT(toneStrength(first, 2100.0), 0.01);
    EXPECT_GT(toneStrength(second, 2100.0), 0.3);
}

struct SizeCase {
    const char* name;
    ExportResolution resolution;
    ExportAspect aspect;
};

class SizeTest : public VideoExporterTest, public testing::WithParamInterface<SizeCase> {};

// Checks that the file follows ExportGeometry's plan, not that the plan itself is right: the
// expected size comes from the same function.
TEST_P(SizeTest, WritesThePlannedSize)
{
    // 1600 × 900 at a quarter second keeps the cases quick while every cap applies.
    const QString source = movie("wide.mp4", 0.25, {}, 1600, 900);
    ExportOptions options = optionsOf(ExportFormat::mp4);
    options.resolution = GetParam().resolution;
    options.aspect = GetParam().aspect;
    const QString out = path("out.mp4");
    ASSERT_TRUE(run(requestFor({source}, options, out)));

    const QSizeF planned = ExportGeometry::plan(QSizeF(1600, 900), options).renderSize;
    const test::MovieInfo info = test::probeMovie(out);
    // The probed size is compared with the planned size without rounding, so the plan has to be in
    // whole pixels.
    EXPECT_EQ(info.width, planned.width());
    EXPECT_EQ(info.height, planned.height());
}

INSTANTIATE_TEST_SUITE_P(Geometry, SizeTest,
                         testing::Values(SizeCase{"original", ExportResolution::original, ExportAspect::original},
                                         SizeCase{"p720", ExportResolution::p720, ExportAspect::original},
                                         SizeCase{"square", ExportResolution::original, ExportAspect::r1x1},
                                         SizeCase{"portrait720", ExportResolution::p720, ExportAspect::r9x16},
                                         SizeCase{"fourThirds", ExportResolution::p1080, ExportAspect::r4x3}),
                         [](const testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

TEST_F(VideoExporterTest, FailsWithoutTouchingTheDestination)
{
    const QString source = movie("source.mp4", 0.5);
    struct Case {
        const char* name;
        Request request;
        ExportError expected;
    };
    // The clips stay in the list but last no time, so the timeline is empty by its duration and
    // not by its count.
    Request empty = requestFor({source}, optionsOf(ExportFormat::mp4), path("out.mp4"));
    for (TimelineClip& clip : empty.clips)
        clip.end = clip.start;
    Request onSource = requestFor({source}, optionsOf(ExportFormat::mp4), source);
    ASSERT_TRUE(QFile::link(source, path("alias.mp4")));
    Request onLink = requestFor({source}, optionsOf(ExportFormat::mp4), path("alias.mp4"));
    // A symbolic link can be resolved to its target's path, but a hard link is a second name for
    // the same file. This case passes only if the file's identity is compared, not its path.
    ASSERT_EQ(::link(QFile::encodeName(source).constData(), QFile::encodeName(path("hard.mp4")).constData()), 0);
    Request onHardLink = requestFor({source}, optionsOf(ExportFormat::mp4), path("hard.mp4"));
    Request noFolder = requestFor({source}, optionsOf(ExportFormat::mp4), path("missing/out.mp4"));
    // The 8 × 8 movie is there to be refused by the HEVC encoder, which is reported as an
    // unsupported preset.
    const QString tiny = movie("tiny.mp4", 0.2, {}, 8, 8);
    Request tinyMov = requestFor({tiny}, optionsOf(ExportFormat::mov), path("tiny.mov"));

    const QList<Case> cases{
        {"empty", empty, ExportError::emptyTimeline()},
        {"onSource", onSource, ExportError::destinationIsSource(QUrl::fromLocalFile(source))},
        {"onLink", onLink, ExportError::destinationIsSource(QUrl::fromLocalFile(path("alias.mp4")))},
        {"onHardLink", onHardLink, ExportError::destinationIsSource(QUrl::fromLocalFile(path("hard.mp4")))},
        {"noFolder", noFolder, ExportError::cannotWriteFile(QUrl::fromLocalFile(path("missing/out.mp4")))},
        {"hevcTooSmall", tinyMov, ExportError::unsupportedPreset("MOV (HEVC)")},
    };
    // Kept to compare at the end: in three of the cases the destination is the source itself under
    // some name, so opening it for writing would already destroy it.
    const QByteArray original = [&] {
        QFile file(source);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    // Taken after the links and the tiny movie are made, so the list covers everything the cases
    // need and a single extra file shows up.
    const QStringList before = files();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto outcome = run(c.request);
        ASSERT_FALSE(outcome);
        // exportError() is a pointer and is checked before the next line dereferences it; the
        // description says what kind of failure came instead.
        ASSERT_NE(outcome.error().exportError(), nullptr) << outcome.error().errorDescription().toStdString();
        EXPECT_EQ(*outcome.error().exportError(), c.expected);
        EXPECT_EQ(files(), before);
    }
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), original);
    EXPECT_EQ(ExportError::unsupportedPreset("MOV (HEVC)").errorDescription(),
              "This computer does not support the MOV (HEVC) encoder.");
}

TEST_F(VideoExporterTest, ASourceThatCannotBeReadFails)
{
    const QString whole = movie("whole.mp4", 2.0);
    const QString cut = test::cutShortCopy(whole, path("cut.mp4"), 0.4);
    ASSERT_FALSE(cut.isEmpty());
    // requestFor expects the cut movie to load, so the failure tested here has to come from the
    // run and not from opening the source.
    Request request = requestFor({cut}, optionsOf(ExportFormat::mp4), path("out.mp4"));
    const auto outcome = run(request);
    ASSERT_FALSE(outcome);
    ASSERT_NE(outcome.error().exportError(), nullptr);
    EXPECT_EQ(*outcome.error().exportError(), ExportError::cannotReadSource());
    EXPECT_EQ(files(), QStringList({"cut.mp4", "whole.mp4"}));
}

TEST_F(VideoExporterTest, ADeletedSourceIsMissing)
{
    const QString source = movie("source.mp4", 0.5);
    // Built while the file still exists, because loading needs it; only then is the source
    // removed, as if it vanished between editing and export.
    Request request = requestFor({source}, optionsOf(ExportFormat::mp4), path("out.mp4"));
    ASSERT_TRUE(QFile::remove(source));
    const auto outcome = run(request);
    ASSERT_FALSE(outcome);
    ASSERT_NE(outcome.error().exportError(), nullptr);
    EXPECT_EQ(*outcome.error().exportError(), ExportError::missingSource(QUrl::fromLocalFile(source)));
    EXPECT_TRUE(files().isEmpty());
}

// Writes past a size limit fail as they do on a full disk; the signal such a write raises is
// ignored while it applies.
class FileSizeLimit {
public:
    // The limit holds for the whole process, every thread included, so an instance should live
    // just around the call under test.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        // The signal's default action ends the process. Ignored, it lets the write fail with an
        // error the export can report.
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        // Just the soft limit is lowered. A process without privileges cannot raise its hard limit
        // again, so lowering that too would make the destructor's restore fail.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        // The limit is lifted before the signal's handling comes back; the other way round, a
        // write in between could end the process.
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

TEST_F(VideoExporterTest, AFullDiskFailsAndKeepsTheOldFile)
{
    const QString source = movie("source.mp4", 1.0);
    const QString out = path("out.mp4");
    ASSERT_TRUE(writeOldFile(out));
    Request request = requestFor({source}, optionsOf(ExportFormat::mp4), out);
    // Declared outside the block so that the result outlives the limit, and the checks run with
    // writing back to normal.
    std::expected<void, ExportFailure> outcome;
    {
        // 4096 bytes is less than the export needs. The source and the old file are written before
        // this, and reading is not limited.
        const FileSizeLimit limit(4096);
        outcome = run(request);
    }
    ASSERT_FALSE(outcome);
    ASSERT_NE(outcome.error().exportError(), nullptr) << outcome.error().errorDescription().toStdString();
    EXPECT_EQ(*outcome.error().exportError(), ExportError::cannotWriteFile(QUrl::fromLocalFile(out)));
    EXPECT_EQ(files(), QStringList({"out.mp4", "source.mp4"}));
    QFile old(out);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "the file before");
}

TEST_F(VideoExporterTest, ReplacesAnExistingFileOnlyWhenDone)
{
    const QString source = movie("source.mp4", 1.0);
    const QString out = path("out.mp4");
    ASSERT_TRUE(writeOldFile(out));
    Request request = requestFor({source}, optionsOf(ExportFormat::mp4), out);

    // Cancelled after its first frame: the old file stays, nothing else is left. While it
    // is written the new file has no name at all.
    std::stop_source stop;
    bool sawOtherFile = false;
    const auto cancelled = VideoExporter::run(
        request,
        [&](double fraction) {
            // Looks at the folder during the run, on each report, and keeps the answer once it is
            // true, so a file that appears only briefly is still noticed.
            sawOtherFile = sawOtherFile || files() != QStringList({"out.mp4", "source.mp4"});
            // A report of 1.0 is left alone: a stop asked for at the very end would no longer test
            // a cancel halfway.
            if (fraction < 1.0)
                stop.request_stop();
        },
        stop.get_token());
    ASSERT_FALSE(cancelled);
    EXPECT_TRUE(cancelled.error().isCancelled());
    EXPECT_FALSE(sawOtherFile);
    EXPECT_EQ(files(), QStringList({"out.mp4", "source.mp4"}));
    EXPECT_EQ(QFileInfo(out).size(), 15);

    // Runs the same request again, so a cancelled run must not leave anything that blocks the next
    // one. The codec check below tells the new movie from the old text file.
    ASSERT_TRUE(run(request));
    EXPECT_EQ(files(), QStringList({"out.mp4", "source.mp4"}));
    EXPECT_EQ(test::probeMovie(out).videoCodecs, QStringList({"h264"}));
}

TEST_F(VideoExporterTest, ReportsProgressPacedThenOne)
{
    const QString source = movie("source.mp4", 2.0);
    std::vector<double> reports;
    ASSERT_TRUE(VideoExporter::run(requestFor({source}, optionsOf(ExportFormat::mp4), path("out.mp4")),
                                   [&](double fraction) { reports.push_back(fraction); }, {}));
    // Has to stop the test here, since back() on an empty vector is undefined.
    ASSERT_FALSE(reports.empty());
    // Compared exactly: the last report is 1.0 itself and not a fraction that comes close.
    EXPECT_EQ(reports.back(), 1.0);
    EXPECT_TRUE(std::ranges::is_sorted(reports));
}

TEST_F(VideoExporterTest, AGifHasNoSoundAndThePlannedSize)
{
    const QString source = movie("wide.mp4", 1.0, {440.0}, 1600, 900);
    ExportOptions options = optionsOf(ExportFormat::gif);
    // The cap decides the size: 1600 wide becomes 480, and the height follows as 900 × 480 / 1600
    // = 270.
    options.gifMaxWidth = 480;
    const QString out = path("out.gif");
    std::vector<double> reports;
    ASSERT_TRUE(VideoExporter::run(requestFor({source}, options, out),
                                   [&](double fraction) { reports.push_back(fraction); }, {}));

    const QJsonObject video = streamOfType(out, "video");
    EXPECT_EQ(video.value("codec_name").toString(), "gif");
    // The source has a tone and the options keep the sound, so it is the format that drops it.
    EXPECT_TRUE(streamOfType(out, "audio").isEmpty());
    const QSizeF planned = ExportGeometry::plan(QSizeF(1600, 900), options).renderSize;
    EXPECT_EQ(planned, QSizeF(480, 270));
    EXPECT_EQ(video.value("width").toInt(), planned.width());
    EXPECT_EQ(video.value("height").toInt(), planned.height());
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), 1.0);
    EXPECT_EQ(files(), QStringList({"out.gif", "wide.mp4"}));
}

struct PlacementCase {
    const char* name;
    ExportFormat format;
};

class PlacementTest : public VideoExporterTest, public testing::WithParamInterface<PlacementCase> {
protected:
    // A file outside the folder that links planted in it point to.
    QString victim()
    {
        const QString file = elsewhere_.filePath("victim");
        // Written once and reused on later calls. Writing it again would hide the damage if an
        // export had followed a link, and the tests' last check would pass wrongly.
        if (!QFileInfo::exists(file)) {
            EXPECT_TRUE(writeOldFile(file));
        }
        return file;
    }
    // A folder apart from dir_, so the links lead outside the export's folder and the target does
    // not turn up in files().
    QTemporaryDir elsewhere_;
};

// Links planted at the destination and at the hidden name the export writes under are never
// written through: the finished file replaces the link at the destination.
TEST_P(PlacementTest, LinksAtTheDestinationAndTheHiddenNameAreNeverFollowed)
{
    const QString source = movie("source.mp4");
    const QString out = path(QStringLiteral("out.") + rawValue(GetParam().format));
    const QString hidden = path(QStringLiteral(".out.") + rawValue(GetParam().format) + QStringLiteral(".part"));
    ASSERT_TRUE(QFile::link(victim(), out));
    ASSERT_TRUE(QFile::link(victim(), hidden));

    ASSERT_TRUE(run(requestFor({source}, optionsOf(GetParam().format), out)));
    // isSymLink() looks at the entry itself and not at its target, so this tells a replaced link
    // from one that was written through.
    EXPECT_FALSE(QFileInfo(out).isSymLink());
    EXPECT_FALSE(streamOfType(out, "video").isEmpty());
    // The planted link is still there: the export does not clear away something it did not create
    // under that name.
    EXPECT_TRUE(QFileInfo(hidden).isSymLink());
    QFile kept(victim());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "the file before");
}

// On a file system without nameless files, while the export writes, its hidden file is
// swapped for a link: the export goes on through the file it created (never reopened by
// name, the MP4 index pass included), and what takes the destination is the export, not the
// link.
TEST_P(PlacementTest, AHiddenFileSwappedWhileWritingIsNeitherFollowedNorPlaced)
{
    FilePlacement::testing::refuseNameless(true);
    // The setting outlives the test, and a failed ASSERT returns early. The guard resets it on
    // every way out, so later tests in the process are not affected.
    const auto namelessAgain = qScopeGuard([] { FilePlacement::testing::refuseNameless(false); });
    const QString source = movie("source.mp4");
    const QString out = path(QStringLiteral("out.") + rawValue(GetParam().format));
    const QString hidden = path(QStringLiteral(".out.") + rawValue(GetParam().format) + QStringLiteral(".part"));
    const QString target = victim();
    bool swapped = false;
    auto swap = [&](double) {
        // Called with each progress report: it waits until the hidden file exists and then acts
        // once.
        if (swapped || !QFileInfo::exists(hidden))
            return;
        // Renamed and not deleted, so the file the export holds open lives on under another name
        // while the old name leads to the victim. `swapped` is true only if both steps worked.
        swapped = QFile::rename(hidden, path(".taken-away")) && QFile::link(target, hidden);
    };

    auto exported = VideoExporter::run(requestFor({source}, optionsOf(GetParam().format), out), swap, {});
    // Without this the test could pass with no swap made, for instance if the hidden name were
    // built differently.
    ASSERT_TRUE(swapped);
    ASSERT_TRUE(exported) << exported.error().errorDescription().toStdString();
    EXPECT_FALSE(QFileInfo(out).isSymLink());
    EXPECT_FALSE(streamOfType(out, "video").isEmpty());
    QFile kept(target);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "the file before");
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, PlacementTest,
                         testing::Values(PlacementCase{"mp4", ExportFormat::mp4},
                                         PlacementCase{"mov", ExportFormat::mov},
                                         PlacementCase{"gif", ExportFormat::gif}),
                         [](const testing::TestParamInfo<PlacementCase>& info) {
                             return std::string(info.param.name);
                         });

struct CancelCase {
    const char* name;
    ExportFormat format;
};

class CancelTest : public VideoExporterTest, public testing::WithParamInterface<CancelCase> {};

TEST_P(CancelTest, StopsAtTheNextFrameAndLeavesNothing)
{
    const QString source = movie("source.mp4", 2.0);
    std::stop_source stop;
    const auto outcome = VideoExporter::run(
        requestFor({source}, optionsOf(GetParam().format), path("out." + rawValue(GetParam().format))),
        [&](double fraction) {
            // Asks for the stop from inside the callback, on the export's own thread, so the
            // cancel comes at a known point and not by a race with a timer.
            if (fraction < 1.0)
                stop.request_stop();
        },
        stop.get_token());
    ASSERT_FALSE(outcome);
    EXPECT_TRUE(outcome.error().isCancelled());
    // There was no file at the destination before, so not even an empty one may remain.
    EXPECT_EQ(files(), QStringList({"source.mp4"}));
}

INSTANTIATE_TEST_SUITE_P(Formats, CancelTest,
                         testing::Values(CancelCase{"mp4", ExportFormat::mp4}, CancelCase{"mov", ExportFormat::mov},
                                         CancelCase{"gif", ExportFormat::gif}),
                         [](const testing::TestParamInfo<CancelCase>& info) { return std::string(info.param.name); });

// Mean SSIM of the luma of two images of one size, over 8 × 8 windows.
double ssim(const QImage& a, const QImage& b)
{
    // The BT.709 weights, which add up to 1, so luma stays between 0 and 255.
    const auto luma = [](QRgb p) { return 0.2126 * qRed(p) + 0.7152 * qGreen(p) + 0.0722 * qBlue(p); };
    // The usual SSIM constants for 8-bit values: (0.01 × 255)² = 6.5025 and (0.03 × 255)² =
    // 58.5225. They keep the quotient defined where a window is black or has no variation.
    const double c1 = 6.5025, c2 = 58.5225;
    double total = 0;
    int windows = 0;
    // Steps of 4 make neighbouring windows overlap by half, and the `+ 8` keeps each one inside
    // the picture. At 640 × 360 that is 159 × 89 = 14151 windows.
    for (int y = 0; y + 8 <= a.height(); y += 4)
        for (int x = 0; x + 8 <= a.width(); x += 4) {
            double ma = 0, mb = 0, va = 0, vb = 0, cov = 0;
            for (int j = 0; j < 8; ++j)
                for (int i = 0; i < 8; ++i) {
                    const double pa = luma(a.pixel(x + i, y + j)), pb = luma(b.pixel(x + i, y + j));
                    ma += pa;
                    mb += pb;
                    va += pa * pa;
                    vb += pb * pb;
                    cov += pa * pb;
                }
            ma /= 64;
            mb /= 64;
            // The variance as the mean of the squares less the square of the mean, which lets one
            // pass over the window collect everything.
            va = va / 64 - ma * ma;
            vb = vb / 64 - mb * mb;
            cov = cov / 64 - ma * mb;
            // Two equal windows give exactly the same value above and below the line, so 1; the
            // more they differ in brightness or structure, the lower it falls.
            total += ((2 * ma * mb + c1) * (2 * cov + c2)) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
            ++windows;
        }
    // A picture smaller than 8 pixels either way has no window and scores 0, which fails a lower
    // limit instead of dividing by zero.
    return windows ? total / windows : 0.0;
}

class FrameTest : public VideoExporterTest, public testing::WithParamInterface<bool> {};

// With the backdrop off and with the default one drawn around the picture.
TEST_P(FrameTest, TheFileHoldsThePlayersFrames)
{
    test::MovieSpec spec;
    spec.width = 640;
    spec.height = 360;
    spec.seconds = 1.0;
    // The same matrix the exported files are tagged with, as ContainerTest checks.
    spec.matrix = test::MovieSpec::Matrix::bt709;
    const QString source = movie("source.mp4", spec);
    const QString out = path("out.mp4");
    Request request = requestFor({source}, optionsOf(ExportFormat::mp4), out);
    if (GetParam())
        request.backdrop = BackdropStyle{};

    // The player's timeline, as the editor builds it, and the export's.
    CompositionBuilder::Request player;
    player.clips = request.clips;
    player.sources = SourceIndex(request.sources);
    player.backdrop = request.backdrop;
    // The export's own step from its request to the builder's. Comparing its result with a request
    // put together by hand shows a setting that gets lost on the way.
    auto exported = VideoExporter::compositionRequest(request);
    ASSERT_TRUE(exported);
    auto playerBuilt = CompositionBuilder::build(player);
    auto exportBuilt = CompositionBuilder::build(*exported);
    ASSERT_TRUE(playerBuilt && exportBuilt);
    auto playerFrames = media::FrameRenderer::create(playerBuilt->composition, playerBuilt->videoComposition);
    auto exportFrames = media::FrameRenderer::create(exportBuilt->composition, exportBuilt->videoComposition);
    ASSERT_TRUE(playerFrames && exportFrames);
    const media::MediaTime at(1, 2);
    auto seen = (*playerFrames)->frameAt(at);
    auto written = (*exportFrames)->frameAt(at);
    ASSERT_TRUE(seen && written);
    const QImage seenImage = (*seen)->wrapped(QImage::Format_RGB32).copy();
    const QImage writtenImage = (*written)->wrapped(QImage::Format_RGB32).copy();
    ASSERT_EQ(seenImage.size(), QSize(640, 360));
    // Before encoding there is no reason for any difference, so the frames must be equal to the
    // pixel. Only the encoded file below is measured by likeness.
    EXPECT_EQ(seenImage, writtenImage);

    ASSERT_TRUE(run(request));
    const QImage decoded = test::frameAt(out, 0.5, dir_.path()).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(decoded.size(), seenImage.size());
    // H.264 loses detail, so the decoded frame cannot be equal. The mean over all windows has to
    // reach 0.98, where 1 means the same picture.
    EXPECT_GE(ssim(seenImage, decoded), 0.98);
}

INSTANTIATE_TEST_SUITE_P(Backdrop, FrameTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "on" : "off"; });

} // namespace
} // namespace vantrel
