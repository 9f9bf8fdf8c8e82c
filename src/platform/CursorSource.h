#pragma once

#include <QImage>
#include <QPoint>

#include <memory>
#include <mutex>
#include <optional>

namespace vantrel {

// The pointer's current image as the X server shows it (XFixes), since screen grabs never
// contain the cursor. The picture is fetched again only when the server's cursor serial
// changes, so asking every frame costs one small round trip.
struct CursorImage {
    QImage image;       // ARGB32 premultiplied, in X11 pixels
    QPoint hotSpot;     // the click point inside the image
    quint32 serial = 0; // the server's serial; equal serials mean the same picture
};

class CursorSource {
public:
    // Opens a connection of its own; unusable (every call gives none) without an X server
    // or without XFixes 4.
    CursorSource();
    ~CursorSource();
    CursorSource(const CursorSource&) = delete;
    CursorSource& operator=(const CursorSource&) = delete;

    bool isAvailable() const;

    // The current cursor image (shared while the serial stays the same), or none.
    // Safe from any thread; calls are serialised.
    std::optional<CursorImage> current();

    // The pointer's position in root-window pixels, or none.
    std::optional<QPoint> pointerPosition();

private:
    struct State;
    std::unique_ptr<State> state_;
    std::mutex mutex_;
};

} // namespace vantrel
