#pragma once

#include "app/GlobalHotKey.h"
#include "app/HotKeyCombo.h"
#include "app/HotKeyOwner.h"

#include <QObject>
#include <QString>

#include <memory>

namespace vantrel {

// The owner of drawing on the live screen, and of its hot key (action id "annotation",
// number 2, by default Ctrl+Alt+A).
//
// Drawing on the live screen is not part of this build: isAvailable() is false, so the
// control panel disables its annotation button, and activate() only logs that it cannot
// open. The controller is never active and never takes the mouse. Its hot key is real:
// it is loaded, registered, editable and switched off with the others.
//
// Main thread only. Created once at launch and kept for the whole run.
class AnnotationController final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isActive READ isActive NOTIFY isActiveChanged)
    Q_PROPERTY(bool isCapturingMouse READ isCapturingMouse NOTIFY isCapturingMouseChanged)
    Q_PROPERTY(vantrel::HotKeyCombo annotationHotKey READ annotationHotKey NOTIFY annotationHotKeyChanged)
    Q_PROPERTY(
        bool annotationHotKeyRegistered READ isAnnotationHotKeyRegistered NOTIFY annotationHotKeyRegisteredChanged)
public:
    static constexpr quint32 hotKeyNumber = 2;
    static QString actionId() { return QStringLiteral("annotation"); }
    // Ctrl+Alt+A, stored as A with option and command.
    static HotKeyCombo defaultHotKey();

    // Whether drawing on the live screen exists in this build. False: callers show the
    // feature as unavailable rather than offering a button that does nothing.
    static bool isAvailable() { return false; }

    // Loads the stored combination and registers the hot key; a refused key stays silent.
    explicit AnnotationController(QObject* parent = nullptr);
    ~AnnotationController() override;

    // True while the annotation panels are open.
    bool isActive() const { return isActive_; }
    // True while the annotation canvas takes the mouse for drawing; the recorder then keeps
    // the mouse away from its zoom.
    bool isCapturingMouse() const { return isCapturingMouse_; }
    const HotKeyCombo& annotationHotKey() const { return hotKey_->combo(); }
    bool isAnnotationHotKeyRegistered() const;
    GlobalHotKey& hotKey() { return hotKey_->hotKey(); }

    // Opens on-screen annotation on the screen under the mouse. Not available in this
    // build: it leaves the controller inactive.
    void activate();
    // Ends on-screen annotation: inactive and not capturing the mouse.
    void deactivate();

    void setHotKeyEnabled(bool enabled);
    // Registers `combo`; on success publishes and stores it and returns true. When refused,
    // registers the current combination again, stores nothing and returns false.
    bool updateAnnotationHotKey(const HotKeyCombo& combo);

signals:
    void isActiveChanged(bool active);
    void isCapturingMouseChanged(bool capturing);
    void annotationHotKeyChanged(const vantrel::HotKeyCombo& combo);
    void annotationHotKeyRegisteredChanged(bool registered);

private:
    void toggle();
    void setActive(bool active);
    void setCapturingMouse(bool capturing);

    bool isActive_ = false;
    bool isCapturingMouse_ = false;
    std::unique_ptr<HotKeyOwner> hotKey_;
};

} // namespace vantrel
