// Movie writer at 1080p60: 600 frames grabbed from the live X screen while a full-screen
// window scrolls text and shapes across it every frame, plus two audio tracks (system audio
// and microphone, 48 kHz stereo), fed to VideoWriter in real time at 60 frames a second the
// way the render loop does it (skip the tick when the writer is not ready, copy the newest
// screen frame into one of the compositor's 6 pooled buffers, append it stamped with the
// time of the append). Reports the frames written and dropped and the CPU seconds the whole
// process (grabbing, copying, encoding, writing) spent per second of video.
//
// Build (a build folder of its own, with the option on):
//   VANTREL_BUILD_DIR=$PWD/build-bench VANTREL_CMAKE_ARGS=-DVANTREL_BUILD_BENCH=ON scripts/build writer_bench
// Run, pinned to 2 cores and unpinned, in the headless session (Xvfb 1920x1080):
//   scripts/with-session sh -c 'taskset -c 0,1 build-bench/bench/writer_bench; build-bench/bench/writer_bench'
// The x264 preset follows the cores the process may use (ultrafast on 2, veryfast from 4).
// The bench starts its own animator (this program with --animate, unpinned, in a separate
// process, so its drawing is not counted).
//
// For comparison, ffmpeg grabbing the same moving screen with the same preset:
//   scripts/with-session sh -c 'build-bench/bench/writer_bench --animate 40 & sleep 3;
//     /usr/bin/time -v taskset -c 0,1 ffmpeg -f x11grab -framerate 60 -video_size 1920x1080
//       -i $DISPLAY -t 10 -c:v libx264 -preset ultrafast -f null - ;
//     /usr/bin/time -v ffmpeg -f x11grab -framerate 60 -video_size 1920x1080
//       -i $DISPLAY -t 10 -c:v libx264 -preset veryfast -f null -'
// CPU per second of video = (user + system time) / 10.
//
// Options: --frames N (default 600), --synthetic (no X grab: the scrolling picture is made in
// memory; for machines without a display), --keep PATH (keep the movie), --animate SECONDS
// (only show the scrolling window).
#include "BenchMovies.h"
#include "capture/ScreenCaptureManager.h"
#include "media/VideoWriter.h"
#include "platform/AudioBlock.h"
#include "platform/PixelBuffer.h"
#include "platform/media/VideoEncoder.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <optional>
#include <sched.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace vantrel;
using SteadyClock = std::chrono::steady_clock;

