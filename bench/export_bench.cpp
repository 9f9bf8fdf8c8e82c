// The export run beside the ffmpeg program, side by side in one run: a 10 s timeline of two
// 1920 × 1080 clips at 60 fps, written by VideoExporter::run in this process and by one
// ffmpeg process with the same encoder settings, in turn (ours, then ffmpeg's, --repeats
// times). Wall seconds and CPU seconds (user + system: this process's own for ours, the
// finished child's for ffmpeg) of each, their ratios, and the files' sizes.
//
// Fixtures (made once into --fixtures, default $TMPDIR/vantrel-export-bench), 5 s each,
// written by VideoWriter as the recorder writes them (H.264, BT.601, one AAC track of a quiet
// hum): A, a light page of text scrolling 6 px a frame with a block moving over it; B, high
// motion: a large picture of soft shapes panned, turned and zoomed every frame. The timeline
// is A then B, whole.
//
// 1. MP4 with the default backdrop (H.264, CRF 18, preset medium, a key frame every 240
//    frames, BT.709, AAC 128 kb/s) beside ffmpeg: the two files concatenated (concat filter),
//    scaled into the content rectangle (rounded to even pixels), given a rounded alpha mask,
//    laid over the backplate and converted with out_color_matrix=bt709, same x264 settings.
//    The backplate (the preset's gradient from `gradients`, the shadow's rounded rectangle
//    from `geq` blurred by `gblur`, laid over it at the shadow's opacity and drop) and the
//    mask (from `geq`) are made once before timing, as ours are made once per export. Target:
//    no more wall time or CPU than ffmpeg.
// 2. MP4 with the backdrop off beside `ffmpeg -f concat` of the two files with the same
//    settings (the matrix converted by `scale=out_color_matrix=bt709`). Target: at most
//    1.15 × ffmpeg.
// 3. MOV (HEVC, libx265 CRF 22, preset medium, tagged hvc1, a thread pool of the cores the
//    process may use), backdrop off, beside `ffmpeg -f concat` with libx265 and the same
//    settings. Target: at most 1.05 × ffmpeg.
//
// Build (a build folder of its own, with the option on):
//   VANTREL_BUILD_DIR=$PWD/build-bench VANTREL_CMAKE_ARGS=-DVANTREL_BUILD_BENCH=ON scripts/build export_bench
// Run unpinned and on two cores (x264's and x265's thread pools, ours and the program's, size
// themselves to the cores the process may use):
//   build-bench/bench/export_bench
//   taskset -c 0,1 build-bench/bench/export_bench
// Options: --fixtures DIR, --only CASES (some of "bom": backdrop, off, mov), --repeats N (1),
// --keep DIR (leave the exported files there), --no-reference (ours alone, for profiling).
// Medians of the runs; a ratio is the median of ours over ffmpeg's run by run.
//
// Profile (the backdrop case, 8 shared cores): ~82 % of the CPU is x264 itself, ~6 % the
// BT.709 conversion (swscale), ~4 % decoding, ~3 % composing (the scale into the content
// rectangle and the blend of its edges), under 1 % the decoded picture's conversion to BGRA.
// Ours spends less CPU than ffmpeg's graph (0.84–0.94 ×) and its wall time follows the
// encoder; on a machine shared with other work a run's wall time varies by ±25 %, so quote
// ratios of several repeats. Pinned to two cores, x265's pool workers (ours and ffmpeg's
// alike) set their own affinity to every core of the machine, so the MOV case is not a
// two-core figure under taskset: ffmpeg's process then used ~5.5 cores, ours ~2.2.
#include "BenchMovies.h"
#include "BenchScenes.h"
#include "export/BackdropStyle.h"
#include "export/BackgroundPreset.h"
#include "export/engine/VideoExporter.h"
#include "platform/AudioBlock.h"
#include "platform/media/VideoEncoder.h"
#include "timeline/TimelineClip.h"
#include "timeline/TimelineSource.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <optional>
#include <vector>

using namespace vantrel;

namespace {

constexpr int movieWidth = 1920;
constexpr int movieHeight = 1080;
constexpr int movieRate = 60;
constexpr int movieFrames = 5 * movieRate;
constexpr int keyFrameInterval = 4 * movieRate;

double childCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return bench::seconds(usage.ru_utime) + bench::seconds(usage.ru_stime);
}

QString hex(const PresetColor& colour)
{
    return QStringLiteral("0x%1").arg(colour.toColor().rgb() & 0xffffff, 6, 16, QLatin1Char('0'));
}

