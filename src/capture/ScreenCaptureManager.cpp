/*
 * Turns a capture target into running screen and audio producers and passes what they deliver to
 * the installed handlers. resolve() finds the display or window and its pixel size, grabRequest()
 * rewrites that for the grabber, and start() launches the wanted audio, then the grabber, and
 * keeps them as one Stream. Screen frames go into the frame store and then to their handler, audio
 * blocks straight to theirs. startStopLock_ lets one start or stop run at a time; stateLock_
 * guards the stored stream, geometry and handlers, and is released before a handler is called or a
 * stream is halted.
 */
#include "capture/ScreenCaptureManager.h"

#include "capture/CaptureLogLines.h"
#include "capture/RegionGeometry.h"
#include "platform/PlatformLog.h"
#include "platform/ScreenGrabber.h"
#include "platform/ScreenLookup.h"

#include <QCollator>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QScreen>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>

namespace vantrel {
namespace {

// CGRect's point test: minimum edges inside, maximum edges outside.
bool containsHalfOpen(const QRectF& rect, QPointF point)
{
    // Where two displays meet at x = 1920, a point at 1920 belongs to the right one only;
    // QRectF::contains() would accept it for both.
    return point.x() >= rect.left() && point.x() < rect.left() + rect.width() && point.y() >= rect.top()
           && point.y() < rect.top() + rect.height();
}

// A whole number of pixels as an int; 0 (refused by the grabber) when out of range.
int pixels(double value)
{
    // The range test comes before the cast because converting an out-of-range double to int is
    // undefined; NaN fails both comparisons and gives 0 too.
    return value >= 0.0 && value <= static_cast<double>(INT_MAX) ? static_cast<int>(value) : 0;
}

QString fallbackDisplayName(std::size_t index)
{
    //: Fallback display name; %1 is the display's number, counting from 1
    return QCoreApplication::translate("ScreenCaptureManager", "Display %1").arg(static_cast<qulonglong>(index) + 1);
}

QString untitledWindow()
{
    //: Fallback name for a window with no title
    return QCoreApplication::translate("ScreenCaptureManager", "(untitled)");
}

QString screenUnreadable(const QString& reason)
{
    //: Capture error; %1 is a technical reason
    return QCoreApplication::translate("ScreenCaptureManager", "The screen could not be read (%1).").arg(reason);
}

} // namespace

// The producers of one start, halted and released together. An audio pointer stays null when the
// audio source does not ask for it.
struct ScreenCaptureManager::Stream {
    std::unique_ptr<ScreenGrabber> grabber;
    std::unique_ptr<AudioCapture> systemAudio;
    std::unique_ptr<AudioCapture> microphone;
    GrabRequest request; // what the grabber reads, for a still of the same area
    // Whether this stream has reported its end already; shared with the callbacks.
    std::shared_ptr<std::atomic<bool>> errorReported = std::make_shared<std::atomic<bool>>(false);

