// The media libraries' small pictures beside the plain tools, in one run:
// 1. posters of 20 ten-second 1080p60 recordings (written by VideoWriter as the app writes
//    them, with both audio tracks) through VideoPosterDecoder — its three slots, the real
//    loader, on this program's event loop — beside the ffmpeg program run three at a time:
//      ffmpeg -ss 1 -i <file> -frames:v 1 -vf scale=264:-2 <out>.png
// 2. thumbnails of 60 screenshots of 3840 × 2160 (30 PNG written through ImageExport's PNG
//    path, 30 JPEG at the screenshot default quality) through ThumbnailDecoder::decodeSync(path,
//    264) beside the plain Qt path: QImage(path) loaded whole, then scaled() to 264 with
//    Qt::KeepAspectRatio and Qt::SmoothTransformation. PNG and JPEG are timed apart.
// Making the fixtures is not timed. Each measurement runs --rounds times (the two sides
// alternating which goes first); the median round is compared. Targets: posters in at most
// half the ffmpeg program's time; JPEG thumbnails at least 3× faster than the plain path; PNG
// thumbnails no slower than it.
//
// Build (a build folder of its own, with the option on):
//   VANTREL_BUILD_DIR=$PWD/build-bench VANTREL_CMAKE_ARGS=-DVANTREL_BUILD_BENCH=ON scripts/build library_bench
// Run on 2 cores (no display needed; Qt's offscreen platform is used unless one is set):
//   taskset -c 0,1 build-bench/bench/library_bench
// Options: --rounds N (default 3); --fixtures DIR (make the fixtures there, or reuse the ones
// a former run left there, instead of a temporary folder).
#include "BenchMovies.h"
#include "library/ThumbnailDecoder.h"
#include "library/VideoPoster.h"
#include "library/VideoPosterDecoder.h"
#include "media/VideoWriter.h"
#include "platform/AudioBlock.h"
#include "platform/PixelBuffer.h"
#include "platform/media/VideoEncoder.h"
#include "screenshots/ImageExport.h"
#include "screenshots/ScreenshotSettings.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QLoggingCategory>
#include <QPainter>
#include <QProcess>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <functional>
#include <numbers>
#include <optional>
#include <sched.h>
#include <thread>
#include <vector>

using namespace vantrel;
using SteadyClock = std::chrono::steady_clock;