// ---------------------------------------------------------------------------------------------
// Fixtures

QString randomWords(QRandomGenerator& random)
{
    QString line;
    for (int w = 6 + random.bounded(13); w > 0; --w)
        line += QString(3 + random.bounded(7), QChar('a' + random.bounded(26))) + QLatin1Char(' ');
    return line;
}

void appendHum(VideoWriter& writer, double at, double uptime)
{
    writer.appendSystemAudio(bench::soundBlock(
        at, uptime, [](double t) { return static_cast<float>(0.05 * std::sin(2.0 * std::numbers::pi * 300.0 * t)); }));
}

bool writeScreenMovie(const QString& path)
{
    const QImage page = bench::makeScrollingPage(QSize(movieWidth, movieHeight), 3, false, randomWords);
    return bench::writeBenchMovie(
        path, QSize(movieWidth, movieHeight), movieFrames, AudioSource::system, appendHum,
        [&](int frame, PixelBuffer& buffer) { bench::drawScrolledPage(buffer, page, frame, 0); });
}

bool writeMotionMovie(const QString& path)
{
    const QImage scenery = bench::makeScenery(QSize(movieWidth, movieHeight) * 2);
    return bench::writeBenchMovie(path, QSize(movieWidth, movieHeight), movieFrames, AudioSource::system, appendHum,
                                  [&](int frame, PixelBuffer& buffer) {
                                      QImage image = buffer.wrapped(QImage::Format_RGB32);
                                      bench::drawMovingScenery(image, scenery, frame / double(movieRate));
                                  });
}

std::optional<QStringList> makeFixtures(const QString& folder)
{
    QDir().mkpath(folder);
    const QStringList movies{folder + QStringLiteral("/screen.mp4"), folder + QStringLiteral("/motion.mp4")};
    const std::function<bool(const QString&)> writers[] = {writeScreenMovie, writeMotionMovie};
    for (int i = 0; i < 2; ++i) {
        if (QFileInfo::exists(movies[i]))
            continue;
        std::printf("writing %s\n", qPrintable(movies[i]));
        std::fflush(stdout);
        if (!writers[i](movies[i]))
            return std::nullopt;
    }
    return movies;
}

// ---------------------------------------------------------------------------------------------
// Running

struct Figures {
    double wall = 0;
    double cpu = 0;
    qint64 bytes = 0;
};

std::optional<Figures> runOurs(const QList<TimelineSource>& sources, ExportFormat format, const BackdropStyle& backdrop,
                               const QString& destination)
{
    VideoExporter::Request request;
    request.sources = sources;
    // Each clip is the picture's 5 s; the files' sound runs a few milliseconds longer.
    for (const TimelineSource& source : sources) {
        TimelineClip clip = TimelineClip::whole(source);
        clip.end = movieFrames / double(movieRate);
        request.clips.append(clip);
    }
    request.options.format = format;
    request.backdrop = backdrop;
    request.destination = destination;
    QFile::remove(destination);

    Figures figures;
    QElapsedTimer wall;
    const double cpu = bench::processCpuSeconds();
    wall.start();
    auto done = VideoExporter::run(request, {}, {});
    figures.wall = wall.nsecsElapsed() / 1e9;
    figures.cpu = bench::processCpuSeconds() - cpu;
    if (!done) {
        std::fprintf(stderr, "export: %s\n", qPrintable(done.error().errorDescription()));
        return std::nullopt;
    }
    figures.bytes = QFileInfo(destination).size();
    return figures;
}

std::optional<Figures> runFfmpeg(const QStringList& args, const QString& destination)
{
    QFile::remove(destination);
    Figures figures;
    QElapsedTimer wall;
    const double cpu = childCpuSeconds();
    wall.start();
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ffmpeg.setStandardOutputFile(QProcess::nullDevice());
    ffmpeg.start(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-v"), QStringLiteral("error"),
                                                       QStringLiteral("-nostdin"), QStringLiteral("-y")}
                                               + args + QStringList{destination});
    if (!ffmpeg.waitForFinished(-1) || ffmpeg.exitCode() != 0) {
        std::fprintf(stderr, "ffmpeg failed (%d)\n", ffmpeg.exitCode());
        return std::nullopt;
    }
    figures.wall = wall.nsecsElapsed() / 1e9;
    figures.cpu = childCpuSeconds() - cpu;
    figures.bytes = QFileInfo(destination).size();
    return figures;
}

