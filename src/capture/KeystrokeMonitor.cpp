/*
 * Follows key presses and keeps the current pill text for the renderer. start() launches a tap
 * whose handlers turn raw events into record() calls on the tap's thread; if its setup fails, an
 * application event filter feeds the same record() instead. `lock_` covers the buffer, the pause
 * and the count, `tapLock_` the tap and its generation, and neither is taken while the other is
 * held. Failure reports are queued with their generation, so one from a tap that has since been
 * stopped or replaced is ignored.
 */
#include "capture/KeystrokeMonitor.h"

#include "capture/CaptureLog.h"
#include "capture/KeystrokeFormatter.h"
#include "platform/GrabbedChords.h"
#include "platform/InputTap.h"
#include "platform/KeyboardState.h"
#include "core/BackgroundWork.h"
#include "core/ThreadNames.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLoggingCategory>

namespace vantrel {
namespace {

uint64_t flagsOf(const KeyPressInfo& press)
{
    uint64_t flags = 0;
    if (press.ctrl)
        flags |= KeystrokeFormatter::ctrlFlag;
    if (press.alt)
        flags |= KeystrokeFormatter::altFlag;
    if (press.shift)
        flags |= KeystrokeFormatter::shiftFlag;
    if (press.super)
        flags |= KeystrokeFormatter::superFlag;
    return flags;
}

// Qt reports the Super key as MetaModifier on Linux. Modifiers without a flag here, such as
// KeypadModifier, are dropped.
uint64_t flagsOf(Qt::KeyboardModifiers modifiers)
{
    uint64_t flags = 0;
    if (modifiers & Qt::ControlModifier)
        flags |= KeystrokeFormatter::ctrlFlag;
    if (modifiers & Qt::AltModifier)
        flags |= KeystrokeFormatter::altFlag;
    if (modifiers & Qt::ShiftModifier)
        flags |= KeystrokeFormatter::shiftFlag;
    if (modifiers & Qt::MetaModifier)
        flags |= KeystrokeFormatter::superFlag;
    return flags;
}

// What a key typed, ignoring Ctrl, Alt and Super: Qt's text turns Ctrl+C into a control
// character, while the keysym of a Latin-1 or Unicode key names the character itself.
QString charactersOf(const QKeyEvent& event)
{
    const quint32 keysym = event.nativeVirtualKey();
    // In these two ranges the keysym equals the Latin-1 code point: 0x63 gives "c" even when Ctrl
    // has made the event's text U+0003.
    if ((keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff))
        return QString(QChar(static_cast<char16_t>(keysym)));
    // Unicode keysyms carry the code point in their low 24 bits: 0x010020ac gives U+20AC, the euro
    // sign.
    if (keysym >= 0x01000100 && keysym <= 0x0110ffff) {
        const char32_t codePoint = keysym & 0x00ffffff;
        return QString::fromUcs4(&codePoint, 1);
    }
    return event.text();
}

// The state a tap thread shares with its handlers. Touched only on that thread.
struct TapContext {
    // Null until onReady has opened it; onEvent ignores events until then.
    std::unique_ptr<KeyboardState> keyboard;
};

} // namespace

KeystrokeMonitor::KeystrokeMonitor(QObject* parent) : KeystrokeMonitor(Clock::system(), parent) {}

KeystrokeMonitor::KeystrokeMonitor(Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {}

KeystrokeMonitor::~KeystrokeMonitor()
{
    stop();
}

void KeystrokeMonitor::start()
{
    {
        // Done even when a tap already runs, so a repeated start() also ends a pause.
        std::lock_guard guard(lock_);
        buffer_.clear();
        paused_ = false;
    }

    std::lock_guard guard(tapLock_);
    if (tap_)
        return;
    const quint64 generation = ++tapGeneration_;

    InputTap::Options options;
    options.displayName = displayName_;
    options.threadName = ThreadNames::keyTap;
    options.keys = true;

    // The handlers run on the tap thread. stop() and the destructor end that thread before
    // this object goes, so `this` is valid in them.
    auto context = std::make_shared<TapContext>();
    // The handlers capture copies of the display name and the chords, so the tap thread never
    // reads members that the setters may change meanwhile.
    const QByteArray displayName = displayName_;
    InputTap::Handlers handlers;
    handlers.onReady = [this, context, generation, displayName] {
        auto keyboard = KeyboardState::open(displayName);
        if (!keyboard) {
            const QString reason = keyboard.error();
            // Queued rather than called: tapFailed() stops the tap, which waits for this very
            // thread to end.
            queueOnThreadOf(this, [this, generation, reason] { tapFailed(generation, reason); });
            return;
        }
        context->keyboard = std::move(*keyboard);
        tapActive_.store(true);
    };
    handlers.onEvent = [this, context, ownChords = ownChords_](const RawInputEvent& event) {
        if (!context->keyboard)
            return;
        // Every event goes through take(), not just presses, because the keyboard state has to
        // follow the held modifiers.
        const std::optional<KeyPressInfo> press = context->keyboard->take(event);
        // Raw events arrive whatever grabs the key: our own chords are recognised here.
        if (press && !(ownChords && ownChords->matches(*press)))
            record(press->keysym, flagsOf(*press), press->characters);
    };
    handlers.onSetupFailed = [this, generation](const QString& reason) {
        queueOnThreadOf(this, [this, generation, reason] { tapFailed(generation, reason); });
    };
    handlers.onConnectionLost = [this, generation] {
        // The flag drops at once on the tap thread; releasing the tap is left to the queued part.
        // Unlike tapFailed(), this path does not start the fallback.
        tapActive_.store(false);
        queueOnThreadOf(this, [this, generation] {
            // Declared outside the locked block, so the tap is destroyed after `tapLock_` is
            // released.
            std::unique_ptr<InputTap> ended;
            {
                std::lock_guard guard(tapLock_);
                if (generation != tapGeneration_)
                    return;
                ended = std::move(tap_);
            }
            qCWarning(lcKeystrokes) << "Lost the connection to the X server; no longer following the keyboard.";
        });
    };

    tap_ = InputTap::start(std::move(options), std::move(handlers));
}

void KeystrokeMonitor::tapFailed(quint64 generation, const QString& reason)
{
    std::unique_ptr<InputTap> ended;
    {
        std::lock_guard guard(tapLock_);
        // Without this check a late report could take down a newer tap, or start the fallback
        // after stop().
        if (generation != tapGeneration_)
            return;
        ended = std::move(tap_);
    }
    tapActive_.store(false);
    if (ended)
        ended->stop();
    // Comes after the tap has ended, so the two sources never record the same press.
    startFallback(reason);
}

void KeystrokeMonitor::setPaused(bool paused)
{
    // The flag and the clearing share one lock: a concurrent record() either lands first and is
    // erased, or sees the pause and appends nothing.
    std::lock_guard guard(lock_);
    paused_ = paused;
    if (paused)
        buffer_.clear();
}

std::optional<KeystrokeDisplay> KeystrokeMonitor::display(double uptime) const
{
    std::lock_guard guard(lock_);
    return buffer_.display(uptime);
}

void KeystrokeMonitor::stop()
{
    std::unique_ptr<InputTap> ended;
    {
        std::lock_guard guard(tapLock_);
        // Raised even when no tap runs, which makes reports still in the queue stale.
        ++tapGeneration_;
        ended = std::move(tap_);
    }
    if (ended)
        ended->stop(); // returns once the thread has ended
    tapActive_.store(false);
    stopFallback();

    // Cleared last, once both sources have ended, so a late press from them cannot leave text
    // behind.
    std::lock_guard guard(lock_);
    buffer_.clear();
}

KeystrokeBuffer KeystrokeMonitor::buffer() const
{
    std::lock_guard guard(lock_);
    return buffer_;
}

quint64 KeystrokeMonitor::recordedPresses() const
{
    std::lock_guard guard(lock_);
    return recordedPresses_;
}

void KeystrokeMonitor::record(uint32_t keysym, uint64_t flags, const QString& characters)
{
    const std::optional<QString> text = KeystrokeFormatter::display(keysym, flags, characters);
    if (!text)
        return;
    // Shift is not in the mask, so a capital letter still joins the running text.
    const bool isShortcut = (flags & KeystrokeFormatter::shortcutMask) != 0;
    const double uptime = clock_.uptime();
    // Formatting and the clock reading are done before locking, so display() on the render thread
    // waits only for the count and the append.
    std::lock_guard guard(lock_);
    ++recordedPresses_;
    if (!paused_)
        buffer_.append(Keystroke{*text, isShortcut, uptime});
}

void KeystrokeMonitor::startFallback(const QString& reason)
{
    if (fallbackActive_)
        return;
    qCCritical(lcKeystrokes).noquote()
        << QStringLiteral("Could not create the key tap (%1); using Qt's key monitor instead. Keys typed "
                          "while another application is active are missed.")
               .arg(reason);
    fallbackActive_ = true;
    // A filter on the application object sees the events of its other objects too, so
    // eventFilter() has to pick out the ones it wants.
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

void KeystrokeMonitor::stopFallback()
{
    if (!fallbackActive_)
        return;
    fallbackActive_ = false;
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

bool KeystrokeMonitor::eventFilter(QObject* watched, QEvent* event)
{
    // Qt hands a key event to the window first and then to the focused widget and its
    // parents: taking it at the window sees it exactly once.
    if (!fallbackActive_ || event->type() != QEvent::KeyPress || !watched->isWindowType())
        return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    // As with the tap, holding a key down records one press, not a run of them.
    if (key->isAutoRepeat())
        return false;
    record(key->nativeVirtualKey(), flagsOf(key->modifiers()), charactersOf(*key));
    // False passes the event on to its receiver; true would swallow the key.
    return false;
}

} // namespace vantrel

#include "moc_KeystrokeMonitor.cpp"
