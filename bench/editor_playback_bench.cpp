// The editor's playback, decoding and scrubbing at 1080p60, beside the ffmpeg program in the
// same run.
//
// Fixtures (made once into --fixtures, default $TMPDIR/vantrel-editor-bench): two recordings
// of 8 s, 1920 × 1080 at 60 fps, written by VideoWriter as the recorder writes them (H.264,
// a key frame at least every 120 frames, one AAC track): a dark page scrolling 6 px a frame
// with a block moving over it and a quiet 300 Hz hum, and at 0.5 s, 1.5 s, … one white frame
// together with a click (10 ms of a loud 1 kHz sine) starting at that frame's time. The
// timeline is three clips over them, built by CompositionBuilder as the editor builds it:
// A 0–4.3 s, B 1.1–5.2 s, A 5.5–7.9 s (10.8 s; every cut lies inside a GOP).
//
// 0. Alignment in the file: the clicks' onsets in the timeline's mixed sound (CompositionAudio)
//    against the times of their white frames: what the writer and the reader put between
//    them before any playing.
// 1. Playback: 10 s of the timeline through the editor's player (MediaPreviewPlayer, on
//    MediaPlayer) with its sound on the default sink (the session's null sink), each new frame
//    painted by the editor's PlayerLayerView at 1280 × 720. Counted when painted: frames
//    painted later than one frame after their time on the player's clock ("late"), frames of
//    the stretch never painted ("skipped", gone past by the player when behind its clock). CPU: the process's user +
//    system seconds over the 10 s. The null sink's monitor is recorded (AudioCapture, which
//    stamps each block with when it was played); each click's onset there is paired with the
//    painting of its white frame: offset = painted − heard (positive: the picture is late).
//    Targets: no late frame; every offset within ±30 ms. The player draws its frames at the
//    view's size (printed beside the CPU). Run on every core the process may use and then, with
//    the whole process pinned to the last two of them, again; both sets of figures are printed
//    side by side (a process given two cores or fewer runs once). Targets on two cores: no late
//    frame, every offset within ±30 ms, CPU at most 100 % of one core.
// 2. Decoding: each recording read frame after frame as composed BGRA (FrameRenderer::seek(0),
//    nextFrame() to the end) beside `ffmpeg -i <file> -pix_fmt bgra -f null -` on the same
//    file, in turn, --repeats times each; frames per second (ffmpeg's whole process timed,
//    its start-up included). Also the three-clip timeline read in turn (ours only). Target:
//    ours at least 0.9 × ffmpeg's frame rate.
// 3. Scrubbing: recording A through one FrameRenderer, frameAt() along a drag in 0.1 s steps
//    from 0 to the end and back, then at 50 random times (seeded); each time beside
//    `ffmpeg -ss <t> -i <file> -frames:v 1 -f null -` less the median of 7 runs at `-ss 0`
//    (its start-up), run right after ours at the same time. Also the timeline's drag and
//    random times (ours only). Targets: each median no slower than ffmpeg's; the forward
//    drag's median at most a quarter of ffmpeg's. That subtraction is not fair (see the
//    profile below), so each time is also sought in this process through libavformat and
//    libavcodec as the program seeks it (ReferenceSeeker: file and decoder opened once,
//    nothing subtracted, no conversion to BGRA, which ours does); target: the random seeks'
//    median at most 1.0 × that.
// Medians, 90th percentiles and maxima in ms.
//
// Build (a build folder of its own, with the option on):
//   VANTREL_BUILD_DIR=$PWD/build-bench VANTREL_CMAKE_ARGS=-DVANTREL_BUILD_BENCH=ON
//     scripts/build editor_playback_bench   (one command line)
// Run in a session of its own (Xvfb 1920×1080, PulseAudio with a null sink), unpinned, and
// on two cores (FFmpeg's decoders, ours and the program's, size their thread pools to the
// cores the process may use):
//   scripts/with-session build-bench/bench/editor_playback_bench
//   scripts/with-session taskset -c 0,1 build-bench/bench/editor_playback_bench
// Options: --fixtures DIR, --only STAGES (some of "apds": alignment, playback, decoding,
// scrubbing), --repeats N (3), --seconds S (10, of playback), --verbose (each late frame),
// --no-reference (no ffmpeg runs: for profiling ours alone).
//
// Profile (8 shared cores): decoding is ~92 % of an exact read, all in libavcodec. Opening the
// next stretch's file (its probe decodes a few frames, ~45 ms) and decoding from its key frame
// to the cut (~50 ms for the first frames) once took one frame's turn 3 s before each cut,
// longer than the 6 frames the player queues; the renderer now does both on a thread of its
// own. A seek's own floor is its key frame: ~30 ms (8 cores) to ~34 ms (2) for one 1080p
// picture that only one thread can decode. ffmpeg's run at -ss 0 takes its own key frame away
// with its start-up, ours counts it, so random seeks (equal decoding work) came out ~1.2 ×
// ffmpeg's; less that key frame, ~0.7 ×. Timed the same way inside this process (two cores),
// ours were 1.07 × libav's: the same decoding, plus the BGRA conversion and one frame past the
// target. A seek now leaves undecoded the pictures no other refers to (x264's B-frames) that lie
// before the frame it lands on: 0.93 ×. A drag back lands within the 12 frames the decoder
// keeps 2 steps in 3 (~2–8 ms); the others decode again from the key frame. Playback paints
// every frame on time on a quiet machine (load ~3); with the machine's load at 20 and more,
// the main thread waits for a core now and then (paintings 50–115 ms apart) and frames are late.
// Playback once composed every frame at 1920 × 1080 and scaled it while painting; the player
// now draws at the view's size (each picture scaled in YUV and converted at 1280 × 720, the
// backdrop made at that size, the painting a plain copy): on two cores 45–63 % of one core
// where the full-size frames took 62–78 % in the same runs, and no late frame.
// The few late frames left (1 to 3 a run, up to 19 ms behind) came from two waits: the player's
// look at its clock, then every 4 ms, found a frame a median 2.1 ms (up to 5.7 ms) after its
// time, and the view painted it a median 2.0 ms (p90 6.1 ms, up to 12.7 ms) after being told
// (a trace of 1,200 paintings, load ~12). The player now hands each frame over 4 ms ahead of its
// time at a look timed to it: no late frame, at most 7–12 ms behind, offset median −2 to +0.3 ms.
#include "BenchMovies.h"
#include "editor/engine/CompositionBuilder.h"
#include "editor/engine/MediaPreviewPlayer.h"
#include "editor/transport/PlayerLayerView.h"
#include "media/VideoWriter.h"
#include "platform/AudioBlock.h"
#include "platform/AudioCapture.h"
#include "platform/Clock.h"
#include "platform/PixelBuffer.h"
#include "platform/media/CompositionAudio.h"
#include "platform/media/FrameRenderer.h"
#include "platform/media/MediaPlayer.h"
#include "timeline/SourceIndex.h"
#include "timeline/TimelineClip.h"
#include "timeline/TimelineSource.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <numbers>
#include <optional>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

