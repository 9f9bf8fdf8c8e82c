// Backdrop compositor at 1920x1080: every frame draws a 1920x1080 picture (a new frame each
// time, as playback hands it) into the default backdrop: scaled into the content rectangle,
// its fractional edges and rounded corners blended over the background and shadow. Reports
// the median and 99th percentile milliseconds per composed frame (one compose() call, its
// thread hand-over included), the time to make the background and shadow once for a new
// style, and the median time of one plain copy (memcpy) of the same frame in the same run.
// Target: a frame well inside a 60 fps frame's 16.7 ms, so the preview keeps up.
//
// Build (a build folder of its own, with the option on):
//   VANTREL_BUILD_DIR=$PWD/build-bench VANTREL_CMAKE_ARGS=-DVANTREL_BUILD_BENCH=ON scripts/build backdrop_bench
// Run (no X server needed):
//   build-bench/bench/backdrop_bench [--frames N]
#include "export/backdrop/BackdropCompositor.h"
#include "export/backdrop/BackdropRenderer.h"
#include "export/geometry/BackdropInstruction.h"
#include "platform/PixelBuffer.h"

#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace vantrel;

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * double(values.size() - 1))];
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    int frames = 600;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--frames") == 0)
            frames = std::max(10, std::atoi(argv[i + 1]));

    const QSize size(1920, 1080);
    // Two source frames, alternated, so no frame is served from cache.
    std::vector<PixelBufferRef> sources;
    for (int i = 0; i < 2; ++i) {
        PixelBufferRef frame = PixelBuffer::allocate(size.width(), size.height());
        QImage image = frame->wrapped(QImage::Format_RGB32);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                image.setPixel(x, y, qRgb((x + i * 40) & 0xff, (y * 3) & 0xff, (x ^ y) & 0xff));
        sources.push_back(frame);
    }

    auto instruction = std::make_shared<BackdropInstruction>(
        media::MediaTimeRange{media::MediaTime::zero(), media::MediaTime(10, 1)},
        QList<BackdropLayer>{BackdropLayer{1, QTransform()}}, BackdropStyle::defaultStyle(), QSizeF(size));
    BackdropCompositor compositor;
    std::vector<double> times;
    for (int i = 0; i < frames; ++i) {
        media::CompositorRequest request{
            media::MediaTime(i, 60), instruction, size, {{1, sources[static_cast<std::size_t>(i % 2)]}}};
        const auto start = Clock::now();
        auto frame = compositor.compose(request);
        const double ms = msSince(start);
        if (!frame) {
            std::fprintf(stderr, "frame %d failed: %s\n", i, qPrintable(frame.error().message));
            return 1;
        }
        if (i > 0) // the first one makes the background and shadow
            times.push_back(ms);
    }

    std::vector<double> rebuilds;
    for (int i = 0; i < 5; ++i) {
        BackdropRenderer renderer(BackdropStyle::defaultStyle());
        const auto start = Clock::now();
        renderer.rebuildIfNeeded(size);
        rebuilds.push_back(msSince(start));
    }

    std::vector<double> copies;
    PixelBufferRef target = PixelBuffer::allocate(size.width(), size.height());
    for (int i = 0; i < 100; ++i) {
        const PixelBufferRef& from = sources[static_cast<std::size_t>(i % 2)];
        const auto start = Clock::now();
        std::memcpy(target->data(), from->data(), static_cast<std::size_t>(from->stride()) * from->height());
        copies.push_back(msSince(start));
    }

    std::printf("backdrop frame 1920x1080: median %.2f ms, p99 %.2f ms (%d frames)\n", percentile(times, 0.5),
                percentile(times, 0.99), frames - 1);
    std::printf("background and shadow, made once per style: median %.1f ms\n", percentile(rebuilds, 0.5));
    std::printf("plain copy of one frame: median %.2f ms\n", percentile(copies, 0.5));
    return 0;
}
