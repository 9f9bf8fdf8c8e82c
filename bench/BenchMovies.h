#pragma once

#include "BenchProcess.h"
#include "media/VideoWriter.h"
#include "platform/AudioBlock.h"
#include "platform/PixelBuffer.h"

#include <QColor>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>
#include <QSize>
#include <QString>
#include <QUrl>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <sys/resource.h>
#include <thread>

namespace vantrel::bench {

// User + system seconds this process has spent.
inline double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A tall page (three frames high) of screen-like content for a recording to scroll through:
// lines of text (`line` makes each), coloured boxes and a gradient band. Dark: light text on
// a dark page, nothing on it near white.
inline QImage makeScrollingPage(QSize frame, int seed, bool dark, const std::function<QString(QRandomGenerator&)>& line)
{
    QRandomGenerator random(seed);
    QImage page(frame.width(), frame.height() * 3, QImage::Format_RGB32);
    page.fill(dark ? QColor(30, 32, 38) : QColor(250, 250, 248));
    QPainter painter(&page);
    painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 13));
    for (int y = 20; y < page.height() - 20; y += 24) {
        if (random.bounded(12) == 0) {
            const QColor colour = QColor::fromHsv(random.bounded(360), 120 + random.bounded(100), dark ? 190 : 200);
            painter.fillRect(QRect(80 + random.bounded(800), y, 200 + random.bounded(600), 80), colour);
            y += 90;
            continue;
        }
        painter.setPen(dark ? QColor(150 + random.bounded(50), 170, 180) : QColor(30 + random.bounded(60), 30, 40));
        const QString text = line(random);
        painter.drawText(80 + random.bounded(40), y + 16, text);
        painter.drawText(1000 + random.bounded(40), y + 16, text);
    }
    QLinearGradient band(0, 0, frame.width(), 0);
    band.setColorAt(0, dark ? QColor(40, 90, 190) : QColor(40, 90, 200));
    band.setColorAt(1, dark ? QColor(190, 80, 120) : QColor(220, 80, 120));
    painter.fillRect(QRect(0, page.height() / 2, frame.width(), 120), band);
    return page;
}

// One frame of a recording of `page` scrolling 6 px a frame (from `offset` on) with a black
// 40 px block moving over it; `buffer` is the page's width.
inline void drawScrolledPage(PixelBuffer& buffer, const QImage& page, int frame, int offset)
{
    const int width = buffer.width();
    const int height = buffer.height();
    const int top = (frame * 6 + offset) % (page.height() - height);
    for (int y = 0; y < height; ++y)
        std::copy_n(page.constScanLine(top + y), width * 4, buffer.row(y));
    const int bx = static_cast<int>(width / 2 + 700 * std::sin(frame / 60.0));
    const int by = static_cast<int>(height / 2 + 350 * std::cos(1.3 * frame / 60.0));
    for (int y = by; y < by + 40; ++y)
        std::fill_n(reinterpret_cast<uint32_t*>(buffer.row(y)) + bx, 40, 0xff000000u);
}

// 10 ms of stereo sound at 48 kHz starting `at` seconds into a movie, stamped `uptime`: both
// channels `sample(t)` at each sample's time t.
inline AudioBlock soundBlock(double at, double uptime, const std::function<float(double)>& sample)
{
    constexpr int frames = 480;
    AudioBlock block;
    block.uptime = uptime;
    block.samples.resize(static_cast<size_t>(frames) * 2);
    for (int i = 0; i < frames; ++i)
        block.samples[2 * i] = block.samples[2 * i + 1] = sample(at + i / 48000.0);
    return block;
}

// Writes a movie through VideoWriter as the recorder does, only as fast as the writer takes
// it: `frames` frames of `size` at 60 a second, drawn by `picture`, and before each frame the
// 10 ms sound blocks up to its time (`sound` appends the block starting `at` seconds into the
// movie, stamped `uptime`), then blocks for `soundTail` seconds more. Moves the finished file
// to `path` when the writer picked another name; false, saying why, when it failed.
inline bool writeBenchMovie(const QString& path, QSize size, int frames, AudioSource source,
                            const std::function<void(VideoWriter&, double at, double uptime)>& sound,
                            const std::function<void(int frame, PixelBuffer&)>& picture, double soundTail = 0.0)
{
    auto created = VideoWriter::create(QUrl::fromLocalFile(path), QSizeF(size), source);
    if (!created) {
        std::fprintf(stderr, "writer: %s\n", qPrintable(errorDescription(created.error())));
        return false;
    }
    VideoWriter& writer = **created;
    constexpr double start = 100.0;
    long block = 0;
    for (int frame = 0; frame < frames; ++frame) {
        const double at = frame / 60.0;
        for (; block * 0.01 <= at + 1e-9; ++block)
            sound(writer, block * 0.01, start + block * 0.01);
        while (!writer.isReadyForVideo())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        PixelBufferRef buffer = PixelBuffer::allocate(size.width(), size.height());
        picture(frame, *buffer);
        writer.appendPixelBuffer(std::move(buffer), start + at);
    }
    for (; block * 0.01 < frames / 60.0 + soundTail; ++block)
        sound(writer, block * 0.01, start + block * 0.01);
    QFuture<void> done = writer.finish();
    done.waitForFinished();
    if (const auto error = writer.finishError()) {
        std::fprintf(stderr, "finish: %s\n", qPrintable(errorDescription(*error)));
        return false;
    }
    if (const int written = writer.frameCounts().written; written != frames) {
        std::fprintf(stderr, "writer: %d of %d frames written\n", written, frames);
        return false;
    }
    const QString written = writer.outputURL().toLocalFile();
    return written == path || QFile::rename(written, path);
}

} // namespace vantrel::bench