namespace {

// The report titles in main spell out "20 recordings", "30 JPEG" and "30 PNG" as plain text, so a
// change to these counts needs those strings changed as well.
constexpr int movieCount = 20;
constexpr int movieWidth = 1920;
constexpr int movieHeight = 1080;
constexpr int movieFrames = 600; // ten seconds at 60 frames a second
constexpr int shotCount = 60;    // half PNG, half JPEG
constexpr int shotWidth = 3840;
constexpr int shotHeight = 2160;
// One size for every side: the app's decoders' limit is also the width given to ffmpeg and the box
// for the plain Qt scaling, so the sides make pictures of like size.
constexpr int thumbnailPixel = ThumbnailDecoder::libraryMaxPixel;
constexpr int cliParallel = 3;

double secondsSince(SteadyClock::time_point start)
{
    return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

// Takes its own copy, so the caller's values keep their round order for roundsText. An even count
// averages the two middle values: 1, 2, 3, 4 gives 2.5. The list must not be empty, as n / 2 - 1
// would wrap around; main keeps rounds at 1 or more for this.
double median(std::vector<double> values)
{
    std::ranges::sort(values);
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

const QStringList& words()
{
    static const QStringList list{
        QStringLiteral("capture"),  QStringLiteral("frame"),    QStringLiteral("zoom"),    QStringLiteral("recording"),
        QStringLiteral("window"),   QStringLiteral("audio"),    QStringLiteral("the"),     QStringLiteral("of"),
        QStringLiteral("settings"), QStringLiteral("timeline"), QStringLiteral("export"),  QStringLiteral("a"),
        QStringLiteral("return"),   QStringLiteral("const"),    QStringLiteral("library"), QStringLiteral("poster")};
    return list;
}

// bounded() leaves out its upper end, so the + 1 makes maxWords reachable: 6 and 16 give 6 + (0 to
// 10) words. Each word, the last too, is followed by a space.
QString randomLine(QRandomGenerator& random, int minWords, int maxWords)
{
    QString line;
    const int count = minWords + random.bounded(maxWords - minWords + 1);
    for (int w = 0; w < count; ++w)
        line += words()[random.bounded(words().size())] + u' ';
    return line;
}

// A soft, photo-like area: overlapping blurred blobs over a gradient, with a little grain.
void paintPhoto(QPainter& painter, const QRect& area, QRandomGenerator& random)
{
    QLinearGradient sky(area.topLeft(), area.bottomLeft());
    sky.setColorAt(0, QColor::fromHsv(190 + random.bounded(40), 90, 230));
    sky.setColorAt(1, QColor::fromHsv(20 + random.bounded(40), 120, 120));
    painter.fillRect(area, sky);
    painter.save();
    // Blob centres lie inside the area but their radii reach well past it, so the clip keeps them
    // off the rest of the picture. The save and restore around it give the caller its clip, pen
    // and brush back.
    painter.setClipRect(area);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < 14; ++i) {
        const QPointF centre(area.left() + random.bounded(area.width()), area.top() + random.bounded(area.height()));
        // At least 60 pixels and up to a third of the width more: an area 1236 wide gives 60 to
        // 471. The width must be at least 3 for the bound to be above zero.
        const double radius = 60 + random.bounded(area.width() / 3);
        QRadialGradient blob(centre, radius);
        const QColor colour = QColor::fromHsv(random.bounded(360), 80 + random.bounded(120), 90 + random.bounded(150));
        blob.setColorAt(0, colour);
        // The rim is the centre's colour at alpha 0, so each blob fades into what lies under it
        // and leaves no visible edge.
        blob.setColorAt(1, QColor(colour.red(), colour.green(), colour.blue(), 0));
        painter.setBrush(blob);
        painter.drawEllipse(centre, radius, radius);
    }
    painter.restore();
}

// Changes pixels in place through QRgb pointers, so the image must have a 32-bit format and the
// area must lie inside it.
void addGrain(QImage& image, const QRect& area, QRandomGenerator& random)
{
    // QRect's bottom() and right() are the last row and column inside the rectangle, hence <= in
    // both loops.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = area.left(); x <= area.right(); ++x) {
            // bounded(9) gives 0 to 8, so d runs from -4 to 4. One d serves all three channels,
            // which shifts the lightness and hardly the hue; the clamp stops 254 + 4 from wrapping
            // past 255.
            const int d = static_cast<int>(random.bounded(9)) - 4;
            const QRgb p = line[x];
            line[x] = qRgb(std::clamp(qRed(p) + d, 0, 255), std::clamp(qGreen(p) + d, 0, 255),
                           std::clamp(qBlue(p) + d, 0, 255));
        }
    }
}