bool runQuiet(const QStringList& args)
{
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ffmpeg.start(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-v"), QStringLiteral("error"),
                                                       QStringLiteral("-nostdin"), QStringLiteral("-y")}
                                               + args);
    return ffmpeg.waitForFinished(-1) && ffmpeg.exitCode() == 0;
}

// "x<=…*y<=…" inside a rectangle with rounded corners, for geq.
QString roundedRectExpression(double left, double top, double right, double bottom, double radius)
{
    const auto n = [](double v) { return QString::number(v, 'f', 3); };
    const QString dx = QStringLiteral("max(max(%1-X,X-%2),0)").arg(n(left + radius), n(right - radius));
    const QString dy = QStringLiteral("max(max(%1-Y,Y-%2),0)").arg(n(top + radius), n(bottom - radius));
    return QStringLiteral("between(X,%1,%2)*between(Y,%3,%4)*lte(hypot(%5,%6),%7)")
        .arg(n(left), n(right), n(top), n(bottom), dx, dy, n(radius));
}

// The ffmpeg side's backplate and mask, made once: what the default backdrop draws at
// 1920 × 1080, in whole pixels. Returns the content rectangle the graph scales into.
std::optional<QRect> makeReferenceBackdrop(const QString& folder)
{
    const BackdropStyle style = BackdropStyle::defaultStyle();
    const QSizeF canvas(movieWidth, movieHeight);
    const QRectF content = style.contentRect(canvas);
    const QRect placed(static_cast<int>(std::lround(content.x())), static_cast<int>(std::lround(content.y())),
                       static_cast<int>(std::lround(content.width() / 2)) * 2,
                       static_cast<int>(std::lround(content.height() / 2)) * 2);
    const double shorter = std::min(canvas.width(), canvas.height());
    const double radius = style.cornerRadiusFraction * shorter;
    const double blur = style.shadowBlurFraction * shorter;
    const double drop = style.shadowDropFraction * canvas.height();

    const auto background = vantrel::style(style.preset);
    if (!background || !background->gradientSpec()) {
        std::fprintf(stderr, "the default backdrop is no gradient\n");
        return std::nullopt;
    }
    const LinearGradientSpec gradient = *background->gradientSpec();
    const QPointF from = unitStartPoint(gradient.direction);
    const QPointF to = unitEndPoint(gradient.direction);
    const QString size = QStringLiteral("%1x%2").arg(movieWidth).arg(movieHeight);
    const QString gradients = QStringLiteral("gradients=s=%1:c0=%2:c1=%3:nb_colors=2:x0=%4:y0=%5:x1=%6:y1=%7")
                                  .arg(size, hex(gradient.startColor), hex(gradient.endColor))
                                  .arg(std::lround(from.x() * movieWidth))
                                  .arg(std::lround(from.y() * movieHeight))
                                  .arg(std::lround(to.x() * movieWidth))
                                  .arg(std::lround(to.y() * movieHeight));
    const QString shadowShape = roundedRectExpression(content.left(), content.top() + drop, content.right(),
                                                      content.bottom() + drop, radius);
    const QString shadow = QStringLiteral("color=c=black:s=%1,format=gbrap,geq=r=0:g=0:b=0:a='%2*255*(%3)',"
                                          "gblur=sigma=%4")
                               .arg(size)
                               .arg(style.shadowOpacity)
                               .arg(shadowShape)
                               .arg(blur);
    const QString backplate = folder + QStringLiteral("/backplate.png");
    if (!runQuiet({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), gradients, QStringLiteral("-f"),
                   QStringLiteral("lavfi"), QStringLiteral("-i"), shadow, QStringLiteral("-filter_complex"),
                   QStringLiteral("[0:v][1:v]overlay=format=rgb,format=rgb24"), QStringLiteral("-frames:v"),
                   QStringLiteral("1"), backplate}))
        return std::nullopt;
    const QString mask = folder + QStringLiteral("/mask.png");
    if (!runQuiet({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                   QStringLiteral("color=c=black:s=%1x%2,format=gray,geq=lum='255*(%3)'")
                       .arg(placed.width())
                       .arg(placed.height())
                       .arg(roundedRectExpression(0, 0, placed.width() - 1, placed.height() - 1, radius)),
                   QStringLiteral("-frames:v"), QStringLiteral("1"), mask}))
        return std::nullopt;
    return placed;
}

QStringList x264Settings()
{
    return {QStringLiteral("-c:v"),   QStringLiteral("libx264"),        QStringLiteral("-preset"),
            QStringLiteral("medium"), QStringLiteral("-crf"),           QString::number(VideoExporter::mp4Crf),
            QStringLiteral("-g"),     QString::number(keyFrameInterval)};
}