using namespace vantrel;
using namespace vantrel::media;

namespace {

constexpr int movieWidth = 1920;
constexpr int movieHeight = 1080;
constexpr int movieRate = 60;
constexpr int movieFrames = 8 * movieRate;
// A white frame and a click every second, half a second in.
constexpr int flashEvery = movieRate;
constexpr int flashFirst = movieRate / 2;
constexpr double clickSeconds = 0.010;
constexpr float clickLevel = 0.8f;
constexpr float humLevel = 0.01f;
// An onset is a sample above this after at least onsetQuietSeconds below it.
constexpr float onsetThreshold = 0.25f;
constexpr double onsetQuietSeconds = 0.2;

bool verbose = false;
// Whether the ffmpeg program runs beside ours (off: for profiling ours alone).
bool withReference = true;

double uptime()
{
    return Clock::system().uptime();
}

MediaTime at600(double seconds)
{
    return MediaTime::fromSeconds(seconds, 600).value_or(MediaTime::zero());
}

// Order statistics of a sample, in the sample's unit.
struct Stats {
    double median = 0.0;
    double p90 = 0.0;
    double max = 0.0;
    size_t count = 0;
};

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return std::nan("");
    std::sort(values.begin(), values.end());
    const double rank = p * static_cast<double>(values.size() - 1);
    const auto low = static_cast<size_t>(std::floor(rank));
    const size_t high = std::min(low + 1, values.size() - 1);
    return values[low] + (values[high] - values[low]) * (rank - static_cast<double>(low));
}

Stats stats(const std::vector<double>& values)
{
    if (values.empty())
        return {};
    return {percentile(values, 0.5), percentile(values, 0.9), *std::max_element(values.begin(), values.end()),
            values.size()};
}

// ---------------------------------------------------------------------------------------------
// Fixtures

// A line of made-up words.
QString randomWords(QRandomGenerator& random)
{
    QString line;
    for (int w = 6 + random.bounded(13); w > 0; --w)
        line += QString(3 + random.bounded(7), QChar('a' + random.bounded(26))) + QLatin1Char(' ');
    return line;
}

bool isFlashFrame(int frame)
{
    return frame % flashEvery == flashFirst;
}

// 10 ms of sound `at` seconds into the movie: the hum, and a click where one starts within it.
AudioBlock soundBlock(double at, double uptime)
{
    return bench::soundBlock(at, uptime, [](double t) {
        auto value = static_cast<float>(humLevel * std::sin(2.0 * std::numbers::pi * 300.0 * t));
        const double sinceFlash = std::fmod(t - flashFirst / double(movieRate) + 1e-9, flashEvery / double(movieRate));
        if (t + 1e-9 >= flashFirst / double(movieRate) && sinceFlash < clickSeconds)
            value = clickLevel * static_cast<float>(std::sin(2.0 * std::numbers::pi * 1000.0 * sinceFlash));
        return value;
    });
}

bool writeRecording(const QString& path, int index)
{
    const QImage page = bench::makeScrollingPage(QSize(movieWidth, movieHeight), index + 1, true, randomWords);
    return bench::writeBenchMovie(
        path, QSize(movieWidth, movieHeight), movieFrames, AudioSource::system,
        [](VideoWriter& writer, double at, double uptime) { writer.appendSystemAudio(soundBlock(at, uptime)); },
        [&](int frame, PixelBuffer& buffer) {
            if (isFlashFrame(frame)) {
                for (int y = 0; y < movieHeight; ++y)
                    std::fill_n(reinterpret_cast<uint32_t*>(buffer.row(y)), movieWidth, 0xffffffffu);
            } else {
                bench::drawScrolledPage(buffer, page, frame, index * 97);
            }
        },
        // The sound goes on a little past the last frame, as a recording's does.
        0.05);
}

// ---------------------------------------------------------------------------------------------
// The timeline

struct ClipSpec {
    int source; // 0: A, 1: B
    double start;
    double end;
};

const std::vector<ClipSpec> clipSpecs{{0, 0.0, 4.3}, {1, 1.1, 5.2}, {0, 5.5, 7.9}};

// The timeline times of the white frames of the clips.
std::vector<double> flashTimesOnTimeline()
{
    std::vector<double> times;
    double at = 0.0;
    for (const ClipSpec& clip : clipSpecs) {
        for (int frame = flashFirst; frame < movieFrames; frame += flashEvery) {
            const double source = frame / double(movieRate);
            if (source >= clip.start - 1e-9 && source < clip.end - 1e-9)
                times.push_back(at + source - clip.start);
        }
        at += clip.end - clip.start;
    }
    return times;
}

struct Timeline {
    QList<TimelineSource> sources;
    BuiltTimeline built;
};

