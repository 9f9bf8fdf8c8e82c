#include "app/widgets/KeyCaptureView.h"

#include "platform/KeyboardMap.h"
#include "platform/MacKeyCodes.h"

#include <QKeyEvent>
#include <QMetaObject>

namespace vantrel {
namespace {

// Keys whose press types a character: everything with a Latin-1 symbol (letters, digits,
// punctuation, space) and the keypad's digits and operators.
bool typesCharacter(quint32 macKeyCode)
{
    const MacKeyCodes::Key* key = MacKeyCodes::find(macKeyCode);
    if (!key)
        return false;
    const quint32 keysym = key->keysym;
    constexpr quint32 kKeypadSpace = 0xff80, kKeypadMultiply = 0xffaa, kKeypadNine = 0xffb9, kKeypadEqual = 0xffbd;
    return (keysym >= 0x20 && keysym <= 0xff) || keysym == kKeypadSpace
           || (keysym >= kKeypadMultiply && keysym <= kKeypadNine) || keysym == kKeypadEqual;
}

} // namespace

KeyCaptureView::KeyCaptureView(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, false);
}

KeyCaptureView::~KeyCaptureView() = default;

bool KeyCaptureView::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride: {
        // Claim Escape and every combination before a shortcut of the window can take it;
        // the press then arrives here as an ordinary key press.
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape || combinationFor(*key)) {
            key->accept();
            return true;
        }
        break;
    }
    case QEvent::KeyPress: {
        // Before QWidget's own handling, which would turn Shift+Tab into a focus change.
        auto* key = static_cast<QKeyEvent*>(event);
        // Tab is not a hot key, and passed on, it would move the focus out of the field
        // (the window handles it); the field keeps the focus and keeps waiting.
        if (handleKey(*key) || key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            event->accept();
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QWidget::event(event);
}

bool KeyCaptureView::handleKey(const QKeyEvent& event)
{
    if (event.key() == Qt::Key_Escape) {
        // Copied first: the callback may end the recording and schedule this field's removal.
        if (const std::function<void()> cancel = onCancel)
            cancel();
        return true;
    }
    const std::optional<HotKeyCombo> combo = combinationFor(event);
    if (!combo)
        return false;
    if (const std::function<void(const HotKeyCombo&)> capture = onCapture)
        capture(*combo);
    return true;
}

std::optional<HotKeyCombo> KeyCaptureView::combinationFor(const QKeyEvent& event)
{
    const quint32 modifiers = MacKeyCodes::carbonModifiers(event.modifiers());
    if ((modifiers & MacKeyCodes::chordModifierMask) == 0 || event.nativeScanCode() == 0)
        return std::nullopt;
    const std::optional<quint32> keyCode = KeyboardMap::macKeyCodeFor(event.nativeScanCode());
    if (!keyCode)
        return std::nullopt;
    if (modifiers == MacKeyCodes::shiftMask && typesCharacter(*keyCode))
        return std::nullopt;
    return HotKeyCombo::make(*keyCode, modifiers);
}

void KeyCaptureView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Once the window has placed and shown the field; dropped when the field is gone first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (isVisible())
                setFocus(Qt::OtherFocusReason);
        },
        Qt::QueuedConnection);
}

} // namespace vantrel

#include "moc_KeyCaptureView.cpp"
