/*
 * Builds synthetic sound and picture for the writer tests and drives a VideoWriter with them. The
 * block builders return plain sample data. feed() merges two audio tracks and the picture into one
 * time-ordered stream, calling waitUntilReady() before each frame; finishAndWait() comes last,
 * before a test reads the file. Both waits poll against a steady-clock deadline and report failure
 * by returning false.
 */
#include "WriterTestSupport.h"

#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <random>
#include <thread>

namespace vantrel::test {

AudioBlock toneBlock(double uptime, int frames, double frequency, double amplitude, int rate, int channels)
{
    AudioBlock block;
    block.sampleRate = rate;
    block.channels = channels;
    block.uptime = uptime;
    // Widened before multiplying, so the product is not computed in int.
    block.samples.resize(static_cast<std::size_t>(frames) * channels);
    for (int i = 0; i < frames; ++i) {
        const double t = uptime + static_cast<double>(i) / rate;
        const float value = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * frequency * t));
        // Samples are interleaved and each channel carries the same value: in stereo, i = 2 fills
        // indexes 4 and 5.
        for (int c = 0; c < channels; ++c)
            block.samples[static_cast<std::size_t>(i) * channels + c] = value;
    }
    return block;
}

AudioBlock noiseBlock(double uptime, int frames, uint32_t seed, int rate, int channels)
{
    AudioBlock block;
    block.sampleRate = rate;
    block.channels = channels;
    block.uptime = uptime;
    // The seed alone decides the sequence, so a test that passes the same seed and sizes gets the
    // same noise again.
    std::minstd_rand random(seed);
    std::uniform_real_distribution<float> amplitude(-0.5f, 0.5f);
    block.samples.resize(static_cast<std::size_t>(frames) * channels);
    for (float& sample : block.samples)
        sample = amplitude(random);
    return block;
}

bool waitUntilReady(const VideoWriter& writer, double limitSec)
{
    // A duration counted in double does not convert implicitly to the clock's own ticks, hence the
    // cast.
    const auto deadline = std::chrono::steady_clock::now()
                          + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(limitSec));
    // Readiness is tested before the deadline, so a writer that is ready at once gives true even
    // with a limit of 0.
    while (!writer.isReadyForVideo()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

bool finishAndWait(VideoWriter& writer)
{
    QFuture<void> done = writer.finish();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done.isFinished()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void feed(VideoWriter& writer, const Span& span, int width, int height)
{
    constexpr double frameStep = 1.0 / 60.0;
    constexpr int blockFrames = 480; // 10 ms at 48 kHz
    constexpr double blockStep = blockFrames / 48000.0;
    // With the default marks, both -1, this range is empty and nothing is marked.
    const auto marked = [&span](double t) { return t >= span.markOn && t < span.markOff; };
    const PixelBufferRef dark = solidFrame(width, height, 0xff202020u);
    const PixelBufferRef white = solidFrame(width, height, 0xffffffffu);

    // Integer steps keep the times exact multiples, so no sample drifts across a boundary.
    long frame = 0;
    long block = 0;
    for (;;) {
        const double frameTime = span.from + frame * frameStep;
        const double blockTime = span.from + block * blockStep;
        // Audio and picture reach the end at different steps, so the loop runs until both have.
        if (frameTime >= span.to && blockTime >= span.to)
            break;
        // On a tie audio goes first. From 0 the order is block 0, frame 0, block 1 (0.010), frame
        // 1 (0.0167), block 2 (0.020). Once the blocks are used up, the other branch takes the
        // remaining frames; it never sees a frame at or past the end.
        if (blockTime <= frameTime && blockTime < span.to) {
            const bool on = marked(blockTime);
            writer.appendSystemAudio(toneBlock(blockTime, blockFrames, 1000.0, on ? 0.5 : 0.0));
            writer.appendMic(toneBlock(blockTime, blockFrames, 1000.0, on && span.markMic ? 0.5 : 0.0));
            ++block;
        } else {
            waitUntilReady(writer);
            // A fresh buffer each time, as the compositor hands over pooled buffers.
            const PixelBufferRef& source = marked(frameTime) ? white : dark;
            auto copy = PixelBuffer::allocate(width, height);
            // Copied row by row through row(y), so the two buffers need not share a row stride.
            for (int y = 0; y < height; ++y)
                std::copy_n(source->row(y), width * 4, copy->row(y));
            writer.appendPixelBuffer(std::move(copy), frameTime);
            ++frame;
        }
    }
}

bool fileExists(const QString& path)
{
    return QFileInfo::exists(path);
}

} // namespace vantrel::test