// A desktop at 3840 × 2160: a photo wallpaper, a panel, windows of text, code and a picture.
QImage makeScreenshot(int index)
{
    // The seed depends on the index alone, so the same build draws the same content for a given
    // index on each run. Every random call advances the one shared generator: adding or removing
    // one changes all that is drawn after it.
    QRandomGenerator random(1000 + index);
    QImage image(shotWidth, shotHeight, QImage::Format_RGB32);
    QPainter painter(&image);
    paintPhoto(painter, image.rect(), random);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    // The top panel.
    painter.fillRect(QRect(0, 0, shotWidth, 56), QColor(32, 34, 40));
    QFont panelFont(QStringLiteral("DejaVu Sans"), 18);
    painter.setFont(panelFont);
    painter.setPen(QColor(230, 230, 230));
    painter.drawText(QRect(24, 0, 1200, 56), Qt::AlignVCenter, QStringLiteral("Activities    Files    Terminal"));
    painter.drawText(QRect(shotWidth - 600, 0, 576, 56), Qt::AlignVCenter | Qt::AlignRight,
                     QStringLiteral("Mon 14 Dec  %1:%2").arg(9 + index % 10).arg(10 + index, 2, 10, QLatin1Char('0')));

    QFont textFont(QStringLiteral("DejaVu Sans"), 15);
    QFont codeFont(QStringLiteral("DejaVu Sans Mono"), 14);
    // Three to five windows, each painted over the ones before.
    const int windows = 3 + random.bounded(3);
    for (int w = 0; w < windows; ++w) {
        // A window may run off the picture: the left edge can be 1879 and the width 2199, which
        // ends beyond the 3840 columns. The painter cuts it at the image's edge.
        const QRect frame(80 + random.bounded(1800), 120 + random.bounded(700), 1300 + random.bounded(900),
                          900 + random.bounded(500));
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 60));
        // The shadow is the window's own shape moved by 8 and 12 pixels. It has to be painted
        // before the window, which then covers all but its lower right rim.
        painter.drawRoundedRect(frame.translated(8, 12), 14, 14);
        const bool dark = random.bounded(3) == 0;
        painter.setBrush(dark ? QColor(40, 42, 54) : QColor(250, 250, 248));
        painter.drawRoundedRect(frame, 14, 14);
        painter.fillRect(QRect(frame.left(), frame.top(), frame.width(), 64),
                         dark ? QColor(30, 31, 40) : QColor(225, 225, 230));
        painter.setFont(textFont);
        painter.setPen(dark ? QColor(200, 200, 210) : QColor(60, 60, 70));
        painter.drawText(QRect(frame.left() + 24, frame.top(), frame.width() - 48, 64), Qt::AlignVCenter,
                         randomLine(random, 2, 5));
        // The 96 at the top is the 64 pixel title bar plus the same 32 pixel margin as on the
        // other sides.
        const QRect body = frame.adjusted(32, 96, -32, -32);
        switch (random.bounded(3)) {
        case 0: // a document
            painter.setFont(textFont);
            // Rows are 36 pixels apart with the text's baseline 26 below each row's top; the
            // condition drops a last row that would not fit whole.
            for (int y = body.top(); y + 36 < body.bottom(); y += 36) {
                painter.setPen(QColor(20 + random.bounded(60), 20 + random.bounded(40), 40));
                if (dark)
                    painter.setPen(QColor(210, 210, 220));
                painter.drawText(QPoint(body.left(), y + 26), randomLine(random, 6, 16));
            }
            break;
        case 1: // code with coloured words
            painter.setFont(codeFont);
            for (int y = body.top(); y + 32 < body.bottom(); y += 32) {
                int x = body.left() + 28 * random.bounded(6);
                // The limit is drawn anew at each pass, so the word count is not evenly spread.
                // Words 1 to 3 always pass it, the fourth fails when bounded(6) gives 0, and no
                // line gets more than 8. A line also ends once x comes within 200 pixels of the
                // right edge.
                for (int k = 0; k < 3 + random.bounded(6) && x < body.right() - 200; ++k) {
                    painter.setPen(QColor::fromHsv(random.bounded(360), dark ? 120 : 200, dark ? 230 : 150));
                    const QString word = words()[random.bounded(words().size())];
                    painter.drawText(QPoint(x, y + 24), word);
                    // A fixed step per character works as the code font is monospaced: "frame"
                    // moves x by 18 * (5 + 1) = 108, one blank included.
                    x += 18 * (word.size() + 1);
                }
            }
            break;
        default: // a picture with a caption
            paintPhoto(painter, body.adjusted(0, 0, 0, -80), random);
            painter.setFont(textFont);
            painter.setPen(dark ? QColor(210, 210, 220) : QColor(50, 50, 60));
            painter.drawText(QPoint(body.left(), body.bottom() - 30), randomLine(random, 4, 10));
            break;
        }
        // A few buttons.
        for (int b = 0; b < 3; ++b) {
            // Placed from the right edge leftwards, 200 pixels apart and 170 wide, which leaves
            // gaps of 30; the first, rightmost one gets the blue accent.
            const QRect button(frame.right() - 200 * (b + 1), frame.bottom() - 70, 170, 48);
            painter.setPen(Qt::NoPen);
            painter.setBrush(b == 0 ? QColor(53, 132, 228) : (dark ? QColor(70, 72, 86) : QColor(215, 215, 220)));
            painter.drawRoundedRect(button, 8, 8);
        }
    }
    // Painting must be finished before addGrain writes to the pixels directly.
    painter.end();
    // Covers the lower left part, columns 0 to 1279 and rows 1080 to 2159, over wallpaper and
    // windows alike. Noise of this kind compresses badly, so the files are not made of smooth
    // areas and flat colours alone.
    addGrain(image, QRect(0, shotHeight / 2, shotWidth / 3, shotHeight / 2), random);
    return image;
}