std::optional<Timeline> buildTimeline(const QStringList& movies)
{
    Timeline timeline;
    for (const QString& movie : movies) {
        auto source = TimelineSource::load(movie);
        if (!source) {
            std::fprintf(stderr, "load %s: %s\n", qPrintable(movie), qPrintable(source.error().errorDescription()));
            return std::nullopt;
        }
        timeline.sources.append(*source);
    }
    CompositionBuilder::Request request;
    for (const ClipSpec& spec : clipSpecs) {
        TimelineClip clip;
        clip.id = QUuid::createUuid();
        clip.sourceID = timeline.sources[spec.source].id;
        clip.start = spec.start;
        clip.end = spec.end;
        request.clips.append(clip);
    }
    request.sources = SourceIndex(timeline.sources);
    auto built = CompositionBuilder::build(request);
    if (!built) {
        std::fprintf(stderr, "build: %s\n", qPrintable(built.error().errorDescription()));
        return std::nullopt;
    }
    timeline.built = std::move(*built);
    return timeline;
}

// The whole video stream of one recording, shown as it is.
std::shared_ptr<const Composition> wholeMovie(const QString& path)
{
    auto composition = std::make_shared<Composition>();
    CompositionTrack& video = composition->addTrack(TrackKind::video);
    if (!video.insert(path, 0, {MediaTime::zero(), MediaTime(movieFrames, movieRate)}, MediaTime::zero()))
        return nullptr;
    return composition;
}

// ---------------------------------------------------------------------------------------------
// Sound

// Onsets (seconds from the first sample) of clicks in interleaved stereo at 48 kHz.
std::vector<double> clickOnsets(const std::vector<float>& left)
{
    std::vector<double> onsets;
    const auto quiet = static_cast<size_t>(onsetQuietSeconds * 48000);
    size_t lastLoud = 0;
    bool anyLoud = false;
    for (size_t i = 0; i < left.size(); ++i) {
        if (std::abs(left[i]) < onsetThreshold)
            continue;
        if (!anyLoud ? i >= quiet : i - lastLoud >= quiet)
            onsets.push_back(static_cast<double>(i) / 48000.0);
        anyLoud = true;
        lastLoud = i;
    }
    return onsets;
}

// The timeline's mixed sound, its clicks found and paired with their white frames.
bool reportAlignmentInFile(const Timeline& timeline)
{
    auto audio = CompositionAudio::create(timeline.built.composition);
    if (!audio) {
        std::fprintf(stderr, "audio: %s\n", qPrintable(audio.error().message));
        return false;
    }
    std::vector<float> interleaved(static_cast<size_t>((*audio)->length()) * 2);
    const auto read = (*audio)->read(interleaved.data(), static_cast<int>((*audio)->length()));
    if (!read) {
        std::fprintf(stderr, "audio read: %s\n", qPrintable(read.error().message));
        return false;
    }
    std::vector<float> left(static_cast<size_t>(*read));
    for (size_t i = 0; i < left.size(); ++i)
        left[i] = interleaved[2 * i];
    const std::vector<double> onsets = clickOnsets(left);
    const std::vector<double> flashes = flashTimesOnTimeline();
    std::vector<double> offsets;
    for (double flash : flashes) {
        const auto nearest = std::min_element(onsets.begin(), onsets.end(), [&](double a, double b) {
            return std::abs(a - flash) < std::abs(b - flash);
        });
        if (nearest != onsets.end() && std::abs(*nearest - flash) < 0.2)
            offsets.push_back((flash - *nearest) * 1000.0);
    }
    std::printf("\n0. Alignment in the file (timeline sound vs white-frame times)\n");
    std::printf("   clicks found %zu of %zu; white frame − click onset, ms:", offsets.size(), flashes.size());
    for (double offset : offsets)
        std::printf(" %+.1f", offset);
    std::printf("\n");
    return true;
}

// What the null sink's monitor hears: blocks stamped with when they were played.
class Monitor {
public:
    bool start()
    {
        auto capture = AudioCapture::start(AudioCapture::Source::SystemAudio, std::nullopt,
                                           [this](const AudioBlock& block) {
                                               std::lock_guard lock(mutex_);
                                               blocks_.push_back(block);
                                           });
        if (!capture) {
            std::fprintf(stderr, "monitor: %s\n", qPrintable(capture.error()));
            return false;
        }
        capture_ = std::move(*capture);
        return true;
    }
    ~Monitor()
    {
        if (capture_)
            capture_->stop();
    }
    double lastUptime() const
    {
        std::lock_guard lock(mutex_);
        return blocks_.empty() ? 0.0 : blocks_.back().uptime + blocks_.back().duration();
    }
    // The uptimes of click onsets heard from `from` on.
    std::vector<double> onsetsSince(double from) const
    {
        std::lock_guard lock(mutex_);
        std::vector<float> left;
        std::optional<double> first;
        for (const AudioBlock& block : blocks_) {
            if (block.uptime < from)
                continue;
            // A gap in the blocks would shift what follows; the capture advances its count over
            // gaps the server reports, so the first block's stamp and the count place each sample.
            if (!first)
                first = block.uptime;
            const auto at = static_cast<size_t>(std::llround((block.uptime - *first) * 48000.0));
            if (left.size() < at)
                left.resize(at, 0.0f);
            left.resize(at);
            for (size_t i = 0; i < block.samples.size(); i += 2)
                left.push_back(block.samples[i]);
        }
        std::vector<double> onsets;
        for (double onset : clickOnsets(left))
            onsets.push_back(*first + onset);
        return onsets;
    }

private:
    mutable std::mutex mutex_;
    std::vector<AudioBlock> blocks_;
    std::unique_ptr<AudioCapture> capture_;
};

// ---------------------------------------------------------------------------------------------
// Playback

