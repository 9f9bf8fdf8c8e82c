/*
 * Turns raw pointer input from a tap thread, or Qt's own events when that tap cannot be set up,
 * into one stream of MouseSample values handed to `onSample`. Tap handlers run on the tap's
 * thread, stamp each event there and queue it to the monitor's thread, where the remaining state
 * is read and changed. Each queued call carries the generation of the tap it came from, and is
 * dropped once stop() or a newer tap has raised the current one. A failed setup leads to the
 * fallback, which joins an application event filter with a repeated pointer read; both tap and
 * fallback end in emitSample().
 */
#include "capture/MouseEventMonitor.h"

#include "platform/AccessProbe.h"
#include "platform/InputTap.h"
#include "platform/PlatformLog.h"
#include "core/BackgroundWork.h"
#include "core/ThreadNames.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDebug>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QMouseEvent>
#include <QScreen>

#include <optional>

namespace vantrel {
namespace {

// `detail` is the X button number. A wheel step arrives as a press and a release of the same
// button: press 4 gives one scroll and release 4 gives nothing, so a step is counted once.
std::optional<MouseSample::Kind> kindOf(const RawInputEvent& event)
{
    switch (event.type) {
    case RawInputEvent::Type::buttonPress:
        switch (event.detail) {
        case 1:
            return MouseSample::Kind::leftDown;
        case 3:
            return MouseSample::Kind::rightDown;
        case 4:
        case 5:
        case 6:
        case 7:
            return MouseSample::Kind::scroll;
        default:
            return std::nullopt;
        }
    case RawInputEvent::Type::buttonRelease:
        if (event.detail == 1)
            return MouseSample::Kind::leftUp;
        return std::nullopt;
    case RawInputEvent::Type::keyPress:
    case RawInputEvent::Type::keyRelease:
        return std::nullopt;
    }
    return std::nullopt;
}

// Qt's pointer position turned into X11 pixels. Qt reports positions scaled down by the
// screen's device-pixel ratio, around that screen's top left.
QPointF pointerInX11Pixels()
{
    const QPoint logical = QCursor::pos();
    QScreen* screen = QGuiApplication::screenAt(logical);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return QPointF(logical);
    // Only the offset from the screen's corner is scaled, not the corner itself. With a corner at
    // (1920, 0) and ratio 2, the logical point (2020, 50) becomes (1920 + 100 × 2, 50 × 2) =
    // (2120, 100).
    const QPointF origin = screen->geometry().topLeft();
    return origin + (QPointF(logical) - origin) * screen->devicePixelRatio();
}

} // namespace

MouseEventMonitor::MouseEventMonitor(QObject* parent) : MouseEventMonitor(Clock::system(), parent) {}

MouseEventMonitor::MouseEventMonitor(Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {}

MouseEventMonitor::~MouseEventMonitor()
{
    stop();
}

void MouseEventMonitor::start()
{
    // X11 has no grant to ask for: asking again only checks again.
    bool granted = AccessProbe::inputMonitoring().granted;
    if (!granted)
        granted = AccessProbe::inputMonitoring().granted;
    // Queued, so the callback runs from the event loop after start() has returned; with `this` as
    // context, Qt drops it if the monitor is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this, granted] {
            if (onPermissionStatus)
                onPermissionStatus(granted);
        },
        Qt::QueuedConnection);

    // Tried whatever the access check said: a tap that cannot be set up reports it through
    // onSetupFailed, which starts the fallback.
    startTapThread();
}

void MouseEventMonitor::stop()
{
    // Raised before the tap is ended, so samples and reports already queued no longer match and
    // are ignored when they run.
    ++tapGeneration_;
    endTapThread();
    stopFallback();
}

void MouseEventMonitor::startTapThread()
{
    if (tap_)
        return;
    const quint64 generation = ++tapGeneration_;

    InputTap::Options options;
    options.displayName = displayName_;
    options.threadName = ThreadNames::mouseTap;
    options.buttons = true;
    options.motion = true;
    options.pointerPollIntervalSec = pointerPollIntervalSec;

    // The handlers run on the tap thread. They only stamp the event and post it: the
    // destructor ends the thread before this object goes, so `this` is valid in them.
    InputTap::Handlers handlers;
    handlers.onReady = [this, generation] { queueOnThreadOf(this, [this, generation] { tapReady(generation); }); };
    handlers.onEvent = [this, generation](const RawInputEvent& event) {
        const std::optional<MouseSample::Kind> kind = kindOf(event);
        // An event without a pointer position is dropped, since a sample needs a place.
        if (!kind || !event.pointer)
            return;
        postSample({*kind, QPointF(*event.pointer), clock_.uptime(), event.serverTimeMs}, generation);
    };
    handlers.onPointerMoved = [this, generation](QPoint position) {
        postSample({MouseSample::Kind::move, QPointF(position), clock_.uptime(), std::nullopt}, generation);
    };
    handlers.onSetupFailed = [this, generation](const QString& reason) {
        queueOnThreadOf(this, [this, generation, reason] {
            // Checked on the monitor's thread, when the report runs: a stop() in between must not
            // be followed by a fallback starting.
            if (generation != tapGeneration_)
                return;
            tapEnded(generation);
            startFallback(reason);
        });
    };
    handlers.onConnectionLost = [this, generation] {
        queueOnThreadOf(this, [this, generation] {
            if (generation != tapGeneration_)
                return;
            qCWarning(lcCapture) << "Lost the connection to the X server; no longer following the mouse.";
            // The fallback is not started here; with `tap_` empty again, a later start() can make
            // a new tap.
            tapEnded(generation);
        });
    };

    tap_ = InputTap::start(std::move(options), std::move(handlers));
}