// Builds one block of interleaved stereo, so `frames` frames need twice as many samples, with the
// same value left and right. The phase comes from the absolute uptime, not from the block's start:
// a block of 480 frames at uptime 0 is continued without a jump by one at 0.01.
AudioBlock toneBlock(double uptime, int frames, double frequency)
{
    AudioBlock block;
    block.uptime = uptime;
    block.samples.resize(static_cast<std::size_t>(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        const double t = uptime + i / 48000.0;
        const auto value = static_cast<float>(0.2 * std::sin(2.0 * std::numbers::pi * frequency * t));
        block.samples[2 * i] = block.samples[2 * i + 1] = value;
    }
    return block;
}

// One recording: the page scrolling a few pixels a frame with a block moving over it, and a
// tone on both audio tracks, fed in time order as fast as the writer takes it.
bool writeRecording(const QString& path, int index)
{
    const QImage page = bench::makeScrollingPage(QSize(movieWidth, movieHeight), index + 1, false,
                                                 [](QRandomGenerator& random) { return randomLine(random, 6, 19); });
    constexpr int blockFrames = 480; // 10 ms at 48 kHz
    // Both tracks get blocks with the same uptime but different tones, so they stay in step and
    // can be told apart. The audio callback needs no capture for blockFrames, since it is
    // constexpr and passed by value.
    return bench::writeBenchMovie(
        path, QSize(movieWidth, movieHeight), movieFrames, AudioSource::both,
        [](VideoWriter& writer, double, double uptime) {
            writer.appendSystemAudio(toneBlock(uptime, blockFrames, 440.0));
            writer.appendMic(toneBlock(uptime, blockFrames, 660.0));
        },
        [&](int frame, PixelBuffer& buffer) { bench::drawScrolledPage(buffer, page, frame, index * 97); });
}

struct Fixtures {
    QStringList movies;
    QStringList pngs;
    QStringList jpegs;
};

// Makes the missing files and collects the paths of all of them, or returns none at the first that
// cannot be made. An existing file is taken by its name alone, so after a change to the sizes,
// counts or drawing code use an empty folder, or the former pictures are measured again.
std::optional<Fixtures> makeFixtures(const QString& folder)
{
    Fixtures fixtures;
    QDir dir(folder);
    dir.mkpath(QStringLiteral("movies"));
    dir.mkpath(QStringLiteral("shots"));
    const auto started = SteadyClock::now();
    int made = 0;
    for (int i = 0; i < movieCount; ++i) {
        const QString path = dir.filePath(QStringLiteral("movies/recording-%1.mp4").arg(i, 2, 10, QLatin1Char('0')));
        if (!QFileInfo::exists(path)) {
            if (!writeRecording(path, i))
                return std::nullopt;
            ++made;
        }
        fixtures.movies << path;
    }
    const double jpegQuality = ScreenshotSettings{}.quality;
    for (int i = 0; i < shotCount; ++i) {
        // Even numbers become PNG and odd ones JPEG, so 60 screenshots split into 30 and 30: 00,
        // 02, 04 and so on against 01, 03, 05.
        const bool png = i % 2 == 0;
        const ImageFormat format = png ? ImageFormat::png : ImageFormat::jpeg;
        const QString path = dir.filePath(
            QStringLiteral("shots/screenshot-%1.%2").arg(i, 2, 10, QLatin1Char('0')).arg(fileExtension(format)));
        if (!QFileInfo::exists(path)) {
            auto bytes = ImageExport::encode(makeScreenshot(i), format, jpegQuality);
            if (!bytes || !ImageExport::writeBytes(*bytes, QUrl::fromLocalFile(path))) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
                return std::nullopt;
            }
            ++made;
        }
        (png ? fixtures.pngs : fixtures.jpegs) << path;
    }
    std::printf("fixtures         %s (%d made in %.1f s, not timed)\n", qPrintable(folder), made,
                secondsSince(started));
    // Output to a pipe or file is buffered in full, so without the flush this line would appear
    // only much later, after the measurements.
    std::fflush(stdout);
    return fixtures;
}

qint64 totalBytes(const QStringList& paths)
{
    qint64 sum = 0;
    for (const QString& path : paths)
        sum += QFileInfo(path).size();
    return sum;
}