struct Paint {
    double uptime;       // when the frame was drawn
    MediaTime frameTime; // the time the frame shows
    MediaTime clockTime; // the player's time then
    bool white;
};

// Whether a composed frame is the white flash (four points well apart, all white; inside the
// backdrop's padding and rounded corners, so the picture's own). The points are placed for a
// 1920 × 1080 frame and scaled with a smaller one (the player draws to fit its view).
bool isWhite(const PixelBuffer& picture)
{
    const QImage image = picture.wrapped(QImage::Format_RGB32);
    const auto at = [&](int x, int y) {
        return QPoint(x * image.width() / movieWidth, y * image.height() / movieHeight);
    };
    for (const QPoint point : {at(64, 64), at(movieWidth / 2, movieHeight / 2), at(movieWidth - 65, movieHeight - 65),
                               at(movieWidth / 3, 700)}) {
        const QRgb pixel = image.pixel(point);
        if (qRed(pixel) < 235 || qGreen(pixel) < 235 || qBlue(pixel) < 235)
            return false;
    }
    return true;
}

// Runs the event loop (sleeping between events, as an application does) until `done` or
// `seconds` have passed; whether `done` came.
bool runEventsUntil(const std::function<bool()>& done, double seconds)
{
    const double deadline = uptime() + seconds;
    if (done())
        return true;
    QEventLoop loop;
    QTimer check;
    check.setInterval(5);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done() || uptime() > deadline)
            loop.quit();
    });
    check.start();
    loop.exec();
    return done();
}

// The figures of one playback run.
struct PlaybackFigures {
    int late = 0;
    double mostBehindMs = 0.0;
    double largestOffsetMs = std::nan("");
    double cpuPercent = 0.0;
    QSize frameSize;
};

// The cores this process may use.
cpu_set_t allowedCores()
{
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    sched_getaffinity(0, sizeof cpus, &cpus);
    return cpus;
}

// Puts every thread of the process (and so each one they start) on `cpus`.
void pinProcess(const cpu_set_t& cpus)
{
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& task : tasks)
        sched_setaffinity(task.toInt(), sizeof cpus, &cpus);
}

// The last two of `cpus` (on this machine the ones kept for measuring).
cpu_set_t lastTwo(const cpu_set_t& cpus)
{
    cpu_set_t two;
    CPU_ZERO(&two);
    int taken = 0;
    for (int cpu = CPU_SETSIZE - 1; cpu >= 0 && taken < 2; --cpu)
        if (CPU_ISSET(cpu, &cpus)) {
            CPU_SET(cpu, &two);
            ++taken;
        }
    return two;
}

QString coreList(const cpu_set_t& cpus)
{
    QStringList list;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &cpus))
            list.append(QString::number(cpu));
    return list.join(QLatin1Char(','));
}

