#pragma once

#include <QObject>
#include <QString>

namespace vantrel {

// What the desktop lets the recorder do: capture the screen, and follow the mouse and keys
// (input monitoring). Both start false and take the probes' answers at each check; on X11
// there is no prompt to show, so checking is all that asking can do.
//
// Main thread only. Part of the recording coordinator.
class RecordingAccess final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool screenRecordingGranted READ screenRecordingGranted NOTIFY screenRecordingGrantedChanged)
    Q_PROPERTY(bool inputMonitoringGranted READ inputMonitoringGranted NOTIFY inputMonitoringGrantedChanged)
public:
    using QObject::QObject;

    bool screenRecordingGranted() const { return screenRecordingGranted_; }
    bool inputMonitoringGranted() const { return inputMonitoringGranted_; }

    // Checks screen-capture access and publishes the answer; a refusal is logged and
    // screenAccessRefused() tells what to do.
    bool ensureScreenRecordingAccess();
    // The desktop has no settings page that grants screen capture: checks again.
    void requestAndOpenScreenRecordingSettings();
    // Checks input-monitoring access again (the control panel does so each time it opens)
    // and publishes the answer.
    bool refreshInputMonitoringAccess();
    // As with screen capture, there is no settings page for this on the desktop.
    void requestAndOpenInputMonitoringSettings();

signals:
    void screenRecordingGrantedChanged(bool granted);
    void inputMonitoringGrantedChanged(bool granted);
    // Screen capture was refused; `guidance` is the status line that says what to do.
    void screenAccessRefused(const QString& guidance);

private:
    void setScreenRecordingGranted(bool granted);
    void setInputMonitoringGranted(bool granted);

    bool screenRecordingGranted_ = false;
    bool inputMonitoringGranted_ = false;
};

} // namespace vantrel
