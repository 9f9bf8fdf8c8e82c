// The GIF encoder beside ffmpeg's palettegen + paletteuse on the same rendered frames, in one
// run, for each movie: the movie scaled to 720 pixels wide at 15 frames per second.
// 1. ours: GIFEncoder::encode, timed (wall and CPU of this process);
// 2. the same frames, picked by the same schedule through the same frame renderer, written
//    raw to a scratch file (not timed), then
//      ffmpeg -f rawvideo -pix_fmt bgra -s WxH -r 15 -i frames.raw
//             -lavfi "split[a][b];[a]palettegen[p];[b][p]paletteuse" ffmpeg.gif
//    timed (wall and CPU of the child);
// 3. the SSIM of each GIF against the raw frames, frame by frame (ffmpeg's ssim filter, both
//    renumbered so that frame i meets frame i).
// Reported per movie: file size, SSIM (All), wall and CPU seconds of each side, and ours over
// ffmpeg's size and wall time. Target on screen content: a file no larger than ffmpeg's at an
// SSIM at least theirs, in at most 1.5 × their wall time on two cores; on high motion,
// smaller at a higher SSIM.
//
// 4. The desktop movie once more as the editor exports it to GIF, on the default backdrop (a
//    gradient around the picture and a soft shadow, drawn by the export's own composition):
//    "desktop.mp4 on the default backdrop", compared in the same way. With movies named,
//    --backdrop adds this line for each.
//
// On the backdrop the gradient banded (steps of 5 to 8 levels, bands up to 110 px tall, the
// hue off) while SSIM hardly noticed: the palette counted each frame's changed colours, so
// the still backdrop, drawn once, weighed as one frame against every frame of what moved.
// Colours are now weighted by the time they are shown (steps of about 3 levels, the hue
// kept), and smooth areas that stay still take an ordered pattern. The pattern over every
// smooth pixel, moving or not, cost much of the SSIM (desktop 0.9975 to 0.9940, backdrop
// 0.9949 to 0.9851, motion 0.870 to 0.712 at 1.7 x the bytes): SSIM counts a pattern's
// contrast against a smooth source far above a small band. Weighted, and patterned only
// where still, two cores: desktop 0.960 x ffmpeg's size at +0.0019 SSIM in 0.71-0.93 x its
// wall time, motion 0.477 x at +0.21 in 0.41 x, backdrop 0.902 x at +0.0027 in 0.77-0.80 x.
// Counting every changed pixel's screen time costs the motion movie, where every pixel
// changes in every frame, about a fifth more wall time than before (3.0 s to 3.7 s).
//
// Without movies named, the bench makes its own two (once, into --fixtures, default
// $TMPDIR/vantrel-gif-bench; 1920 × 1080 at 60 fps, written by VideoWriter as the recorder
// writes them): desktop.mp4, 8 s of screen content (bench/BenchScenes.h: windows of text, a
// code line being typed, a terminal printing, a page with charts scrolling, a pointer, two
// clicks each zoomed toward), and motion.mp4, 5 s of a large picture of soft shapes panned,
// turned and zoomed every frame.
//
// Build (a build folder with the option on):
//   VANTREL_BUILD_DIR=$PWD/build-bench VANTREL_CMAKE_ARGS=-DVANTREL_BUILD_BENCH=ON scripts/build gif_bench
// Run on 2 cores:
//   taskset -c 6,7 build-bench/bench/gif_bench [movie...]
// Options: --seconds S (the first S seconds of each movie, default 10); --keep DIR (leave the
// GIFs there); --fixtures DIR; --no-reference (ours alone, for profiling); --backdrop.
//
// Where the bytes and the time went (desktop.mp4, two cores), before the encoder was changed:
// 1.83 x ffmpeg's size at 3.96 x its wall time. Error diffusion was most of the bytes: off, the
// file fell from 7.3 MB to 3.5 MB and the SSIM rose (0.9950 to 0.9977; on motion.mp4 10.5 MB
// to 5.3 MB, SSIM 0.754 to 0.885). The time went to decoding every frame twice (the two passes
// each rendered the clip), to the quantizer's slower settings (speed 4 against 8: 1.8 x the
// time, the same size) and to remapping every pixel of each changed rectangle through the
// quantizer (1.3 s of 3.4 s); each colour is now mapped once and looked up after. Ordering the
// palette does not change what LZW makes of the indices. Left: decoding the 1080p60 source
// (about 1.2 s of the 1.8-2.4 s) and the LZW coder (0.2 s).
#include "BenchMovies.h"
#include "BenchScenes.h"
#include "export/engine/VideoExporter.h"
#include "export/gif/GIFEncoder.h"
#include "platform/FilePlacement.h"
#include "export/gif/GIFFrameSchedule.h"
#include "platform/media/FrameRenderer.h"
#include "timeline/TimelineSource.h"