std::optional<PlaybackFigures> runPlayback(const Timeline& timeline, double seconds, const QString& cores)
{
    std::printf("\n1. Playback: %.0f s of the timeline, 1280 × 720 view, sound on the default sink, %s\n", seconds,
                qPrintable(cores));
    Monitor monitor;
    if (!monitor.start() || !runEventsUntil([&] { return monitor.lastUptime() > 0.0; }, 15.0)) {
        std::fprintf(stderr, "the monitor of the default sink hears nothing\n");
        return std::nullopt;
    }
    MediaPreviewPlayer preview;
    MediaPlayer& player = preview.mediaPlayer();
    PlayerLayerView view(preview);
    view.resize(1280, 720);
    view.show();
    bool recording = false;
    std::vector<Paint> paints;
    QSize frameSize;
    QObject::connect(&view, &PlayerLayerView::framePainted, &view, [&](MediaTime time) {
        if (!recording)
            return;
        const RenderedFrame frame = player.currentFrame();
        if (frame.picture)
            frameSize = QSize(frame.picture->width(), frame.picture->height());
        paints.push_back({uptime(), time, player.currentTime(), frame.picture && isWhite(*frame.picture)});
    });
    player.replaceCurrentItem(PlayerItem{timeline.built.composition, timeline.built.videoComposition, true});
    if (!runEventsUntil([&] { return player.currentFrame().picture != nullptr; }, 15.0)) {
        std::fprintf(stderr, "no first frame\n");
        return std::nullopt;
    }
    const MediaTime frameDuration = timeline.built.videoComposition ? timeline.built.videoComposition->frameDuration
                                                                    : MediaTime(1, movieRate);

    // The sound stream opens at the first play, and a null sink can take a while to start:
    // a first play of a moment, then back to the start.
    player.play();
    runEventsUntil([&] { return player.currentTime() > at600(0.3); }, 15.0);
    player.pause();
    bool sought = false;
    player.seek(MediaTime::zero(), MediaTime::zero(), MediaTime::zero(), [&](bool) { sought = true; });
    runEventsUntil([&] { return sought; }, 15.0);
    runEventsUntil([] { return false; }, 0.5);

    const double heardFrom = uptime();
    recording = true;
    const double cpuBefore = bench::processCpuSeconds();
    const double wallBefore = uptime();
    player.play();
    runEventsUntil([&] { return player.currentTime() >= at600(seconds) || player.rate() == 0.0; }, seconds + 20.0);
    const double cpu = bench::processCpuSeconds() - cpuBefore;
    const double wall = uptime() - wallBefore;
    recording = false;
    player.pause();
    const double stopped = uptime();
    runEventsUntil([&] { return monitor.lastUptime() > stopped + 0.3; }, 10.0);
    if (player.error())
        std::printf("   the player failed: %s\n", qPrintable(player.error()->message));

    // Late and skipped frames.
    const double frameSeconds = frameDuration.seconds();
    int late = 0;
    double worst = -1e9;
    std::vector<int64_t> shown;
    for (size_t i = 0; i < paints.size(); ++i) {
        const Paint& paint = paints[i];
        const double behind = (paint.clockTime - paint.frameTime).seconds();
        worst = std::max(worst, behind);
        if (behind > frameSeconds + 1e-6) {
            ++late;
            if (verbose)
                std::printf("   late: frame %.3f s painted at clock %.3f s, %.1f ms after the last painting; "
                            "clock − uptime %+.1f ms from the first painting's\n",
                            paint.frameTime.seconds(), paint.clockTime.seconds(),
                            i > 0 ? (paint.uptime - paints[i - 1].uptime) * 1000.0 : 0.0,
                            ((paint.clockTime - paints[0].clockTime).seconds() - (paint.uptime - paints[0].uptime))
                                * 1000.0);
        }
        shown.push_back(paint.frameTime.floorTicks(frameDuration.timescale)
                        / std::max<int64_t>(1, frameDuration.value));
    }
    std::sort(shown.begin(), shown.end());
    const auto distinct = std::unique(shown.begin(), shown.end()) - shown.begin();
    const int64_t span = shown.empty() ? 0 : shown[distinct - 1] - shown[0] + 1;
    std::printf("   paints %zu, distinct frames %td of %lld in the stretch (skipped %lld), late %d, most behind "
                "the clock %.1f ms (a frame is %.1f ms)\n",
                paints.size(), distinct, static_cast<long long>(span), static_cast<long long>(span - distinct), late,
                worst * 1000.0, frameSeconds * 1000.0);
    std::printf("   CPU %.2f s over %.2f s: %.0f %% of one core; clock %s; frames drawn at %d × %d\n", cpu, wall,
                100.0 * cpu / wall, player.clockIsSound() ? "the sound stream's" : "steady (no sound!)",
                frameSize.width(), frameSize.height());
    std::vector<double> gaps;
    for (size_t i = 1; i < paints.size(); ++i)
        gaps.push_back((paints[i].uptime - paints[i - 1].uptime) * 1000.0);
    const Stats gapStats = stats(gaps);
    std::printf("   between paintings: median %.1f ms, p90 %.1f ms, max %.1f ms\n", gapStats.median, gapStats.p90,
                gapStats.max);

    // Clicks heard against white frames painted.
    std::vector<double> flashPaints;
    for (size_t i = 0; i < paints.size(); ++i)
        if (paints[i].white && (i == 0 || !paints[i - 1].white))
            flashPaints.push_back(paints[i].uptime);
    const std::vector<double> heard = monitor.onsetsSince(heardFrom);
    std::vector<double> offsets;
    for (double click : heard) {
        const auto nearest = std::min_element(flashPaints.begin(), flashPaints.end(), [&](double a, double b) {
            return std::abs(a - click) < std::abs(b - click);
        });
        if (nearest != flashPaints.end() && std::abs(*nearest - click) < 0.25)
            offsets.push_back((*nearest - click) * 1000.0);
    }
    std::printf("   clicks heard %zu, white frames painted %zu, paired %zu; painted − heard, ms:", heard.size(),
                flashPaints.size(), offsets.size());
    for (double offset : offsets)
        std::printf(" %+.1f", offset);
    std::vector<double> magnitudes;
    for (double offset : offsets)
        magnitudes.push_back(std::abs(offset));
    const Stats offsetStats = stats(offsets);
    std::printf("\n   offset median %+.1f ms, largest |offset| %.1f ms\n", offsetStats.median,
                magnitudes.empty() ? std::nan("") : *std::max_element(magnitudes.begin(), magnitudes.end()));
    std::printf("   RESULT playback: late %d (target 0), |offset| ≤ 30 ms: %s\n", late,
                !magnitudes.empty() && *std::max_element(magnitudes.begin(), magnitudes.end()) <= 30.0 ? "yes" : "NO");
    PlaybackFigures figures;
    figures.late = late;
    figures.mostBehindMs = worst * 1000.0;
    figures.largestOffsetMs = magnitudes.empty() ? std::nan("")
                                                 : *std::max_element(magnitudes.begin(), magnitudes.end());
    figures.cpuPercent = 100.0 * cpu / wall;
    figures.frameSize = frameSize;
    return figures;
}

// Playback on every core the process may use and then on two of them (the last two), each
// figure beside the other; on two cores or fewer, once.
bool runPlaybackOnAllAndTwoCores(const Timeline& timeline, double seconds)
{
    const cpu_set_t all = allowedCores();
    struct Run {
        QString cores;
        std::optional<PlaybackFigures> figures;
    };
    std::vector<Run> runs;
    if (CPU_COUNT(&all) > 2) {
        const QString allCores = QStringLiteral("all %1 cores (%2)").arg(CPU_COUNT(&all)).arg(coreList(all));
        runs.push_back({allCores, runPlayback(timeline, seconds, allCores)});
        const cpu_set_t two = lastTwo(all);
        pinProcess(two);
        const QString twoCores = QStringLiteral("two cores (%1)").arg(coreList(two));
        runs.push_back({twoCores, runPlayback(timeline, seconds, twoCores)});
        pinProcess(all);
    } else {
        const QString cores = QStringLiteral("%1 core(s) (%2)").arg(CPU_COUNT(&all)).arg(coreList(all));
        runs.push_back({cores, runPlayback(timeline, seconds, cores)});
    }
    std::printf("\n   Playback side by side (targets on two cores: no late frame, |painted − heard| ≤ 30 ms, CPU ≤ "
                "100 %% of one core):\n");
    bool ok = true;
    for (const Run& run : runs) {
        if (!run.figures) {
            std::printf("   %-32s failed\n", qPrintable(run.cores));
            ok = false;
            continue;
        }
        const PlaybackFigures& f = *run.figures;
        std::printf(
            "   %-32s late %3d, most behind %6.1f ms, largest |offset| %5.1f ms, CPU %4.0f %%, frames %d × %d\n",
            qPrintable(run.cores), f.late, f.mostBehindMs, f.largestOffsetMs, f.cpuPercent, f.frameSize.width(),
            f.frameSize.height());
    }
    return ok;
}

