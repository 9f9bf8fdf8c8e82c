// The recorder's stored settings as the app reads them, then on into what uses them: the zoom
// engine follows a few clicks with the stored zoom, and the compositor draws frames of a small
// screen with the stored cursor, webcam and pill settings, the webcam on and off.

#include "StoredRecord.h"

#include "capture/FrameCompositor.h"
#include "capture/MouseSample.h"
#include "capture/RecordingPipeline.h"
#include "capture/ZoomEngine.h"
#include "recording/settings/RecordingSettings.h"

#include <QUrl>

#include <cstdlib>

namespace {

using namespace vantrel;

PixelBufferRef rampPicture(int width, int height)
{
    PixelBufferRef buffer = PixelBuffer::allocate(width, height);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = buffer->row(y);
        for (int x = 0; x < width; ++x) {
            row[4 * x] = static_cast<uint8_t>(x * 5);
            row[4 * x + 1] = static_cast<uint8_t>(y * 7);
            row[4 * x + 2] = static_cast<uint8_t>(x + y);
            row[4 * x + 3] = 255;
        }
    }
    return buffer;
}

void drawWith(const RecordingSettings& settings)
{
    (void)settings.pipelineConfig(QUrl::fromLocalFile(QStringLiteral("/nonexistent/out.mp4")));
    (void)settings.compositor.backdrop();

    ZoomEngine zoom(settings.zoom);
    zoom.reset(1.0);
    static const PixelBufferRef screen = rampPicture(67, 45);
    static const PixelBufferRef camera = rampPicture(33, 21);
    FrameCompositor compositor;
    CompositorConfig config = settings.compositor;
    const QPointF clicks[] = {{0.8, 0.2}, {0.1, 0.9}, {0.5, 0.5}};
    for (int frame = 0; frame < 12; ++frame) {
        const double now = 1.0 + frame * 0.25;
        const QPointF at = clicks[frame % 3];
        zoom.registerMouse(frame % 2 ? MouseSample::Kind::leftUp : MouseSample::Kind::leftDown, at, now);
        const ZoomTransform transform = zoom.update(now);
        if (frame == 6) {
            // The same settings with the webcam and the pill turned round, as the settings
            // window can while a recording runs.
            config.cameraEnabled = !config.cameraEnabled;
            config.keystrokesEnabled = !config.keystrokesEnabled;
        }
        compositor.updateConfig(config);
        CursorInput cursor;
        cursor.mouseNorm = at;
        cursor.lastClickNorm = at;
        cursor.lastClickUptime = now;
        cursor.now = now + 0.05;
        const PixelBufferRef out = compositor.process(
            screen, transform, cursor, config.cameraEnabled ? camera : nullptr,
            config.keystrokesEnabled ? std::optional<KeystrokeDisplay>(KeystrokeDisplay{QStringLiteral("⌃⇧S"), 0.5})
                                     : std::nullopt);
        // A frame is drawn whatever the settings: only a pool that runs dry skips one.
        if (!out || out->width() != screen->width() || out->height() != screen->height())
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return fuzz::decodeStoredRecord<RecordingSettings>(data, size, QStringLiteral("recording.settings"),
                                                       [](const RecordingSettings& r) {
                                                           drawWith(r);
                                                           return r;
                                                       });
}