#include <QGuiApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>
#include <memory>

using namespace vantrel;
using namespace vantrel::media;

namespace {

constexpr int gifFps = 15;
constexpr int gifWidth = 720;

double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Probe {
    int stream = -1;
    QSize size;
    double duration = 0;
};

Probe probe(const QString& path)
{
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_streams"),
                   QStringLiteral("-show_format"), QStringLiteral("-of"), QStringLiteral("json"), path});
    ffprobe.waitForFinished(-1);
    const QJsonObject json = QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object();
    Probe found;
    for (const auto& entry : json.value(QStringLiteral("streams")).toArray()) {
        const QJsonObject stream = entry.toObject();
        if (stream.value(QStringLiteral("codec_type")).toString() == QStringLiteral("video")) {
            found.stream = stream.value(QStringLiteral("index")).toInt();
            found.size = QSize(stream.value(QStringLiteral("width")).toInt(),
                               stream.value(QStringLiteral("height")).toInt());
            break;
        }
    }
    found.duration =
        json.value(QStringLiteral("format")).toObject().value(QStringLiteral("duration")).toString().toDouble();
    return found;
}

struct Run {
    qint64 bytes = 0;
    double ssim = 0;
    double wall = 0;
    double cpu = 0;
};

// ffmpeg's SSIM (All) of a GIF against the raw frames.
double ssimOf(const QString& gif, const QString& raw, QSize size)
{
    QProcess ffmpeg;
    ffmpeg.start(
        QStringLiteral("ffmpeg"),
        {QStringLiteral("-v"),
         QStringLiteral("info"),
         QStringLiteral("-nostats"),
         QStringLiteral("-i"),
         gif,
         QStringLiteral("-f"),
         QStringLiteral("rawvideo"),
         QStringLiteral("-pix_fmt"),
         QStringLiteral("bgra"),
         QStringLiteral("-s"),
         QStringLiteral("%1x%2").arg(size.width()).arg(size.height()),
         QStringLiteral("-r"),
         QString::number(gifFps),
         QStringLiteral("-i"),
         raw,
         QStringLiteral("-lavfi"),
         QStringLiteral("[0:v]settb=1/%1,setpts=N,format=rgb24[a];[1:v]settb=1/%1,setpts=N,format=rgb24[b];[a][b]ssim")
             .arg(gifFps),
         QStringLiteral("-f"),
         QStringLiteral("null"),
         QStringLiteral("-")});
    ffmpeg.waitForFinished(-1);
    const QString log = QString::fromUtf8(ffmpeg.readAllStandardError());
    const auto match = QRegularExpression(QStringLiteral("All:([0-9.]+)")).match(log);
    return match.hasMatch() ? match.captured(1).toDouble() : -1.0;
}

bool withReference = true;
bool onBackdrop = false;

// The bench's own movies in `dir`, made when missing; empty when one cannot be made.
QStringList ownMovies(const QString& dir)
{
    QDir().mkpath(dir);
    const QString desktop = dir + QStringLiteral("/desktop.mp4");
    const QString motion = dir + QStringLiteral("/motion.mp4");
    const QSize size(bench::DesktopScene::width, bench::DesktopScene::height);
    const auto noSound = [](VideoWriter&, double, double) {};
    if (!QFileInfo::exists(desktop)) {
        std::printf("making %s\n", qPrintable(desktop));
        const bench::DesktopScene scene;
        if (!bench::writeBenchMovie(desktop, size, static_cast<int>(bench::DesktopScene::length * 60),
                                    AudioSource::none, noSound, [&](int frame, PixelBuffer& buffer) {
                                        QImage image = buffer.wrapped(QImage::Format_RGB32);
                                        scene.draw(image, frame / 60.0);
                                    }))
            return {};
    }
    if (!QFileInfo::exists(motion)) {
        std::printf("making %s\n", qPrintable(motion));
        const QImage scenery = bench::makeScenery(size * 2);
        if (!bench::writeBenchMovie(motion, size, 5 * 60, AudioSource::none, noSound,
                                    [&](int frame, PixelBuffer& buffer) {
                                        QImage image = buffer.wrapped(QImage::Format_RGB32);
                                        bench::drawMovingScenery(image, scenery, frame / 60.0);
                                    }))
            return {};
    }
    return {desktop, motion};
}

void compare(const QString& title, const QString& name, const std::shared_ptr<const Composition>& composition,
             const std::shared_ptr<const VideoComposition>& video, double length, const QString& work);