// ---------------------------------------------------------------------------------------------
// The ffmpeg program

using bench::ProcessRun;
using bench::runProcess;

std::string formatSeconds(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

ProcessRun ffmpegSeek(const QString& path, double seconds)
{
    return runProcess({"ffmpeg", "-nostdin", "-ss", formatSeconds(seconds), "-i", path.toStdString(), "-frames:v", "1",
                       "-f", "null", "-"});
}

// The same seek as `ffmpeg -ss <t> -i <file> -frames:v 1 -f null -`, done inside this process
// through libavformat and libavcodec, with the file and its decoder opened once: a seek to the
// key frame at or before t (avformat_seek_file, as the program's -ss does), the decoder
// flushed, then packets decoded until the first frame at or after t comes out (the program's
// exact seek drops the frames before it). The decoder takes its threads as the program's does
// (as many as the cores the process may use, frame and slice threads). No conversion: the
// program's null output takes the decoded frame as it is, while ours converts it to BGRA, so
// this counts a little less work than ours does. Nothing of either side's start-up is in it.
class ReferenceSeeker {
public:
    ~ReferenceSeeker()
    {
        av_frame_free(&frame_);
        av_packet_free(&packet_);
        avcodec_free_context(&decoder_);
        avformat_close_input(&input_);
    }

    bool open(const QString& path)
    {
        if (avformat_open_input(&input_, path.toUtf8().constData(), nullptr, nullptr) < 0
            || avformat_find_stream_info(input_, nullptr) < 0)
            return false;
        const AVCodec* codec = nullptr;
        stream_ = av_find_best_stream(input_, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
        if (stream_ < 0 || !codec)
            return false;
        decoder_ = avcodec_alloc_context3(codec);
        if (!decoder_ || avcodec_parameters_to_context(decoder_, input_->streams[stream_]->codecpar) < 0)
            return false;
        decoder_->thread_count = 0;
        decoder_->pkt_timebase = input_->streams[stream_]->time_base;
        if (avcodec_open2(decoder_, codec, nullptr) < 0)
            return false;
        packet_ = av_packet_alloc();
        frame_ = av_frame_alloc();
        return packet_ && frame_;
    }

    // The first frame at or after `seconds` decoded; false when none came.
    bool seek(double seconds)
    {
        const AVStream* stream = input_->streams[stream_];
        const int64_t target = av_rescale_q(std::llround(seconds * AV_TIME_BASE), AV_TIME_BASE_Q, stream->time_base)
                               + (stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time);
        if (avformat_seek_file(input_, stream_, INT64_MIN, target, target, 0) < 0)
            return false;
        avcodec_flush_buffers(decoder_);
        bool draining = false;
        for (;;) {
            const int received = avcodec_receive_frame(decoder_, frame_);
            if (received == 0) {
                const int64_t pts = frame_->best_effort_timestamp;
                av_frame_unref(frame_);
                if (pts != AV_NOPTS_VALUE && pts >= target)
                    return true;
                continue;
            }
            if (received == AVERROR_EOF || (received == AVERROR(EAGAIN) && draining))
                return false;
            if (av_read_frame(input_, packet_) < 0) {
                avcodec_send_packet(decoder_, nullptr);
                draining = true;
                continue;
            }
            if (packet_->stream_index == stream_)
                avcodec_send_packet(decoder_, packet_);
            av_packet_unref(packet_);
        }
    }

private:
    AVFormatContext* input_ = nullptr;
    AVCodecContext* decoder_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    int stream_ = -1;
};

// ---------------------------------------------------------------------------------------------
// Decoding

struct ReadRun {
    int frames = 0;
    double wall = 0.0;
    double cpu = 0.0;
    // The slowest frame: its time and how long it took (s).
    double slowestAt = 0.0;
    double slowest = 0.0;
};

std::optional<ReadRun> readInTurn(std::shared_ptr<const Composition> composition,
                                  std::shared_ptr<const VideoComposition> video)
{
    const double cpuBefore = bench::processCpuSeconds();
    const auto began = std::chrono::steady_clock::now();
    auto renderer = FrameRenderer::create(std::move(composition), std::move(video));
    if (!renderer) {
        std::fprintf(stderr, "renderer: %s\n", qPrintable(renderer.error().message));
        return std::nullopt;
    }
    ReadRun run;
    (*renderer)->seek(MediaTime::zero());
    for (;;) {
        const auto frameBegan = std::chrono::steady_clock::now();
        auto frame = (*renderer)->nextFrame();
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - frameBegan).count();
        if (!frame) {
            std::fprintf(stderr, "read: %s\n", qPrintable(frame.error().message));
            return std::nullopt;
        }
        if (!*frame)
            break;
        ++run.frames;
        if (took > run.slowest) {
            run.slowest = took;
            run.slowestAt = (*frame)->time.seconds();
        }
    }
    run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    run.cpu = bench::processCpuSeconds() - cpuBefore;
    return run;
}

bool runDecoding(const QStringList& movies, const Timeline* timeline, int repeats)
{
    std::printf("\n2. Decoding in turn to BGRA, %d runs each in turn with ffmpeg; frames per second\n", repeats);
    bool allMet = true;
    for (int m = 0; m < movies.size(); ++m) {
        std::vector<double> ours, theirs, ratios, ourCPU, theirCPU;
        int frames = 0;
        for (int r = 0; r < repeats; ++r) {
            const auto run = readInTurn(wholeMovie(movies[m]), nullptr);
            if (!run)
                return false;
            frames = run->frames;
            const ProcessRun ffmpeg = runProcess(
                {"ffmpeg", "-nostdin", "-i", movies[m].toStdString(), "-pix_fmt", "bgra", "-f", "null", "-"});
            if (ffmpeg.status != 0) {
                std::fprintf(stderr, "ffmpeg failed on %s\n", qPrintable(movies[m]));
                return false;
            }
            ours.push_back(run->frames / run->wall);
            theirs.push_back(movieFrames / ffmpeg.wall);
            ratios.push_back(ours.back() / theirs.back());
            ourCPU.push_back(run->cpu);
            theirCPU.push_back(ffmpeg.cpu);
        }
        const double ratio = stats(ratios).median;
        allMet = allMet && ratio >= 0.9;
        std::printf("   %c: ours %.0f fps (%d frames, CPU %.2f s), ffmpeg %.0f fps (CPU %.2f s); ratio median %.2f "
                    "(min %.2f)\n",
                    'A' + m, stats(ours).median, frames, stats(ourCPU).median, stats(theirs).median,
                    stats(theirCPU).median, ratio, *std::min_element(ratios.begin(), ratios.end()));
    }
    if (timeline) {
        std::vector<double> fps, slowest;
        int frames = 0;
        double slowestAt = 0.0;
        for (int r = 0; r < repeats; ++r) {
            const auto run = readInTurn(timeline->built.composition, timeline->built.videoComposition);
            if (!run)
                return false;
            frames = run->frames;
            fps.push_back(run->frames / run->wall);
            slowest.push_back(run->slowest * 1000.0);
            slowestAt = run->slowestAt;
        }
        std::printf("   timeline (3 clips): ours %.0f fps (%d frames); slowest frame %.1f ms (median of runs; last "
                    "at %.3f s)\n",
                    stats(fps).median, frames, stats(slowest).median, slowestAt);
    }
    std::printf("   RESULT decoding: ours ≥ 0.9 × ffmpeg: %s\n", allMet ? "yes" : "NO");
    return true;
}

// ---------------------------------------------------------------------------------------------
// Scrubbing

std::vector<double> dragTimes(double duration)
{
    std::vector<double> times;
    const int steps = static_cast<int>(std::floor(duration / 0.1 - 1e-6));
    for (int i = 0; i <= steps; ++i)
        times.push_back(i * 0.1);
    return times;
}

std::vector<double> randomTimes(double duration)
{
    QRandomGenerator random(15);
    std::vector<double> times;
    for (int i = 0; i < 50; ++i)
        times.push_back(std::floor(random.bounded(duration) * 1000.0) / 1000.0);
    return times;
}

// frameAt() of each time in order, in ms; beside each, when `file` is given, ffmpeg's seek at
// that time less its start-up (a run at -ss 0 right beside it), and that start-up.
// With `reference`, also the same seek inside this process (ReferenceSeeker) right after ours,
// into `inProcess`.
bool scrub(FrameRenderer& renderer, const std::vector<double>& times, const QString& file, std::vector<double>& ours,
           std::vector<double>& theirs, std::vector<double>& startups, ReferenceSeeker* reference = nullptr,
           std::vector<double>* inProcess = nullptr)
{
    for (double t : times) {
        const auto began = std::chrono::steady_clock::now();
        const auto frame = renderer.frameAt(at600(t));
        ours.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count());
        if (!frame) {
            std::fprintf(stderr, "frameAt %.3f: %s\n", t, qPrintable(frame.error().message));
            return false;
        }
        if (reference && inProcess) {
            const auto referenceBegan = std::chrono::steady_clock::now();
            if (!reference->seek(t)) {
                std::fprintf(stderr, "reference seek to %.3f found no frame\n", t);
                return false;
            }
            inProcess->push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - referenceBegan).count());
        }
        if (!file.isEmpty() && withReference) {
            // Its start-up measured right beside it, the order alternating, so that a change in
            // the machine's load between the two runs is as likely either way.
            const bool startFirst = theirs.size() % 2 == 1;
            const double before = startFirst ? ffmpegSeek(file, 0.0).wall : 0.0;
            const double seek = ffmpegSeek(file, t).wall;
            const double after = startFirst ? 0.0 : ffmpegSeek(file, 0.0).wall;
            theirs.push_back((seek - before - after) * 1000.0);
            startups.push_back((before + after) * 1000.0);
        }
    }
    return true;
}

