#pragma once

#include "app/widgets/WithdrawnWindows.h"
#include "capture/CaptureTarget.h"
#include "capture/ScreenCaptureManager.h"
#include "platform/Clock.h"
#include "platform/CursorSource.h"
#include "platform/ScreenSource.h"
#include "screenshots/ScreenshotCaptureError.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QWidget;

namespace vantrel {

// The visible part of a window on its display, as a window capture takes it.
struct WindowSnapshotGeometry {
    QRectF sourceRect; // display-local points
    QSizeF pixelSize;  // even width and height

    friend bool operator==(const WindowSnapshotGeometry&, const WindowSnapshotGeometry&) = default;
};

// Takes one still image of a capture target: a whole display, a rectangle of a display or
// one window (through Composite, with its window-manager frame and only its own pixels,
// even where other windows cover it). The pointer is drawn in when asked, since X11 grabs
// never contain it.
//
// X11 cannot leave windows out of a grab of the root, so before every capture the windows
// the owner lists (overlay, HUD, preview cards, countdown, control bar, ...) are hidden;
// when one was hidden the grab waits until the X server has handled the unmapping plus a
// short settle time, so that the windows below have repainted. They are shown again once
// the image is taken, except those their owners closed meanwhile (WithdrawnWindows).
//
// The capture itself (listing the screen, the grab, the cursor) runs on a worker thread
// under a time limit; results come back on the main thread. Main thread only.
class ScreenshotCapturer final : public QObject {
    Q_OBJECT

public:
    using Result = std::expected<QImage, ScreenshotCaptureError>;
    using Completion = std::function<void(Result)>;

    // What the capturer asks of the screen. The functions run on a worker thread.
    struct Screen {
        std::function<std::expected<ShareableContent, QString>()> content;
        std::function<std::expected<QImage, QString>(const GrabRequest&)> grab;
        // The pointer's picture and position in global pixels; none leaves the pointer out.
        std::function<std::optional<CursorImage>()> cursor;
        std::function<std::optional<QPoint>()> pointer;
        // Keeps a window's own picture up to date while the returned token lives (none
        // needed: nothing). A window capture holds it for `windowRepaintSec` before the grab,
        // so that the program has repainted the parts other windows covered.
        std::function<std::shared_ptr<void>(quint32 window)> holdWindow;
        double windowRepaintSec = 0.0;
        // Sets up a grab of the request ahead of time, for the next `grab` of the same
        // request (on a worker thread); none drops what was set up (any thread, quick).
        // None needed: nothing is set up.
        std::function<void(const std::optional<GrabRequest>&)> prepareGrab;
    };
    // The X server: ScreenSource's listing (on-screen windows, desktop windows included)
    // and MIT-SHM/Composite grabs, the cursor from XFixes. A grab set up ahead
    // (ScreenSource::PreparedGrab) serves the next grab when its request is the same; any
    // grab drops it, so it never outlives the capture it was made for.
    static Screen systemScreen();

    static constexpr double captureLimitSec = 6.0;
    static constexpr double fallbackLimitSec = 4.0;
    static constexpr double defaultSettleSec = WithdrawnWindows::settleSec;

    explicit ScreenshotCapturer(QObject* parent = nullptr);
    ScreenshotCapturer(Screen screen, Clock& clock, QObject* parent = nullptr);
    ~ScreenshotCapturer() override;

    // The windows of ours to hide before a grab, asked at every capture.
    void setOwnWindowsProvider(std::function<QList<QWidget*>()> provider);

    // Hides our visible windows now, ahead of a capture that is known to follow (the
    // full-screen wait): the next capture takes them over, waits only for what is left of
    // the settle time counted from now, and shows them again when it is over.
    // showWithdrawnWindows() gives them back when no capture follows after all.
    void withdrawOwnWindows();
    void showWithdrawnWindows();

    // Sets up the grab of `target` on a worker thread (the listing, the connection, the
    // picture's memory) ahead of a capture that is known to follow: the full-screen wait.
    // dropPreparedGrab() lets it go when no capture follows after all.
    void prepareGrab(const CaptureTarget& target);
    void dropPreparedGrab();

    // One capture under a time limit: `done` gets the image (opaque, the target's even pixel
    // size) or the error, once, on the main thread; nothing after this object is gone.
    void capture(const CaptureTarget& target, bool showsCursor, double limitSec, Completion done);

    // The screenshot road's capture: `target` under 6 s; when that fails and a fallback
    // rectangle is given (a window pick's frame), once more as that region under 4 s, with
    // the log lines of the fallback. The first error is dropped when the fallback runs.
    void captureWithFallback(const CaptureTarget& target, bool showsCursor, const std::optional<QRectF>& fallbackRegion,
                             Completion done);

    // The capture itself, without time limit and without hiding anything: list the screen,
    // resolve the target (windows by resolveWindowSnapshot, the rest by the shared
    // resolution), grab and draw the pointer. Any thread.
    static Result captureNow(const Screen& screen, const CaptureTarget& target, bool showsCursor);

    // A window on one display is cropped to its visible part there; a window on no single
    // display falls back to the shared resolution. windowNotFound when the id is not listed,
    // invalidRegion when the visible part is 8 points or less in either direction.
    static std::expected<ScreenCaptureManager::Resolved, CaptureError> resolveWindowSnapshot(
        quint32 id, const ShareableContent& content);
    // The visible part of `windowFrame` on a display: none when they do not overlap or the
    // overlap is 8 points or less wide or high.
    static std::optional<WindowSnapshotGeometry> windowSnapshotGeometry(const QRectF& windowFrame,
                                                                        const QRectF& displayBounds, double scale);

private:
    // Hides our windows, waits for the server and the settle time when something was hidden
    // (for windows withdrawn ahead, only what is left of it), then runs `then`. `then` gets
    // the hidden windows' token so they come back afterwards.
    void prepare(std::function<void(std::shared_ptr<WithdrawnWindows>)> then);
    void runLimited(const CaptureTarget& target, bool showsCursor, double limitSec, Completion done);

    std::shared_ptr<const Screen> screen_;
    Clock& clock_;
    std::function<QList<QWidget*>()> ownWindows_;
    double settleSec_ = defaultSettleSec;
    // Hidden by withdrawOwnWindows() and not yet taken over by a capture.
    std::shared_ptr<WithdrawnWindows> withdrawn_;
    std::vector<std::unique_ptr<TimerHandle>> settleTimers_;
    // The grabs asked to be set up ahead and the drops, numbered in the order they came: a
    // set-up is wanted while it is the last one asked for and nothing was dropped since.
    struct GrabWishes {
        std::mutex lock;
        quint64 count = 0;
        quint64 lastSetUp = 0;
        quint64 lastDrop = 0;
        bool wanted(quint64 ticket)
        {
            std::lock_guard guard(lock);
            return lastSetUp == ticket && lastDrop < ticket;
        }
        bool droppedSinceLastSetUp()
        {
            std::lock_guard guard(lock);
            return lastDrop > lastSetUp;
        }
    };
    std::shared_ptr<GrabWishes> grabWishes_ = std::make_shared<GrabWishes>();
};

} // namespace vantrel