// The movie alone, scaled to 720 pixels wide.
void benchMovie(const QString& path, double seconds, const QString& work)
{
    const Probe movie = probe(path);
    if (movie.stream < 0 || movie.size.isEmpty()) {
        std::fprintf(stderr, "%s: no video\n", qPrintable(path));
        return;
    }
    const double length = std::min(seconds, movie.duration);
    const QSize size(gifWidth, (gifWidth * movie.size.height() / movie.size.width() + 1) / 2 * 2);

    auto composition = std::make_shared<Composition>();
    CompositionTrack& track = composition->addTrack(TrackKind::video);
    const MediaTime span = *MediaTime::fromSeconds(length, 60000);
    if (!track.insert(path, movie.stream, {MediaTime::zero(), span}, MediaTime::zero())) {
        std::fprintf(stderr, "%s: cannot be read\n", qPrintable(path));
        return;
    }
    auto instruction = std::make_shared<VideoInstruction>();
    instruction->timeRange = {MediaTime::zero(), span};
    instruction->layers = {{track.id(), QTransform::fromScale(double(size.width()) / movie.size.width(),
                                                              double(size.height()) / movie.size.height())}};
    auto video = std::make_shared<VideoComposition>();
    video->renderSize = size;
    video->frameDuration = MediaTime(1, 60);
    video->instructions = {instruction};
    compare(QFileInfo(path).fileName(), QFileInfo(path).completeBaseName(), composition, video, length, work);
}

// The movie as the editor exports it to GIF: on the default backdrop (a gradient around the
// picture, rounded corners, a soft shadow), 720 pixels wide at 15 frames per second.
void benchOnBackdrop(const QString& path, double seconds, const QString& work)
{
    auto source = TimelineSource::load(path);
    if (!source) {
        std::fprintf(stderr, "%s: cannot be read\n", qPrintable(path));
        return;
    }
    VideoExporter::Request request;
    request.sources = {*source};
    TimelineClip clip = TimelineClip::whole(*source);
    clip.end = std::min(clip.end, clip.start + seconds);
    request.clips = {clip};
    request.options.format = ExportFormat::gif;
    request.options.gifFPS = gifFps;
    request.options.gifMaxWidth = gifWidth;
    request.backdrop = BackdropStyle::defaultStyle();
    request.destination = work + QStringLiteral("/backdrop-export.gif");
    auto planned = VideoExporter::compositionRequest(request);
    if (!planned) {
        std::fprintf(stderr, "%s: no export of it can be planned\n", qPrintable(path));
        return;
    }
    auto built = CompositionBuilder::build(*planned);
    if (!built || !built->videoComposition) {
        std::fprintf(stderr, "%s: the backdrop's composition could not be built\n", qPrintable(path));
        return;
    }
    compare(QFileInfo(path).fileName() + QStringLiteral(" on the default backdrop"),
            QFileInfo(path).completeBaseName() + QStringLiteral("-backdrop"), built->composition,
            built->videoComposition, built->composition->duration().seconds(), work);
}

