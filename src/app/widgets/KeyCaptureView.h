#pragma once

#include "app/HotKeyCombo.h"

#include <QWidget>

#include <functional>

namespace vantrel {

// The field that records a new hot key. It takes keyboard focus as soon as it is shown and
// turns the next key press into a combination:
// - Escape (with or without modifiers) calls onCancel;
// - a press with at least one of Ctrl, Alt, Meta and Shift on a key that can be a hot key
//   calls onCapture with the combination (HotKeyCombo::from);
// - any other press goes on to the normal key handling (it reaches the parent), and the
//   field keeps waiting for a combination; only a plain Tab is kept back, so that it does
//   not move the focus out of the field (Shift+Tab is a combination like any other).
//
// Presses are claimed before the window's own shortcuts see them, so a chord that is also a
// button or menu shortcut is recorded rather than triggered.
//
// A callback may end the recording; the owner then removes the field with deleteLater(),
// never with delete, because the callback runs inside the field's own key handling.
class KeyCaptureView final : public QWidget {
    Q_OBJECT
public:
    explicit KeyCaptureView(QWidget* parent = nullptr);
    ~KeyCaptureView() override;

    std::function<void(const HotKeyCombo&)> onCapture;
    std::function<void()> onCancel;

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Handles the press when it is Escape or a combination; false lets it go on.
    bool handleKey(const QKeyEvent& event);
};

} // namespace vantrel