    // start() also calls this on a half-built stream when a later step fails, so each part may
    // still be null.
    void halt()
    {
        if (grabber)
            grabber->stop();
        if (systemAudio)
            systemAudio->stop();
        if (microphone)
            microphone->stop();
    }
};

ScreenCaptureManager::ScreenCaptureManager(Clock& clock, AudioStarter startAudio)
    : clock_(clock), startAudio_(std::move(startAudio))
{
    // An empty starter would throw when called, so the real audio capture takes its place.
    if (!startAudio_) {
        startAudio_ = [](AudioCapture::Source source, std::optional<QString> deviceId,
                         AudioCapture::BlockHandler onBlock, AudioCapture::ErrorHandler onError) {
            return AudioCapture::start(source, std::move(deviceId), std::move(onBlock), std::move(onError));
        };
    }
}

ScreenCaptureManager::~ScreenCaptureManager()
{
    // The callbacks hold a plain pointer to this object, so they must have ended before its
    // members go.
    stop();
}

// Rounds to the nearest whole number and then clears the lowest bit: 1081.4 becomes 1081 and then
// 1080, while 1081.5 becomes 1082. Unlike RegionGeometry::even(), which rounds down and may give
// 0, the result is at least 2, also for NaN and infinities.
double ScreenCaptureManager::even(double value)
{
    if (!std::isfinite(value))
        return 2.0;
    const double n = std::round(value); // halves away from zero
    if (n < 3.0)
        return 2.0;
    // This also keeps the value within the range of the 64-bit cast below.
    if (n >= 9007199254740992.0) // 2^53: every double from here on is even
        return n;
    return static_cast<double>(static_cast<std::int64_t>(n) & ~std::int64_t{1});
}

// Pixels per point from the display's mode: 2880 pixels across a width of 1440 give 2.0. Without a
// usable mode it assumes 2.0, which also keeps the divisor from being zero.
double ScreenCaptureManager::displayScale(const ScreenDisplay& display)
{
    if (!display.mode || display.mode->width < 1)
        return 2.0;
    return static_cast<double>(display.mode->pixelWidth) / static_cast<double>(display.mode->width);
}

// Works on one snapshot of the screen content. Display and region targets fall back to the first
// listed display when theirs is not found; a window has no substitute and fails.
std::expected<ScreenCaptureManager::Resolved, CaptureError> ScreenCaptureManager::resolve(
    const CaptureTarget& target, const ShareableContent& content)
{
    if (const auto* display = target.asDisplay()) {
        if (content.displays.empty())
            return std::unexpected(CaptureError::noDisplayAvailable);
        // Stays the choice when no id is given or when the id is no longer listed.
        const ScreenDisplay* chosen = &content.displays.front();
        if (display->id) {
            auto it = std::find_if(content.displays.begin(), content.displays.end(),
                                   [&](const ScreenDisplay& d) { return d.id == *display->id; });
            if (it != content.displays.end())
                chosen = &*it;
        }
        const double scale = displayScale(*chosen);
        Resolved resolved;
        resolved.filter = {Filter::Kind::display, chosen->id};
        resolved.pixelSize = QSizeF(even(chosen->bounds.width() * scale), even(chosen->bounds.height() * scale));
        resolved.scale = scale;
        resolved.bounds = QRectF(chosen->bounds);
        return resolved;
    }

    if (const auto* region = target.asRegion()) {
        if (content.displays.empty())
            return std::unexpected(CaptureError::noDisplayAvailable);
        // The centre decides which display a region belongs to, and plan() clips it to that
        // display. With displays meeting at x = 1920, a region from 1800 to 2200 has its centre at
        // 2000, so it goes to the right display and keeps 1920 to 2200.
        const QPointF middle = region->rect.normalized().center();
        auto it = std::find_if(content.displays.begin(), content.displays.end(),
                               [&](const ScreenDisplay& d) { return containsHalfOpen(QRectF(d.bounds), middle); });
        // A centre in a gap between displays lands on the first one; if the region does not
        // overlap it enough, plan() gives none and the start fails with invalidRegion.
        const ScreenDisplay& chosen = it != content.displays.end() ? *it : content.displays.front();
        const double scale = displayScale(chosen);
        auto plan = RegionGeometry::plan(region->rect, QRectF(chosen.bounds), scale);
        if (!plan)
            return std::unexpected(CaptureError::invalidRegion);
        Resolved resolved;
        resolved.filter = {Filter::Kind::display, chosen.id};
        resolved.pixelSize = plan->pixelSize;
        resolved.scale = scale;
        // These are the clipped and pixel-snapped bounds, which can differ from the rectangle
        // asked for.
        resolved.bounds = plan->bounds;
        resolved.sourceRect = plan->sourceRect;
        return resolved;
    }

    // With displays and regions handled above, the target must be a window here: the pointer is
    // used without a check.
    const auto* window = target.asWindow();
    auto it = std::find_if(content.windows.begin(), content.windows.end(),
                           [&](const ScreenWindow& w) { return w.id == window->id; });
    if (it == content.windows.end())
        return std::unexpected(CaptureError::windowNotFound);
    // The window's own scale, as a 32-bit float like the capture service reports it.
    const double scale = static_cast<double>(static_cast<float>(it->scale));
    Resolved resolved;
    resolved.filter = {Filter::Kind::window, it->id};
    resolved.pixelSize = QSizeF(even(it->frame.width() * scale), even(it->frame.height() * scale));
    resolved.scale = scale;
    resolved.bounds = QRectF(it->frame);
    return resolved;
}

// Only bounds and pixelSize describe an area to the grabber; sourceRect is not passed on, since
// bounds already hold the region in global coordinates.
GrabRequest ScreenCaptureManager::grabRequest(const Resolved& resolved)
{
    GrabRequest request;
    request.outputSize = QSize(pixels(resolved.pixelSize.width()), pixels(resolved.pixelSize.height()));
    if (resolved.filter.kind == Filter::Kind::window) {
        request.kind = GrabRequest::Kind::window;
        request.window = resolved.filter.id;
    } else {
        // Global points are X pixels: a display or region is that rectangle of the root.
        request.kind = GrabRequest::Kind::area;
        // toAlignedRect() grows outwards to whole numbers: a left edge of 10.5 with a width of 100
        // becomes 10 to 111, so the area can be slightly larger than the bounds.
        request.area = resolved.bounds.toAlignedRect();
    }
    return request;
}

// A failed read is logged and gives an empty list, so callers cannot tell it from having no
// displays.
QList<DisplayInfo> ScreenCaptureManager::availableDisplays()
{
    auto displays = ScreenSource::displays();
    if (!displays) {
        qCWarning(lcCapture).noquote() << "[ScreenCaptureManager] could not read the display list:" << displays.error();
        return {};
    }
    const QList<QScreen*> screens = QGuiApplication::screens();
    QList<DisplayInfo> list;
    for (std::size_t index = 0; index < displays->size(); ++index) {
        const ScreenDisplay& display = (*displays)[index];
        DisplayInfo info;
        info.id = display.id;
        for (const QScreen* screen : screens) {
            // Matching goes by display id, so the two lists need not be in the same order.
            if (ScreenLookup::displayID(screen, *displays) == display.id) {
                info.name = screen->name();
                break;
            }
        }
        // Covers both a display without a matching QScreen and a screen with an empty name; the
        // second entry becomes "Display 2".
        if (info.name.isEmpty())
            info.name = fallbackDisplayName(index);
        info.width = display.bounds.width();
        info.height = display.bounds.height();
        list.push_back(info);
    }
    return list;
}

QList<WindowInfo> ScreenCaptureManager::availableWindows()
{
    auto content = ScreenSource::shareableContent({.excludeDesktopWindows = true, .onScreenOnly = true});
    if (!content) {
        qCWarning(lcCapture).noquote() << "[ScreenCaptureManager] could not read the window list:" << content.error();
        return {};
    }
    QList<WindowInfo> list;
    for (const ScreenWindow& window : content->windows) {
        // Both sides must exceed 80, so a 300 by 80 window is left out.
        if (!window.onScreen || window.frame.width() <= 80 || window.frame.height() <= 80 || window.ownProcess)
            continue;
        // The name is dereferenced below and is also the sort key, so windows without one are
        // dropped.
        if (!window.appName || window.appName->isEmpty())
            continue;
        list.push_back({window.id, window.title.isEmpty() ? untitledWindow() : window.title, *window.appName});
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // The stable sort keeps windows of the same application in the order the system listed them.
    std::stable_sort(list.begin(), list.end(),
                     [&](const WindowInfo& a, const WindowInfo& b) { return collator.compare(a.app, b.app) < 0; });
    return list;
}

// The previous stream is ended first, even if the new start then fails. storedStream_ is set only
// once every part runs, and each failure after the audio starts halts what was launched, so a
// failed start leaves isRunning() false.
std::expected<void, ScreenCaptureManager::StartError> ScreenCaptureManager::start(
    const CaptureTarget& target, AudioSource audioSource, const std::optional<QString>& microphoneDeviceID,
    FirstFrame firstFrame)
{
    std::lock_guard serial(startStopLock_);
    std::unique_ptr<Stream> previous;
    {
        std::lock_guard lock(stateLock_);
        // Taken out under the lock but halted outside it: halt() waits for callbacks, and those
        // take stateLock_ themselves, so holding it here could deadlock.
        previous = std::move(storedStream_);
    }
    if (previous) {
        qCInfo(lcCapture) << "[ScreenCaptureManager] stopping the previous stream before starting a new one";
        previous->halt();
        previous.reset();
    }

    // Must come after the old stream has halted, or one of its last frames could land in the store
    // and pass for the new stream's first.
    frameStore_.clear();

    auto content = ScreenSource::shareableContent({.excludeDesktopWindows = false, .onScreenOnly = true});
    if (!content)
        return std::unexpected(StartError{std::nullopt, screenUnreadable(content.error())});
    auto resolved = resolve(target, *content);
    if (!resolved)
        return std::unexpected(StartError{resolved.error(), errorDescription(resolved.error())});
    {
        // Published before any producer starts, so a handler run by an early frame already reads
        // this start's geometry. It stays in place if a later step fails.
        std::lock_guard lock(stateLock_);
        storedGeometry_ = Geometry{resolved->pixelSize, resolved->scale, resolved->bounds};
    }

    auto stream = std::make_unique<Stream>();
    auto reported = stream->errorReported;
    auto onError = [this, reported](const QString& message) {
        // exchange() returns the old value, so when the microphone and the grabber fail together
        // only the first reaches the handler. The shared flag stays valid for callbacks even when
        // the Stream is gone.
        if (reported->exchange(true))
            return;
        ErrorHandler handler;
        {
            std::lock_guard lock(stateLock_);
            handler = storedOnStoppedWithError_;
        }
        if (handler)
            handler(message);
    };

    if (wantsSystem(audioSource)) {
        auto audio = startAudio_(
            AudioCapture::Source::SystemAudio, std::nullopt,
            [this](const AudioBlock& block) { deliverAudio(AudioCapture::Source::SystemAudio, block); }, onError);
        if (!audio) {
            stream->halt();
            return std::unexpected(StartError{std::nullopt, audio.error()});
        }
        stream->systemAudio = std::move(*audio);
    }
    if (wantsMic(audioSource)) {
        std::optional<QString> device;
        // An empty id counts as none given.
        if (microphoneDeviceID && !microphoneDeviceID->isEmpty())
            device = microphoneDeviceID;
        auto audio = startAudio_(
            AudioCapture::Source::Microphone, device,
            [this](const AudioBlock& block) { deliverAudio(AudioCapture::Source::Microphone, block); }, onError);
        if (!audio) {
            stream->halt();
            return std::unexpected(StartError{std::nullopt, audio.error()});
        }
        stream->microphone = std::move(*audio);
    }

    const GrabRequest request = grabRequest(*resolved);
    auto grabber = ScreenGrabber::start(
        request, targetFPS, [this](const TimedFrame& frame) { deliverVideo(frame); }, onError, clock_);
    if (!grabber) {
        stream->halt();
        return std::unexpected(StartError{std::nullopt, grabber.error()});
    }
    stream->grabber = std::move(*grabber);

    stream->request = request;
    {
        std::lock_guard lock(stateLock_);
        // Frames and audio may already be arriving by now; their delivery does not depend on
        // storedStream_.
        storedStream_ = std::move(stream);
    }
    if (firstFrame == FirstFrame::seedNow && frameStore_.isEmpty()) {
        // Read before the grab, which takes time, so the still is not stamped later than the
        // picture it shows.
        const double takenAt = clock_.uptime();
        seedFirstFrame(ScreenSource::captureOnce(request), takenAt);
    }
    return {};
}

// Hands out a copy for callers that take the still themselves and pass it to seedFirstFrame();
// none without a stream.
std::optional<GrabRequest> ScreenCaptureManager::firstFrameRequest() const
{
    std::lock_guard lock(stateLock_);
    if (!storedStream_)
        return std::nullopt;
    return storedStream_->request;
}

// A missing still is only logged: the stream keeps running and its first own frame fills the
// store.
void ScreenCaptureManager::seedFirstFrame(std::expected<PixelBufferRef, QString> still, double takenAt)
{
    if (!still) {
        qCWarning(lcCapture).noquote() << QString::fromUtf8(CaptureLogLines::firstFrameNotPrimed).arg(still.error());
        return;
    }
    // The store is checked again here because the grabber may have delivered while the still was
    // being taken; its frame then wins.
    if (frameStore_.storeIfEmpty(TimedFrame{std::move(*still), takenAt}))
        qCInfo(lcCapture).noquote() << CaptureLogLines::firstFramePrimed;
}

void ScreenCaptureManager::stop()
{
    std::lock_guard serial(startStopLock_);
    Stream* stream = nullptr;
    {
        std::lock_guard lock(stateLock_);
        // Only borrowed, so isRunning() stays true until halting is done. The pointer remains
        // valid because startStopLock_ keeps a start() from replacing the stream.
        stream = storedStream_.get();
    }
    if (!stream)
        return;
    // Joins the capture thread and stops both audio captures: afterwards no callback runs.
    stream->halt();
    std::unique_ptr<Stream> finished;
    {
        std::lock_guard lock(stateLock_);
        // Moved into a local so that the stream is destroyed after stateLock_ is released.
        finished = std::move(storedStream_);
    }
}

bool ScreenCaptureManager::isRunning() const
{
    std::lock_guard lock(stateLock_);
    return storedStream_ != nullptr;
}

// Keeps the values of the last resolved start, also after stop().
ScreenCaptureManager::Geometry ScreenCaptureManager::geometry() const
{
    std::lock_guard lock(stateLock_);
    return storedGeometry_;
}

// Applies from the next delivery; one that has already copied the old handler may still call it
// after this returns.
void ScreenCaptureManager::setOnVideoFrame(VideoFrameHandler handler)
{
    std::lock_guard lock(stateLock_);
    storedOnVideoFrame_ = std::move(handler);
}

void ScreenCaptureManager::setOnSystemAudioFrame(AudioHandler handler)
{
    std::lock_guard lock(stateLock_);
    storedOnSystemAudioFrame_ = std::move(handler);
}

void ScreenCaptureManager::setOnMicFrame(AudioHandler handler)
{
    std::lock_guard lock(stateLock_);
    storedOnMicFrame_ = std::move(handler);
}

void ScreenCaptureManager::setOnStoppedWithError(ErrorHandler handler)
{
    std::lock_guard lock(stateLock_);
    storedOnStoppedWithError_ = std::move(handler);
}

// The frame is stored first, so a handler that looks at the store finds this frame or a newer one.
// Handlers must not call stop(), which would wait for the very callback they run in.
void ScreenCaptureManager::deliverVideo(const TimedFrame& frame)
{
    frameStore_.store(frame);
    VideoFrameHandler handler;
    {
        std::lock_guard lock(stateLock_);
        handler = storedOnVideoFrame_;
    }
    if (handler)
        handler(frame);
}

void ScreenCaptureManager::deliverAudio(AudioCapture::Source source, const AudioBlock& block)
{
    AudioHandler handler;
    {
        std::lock_guard lock(stateLock_);
        // Copied under the lock and called outside it, so a handler may use geometry() or the
        // setters without deadlocking.
        handler = source == AudioCapture::Source::SystemAudio ? storedOnSystemAudioFrame_ : storedOnMicFrame_;
    }
    if (handler)
        handler(block);
}

} // namespace vantrel