namespace {

constexpr int frameWidth = 1920;
constexpr int frameHeight = 1080;
constexpr int scrollPixelsPerFrame = 6;

double uptimeNow()
{
    return std::chrono::duration<double>(SteadyClock::now().time_since_epoch()).count();
}

// A tall page of screen-like content: text lines, coloured boxes, a gradient band.
QImage makePage(int pageHeight)
{
    QImage page(frameWidth, pageHeight, QImage::Format_RGB32);
    page.fill(QColor(250, 250, 248));
    QPainter painter(&page);
    QRandomGenerator random(42);
    QFont font(QStringLiteral("DejaVu Sans"), 13);
    painter.setFont(font);
    const QStringList words{QStringLiteral("capture"),   QStringLiteral("frame"),  QStringLiteral("zoom"),
                            QStringLiteral("recording"), QStringLiteral("window"), QStringLiteral("audio"),
                            QStringLiteral("the"),       QStringLiteral("of"),     QStringLiteral("settings"),
                            QStringLiteral("timeline"),  QStringLiteral("export"), QStringLiteral("a")};
    for (int y = 20; y < pageHeight - 20; y += 24) {
        if (random.bounded(12) == 0) {
            const QColor colour = QColor::fromHsv(random.bounded(360), 120 + random.bounded(100), 200);
            painter.fillRect(QRect(80 + random.bounded(800), y, 200 + random.bounded(600), 80), colour);
            y += 90;
            continue;
        }
        QString line;
        const int count = 6 + random.bounded(14);
        for (int w = 0; w < count; ++w)
            line += words[random.bounded(words.size())] + u' ';
        painter.setPen(QColor(30 + random.bounded(60), 30, 40));
        painter.drawText(80 + random.bounded(40), y + 16, line);
        painter.drawText(1000 + random.bounded(40), y + 16, line);
    }
    QLinearGradient gradient(0, 0, frameWidth, 0);
    gradient.setColorAt(0, QColor(40, 90, 200));
    gradient.setColorAt(1, QColor(220, 80, 120));
    painter.fillRect(QRect(0, pageHeight / 2, frameWidth, 120), gradient);
    return page;
}

int pageOffset(long frame, int pageHeight)
{
    return static_cast<int>((frame * scrollPixelsPerFrame) % (pageHeight - frameHeight));
}

// The animator: a full-screen window that scrolls the page by a few pixels every 1/60 s
// and moves a pointer-like block, so every grabbed frame differs from the last.
class ScrollingWindow final : public QWidget {
public:
    ScrollingWindow() : page_(makePage(frameHeight * 3))
    {
        setWindowFlag(Qt::FramelessWindowHint);
        setAttribute(Qt::WA_OpaquePaintEvent);
        timer_.setTimerType(Qt::PreciseTimer);
        connect(&timer_, &QTimer::timeout, this, [this] {
            ++frame_;
            update();
        });
        timer_.start(1000 / 60);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.drawImage(QPoint(0, 0), page_, QRect(0, pageOffset(frame_, page_.height()), frameWidth, frameHeight));
        const double t = frame_ / 60.0;
        const QPoint centre(static_cast<int>(frameWidth / 2 + 700 * std::sin(t)),
                            static_cast<int>(frameHeight / 2 + 350 * std::cos(1.3 * t)));
        painter.fillRect(QRect(centre, QSize(40, 40)), Qt::black);
    }

private:
    QImage page_;
    QTimer timer_;
    long frame_ = 0;
};

int animate(double seconds)
{
    // Run on every core, whatever the bench itself is pinned to.
    cpu_set_t all;
    CPU_ZERO(&all);
    for (long cpu = 0; cpu < sysconf(_SC_NPROCESSORS_ONLN) && cpu < CPU_SETSIZE; ++cpu)
        CPU_SET(static_cast<int>(cpu), &all);
    sched_setaffinity(0, sizeof all, &all);

    ScrollingWindow window;
    window.setGeometry(0, 0, frameWidth, frameHeight);
    window.showFullScreen();
    QTimer::singleShot(500, [] {
        std::puts("ready");
        std::fflush(stdout);
    });
    QTimer::singleShot(static_cast<int>(seconds * 1000), qApp, &QCoreApplication::quit);
    return QApplication::exec();
}

// The frames the render loop would hand over: the compositor's pool of 6 buffers, each
// reused only when nobody (the writer's queue) holds it any more.
class BufferPool {
public:
    BufferPool()
    {
        for (int i = 0; i < 6; ++i)
            buffers_.push_back(PixelBuffer::allocate(frameWidth, frameHeight));
    }
    PixelBufferRef take()
    {
        for (auto& buffer : buffers_) {
            if (buffer.use_count() == 1)
                return buffer;
        }
        return nullptr;
    }

private:
    std::vector<PixelBufferRef> buffers_;
};

void copyInto(PixelBuffer& target, const uint8_t* source, int sourceStride)
{
    for (int y = 0; y < frameHeight; ++y)
        std::copy_n(source + static_cast<std::ptrdiff_t>(y) * sourceStride, frameWidth * 4, target.row(y));
}

struct Options {
    int frames = 600;
    bool synthetic = false;
    QString keep;
    std::optional<double> animateSeconds;
};

Options parse(const QStringList& args)
{
    Options options;
    for (int i = 1; i < args.size(); ++i) {
        const QString& arg = args[i];
        const QString next = i + 1 < args.size() ? args[i + 1] : QString();
        if (arg == QLatin1String("--frames")) {
            options.frames = next.toInt();
            ++i;
        } else if (arg == QLatin1String("--synthetic")) {
            options.synthetic = true;
        } else if (arg == QLatin1String("--keep")) {
            options.keep = next;
            ++i;
        } else if (arg == QLatin1String("--animate")) {
            options.animateSeconds = next.toDouble();
            ++i;
        }
    }
    return options;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const Options options = parse(QCoreApplication::arguments());
    if (options.animateSeconds)
        return animate(*options.animateSeconds);
    if (options.frames <= 0)
        return 2;

    const double videoSeconds = options.frames / 60.0;
    const QImage page = options.synthetic ? makePage(frameHeight * 3) : QImage();

    // The scrolling screen, in a process of its own.
    QProcess animator;
    ScreenCaptureManager capture;
    if (!options.synthetic) {
        animator.start(QCoreApplication::applicationFilePath(),
                       {QStringLiteral("--animate"), QString::number(videoSeconds + 8.0)});
        if (!animator.waitForReadyRead(15000)) {
            std::fprintf(stderr, "the animator did not start\n");
            return 1;
        }
        auto started = capture.start(CaptureTarget::display(), AudioSource::none, std::nullopt);
        if (!started) {
            std::fprintf(stderr, "screen capture failed: %s\n", qPrintable(started.error().message));
            return 1;
        }
    }

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.mp4"));
    const double cpuBefore = bench::processCpuSeconds();
    const auto wallBefore = SteadyClock::now();

    auto created = VideoWriter::create(QUrl::fromLocalFile(path), QSizeF(frameWidth, frameHeight), AudioSource::both);
    if (!created) {
        std::fprintf(stderr, "writer: %s\n", qPrintable(errorDescription(created.error())));
        return 1;
    }
    VideoWriter& writer = **created;

    // Two audio tracks in real time, 10 ms blocks, stamped by sample count.
    std::atomic<bool> audioRunning{true};
    const double audioStart = uptimeNow();
    std::thread audio([&] {
        constexpr int blockFrames = 480;
        QRandomGenerator random(7);
        for (long block = 0; audioRunning; ++block) {
            const double stamp = audioStart + block * 0.01;
            std::this_thread::sleep_until(SteadyClock::time_point(
                std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(stamp + 0.01))));
            AudioBlock system;
            AudioBlock mic;
            for (AudioBlock* b : {&system, &mic}) {
                b->sampleRate = 48000;
                b->channels = 2;
                b->uptime = stamp;
                b->samples.resize(blockFrames * 2);
            }
            for (int i = 0; i < blockFrames; ++i) {
                const double t = stamp + i / 48000.0;
                const auto tone = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 440.0 * t));
                const auto noise = static_cast<float>(random.generateDouble() * 0.1 - 0.05);
                system.samples[2 * i] = system.samples[2 * i + 1] = tone;
                mic.samples[2 * i] = mic.samples[2 * i + 1] = noise;
            }
            writer.appendSystemAudio(system);
            writer.appendMic(mic);
        }
    });

    // The render loop: one tick every 1/60 s.
    BufferPool pool;
    int skipped = 0;
    std::vector<long> skippedTicks;
    int stale = 0;
    double lastGrab = 0.0;
    const auto start = SteadyClock::now();
    for (long frame = 0; frame < options.frames; ++frame) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(frame * 1000000 / 60));
        if (!writer.isReadyForVideo()) {
            ++skipped;
            skippedTicks.push_back(frame);
            continue;
        }
        PixelBufferRef target = pool.take();
        if (!target) {
            ++skipped;
            continue;
        }
        if (options.synthetic) {
            copyInto(*target, page.constScanLine(pageOffset(frame, page.height())),
                     static_cast<int>(page.bytesPerLine()));
        } else {
            const TimedFrame grabbed = capture.frameStore().take();
            if (!grabbed.buffer) {
                ++skipped;
                continue;
            }
            if (grabbed.uptime == lastGrab)
                ++stale;
            lastGrab = grabbed.uptime;
            copyInto(*target, grabbed.buffer->data(), grabbed.buffer->stride());
        }
        writer.appendPixelBuffer(std::move(target), uptimeNow());
    }
    audioRunning = false;
    audio.join();
    if (!options.synthetic)
        capture.stop();

    writer.finish().waitForFinished();
    const double cpu = bench::processCpuSeconds() - cpuBefore;
    const double wall = std::chrono::duration<double>(SteadyClock::now() - wallBefore).count();
    if (!options.synthetic) {
        animator.terminate();
        animator.waitForFinished(5000);
    }

    if (const auto error = writer.finishError()) {
        std::fprintf(stderr, "finish: %s\n", qPrintable(errorDescription(*error)));
        return 1;
    }
    const QString written = writer.outputURL().toLocalFile();
    const qint64 bytes = QFileInfo(written).size();
    if (!options.keep.isEmpty()) {
        QFile::remove(options.keep);
        QFile::copy(written, options.keep);
    }

    std::printf("source           %s\n", options.synthetic ? "synthetic scrolling page (in memory)"
                                                           : "X screen grab (MIT-SHM) of a scrolling window");
    std::printf("cores            %d (x264 preset %s)\n", media::VideoEncoder::availableCores(),
                qPrintable(media::VideoEncoder::presetForCores(media::VideoEncoder::availableCores())));
    std::printf("frames offered   %d\n", options.frames);
    std::printf("frames written   %d\n", writer.videoFramesWritten());
    std::printf("frames dropped   %d (ticks skipped while the writer was busy: %d, dropped in the writer: %d)\n",
                skipped + writer.droppedFrames(), skipped, writer.droppedFrames());
    if (!skippedTicks.empty()) {
        std::printf("skipped ticks   ");
        for (std::size_t i = 0; i < skippedTicks.size() && i < 20; ++i)
            std::printf(" %ld", skippedTicks[i]);
        std::printf("\n");
    }
    if (!options.synthetic)
        std::printf("repeated grabs   %d (ticks whose newest screen frame was the previous tick's)\n", stale);
    std::printf("audio dropped    %d blocks\n", writer.droppedAudioBlocks());
    std::printf("video            %.2f s, %.1f MB (%.1f Mbit/s)\n", videoSeconds, bytes / 1e6,
                bytes * 8 / 1e6 / videoSeconds);
    std::printf("wall time        %.2f s (including finish)\n", wall);
    std::printf("CPU              %.2f s = %.3f CPU-seconds per second of video\n", cpu, cpu / videoSeconds);
    return 0;
}