void MouseEventMonitor::endTapThread()
{
    tapActive_ = false;
    if (!tap_)
        return;
    tap_->stop();
    tap_.reset();
}

void MouseEventMonitor::tapReady(quint64 generation)
{
    if (generation == tapGeneration_ && tap_)
        tapActive_ = true;
}

// Leaves the generation as it is, so samples of the ended tap still match it; the `tap_` test in
// postSample() is what drops those.
void MouseEventMonitor::tapEnded(quint64 generation)
{
    if (generation == tapGeneration_)
        endTapThread();
}

void MouseEventMonitor::postSample(MouseSample sample, quint64 generation)
{
    queueOnThreadOf(this, [this, sample, generation] {
        if (generation == tapGeneration_ && tap_)
            emitSample(sample);
    });
}

void MouseEventMonitor::emitSample(const MouseSample& sample)
{
    if (onSample)
        onSample(sample);
}

void MouseEventMonitor::startFallback(const QString& reason)
{
    if (fallbackActive_)
        return;
    qWarning().noquote() << QStringLiteral("[MouseEventMonitor] Could not create the event tap (%1); using Qt's event "
                                           "monitors instead. With input monitoring available (XInput 2.2 on the X "
                                           "server) the result is more precise.")
                                .arg(reason);
    fallbackActive_ = true;
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
    // The starting position is the baseline: a pointer at rest gives no move sample at the first
    // poll.
    fallbackLastPosition_ = pointerInX11Pixels();
    fallbackPoll_ = clock_.schedule(pointerPollIntervalSec, this, [this] { pollFallbackPointer(); });
}

void MouseEventMonitor::stopFallback()
{
    if (!fallbackActive_)
        return;
    fallbackActive_ = false;
    fallbackPoll_.reset();
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

void MouseEventMonitor::pollFallbackPointer()
{
    if (!fallbackActive_)
        return;
    const QPointF position = pointerInX11Pixels();
    if (position != fallbackLastPosition_) {
        fallbackLastPosition_ = position;
        emitSample({MouseSample::Kind::move, position, clock_.uptime(), std::nullopt});
    }
    // Asked again because `onSample` may have called stop() during emitSample(); without this the
    // poll would be armed once more after the fallback had ended.
    if (fallbackActive_)
        fallbackPoll_ = clock_.schedule(pointerPollIntervalSec, this, [this] { pollFallbackPointer(); });
}

bool MouseEventMonitor::eventFilter(QObject* watched, QEvent* event)
{
    // Qt hands each mouse event to the window first and then, for widgets, again to the
    // widget under the pointer: taking it at the window sees it exactly once.
    if (!fallbackActive_ || !watched->isWindowType())
        return false;

    std::optional<MouseSample::Kind> kind;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto button = static_cast<QMouseEvent*>(event)->button();
        if (button == Qt::LeftButton)
            kind = MouseSample::Kind::leftDown;
        else if (button == Qt::RightButton)
            kind = MouseSample::Kind::rightDown;
        break;
    }
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            kind = MouseSample::Kind::leftUp;
        break;
    case QEvent::MouseMove:
        kind = MouseSample::Kind::move;
        break;
    case QEvent::Wheel:
        kind = MouseSample::Kind::scroll;
        break;
    default:
        break;
    }
    if (kind) {
        const QPointF position = pointerInX11Pixels();
        // Remembered so that the next poll, finding the pointer at the same place, does not report
        // this movement a second time.
        if (*kind == MouseSample::Kind::move)
            fallbackLastPosition_ = position;
        emitSample({*kind, position, clock_.uptime(), std::nullopt});
    }
    // The filter only watches: false lets the event go on to its receiver.
    return false;
}

} // namespace vantrel

#include "moc_MouseEventMonitor.cpp"
