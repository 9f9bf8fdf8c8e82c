// Frame compositor at 1920x1080: every frame is zoomed (factor between 1.2 and 1.45, as in the
// middle of an ease toward 1.5, the centre panning by fractions of a pixel), with the built-in
// cursor, one live click ripple, the webcam bubble (1280x720 camera frames at 30 fps, so a new
// one every second composed frame; medium circle) and a keystroke pill. Reports the median and
// 99th percentile milliseconds per composed frame on one core, next to the median time of one
// plain copy (memcpy) of the same frame measured in the same run. Target: median at most 1.5x
// the copy, 99th percentile under 6 ms, on the paths this processor takes. The same frames
// then run on the lesser paths another processor takes, each beside its own copy: AVX2 (when
// this one has AVX-512) and plain (no AVX2, no SSSE3).
//
// For where the time goes: the composed frames that scale a new webcam picture and those that
// reuse it; with --parts, also the zoom alone (a second compositor with every layer off) and
// writing the frame's bytes past the cache from one row in cache (the least any composed
// frame costs, as the compositor writes its frames that way), each in the same run. The
// parts change what the caches hold between frames, so the main figures come from runs
// without them.
//
// Build (a build folder of its own, with the option on):
//   VANTREL_BUILD_DIR=$PWD/build-bench VANTREL_CMAKE_ARGS=-DVANTREL_BUILD_BENCH=ON scripts/build compositor_bench
// Run (pins itself to one core; no X server needed):
//   build-bench/bench/compositor_bench [--frames N] [--parts]
// Other work on the machine moves both figures; alternate runs of two builds and compare the
// medians. Instruction counts of the compositor alone repeat exactly:
//   valgrind --tool=callgrind --toggle-collect='vantrel::FrameCompositor::process*'
//       build-bench/bench/compositor_bench --frames 60   (one command line)
//
// Profile (AVX-512 with VBMI, a shared 8-core virtual machine): the frame is made in one pass
// of rows, each filtered, blended and its layers laid on while in cache. Writing the frame
// past the cache alone takes about 0.6x the copy, and the zoom alone 1.35x to 1.4x (the
// column filter, blocks of 16 columns read and written whole, about 0.6x; the row blend
// mostly waits on the writes); the layers add about 0.2x, and a new webcam picture about
// 0.4x more on the frames that scale one (its box filter reads 2 MB of camera picture:
// 0.16 ms with the picture in cache), so the median lies between the two kinds. Tried and
// dropped: a column table of 32 bytes a block (weights spread by shuffles): fewer L1 misses,
// more instructions, slower; filtering each 64-byte block of a source row just before
// blending and writing it (the writes spread evenly over the row instead of in bursts):
// slower, the filter's reads then compete with the writes; filtering the next source row
// block by block inside the row blend: slower (1.96x against 1.87x over six alternate
// runs); scaling a new webcam picture row by row as the pass reaches the bubble: slower;
// no software prefetch of the camera rows: slower; plain stores instead of writing past the
// cache, other prefetch hints for the source rows, the box filter's column pass four pixels
// at a time with AVX-512 (bound by the same shuffle port): no difference beyond the noise.
#include "capture/FrameCompositor.h"
#include "platform/CpuFeatures.h"
#include "platform/PixelBuffer.h"

#include <QGuiApplication>

#include <immintrin.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

using namespace vantrel;

namespace {

// Pins the process to the first core it may use.
int pinToOneCore()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0)
        return -1;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &allowed))
            continue;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        return sched_setaffinity(0, sizeof(one), &one) == 0 ? cpu : -1;
    }
    return -1;
}

// A busy screen: gradients with hard-edged blocks, so no part is flat.
PixelBufferRef makeScreen(int width, int height)
{
    auto buffer = PixelBuffer::allocate(width, height);
    for (int y = 0; y < height; ++y) {
        uint8_t* px = buffer->row(y);
        for (int x = 0; x < width; ++x, px += 4) {
            const bool block = ((x / 37) + (y / 23)) % 3 == 0;
            px[0] = static_cast<uint8_t>(block ? 240 : x * 255 / width);
            px[1] = static_cast<uint8_t>(block ? 30 : y * 255 / height);
            px[2] = static_cast<uint8_t>((x ^ y) & 0xff);
            px[3] = 255;
        }
    }
    return buffer;
}

