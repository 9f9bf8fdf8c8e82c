/*
 * Takes one-shot pictures of a capture target while the application's own windows are hidden. Both
 * capture calls go through prepare(), which hides the windows and waits for them to settle, then
 * runLimited(), which runs captureNow() under a time limit, and end by restoring the windows
 * before the caller gets the result. A grab may be set up ahead through prepareGrab(); the real
 * grab uses it only if its request matches, and whatever is left is dropped when the run ends.
 * System access sits behind the functions of a shared Screen, which background work can hold
 * without holding the capturer.
 */
#include "screenshots/ScreenshotCapturer.h"

#include "core/AsyncTimeout.h"
#include "core/BackgroundWork.h"
#include "platform/WindowRedirect.h"
#include "screenshots/log/ScreenshotLog.h"
#include "screenshots/ScreenshotLogLines.h"

#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

namespace vantrel {
namespace {

QString rectText(const QRectF& r)
{
    return QStringLiteral("(%1, %2, %3, %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Draws the pointer into `image`, which shows `bounds` (global points) at `image`'s size.
void drawCursor(QImage& image, const QRectF& bounds, const CursorImage& cursor, QPoint pointer)
{
    // Also keeps the divisions below from dividing by zero.
    if (bounds.width() <= 0 || bounds.height() <= 0 || cursor.image.isNull())
        return;
    const double sx = image.width() / bounds.width();
    const double sy = image.height() / bounds.height();
    // The hot spot is the cursor pixel that sits on the pointer position. With bounds at (100, 50)
    // sized 200 x 100 and an image of 400 x 200, both factors are 2; a pointer at (150, 80) with
    // hot spot (4, 4) gives (46, 26) in points and (92, 52) in pixels.
    const QPointF topLeft = QPointF(pointer - cursor.hotSpot) - bounds.topLeft();
    const QRectF target(topLeft.x() * sx, topLeft.y() * sy, cursor.image.width() * sx, cursor.image.height() * sy);
    // Decided before a painter is opened, because painting makes the image copy the grab's memory.
    if (!target.intersects(QRectF(image.rect())))
        return;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, cursor.image);
}

} // namespace

// Our windows hidden for one capture; shown again when the capture is over, except those
// their owners closed meanwhile (a preview card's time ran out during the grab).
ScreenshotCapturer::Screen ScreenshotCapturer::systemScreen()
{
    // Shared by the two cursor functions below, so it lives as long as either of them.
    auto cursor = std::make_shared<CursorSource>();
    Screen screen;
    screen.content = [] {
        ScreenSource::ContentOptions options;
        options.excludeDesktopWindows = false;
        options.onScreenOnly = true;
        return ScreenSource::shareableContent(options);
    };
    // The grab set up ahead, while it is still wanted: every grab (and every new set-up)
    // counts one up, so a set-up that ends after the grab it was for is dropped.
    struct Ready {
        std::mutex lock;
        std::unique_ptr<ScreenSource::PreparedGrab> grab;
        quint64 generation = 0;
    };
    auto ready = std::make_shared<Ready>();
    screen.prepareGrab = [ready](const std::optional<GrabRequest>& request) {
        quint64 generation = 0;
        {
            // The lock covers only the bookkeeping. Setting up happens outside it, so a grab that
            // starts meanwhile does not wait for the set-up to end.
            std::lock_guard guard(ready->lock);
            generation = ++ready->generation;
            ready->grab.reset();
        }
        if (!request)
            return;
        auto prepared = ScreenSource::PreparedGrab::prepare(*request);
        if (!prepared) {
            qCDebug(ScreenshotLog::logger).noquote() << "setting up the grab ahead failed:" << prepared.error();
            return;
        }
        std::lock_guard guard(ready->lock);
        // If this set-up drew 1 and a grab has since raised the count to 2, the numbers differ and
        // the late result is released on return instead of being stored.
        if (ready->generation == generation)
            ready->grab = std::move(*prepared);
    };
    screen.grab = [ready](const GrabRequest& request) -> std::expected<QImage, QString> {
        std::unique_ptr<ScreenSource::PreparedGrab> prepared;
        {
            std::lock_guard guard(ready->lock);
            // Counted even when nothing is ready, since a set-up may still be running for this
            // very grab.
            ++ready->generation;
            prepared = std::move(ready->grab);
        }
        // Starts out as an error, so a missing set-up, one for another request and a failed take()
        // all lead to the one-shot grab below.
        std::expected<PixelBufferRef, QString> buffer = std::unexpected(QString());
        if (prepared && prepared->request() == request)
            buffer = prepared->take();
        // Lets go of the prepared grab, used or not, before a one-shot grab begins.
        prepared.reset();
        if (!buffer)
            buffer = ScreenSource::captureOnce(request);
        if (!buffer)
            return std::unexpected(buffer.error());
        // No copy: the image reads the grab's own memory, which stays valid while the image
        // holds the buffer (a one-shot grab's pool is gone already; nothing writes to it
        // again). Painting into the image, such as the pointer, makes the image copy first.
        const QImage view = (*buffer)->wrapped(QImage::Format_RGB32);
        // The buffer reference moves to the heap and belongs to the image from here on: QImage
        // calls the cleanup function when the last copy sharing these pixels is gone. The pixels
        // are passed as const, which is what makes QImage copy them before a write.
        auto* keep = new PixelBufferRef(std::move(*buffer));
        return QImage(
            view.constBits(), view.width(), view.height(), view.bytesPerLine(), QImage::Format_RGB32,
            [](void* info) { delete static_cast<PixelBufferRef*>(info); }, keep);
    };
    screen.cursor = [cursor] { return cursor->current(); };
    screen.pointer = [cursor] { return cursor->pointerPosition(); };
    screen.holdWindow = [](quint32 window) -> std::shared_ptr<void> { return WindowRedirect::hold(window); };
    // How long captureNow() waits between taking hold of a window and grabbing it.
    screen.windowRepaintSec = 0.1;
    return screen;
}

ScreenshotCapturer::ScreenshotCapturer(QObject* parent) : ScreenshotCapturer(systemScreen(), Clock::system(), parent) {}

// The Screen becomes shared and const because background work keeps its own reference and may
// outlast the capturer.
ScreenshotCapturer::ScreenshotCapturer(Screen screen, Clock& clock, QObject* parent)
    : QObject(parent), screen_(std::make_shared<const Screen>(std::move(screen))), clock_(clock)
{
}

ScreenshotCapturer::~ScreenshotCapturer()
{
    // Windows hidden ahead for a capture that never came must not stay hidden.
    showWithdrawnWindows();
}

void ScreenshotCapturer::setOwnWindowsProvider(std::function<QList<QWidget*>()> provider)
{
    ownWindows_ = std::move(provider);
}

// Cuts the window's frame to the display and gives that part relative to the display's corner,
// with its size in pixels. A frame at (2000, 100) sized 300 x 200, on a display starting at (1920,
// 0) with scale 1.5, gives a source at (80, 100) and 450 x 300 pixels before even() is applied.
std::optional<WindowSnapshotGeometry> ScreenshotCapturer::windowSnapshotGeometry(const QRectF& windowFrame,
                                                                                 const QRectF& displayBounds,
                                                                                 double scale)
{
    const QRectF visible = windowFrame.intersected(displayBounds);
    if (visible.isEmpty())
        return std::nullopt;
    // A visible part must be more than 8 points on both sides: 8 x 200 gives none, 9 x 200 passes.
    if (!(visible.width() > 8.0 && visible.height() > 8.0))
        return std::nullopt;
    WindowSnapshotGeometry geometry;
    geometry.sourceRect = visible.translated(-displayBounds.topLeft());
    geometry.pixelSize = QSizeF(ScreenCaptureManager::even(visible.width() * scale),
                                ScreenCaptureManager::even(visible.height() * scale));
    return geometry;
}

std::expected<ScreenCaptureManager::Resolved, CaptureError> ScreenshotCapturer::resolveWindowSnapshot(
    quint32 id, const ShareableContent& content)
{
    auto window = std::find_if(content.windows.begin(), content.windows.end(),
                               [id](const ScreenWindow& w) { return w.id == id; });
    if (window == content.windows.end())
        return std::unexpected(CaptureError::windowNotFound);
    const QRectF frame(window->frame);
    // Looks for a display that holds the whole frame. A window that spans displays or hangs over
    // an edge has none and goes through the general resolution.
    auto display = std::find_if(content.displays.begin(), content.displays.end(),
                                [&](const ScreenDisplay& d) { return QRectF(d.bounds).contains(frame); });
    if (display == content.displays.end())
        return ScreenCaptureManager::resolve(CaptureTarget::window(id), content);

    const double scale = ScreenCaptureManager::displayScale(*display);
    const QRectF bounds(display->bounds);
    // The frame lies wholly inside this display, so nothing is cut off here; the call fails for a
    // window too small to pass the size check.
    auto geometry = windowSnapshotGeometry(frame, bounds, scale);
    if (!geometry)
        return std::unexpected(CaptureError::invalidRegion);
    ScreenCaptureManager::Resolved resolved;
    // Only this window: its own pixels through Composite, frame included.
    resolved.filter = {ScreenCaptureManager::Filter::Kind::window, id};
    resolved.pixelSize = geometry->pixelSize;
    resolved.sourceRect = geometry->sourceRect;
    resolved.scale = scale;
    // Stays in global points, unlike sourceRect, because drawCursor() compares it with the global
    // pointer position.
    resolved.bounds = frame.intersected(bounds);
    return resolved;
}

// Runs one capture from start to end using only its arguments, so it can work on a background
// thread. Failures to list the content or to grab are reported as service errors, a target that
// cannot be resolved as a capture error.
ScreenshotCapturer::Result ScreenshotCapturer::captureNow(const Screen& screen, const CaptureTarget& target,
                                                          bool showsCursor)
{
    auto content = screen.content();
    if (!content)
        return std::unexpected(ScreenshotCaptureError::service(content.error()));
    auto resolved = target.asWindow() ? resolveWindowSnapshot(target.asWindow()->id, *content)
                                      : ScreenCaptureManager::resolve(target, *content);
    if (!resolved)
        return std::unexpected(ScreenshotCaptureError(resolved.error()));
    // Declared at function level so that the hold lasts through the grab and ends on every return
    // path.
    std::shared_ptr<void> held;
    if (resolved->filter.kind == ScreenCaptureManager::Filter::Kind::window && screen.holdWindow) {
        held = screen.holdWindow(resolved->filter.id);
        // A worker thread: waiting here blocks nobody.
        if (held && screen.windowRepaintSec > 0.0)
            std::this_thread::sleep_for(std::chrono::duration<double>(screen.windowRepaintSec));
    }
    auto image = screen.grab(ScreenCaptureManager::grabRequest(*resolved));
    if (!image)
        return std::unexpected(ScreenshotCaptureError::service(image.error()));
    // Pointer and cursor are read after the grab, and if either is missing the picture is
    // delivered without a pointer.
    if (showsCursor && screen.cursor && screen.pointer) {
        auto cursor = screen.cursor();
        auto pointer = screen.pointer();
        if (cursor && pointer)
            drawCursor(*image, resolved->bounds, *cursor, *pointer);
    }
    return std::move(*image);
}

void ScreenshotCapturer::withdrawOwnWindows()
{
    if (!ownWindows_)
        return;
    // Repeated calls add to one set, which the next capture takes over in prepare().
    if (!withdrawn_)
        withdrawn_ = std::make_shared<WithdrawnWindows>();
    withdrawn_->withdraw(ownWindows_(), clock_); // the settle time runs from here
}

void ScreenshotCapturer::showWithdrawnWindows()
{
    // The member is emptied before the windows are restored, so a second call finds nothing to do.
    if (auto withdrawn = std::exchange(withdrawn_, nullptr))
        withdrawn->restore();
}

void ScreenshotCapturer::prepare(std::function<void(std::shared_ptr<WithdrawnWindows>)> then)
{
    auto hidden = std::make_shared<WithdrawnWindows>();
    // Windows withdrawn ahead wait only for what is left of their settle time.
    if (auto withdrawn = std::exchange(withdrawn_, nullptr))
        hidden->takeOver(*withdrawn);
    // The provider is asked again even after a take-over, so that windows it lists only now are
    // hidden too.
    if (ownWindows_)
        hidden->withdraw(ownWindows_(), clock_);
    const double settle = hidden->settleLeft(clock_, settleSec_);
    if (settle <= 0.0) {
        // With no wait left, the continuation runs before prepare() returns, so callers must not
        // count on it coming later.
        then(hidden);
        return;
    }
    // Several captures may be waiting at once, so their handles are kept in a list; finished ones
    // are removed before each addition, or it would grow with every wait.
    std::erase_if(settleTimers_, [](const std::unique_ptr<TimerHandle>& t) { return !t || !t->isActive(); });
    settleTimers_.push_back(clock_.schedule(settle, this, [hidden, then = std::move(then)] { then(hidden); }));
}

void ScreenshotCapturer::prepareGrab(const CaptureTarget& target)
{
    std::shared_ptr<const Screen> screen = screen_;
    if (!screen->prepareGrab || !screen->content)
        return;
    quint64 ticket = 0;
    {
        std::lock_guard guard(grabWishes_->lock);
        // Set-ups and drops draw from one counter, which puts them in order: a set-up numbered 5
        // followed by a drop leaves lastDrop at 6, so the drop is known to be the later one.
        ticket = grabWishes_->lastSetUp = ++grabWishes_->count;
    }
    BackgroundPool::timed().run([screen, target, wishes = grabWishes_, ticket] {
        // Checked on the pool's thread, because the wish may have lapsed while the job waited its
        // turn.
        if (!wishes->wanted(ticket))
            return;
        auto content = screen->content();
        // Failures end quietly here: setting up ahead is optional, and the capture itself resolves
        // the target again and reports its own error.
        if (!content)
            return;
        // Must resolve the target the same way as captureNow(), or the two requests would differ
        // and the prepared grab would go unused.
        auto resolved = target.asWindow() ? resolveWindowSnapshot(target.asWindow()->id, *content)
                                          : ScreenCaptureManager::resolve(target, *content);
        if (!resolved)
            return;
        screen->prepareGrab(ScreenCaptureManager::grabRequest(*resolved));
        // A set-up that ends after its capture is over (a busy pool) or after a drop would
        // hold the picture's memory until the next capture: it lets go of what it made. One
        // asked for later keeps it: it replaces it, or its own capture drops it.
        if (wishes->droppedSinceLastSetUp())
            screen->prepareGrab(std::nullopt);
    });
}

void ScreenshotCapturer::dropPreparedGrab()
{
    {
        // The drop is recorded before the stored grab is cleared. A set-up that stores its grab
        // after the clearing then finds the drop on record and clears up after itself; in the
        // reverse order it could slip between the two steps.
        std::lock_guard guard(grabWishes_->lock);
        grabWishes_->lastDrop = ++grabWishes_->count;
    }
    if (screen_->prepareGrab)
        screen_->prepareGrab(std::nullopt);
}

void ScreenshotCapturer::runLimited(const CaptureTarget& target, bool showsCursor, double limitSec, Completion done)
{
    std::shared_ptr<const Screen> screen = screen_;
    // Once the capture is over, whatever was set up for it goes, used or not.
    Completion finish = [self = QPointer<ScreenshotCapturer>(this), done = std::move(done)](Result result) {
        // Comes before the caller's completion, so a new set-up requested from inside that
        // completion is not dropped with the old one.
        if (self)
            self->dropPreparedGrab();
        if (done)
            done(std::move(result));
    };
    // The work ignores its stop token, so a run past its limit is not interrupted by it. That is
    // why it captures the shared Screen and copies of the arguments, never the capturer.
    AsyncTimeout::run<QImage, ScreenshotCaptureError>(
        limitSec, [screen, target, showsCursor](std::stop_token) { return captureNow(*screen, target, showsCursor); },
        this, std::move(finish), ScreenshotCaptureError(CaptureError::timeout), clock_);
}

void ScreenshotCapturer::capture(const CaptureTarget& target, bool showsCursor, double limitSec, Completion done)
{
    QPointer<ScreenshotCapturer> self(this);
    prepare([self, target, showsCursor, limitSec,
             done = std::move(done)](std::shared_ptr<WithdrawnWindows> hidden) mutable {
        // If the capturer is gone by now, the windows are shown again and the completion is not
        // called.
        if (!self) {
            hidden->restore();
            return;
        }
        self->runLimited(target, showsCursor, limitSec, [hidden, done = std::move(done)](Result result) {
            // The windows return before the result is handed over, on success, failure and timeout
            // alike, and even when the caller gave no completion.
            hidden->restore();
            if (done)
                done(std::move(result));
        });
    });
}

void ScreenshotCapturer::captureWithFallback(const CaptureTarget& target, bool showsCursor,
                                             const std::optional<QRectF>& fallbackRegion, Completion done)
{
    QPointer<ScreenshotCapturer> self(this);
    // The windows are hidden once for both attempts and come back only in `finish`, so the area
    // grab needs no second settle time and does not show them.
    prepare([self, target, showsCursor, fallbackRegion,
             done = std::move(done)](std::shared_ptr<WithdrawnWindows> hidden) mutable {
        if (!self) {
            hidden->restore();
            return;
        }
        auto finish = [hidden, done = std::move(done)](Result result) {
            hidden->restore();
            if (done)
                done(std::move(result));
        };
        self->runLimited(
            target, showsCursor, captureLimitSec,
            [self, showsCursor, fallbackRegion, finish = std::move(finish)](Result first) mutable {
                if (first) {
                    qCInfo(ScreenshotLog::logger).noquote()
                        << QString::fromUtf8(ScreenshotLogLines::captured).arg(first->width()).arg(first->height());
                    finish(std::move(first));
                    return;
                }
                // Without a region to fall back on, or without the capturer, the first error is
                // the final result.
                if (!fallbackRegion || !self) {
                    finish(std::move(first));
                    return;
                }
                qCWarning(ScreenshotLog::logger).noquote()
                    << QString::fromUtf8(ScreenshotLogLines::fallingBackToArea)
                           .arg(first.error().description(), rectText(*fallbackRegion));
                // The area grab gets a limit of its own, so the two runs together may take up to
                // captureLimitSec plus fallbackLimitSec.
                self->runLimited(
                    CaptureTarget::region(*fallbackRegion), showsCursor, fallbackLimitSec,
                    [finish = std::move(finish)](Result second) mutable {
                        if (second)
                            qCInfo(ScreenshotLog::logger).noquote()
                                << QString::fromUtf8(ScreenshotLogLines::areaCaptured)
                                       .arg(second->width())
                                       .arg(second->height());
                        else
                            qCWarning(ScreenshotLog::logger).noquote()
                                << QString::fromUtf8(ScreenshotLogLines::areaFailed).arg(second.error().description());
                        // The caller gets the outcome of the area grab, even if it is an error;
                        // the first error appears only in the log.
                        finish(std::move(second));
                    });
            });
    });
}

} // namespace vantrel

#include "moc_ScreenshotCapturer.cpp"