void printRow(const char* name, const std::vector<double>& ours, const std::vector<double>& theirs)
{
    const Stats o = stats(ours);
    std::printf("   %-16s ours median %6.2f  p90 %6.2f  max %6.2f ms", name, o.median, o.p90, o.max);
    if (!theirs.empty()) {
        const Stats t = stats(theirs);
        std::printf(" | ffmpeg median %6.2f  p90 %6.2f  max %6.2f ms | ratio of medians %.2f", t.median, t.p90, t.max,
                    o.median / t.median);
    }
    std::printf("  (n=%zu)\n", o.count);
}

bool runScrubbing(const QString& movie, const Timeline* timeline)
{
    std::printf("\n3. Scrubbing, exact frames; ffmpeg less its start-up (a run at -ss 0 beside each)\n");
    auto renderer = FrameRenderer::create(wholeMovie(movie), nullptr);
    if (!renderer) {
        std::fprintf(stderr, "renderer: %s\n", qPrintable(renderer.error().message));
        return false;
    }
    const double duration = movieFrames / double(movieRate);
    std::vector<double> forward = dragTimes(duration);
    std::vector<double> back(forward.rbegin(), forward.rend());
    ReferenceSeeker reference;
    if (withReference && !reference.open(movie)) {
        std::fprintf(stderr, "the in-process reference could not open %s\n", qPrintable(movie));
        return false;
    }
    ReferenceSeeker* inProcess = withReference ? &reference : nullptr;
    std::vector<double> oursForward, theirsForward, oursBack, theirsBack, oursRandom, theirsRandom, startups;
    std::vector<double> fairForward, fairBack, fairRandom;
    if (!scrub(**renderer, forward, movie, oursForward, theirsForward, startups, inProcess, &fairForward)
        || !scrub(**renderer, back, movie, oursBack, theirsBack, startups, inProcess, &fairBack)
        || !scrub(**renderer, randomTimes(duration), movie, oursRandom, theirsRandom, startups, inProcess, &fairRandom))
        return false;
    std::printf("   recording A (ffmpeg's start-up at -ss 0: median %.1f ms):\n", stats(startups).median);
    printRow("drag forward", oursForward, theirsForward);
    printRow("drag back", oursBack, theirsBack);
    printRow("random", oursRandom, theirsRandom);
    if (withReference) {
        // The fair comparison: the program's seeks done inside this process, nothing subtracted.
        std::printf("   recording A beside the same seeks through libavformat/libavcodec in this process:\n");
        printRow("drag forward", oursForward, fairForward);
        printRow("drag back", oursBack, fairBack);
        printRow("random", oursRandom, fairRandom);
    }
    // What ffmpeg's run at -ss 0 takes away from its own figures besides its start-up: the
    // decoding of a key frame after a seek. Ours at the first frame, right after a read at the end:
    std::vector<double> keyFrame;
    for (int i = 0; i < 9; ++i) {
        if (!(*renderer)->frameAt(at600(duration - 0.1)))
            return false;
        const auto began = std::chrono::steady_clock::now();
        if (!(*renderer)->frameAt(MediaTime::zero()))
            return false;
        keyFrame.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count());
    }
    printRow("key frame at 0", keyFrame, {});

    if (timeline) {
        auto onTimeline = FrameRenderer::create(timeline->built.composition, timeline->built.videoComposition);
        if (!onTimeline) {
            std::fprintf(stderr, "renderer: %s\n", qPrintable(onTimeline.error().message));
            return false;
        }
        const double length = timeline->built.composition->duration().seconds();
        std::vector<double> tForward = dragTimes(length);
        std::vector<double> tBack(tForward.rbegin(), tForward.rend());
        std::vector<double> a, b, c, none, noStartups;
        if (!scrub(**onTimeline, tForward, {}, a, none, noStartups)
            || !scrub(**onTimeline, tBack, {}, b, none, noStartups)
            || !scrub(**onTimeline, randomTimes(length), {}, c, none, noStartups))
            return false;
        std::printf("   the timeline (3 clips, ours only):\n");
        printRow("drag forward", a, {});
        printRow("drag back", b, {});
        printRow("random", c, {});
    }
    if (!withReference)
        return true;
    const double fwd = stats(oursForward).median / stats(theirsForward).median;
    const bool met = fwd <= 0.25 && stats(oursBack).median <= stats(theirsBack).median
                     && stats(oursRandom).median <= stats(theirsRandom).median;
    std::printf("   RESULT scrubbing: medians no slower than ffmpeg's and forward ≤ 0.25 × (%.2f): %s\n", fwd,
                met ? "yes" : "NO");
    const double fairRatio = stats(oursRandom).median / stats(fairRandom).median;
    std::printf("   RESULT scrubbing in-process: random seeks ours / libav's %.2f (target ≤ 1.00): %s\n", fairRatio,
                fairRatio <= 1.0 ? "yes" : "NO");
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QString fixtures = QDir::temp().filePath(QStringLiteral("vantrel-editor-bench"));
    QString only = QStringLiteral("apds");
    int repeats = 3;
    double seconds = 10.0;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString value = i + 1 < args.size() ? args[i + 1] : QString();
        if (args[i] == QLatin1String("--fixtures"))
            fixtures = value, ++i;
        else if (args[i] == QLatin1String("--only"))
            only = value, ++i;
        else if (args[i] == QLatin1String("--repeats"))
            repeats = std::max(1, value.toInt()), ++i;
        else if (args[i] == QLatin1String("--no-reference"))
            withReference = false;
        else if (args[i] == QLatin1String("--verbose"))
            verbose = true;
        else if (args[i] == QLatin1String("--seconds"))
            seconds = std::max(1.0, value.toDouble()), ++i;
        else {
            std::fprintf(stderr, "unknown option %s\n", qPrintable(args[i]));
            return 2;
        }
    }

    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    sched_getaffinity(0, sizeof cpus, &cpus);
    double load[3] = {};
    getloadavg(load, 3);
    std::printf("editor playback bench: %d cores may be used; load average %.2f %.2f %.2f\n", CPU_COUNT(&cpus), load[0],
                load[1], load[2]);

    QDir().mkpath(fixtures);
    QStringList movies;
    for (int index = 0; index < 2; ++index) {
        const QString path = QDir(fixtures).filePath(QStringLiteral("recording-%1.mp4").arg(QChar('A' + index)));
        if (!QFileInfo::exists(path)) {
            std::printf("writing %s\n", qPrintable(path));
            std::fflush(stdout);
            if (!writeRecording(path, index))
                return 1;
        }
        movies.append(path);
    }
    const auto timeline = buildTimeline(movies);
    if (!timeline)
        return 1;
    std::printf("timeline: %.2f s, %s, render %dx%d\n", timeline->built.composition->duration().seconds(),
                timeline->built.videoComposition ? "video composition" : "frames as they are",
                static_cast<int>(timeline->built.renderSize.width()),
                static_cast<int>(timeline->built.renderSize.height()));
    std::fflush(stdout);

    bool ok = true;
    if (only.contains(QLatin1Char('a')))
        ok = reportAlignmentInFile(*timeline) && ok;
    std::fflush(stdout);
    if (only.contains(QLatin1Char('p')))
        ok = runPlaybackOnAllAndTwoCores(*timeline, seconds) && ok;
    std::fflush(stdout);
    if (only.contains(QLatin1Char('d')))
        ok = runDecoding(movies, &*timeline, repeats) && ok;
    std::fflush(stdout);
    if (only.contains(QLatin1Char('s')))
        ok = runScrubbing(movies[0], &*timeline) && ok;
    return ok ? 0 : 1;
}