PixelBufferRef makeCamera(int width, int height)
{
    auto buffer = PixelBuffer::allocate(width, height);
    for (int y = 0; y < height; ++y) {
        uint8_t* px = buffer->row(y);
        for (int x = 0; x < width; ++x, px += 4) {
            px[0] = static_cast<uint8_t>(x / 5);
            px[1] = static_cast<uint8_t>(120 + y / 8);
            px[2] = static_cast<uint8_t>(200 - x / 8);
            px[3] = 255;
        }
    }
    return buffer;
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(std::ceil(p * static_cast<double>(values.size()))) - 1;
    return values[std::min(index, values.size() - 1)];
}

// Fills `bytes` bytes (a multiple of 32, `out` aligned to 32) with `row` repeated, written
// past the cache as the compositor writes its frames.
__attribute__((target("avx2"))) void streamFill(uint8_t* out, std::size_t bytes, const uint8_t* row,
                                                std::size_t rowBytes)
{
    for (std::size_t at = 0; at < bytes; at += rowBytes)
        for (std::size_t i = 0; i < rowBytes && at + i < bytes; i += 32)
            _mm256_stream_si256(reinterpret_cast<__m256i*>(out + at + i),
                                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + i)));
    _mm_sfence();
}

double millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The figures of one run of every frame, on the paths `allowed` leaves the compositor.
struct Figures {
    std::vector<double> composeMs;
    std::vector<double> newCameraMs; // frames that scale a new webcam picture
    std::vector<double> sameCameraMs;
    std::vector<double> copyMs;
    std::vector<double> zoomMs;
    std::vector<double> streamMs;
};

std::optional<Figures> measure(const CpuFeatures& allowed, int frames, bool parts)
{
    const NarrowedCpuFeatures narrowed(allowed);
    const int width = 1920;
    const int height = 1080;
    const PixelBufferRef screen = makeScreen(width, height);
    // Two webcam frames taking turns: each composed frame pair gets a new one, as a 30 fps
    // webcam does under 60 fps recording.
    const PixelBufferRef cameraFrames[2] = {makeCamera(1280, 720), makeCamera(1280, 720)};
    const PixelBufferRef copyTarget = PixelBuffer::allocate(width, height);
    const PixelBufferRef streamTarget = PixelBuffer::allocate(width, height);

    CompositorConfig config;
    config.cursorEnabled = true;
    config.rippleEnabled = true;
    config.cameraEnabled = true;
    config.keystrokesEnabled = true;
    FrameCompositor compositor;
    compositor.updateConfig(config);
    FrameCompositor zoomOnly; // every layer off
    CompositorConfig bare = config;
    bare.cursorEnabled = false;
    bare.rippleEnabled = false;
    bare.cameraEnabled = false;
    bare.keystrokesEnabled = false;
    zoomOnly.updateConfig(bare);
    const KeystrokeDisplay pill{QStringLiteral("Ctrl+Shift+R"), 0.8};

    const int warmUp = 30;
    Figures figures;
    figures.composeMs.reserve(static_cast<std::size_t>(frames));
    figures.copyMs.reserve(static_cast<std::size_t>(frames));
    const std::size_t frameBytes = static_cast<std::size_t>(screen->stride()) * static_cast<std::size_t>(height);
    for (int i = -warmUp; i < frames; ++i) {
        const double t = i / 60.0;
        // Mid-ease: the zoom swings between 1.2 and 1.45, the centre drifts a fraction of a
        // pixel per frame.
        const ZoomTransform transform{1.325 + 0.125 * std::sin(t * 2.0), {0.55 + 0.0002 * i, 0.45 + 0.0001 * i}};
        CursorInput cursor;
        cursor.mouseNorm = {0.55 + 0.0003 * i, 0.47};
        cursor.lastClickNorm = {0.55, 0.45};
        cursor.now = 100.0 + t;
        cursor.lastClickUptime = cursor.now - 0.2; // one ripple, always live

        auto start = std::chrono::steady_clock::now();
        const PixelBufferRef& camera = cameraFrames[((i + warmUp) / 2) % 2];
        PixelBufferRef out = compositor.process(screen, transform, cursor, camera, pill);
        const double compose = millisecondsSince(start);
        if (!out) {
            std::fprintf(stderr, "compositor gave no frame\n");
            return std::nullopt;
        }
        out.reset();

        start = std::chrono::steady_clock::now();
        std::memcpy(copyTarget->data(), screen->data(), frameBytes);
        const double copy = millisecondsSince(start);

        double zoom = 0.0;
        double stream = 0.0;
        if (parts) {
            start = std::chrono::steady_clock::now();
            out = zoomOnly.process(screen, transform, std::nullopt, nullptr, std::nullopt);
            zoom = millisecondsSince(start);
            out.reset();

            start = std::chrono::steady_clock::now();
            streamFill(streamTarget->data(), frameBytes, screen->row(height / 2),
                       static_cast<std::size_t>(screen->stride()));
            stream = millisecondsSince(start);
        }
        if (i >= 0) {
            figures.composeMs.push_back(compose);
            ((i + warmUp) % 2 == 0 ? figures.newCameraMs : figures.sameCameraMs).push_back(compose);
            figures.copyMs.push_back(copy);
            figures.zoomMs.push_back(zoom);
            figures.streamMs.push_back(stream);
        }
    }
    return figures;
}