// Every poster through the app's decoder; the seconds from the first request to the last
// completion, or none when a poster came back without an image.
std::optional<double> appPosters(const QStringList& movies)
{
    // The decoder is built before the clock starts, and each round gets a new one, so its
    // construction is not part of the time.
    VideoPosterDecoder decoder;
    QEventLoop loop;
    int done = 0;
    int missing = 0;
    const auto started = SteadyClock::now();
    for (const QString& path : movies) {
        // The callback holds references to this function's locals. They stay valid because the
        // function does not return until every callback has been counted.
        decoder.decode(path, [&](std::optional<VideoPoster> poster) {
            if (!poster || !poster->image || poster->image->isNull())
                ++missing;
            // Failed posters are counted here too; otherwise a single one without an image would
            // leave the loop waiting for ever.
            if (++done == movies.size())
                loop.quit();
        });
    }
    // If the callbacks have all run by now, quit() came before exec() and would have no effect on
    // it, so the loop must not be entered. An empty list skips it as well.
    if (done < movies.size())
        loop.exec();
    const double seconds = secondsSince(started);
    if (missing > 0) {
        std::fprintf(stderr, "%d posters came back without an image\n", missing);
        return std::nullopt;
    }
    return seconds;
}

// The order matters: -ss ahead of -i seeks in the input, where after it ffmpeg would decode and
// drop the first second. The -2 keeps the aspect ratio with an even height, so 1920x1080 at width
// 264 becomes 264x148. main prints the command from this same list, so the report shows what was
// run.
QStringList cliArguments(const QString& movie, const QString& out)
{
    return {QStringLiteral("-ss"),
            QStringLiteral("1"),
            QStringLiteral("-i"),
            movie,
            QStringLiteral("-frames:v"),
            QStringLiteral("1"),
            QStringLiteral("-vf"),
            QStringLiteral("scale=%1:-2").arg(thumbnailPixel),
            out};
}

// Every poster through the ffmpeg program, three processes at a time.
std::optional<double> cliPosters(const QStringList& movies, const QString& outFolder)
{
    QDir().mkpath(outFolder);
    QEventLoop loop;
    std::deque<int> queue;
    for (int i = 0; i < movies.size(); ++i)
        queue.push_back(i);
    int running = 0;
    int failed = 0;
    std::vector<std::unique_ptr<QProcess>> processes;
    // Fills the free slots from the queue, and is called again each time a process ends. It is a
    // std::function because the handlers inside it have to call it by name.
    std::function<void()> startNext = [&] {
        while (running < cliParallel && !queue.empty()) {
            const int i = queue.front();
            queue.pop_front();
            const QString out = QDir(outFolder).filePath(QStringLiteral("poster-%1.png").arg(i));
            // A poster left by an earlier round would make ffmpeg ask about overwriting, which it
            // cannot do with no input, and would also satisfy the check that the output exists.
            QFile::remove(out);
            auto process = std::make_unique<QProcess>();
            process->setStandardOutputFile(QProcess::nullDevice());
            process->setStandardErrorFile(QProcess::nullDevice());
            process->setStandardInputFile(QProcess::nullDevice());
            QProcess* raw = process.get();
            // `out` is captured by value, since it belongs to one pass of the loop and is gone
            // when the process ends; the counters, queue and loop outlive the handlers and are
            // captured by reference.
            QObject::connect(raw, &QProcess::finished, &loop, [&, out](int code, QProcess::ExitStatus status) {
                if (status != QProcess::NormalExit || code != 0 || !QFileInfo::exists(out))
                    ++failed;
                --running;
                startNext();
                // Tested after startNext(), which may have filled the slot again: the loop ends
                // only when nothing runs and nothing waits.
                if (running == 0 && queue.empty())
                    loop.quit();
            });
            // A process that fails to start never emits finished(), so its slot is freed here.
            // Other errors, such as a crash, are followed by finished(); handling them here too
            // would count them twice and lower `running` twice.
            QObject::connect(raw, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError error) {
                if (error == QProcess::FailedToStart) {
                    ++failed;
                    --running;
                    startNext();
                    if (running == 0 && queue.empty())
                        loop.quit();
                }
            });
            // Counted before start(), because the error handler lowers the count again if the
            // failure is reported from within that call.
            ++running;
            raw->start(QStringLiteral("ffmpeg"), cliArguments(movies[i], out));
            // Keeps each QProcess alive until the function returns, so none is destroyed inside
            // its own signal handler. Moving the pointer does not move the object, so `raw` stays
            // valid.
            processes.push_back(std::move(process));
        }
    };
    const auto started = SteadyClock::now();
    startNext();
    // With an empty list, or if every start has already failed, no signal is left to end the loop.
    if (running > 0)
        loop.exec();
    // This time includes starting each process and writing its PNG, as the comparison is with the
    // program as a whole.
    const double seconds = secondsSince(started);
    if (failed > 0) {
        std::fprintf(stderr, "the ffmpeg program failed on %d movies\n", failed);
        return std::nullopt;
    }
    return seconds;
}