QStringList x265Settings()
{
    return {QStringLiteral("-c:v"),         QStringLiteral("libx265"),
            QStringLiteral("-preset"),      QStringLiteral("medium"),
            QStringLiteral("-crf"),         QString::number(VideoExporter::movCrf),
            QStringLiteral("-g"),           QString::number(keyFrameInterval),
            QStringLiteral("-tag:v"),       QStringLiteral("hvc1"),
            QStringLiteral("-x265-params"), QStringLiteral("log-level=error")};
}

// The output's picture and sound settings, the same for every case.
QStringList outputSettings()
{
    return {QStringLiteral("-pix_fmt"),
            QStringLiteral("yuv420p"),
            QStringLiteral("-colorspace"),
            QStringLiteral("bt709"),
            QStringLiteral("-color_primaries"),
            QStringLiteral("bt709"),
            QStringLiteral("-color_trc"),
            QStringLiteral("bt709"),
            QStringLiteral("-color_range"),
            QStringLiteral("tv"),
            QStringLiteral("-c:a"),
            QStringLiteral("aac"),
            QStringLiteral("-b:a"),
            QStringLiteral("128k"),
            QStringLiteral("-ar"),
            QStringLiteral("48000"),
            QStringLiteral("-ac"),
            QStringLiteral("2")};
}

QStringList backdropGraph(const QStringList& movies, const QString& folder, QRect placed)
{
    const QString graph = QStringLiteral("[0:v][0:a][1:v][1:a]concat=n=2:v=1:a=1[clip][a];"
                                         "[clip]scale=%1:%2,format=rgba[scaled];"
                                         "[3:v]loop=loop=-1:size=1[mask];"
                                         "[scaled][mask]alphamerge=shortest=1[picture];"
                                         "[2:v]loop=loop=-1:size=1,setpts=N/%5/TB[plate];"
                                         "[plate][picture]overlay=x=%3:y=%4:format=rgb:shortest=1,"
                                         "scale=out_color_matrix=bt709:out_range=tv,format=yuv420p[v]")
                              .arg(placed.width())
                              .arg(placed.height())
                              .arg(placed.x())
                              .arg(placed.y())
                              .arg(movieRate);
    return QStringList{QStringLiteral("-i"),
                       movies[0],
                       QStringLiteral("-i"),
                       movies[1],
                       QStringLiteral("-framerate"),
                       QString::number(movieRate),
                       QStringLiteral("-i"),
                       folder + QStringLiteral("/backplate.png"),
                       QStringLiteral("-framerate"),
                       QString::number(movieRate),
                       QStringLiteral("-i"),
                       folder + QStringLiteral("/mask.png"),
                       QStringLiteral("-filter_complex"),
                       graph,
                       QStringLiteral("-map"),
                       QStringLiteral("[v]"),
                       QStringLiteral("-map"),
                       QStringLiteral("[a]")}
           + x264Settings() + outputSettings();
}

QStringList concatInput(const QStringList& movies, const QString& folder)
{
    const QString list = folder + QStringLiteral("/concat.txt");
    QFile file(list);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        for (const QString& movie : movies)
            file.write(QStringLiteral("file '%1'\n").arg(QFileInfo(movie).absoluteFilePath()).toUtf8());
    return {QStringLiteral("-f"),    QStringLiteral("concat"),
            QStringLiteral("-safe"), QStringLiteral("0"),
            QStringLiteral("-i"),    list,
            QStringLiteral("-vf"),   QStringLiteral("scale=out_color_matrix=bt709:out_range=tv")};
}

struct Case {
    char key;
    const char* title;
    ExportFormat format;
    bool backdrop;
    double target; // the most ours may take, as a multiple of ffmpeg's
};

void printFigures(const char* side, const std::vector<Figures>& runs)
{
    std::vector<double> walls;
    std::vector<double> cpus;
    for (const Figures& run : runs) {
        walls.push_back(run.wall);
        cpus.push_back(run.cpu);
    }
    std::ranges::sort(walls);
    std::ranges::sort(cpus);
    std::printf("  %-8s wall %6.2f s (%6.2f–%6.2f)  cpu %6.2f s (%6.2f–%6.2f)  %9lld bytes\n", side,
                walls[walls.size() / 2], walls.front(), walls.back(), cpus[cpus.size() / 2], cpus.front(), cpus.back(),
                static_cast<long long>(runs.back().bytes));
}