const char* bestSetOf(const CpuFeatures& features)
{
    return features.avx512Vbmi ? "AVX-512" : features.avx2 ? "AVX2" : features.ssse3 ? "SSSE3" : "plain";
}

} // namespace

int main(int argc, char** argv)
{
    int frames = 600;
    bool parts = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc)
            frames = std::max(10, std::atoi(argv[i + 1]));
        parts = parts || std::strcmp(argv[i], "--parts") == 0;
    }
    if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv); // fonts for the keystroke pill

    const int core = pinToOneCore();
    const CpuFeatures own = cpuFeatures();
    const std::optional<Figures> figures = measure(own, frames, parts);
    if (!figures)
        return 1;
    const double composeMedian = percentile(figures->composeMs, 0.5);
    const double composeP99 = percentile(figures->composeMs, 0.99);
    const double copyMedian = percentile(figures->copyMs, 0.5);
    std::printf("compositor_bench: %d frames of %dx%d on core %d, this processor's paths: %s\n", frames, 1920, 1080,
                core, bestSetOf(own));
    std::printf("  compose  median %.3f ms  p99 %.3f ms\n", composeMedian, composeP99);
    std::printf("  memcpy   median %.3f ms  p99 %.3f ms\n", copyMedian, percentile(figures->copyMs, 0.99));
    std::printf("  compose with a new webcam picture  median %.3f ms; with the last one  median %.3f ms\n",
                percentile(figures->newCameraMs, 0.5), percentile(figures->sameCameraMs, 0.5));
    if (parts)
        std::printf("  zoom alone  median %.3f ms (%.2fx the copy); writing the frame past the cache  median %.3f ms "
                    "(%.2fx)\n",
                    percentile(figures->zoomMs, 0.5), percentile(figures->zoomMs, 0.5) / copyMedian,
                    percentile(figures->streamMs, 0.5), percentile(figures->streamMs, 0.5) / copyMedian);
    std::printf("  median ratio %.2fx (target <= 1.5x), p99 %s 6 ms\n", composeMedian / copyMedian,
                composeP99 < 6.0 ? "<" : ">=");

    // The same frames on the lesser paths a user's processor may take, each beside a copy of
    // its own: AVX2 without AVX-512 (the scaler's AVX2 path), and the plain paths of one with
    // neither AVX2 nor SSSE3.
    std::vector<std::pair<const char*, CpuFeatures>> lesser;
    if (own.avx512Vbmi)
        lesser.emplace_back("AVX2", CpuFeatures{true, true, false});
    if (own.ssse3 || own.avx2)
        lesser.emplace_back("plain", CpuFeatures{});
    for (const auto& [name, allowed] : lesser) {
        const std::optional<Figures> other = measure(allowed, frames, false);
        if (!other)
            return 1;
        const double median = percentile(other->composeMs, 0.5);
        const double copy = percentile(other->copyMs, 0.5);
        std::printf("  on the %s paths: compose  median %.3f ms  p99 %.3f ms; memcpy  median %.3f ms; "
                    "median ratio %.2fx\n",
                    name, median, percentile(other->composeMs, 0.99), copy, median / copy);
    }
    return 0;
}