// Decodes one file after the other on this thread, as plainThumbnails does. The first failure
// gives up the whole measurement, since a time over fewer files could not be compared.
std::optional<double> appThumbnails(const QStringList& paths)
{
    const auto started = SteadyClock::now();
    for (const QString& path : paths) {
        const auto thumbnail = ThumbnailDecoder::decodeSync(path, thumbnailPixel);
        if (!thumbnail || thumbnail->isNull()) {
            std::fprintf(stderr, "no thumbnail of %s\n", qPrintable(path));
            return std::nullopt;
        }
    }
    return secondsSince(started);
}

std::optional<double> plainThumbnails(const QStringList& paths)
{
    const auto started = SteadyClock::now();
    for (const QString& path : paths) {
        const QImage whole(path);
        const QImage thumbnail = whole.scaled(thumbnailPixel, thumbnailPixel, Qt::KeepAspectRatio,
                                              Qt::SmoothTransformation);
        // Scaling a null image gives a null image, so this one check also catches a file that
        // could not be loaded.
        if (thumbnail.isNull()) {
            std::fprintf(stderr, "plain Qt read no image from %s\n", qPrintable(path));
            return std::nullopt;
        }
    }
    return secondsSince(started);
}

// The same index in both lists is the same round.
struct Pair {
    std::vector<double> ours;
    std::vector<double> theirs;
};

// Runs both sides `rounds` times, alternating which goes first.
std::optional<Pair> measure(int rounds, const std::function<std::optional<double>()>& ours,
                            const std::function<std::optional<double>()>& theirs)
{
    Pair pair;
    for (int round = 0; round < rounds; ++round) {
        std::optional<double> a;
        std::optional<double> b;
        // The side that runs first may have to read the files from disk, while the second finds
        // them in the system's cache. Alternating shares this out: with 3 rounds ours goes first
        // in rounds 0 and 2, theirs in round 1.
        if (round % 2 == 0) {
            a = ours();
            b = theirs();
        } else {
            b = theirs();
            a = ours();
        }
        if (!a || !b)
            return std::nullopt;
        pair.ours.push_back(*a);
        pair.theirs.push_back(*b);
    }
    return pair;
}

QString roundsText(const std::vector<double>& values)
{
    QStringList parts;
    for (double v : values)
        parts << QString::number(v, 'f', 3);
    return parts.join(QStringLiteral(" "));
}

// Prints one comparison; `speedup` is the plain side's time over ours, and the target holds
// when it is at least `least`.
bool report(const char* name, const char* ours, const char* theirs, const Pair& pair, double least, const char* target)
{
    const double a = median(pair.ours);
    const double b = median(pair.theirs);
    // With medians of 2.0 s for ours and 5.0 s for theirs the speedup is 2.5, which meets a
    // `least` of 2.0 and prints as 0.400 and 2.50×. `target` is only the text shown, so it has to
    // be changed together with `least`.
    const double speedup = b / a;
    const bool pass = speedup >= least;
    std::printf("\n%s\n", name);
    std::printf("  %-28s median %.3f s   (rounds: %s)\n", ours, a, qPrintable(roundsText(pair.ours)));
    std::printf("  %-28s median %.3f s   (rounds: %s)\n", theirs, b, qPrintable(roundsText(pair.theirs)));
    // The verdict uses the unrounded ratio, so 1.996 prints as 2.00× and still misses a target of
    // 2.
    std::printf("  ours / theirs %.3f   theirs / ours %.2f×   target: %s   %s\n", a / b, speedup, target,
                pass ? "PASS" : "MISS");
    return pass;
}

