#include "app/widgets/KeyCaptureView.h"

#include <QKeyEvent>
#include <QMetaObject>

namespace vantrel {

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
        if (key->key() == Qt::Key_Escape || HotKeyCombo::from(*key)) {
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
    const std::optional<HotKeyCombo> combo = HotKeyCombo::from(event);
    if (!combo)
        return false;
    if (const std::function<void(const HotKeyCombo&)> capture = onCapture)
        capture(*combo);
    return true;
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
