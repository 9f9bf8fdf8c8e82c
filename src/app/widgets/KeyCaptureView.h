#pragma once

#include "app/HotKeyCombo.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace vantrel {

// The field that records a new hot key. It takes keyboard focus as soon as it is shown and
// turns the next key press into a combination:
// - Escape (with or without modifiers) calls onCancel;
// - a press with at least one of Ctrl, Alt, Meta and Shift on a key that can be a hot key
//   calls onCapture with the combination (see combinationFor);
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

    // The combination a press asks for, or nullopt:
    // - the key is the one behind the press's hardware key code, read from the current
    //   keyboard layout the way the grabs read it (KeyboardMap::macKeyCodeFor), never from
    //   the key Qt reports: Shift+1 arrives as '!', and the digit keys of a French layout
    //   type digits only when shifted; a press without a hardware key code is none;
    // - it needs one of Ctrl, Alt, Meta or Shift, and Shift alone is not enough on a key
    //   that types a character: a system-wide Shift+A would stop the user typing a capital A.
    static std::optional<HotKeyCombo> combinationFor(const QKeyEvent& event);

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Handles the press when it is Escape or a combination; false lets it go on.
    bool handleKey(const QKeyEvent& event);
};

} // namespace vantrel