// Counts the CPUs this process may run on, as set by taskset, and not those of the machine. A
// result of 0 means the mask could not be read.
int cpusAllowed()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 0;
    return CPU_COUNT(&set);
}

} // namespace

int main(int argc, char** argv)
{
    // Must come before QGuiApplication, whose constructor picks the platform. A value the user has
    // set is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // The writer's line for each finished recording is not part of the report.
    QLoggingCategory::setFilterRules(QStringLiteral("app.vantrel.writer.info=false"));
    int rounds = 3;
    QString fixtureFolder;
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        // An option given last without its value falls through to the usage message. Text that is
        // not a number reads as 0 and becomes 1 round, which keeps the lists for median filled.
        if (args[i] == QLatin1String("--rounds") && i + 1 < args.size())
            rounds = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--fixtures") && i + 1 < args.size())
            fixtureFolder = args[++i];
        else {
            std::fprintf(stderr, "usage: library_bench [--rounds N] [--fixtures DIR]\n");
            return 2;
        }
    }

    // Removed with its contents when main returns; a folder given with --fixtures is left in place
    // for the next run.
    QTemporaryDir temporary;
    if (fixtureFolder.isEmpty())
        fixtureFolder = temporary.path();
    std::printf("cores            %d allowed (x264 preset %s for the recordings)\n", cpusAllowed(),
                qPrintable(media::VideoEncoder::presetForCores(media::VideoEncoder::availableCores())));
    std::fflush(stdout);
    const auto fixtures = makeFixtures(fixtureFolder);
    if (!fixtures)
        return 1;
    std::printf("recordings       %d × %d s %dx%d at 60 fps, %.1f MB in all\n", movieCount, movieFrames / 60,
                movieWidth, movieHeight, totalBytes(fixtures->movies) / 1e6);
    std::printf("screenshots      %lld PNG (%.1f MB) and %lld JPEG (%.1f MB), %dx%d\n",
                static_cast<long long>(fixtures->pngs.size()), totalBytes(fixtures->pngs) / 1e6,
                static_cast<long long>(fixtures->jpegs.size()), totalBytes(fixtures->jpegs) / 1e6, shotWidth,
                shotHeight);
    std::printf("rounds           %d (the median round is compared)\n", rounds);
    std::printf("ffmpeg command   ffmpeg %s (%d at a time)\n",
                qPrintable(cliArguments(QStringLiteral("<file>"), QStringLiteral("<out>.png")).join(u' ')),
                cliParallel);
    std::fflush(stdout);

    // The ffmpeg posters get a folder of their own, so none is left behind among fixtures that are
    // kept.
    QTemporaryDir outputs;
    const auto posters = measure(
        rounds, [&] { return appPosters(fixtures->movies); },
        [&] { return cliPosters(fixtures->movies, outputs.path()); });
    // A failed measurement ends the program with 1 before any comparison is printed, as the
    // reports come only after all three have succeeded.
    if (!posters)
        return 1;
    const auto pngs = measure(
        rounds, [&] { return appThumbnails(fixtures->pngs); }, [&] { return plainThumbnails(fixtures->pngs); });
    if (!pngs)
        return 1;
    const auto jpegs = measure(
        rounds, [&] { return appThumbnails(fixtures->jpegs); }, [&] { return plainThumbnails(fixtures->jpegs); });
    if (!jpegs)
        return 1;

    // &= always evaluates its right side, so each report is printed even after an earlier one
    // missed its target; && would skip the rest.
    bool all = true;
    all &= report("Posters of 20 recordings", "VideoPosterDecoder (3 slots)", "ffmpeg program, 3 at a time", *posters,
                  2.0, "ours <= 0.5 × ffmpeg");
    all &= report("Thumbnails of 30 JPEG screenshots", "ThumbnailDecoder::decodeSync", "QImage + scaled (smooth)",
                  *jpegs, 3.0, "ours >= 3× faster");
    all &= report("Thumbnails of 30 PNG screenshots", "ThumbnailDecoder::decodeSync", "QImage + scaled (smooth)", *pngs,
                  1.0, "ours no slower");
    std::printf("\n%s\n", all ? "all targets met" : "a target was missed");
    // A missed target still exits with 0: the status tells only that the benchmark ran to its end,
    // and the verdict stands in the text.
    return 0;
}