// Ours beside ffmpeg's on the composition's frames.
void compare(const QString& title, const QString& name, const std::shared_ptr<const Composition>& composition,
             const std::shared_ptr<const VideoComposition>& video, double length, const QString& work)
{
    const QSize size = video->renderSize;
    const QString ours = work + QStringLiteral("/%1-vantrel.gif").arg(name);
    const QString theirs = work + QStringLiteral("/%1-ffmpeg.gif").arg(name);
    const QString raw = work + QStringLiteral("/%1.raw").arg(name);

    Run vantrel;
    {
        // The export's road: through the descriptor of a file being written, named once complete.
        auto file = FilePlacement::HiddenFile::beside(ours);
        if (!file) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(file.error().message()));
            return;
        }
        GIFEncoder::Request request{composition, video, length, gifFps, true, QUrl::fromLocalFile(ours), file->fd()};
        QElapsedTimer wall;
        const double cpu = cpuSeconds(RUSAGE_SELF);
        wall.start();
        if (!GIFEncoder::encode(request) || !file->placeOver(ours, FilePlacement::documentModeFor(ours))) {
            std::fprintf(stderr, "%s: the encoder failed\n", qPrintable(title));
            return;
        }
        vantrel.wall = wall.elapsed() / 1000.0;
        vantrel.cpu = cpuSeconds(RUSAGE_SELF) - cpu;
        vantrel.bytes = QFileInfo(ours).size();
    }

    if (!withReference) {
        std::printf("%s (%.1f s, %dx%d at %d fps)\n  vantrel  %9lld bytes  wall %6.2f s  cpu %6.2f s\n",
                    qPrintable(title), length, size.width(), size.height(), gifFps,
                    static_cast<long long>(vantrel.bytes), vantrel.wall, vantrel.cpu);
        return;
    }

    // The same frames, raw, for ffmpeg and as the reference.
    double renderWall = 0;
    {
        QElapsedTimer wall;
        wall.start();
        auto renderer = FrameRenderer::create(composition, video);
        QFile out(raw);
        if (!renderer || !out.open(QIODevice::WriteOnly))
            return;
        GIFFrameSchedule schedule(length, gifFps);
        while (!schedule.isFilled()) {
            auto frame = (*renderer)->nextFrame();
            if (!frame || !*frame)
                break;
            const int due = schedule.dueSlots((*frame)->time.seconds());
            if (due == 0)
                continue;
            schedule.nextIndex += due;
            const PixelBuffer& picture = *(*frame)->picture;
            for (int y = 0; y < picture.height(); ++y)
                out.write(reinterpret_cast<const char*>(picture.row(y)), picture.width() * 4);
        }
        renderWall = wall.elapsed() / 1000.0;
    }

    Run ffmpeg;
    {
        QElapsedTimer wall;
        const double cpu = cpuSeconds(RUSAGE_CHILDREN);
        wall.start();
        QProcess process;
        process.start(QStringLiteral("ffmpeg"),
                      {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                       QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"), QStringLiteral("bgra"),
                       QStringLiteral("-s"), QStringLiteral("%1x%2").arg(size.width()).arg(size.height()),
                       QStringLiteral("-r"), QString::number(gifFps), QStringLiteral("-i"), raw,
                       QStringLiteral("-lavfi"), QStringLiteral("split[a][b];[a]palettegen[p];[b][p]paletteuse"),
                       theirs});
        process.waitForFinished(-1);
        ffmpeg.wall = wall.elapsed() / 1000.0;
        ffmpeg.cpu = cpuSeconds(RUSAGE_CHILDREN) - cpu;
        ffmpeg.bytes = QFileInfo(theirs).size();
    }
    vantrel.ssim = ssimOf(ours, raw, size);
    ffmpeg.ssim = ssimOf(theirs, raw, size);
    QFile::remove(raw);

    std::printf("%s (%.1f s, %dx%d at %d fps)\n", qPrintable(title), length, size.width(), size.height(), gifFps);
    for (const auto& [side, run] : {std::pair{"vantrel", vantrel}, std::pair{"ffmpeg ", ffmpeg}})
        std::printf("  %s  %9lld bytes  SSIM %.4f  wall %6.2f s  cpu %6.2f s\n", side,
                    static_cast<long long>(run.bytes), run.ssim, run.wall, run.cpu);
    std::printf("  ours/ffmpeg: size %.3f x, wall %.3f x, cpu %.3f x, SSIM %+.4f\n",
                static_cast<double>(vantrel.bytes) / std::max<qint64>(ffmpeg.bytes, 1),
                vantrel.wall / std::max(ffmpeg.wall, 1e-9), vantrel.cpu / std::max(ffmpeg.cpu, 1e-9),
                vantrel.ssim - ffmpeg.ssim);
    std::printf("  the frames alone (decoded, composed and written raw for ffmpeg): wall %.2f s\n", renderWall);
}

} // namespace

int main(int argc, char** argv)
{
    // Text is drawn into the bench's own movies: a GUI application, without a screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QStringList movies;
    double seconds = 10.0;
    QString keep;
    QString fixtures = QDir::tempPath() + QStringLiteral("/vantrel-gif-bench");
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QStringLiteral("--seconds") && i + 1 < args.size())
            seconds = args[++i].toDouble();
        else if (args[i] == QStringLiteral("--keep") && i + 1 < args.size())
            keep = args[++i];
        else if (args[i] == QStringLiteral("--fixtures") && i + 1 < args.size())
            fixtures = args[++i];
        else if (args[i] == QStringLiteral("--no-reference"))
            withReference = false;
        else if (args[i] == QStringLiteral("--backdrop"))
            onBackdrop = true;
        else
            movies << args[i];
    }
    QStringList backdropMovies;
    if (movies.isEmpty()) {
        movies = ownMovies(fixtures);
        backdropMovies = movies.mid(0, 1); // the desktop
    } else if (onBackdrop) {
        backdropMovies = movies;
    }
    if (movies.isEmpty()) {
        std::fprintf(stderr, "the bench's own movies could not be made in %s\n", qPrintable(fixtures));
        return 1;
    }
    QTemporaryDir scratch;
    const QString work = keep.isEmpty() ? scratch.path() : keep;
    QDir().mkpath(work);
    for (const QString& movie : movies)
        benchMovie(movie, seconds, work);
    for (const QString& movie : backdropMovies)
        benchOnBackdrop(movie, seconds, work);
    return 0;
}