double medianRatio(const std::vector<Figures>& ours, const std::vector<Figures>& theirs, double Figures::*field)
{
    std::vector<double> ratios;
    for (std::size_t i = 0; i < std::min(ours.size(), theirs.size()); ++i)
        ratios.push_back(ours[i].*field / theirs[i].*field);
    std::ranges::sort(ratios);
    return ratios.empty() ? 0.0 : ratios[ratios.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QString fixtures = QDir::tempPath() + QStringLiteral("/vantrel-export-bench");
    QString only = QStringLiteral("bom");
    QString keep;
    int repeats = 1;
    bool reference = true;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const bool hasValue = i + 1 < args.size();
        if (args[i] == QLatin1String("--fixtures") && hasValue)
            fixtures = args[++i];
        else if (args[i] == QLatin1String("--only") && hasValue)
            only = args[++i];
        else if (args[i] == QLatin1String("--repeats") && hasValue)
            repeats = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--keep") && hasValue)
            keep = args[++i];
        else if (args[i] == QLatin1String("--no-reference"))
            reference = false;
        else {
            std::fprintf(stderr, "usage: export_bench [--fixtures DIR] [--only bom] [--repeats N] [--keep DIR] "
                                 "[--no-reference]\n");
            return 2;
        }
    }

    const auto movies = makeFixtures(fixtures);
    if (!movies)
        return 1;
    QList<TimelineSource> sources;
    for (const QString& movie : *movies) {
        auto source = TimelineSource::load(movie);
        if (!source) {
            std::fprintf(stderr, "load %s: %s\n", qPrintable(movie), qPrintable(source.error().errorDescription()));
            return 1;
        }
        sources.append(*source);
    }
    QTemporaryDir scratch;
    const QString work = keep.isEmpty() ? scratch.path() : keep;
    QDir().mkpath(work);
    const auto placed = makeReferenceBackdrop(work);
    if (!placed)
        return 1;

    BackdropStyle off = BackdropStyle::defaultStyle();
    off.enabled = false;
    const Case cases[] = {
        {'b', "MP4 (H.264), default backdrop", ExportFormat::mp4, true, 1.0},
        {'o', "MP4 (H.264), backdrop off", ExportFormat::mp4, false, 1.15},
        {'m', "MOV (HEVC), backdrop off", ExportFormat::mov, false, 1.05},
    };
    std::printf("10 s timeline of two 1920x1080 60 fps clips; %d core(s) available; %d repeat(s)\n",
                media::VideoEncoder::availableCores(), repeats);
    int result = 0;
    for (const Case& c : cases) {
        if (!only.contains(QLatin1Char(c.key)))
            continue;
        const QString extension = c.format == ExportFormat::mov ? QStringLiteral("mov") : QStringLiteral("mp4");
        const QString ours = work + QStringLiteral("/%1-vantrel.%2").arg(QLatin1Char(c.key)).arg(extension);
        const QString theirs = work + QStringLiteral("/%1-ffmpeg.%2").arg(QLatin1Char(c.key)).arg(extension);
        const QStringList ffmpegArgs = c.backdrop
                                           ? backdropGraph(*movies, work, *placed)
                                           : concatInput(*movies, work)
                                                 + (c.format == ExportFormat::mov ? x265Settings() : x264Settings())
                                                 + outputSettings();
        std::vector<Figures> ourRuns;
        std::vector<Figures> theirRuns;
        for (int r = 0; r < repeats; ++r) {
            auto mine = runOurs(sources, c.format, c.backdrop ? BackdropStyle::defaultStyle() : off, ours);
            if (!mine)
                return 1;
            ourRuns.push_back(*mine);
            if (!reference)
                continue;
            auto other = runFfmpeg(ffmpegArgs, theirs);
            if (!other)
                return 1;
            theirRuns.push_back(*other);
        }
        std::printf("%s\n", c.title);
        printFigures("vantrel", ourRuns);
        if (!reference)
            continue;
        printFigures("ffmpeg", theirRuns);
        const double wall = medianRatio(ourRuns, theirRuns, &Figures::wall);
        const double cpu = medianRatio(ourRuns, theirRuns, &Figures::cpu);
        const bool met = wall <= c.target && cpu <= c.target;
        std::printf("  ratio    wall %.3f  cpu %.3f  (target at most %.2f: %s)\n", wall, cpu, c.target,
                    met ? "met" : "missed");
        std::fflush(stdout);
        if (!met)
            result = 3;
    }
    return result;
}
