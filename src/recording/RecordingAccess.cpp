/*
 * Turns the answers of two access checks into remembered flags with change signals. Each check
 * passes its answer to the flag's setter, which signals only on a change, and then returns that
 * answer to the caller.
 */
#include "recording/RecordingAccess.h"

#include "app/AccessGuidance.h"
#include "platform/AccessProbe.h"
#include "recording/RecordingLog.h"

#include <QLoggingCategory>

namespace vantrel {

bool RecordingAccess::ensureScreenRecordingAccess()
{
    const ScreenAccessCheck access = checkScreenAccess();
    // Published before the refusal is signalled, so a slot on screenAccessRefused() already reads
    // the new flag. That signal comes with every refused check, even when the flag was false
    // before and its setter stays silent.
    setScreenRecordingGranted(access.granted);
    if (access.granted)
        return true;
    qCWarning(lcRecording) << "cannot capture the screen:" << access.reason;
    emit screenAccessRefused(access.guidance);
    return false;
}

void RecordingAccess::requestAndOpenScreenRecordingSettings()
{
    ensureScreenRecordingAccess();
    // The check above has already put what is known into the status line and the log.
}

bool RecordingAccess::refreshInputMonitoringAccess()
{
    const AccessResult access = AccessProbe::inputMonitoring();
    if (!access.granted)
        qCWarning(lcRecording) << "cannot follow the mouse and keys:" << access.reason;
    setInputMonitoringGranted(access.granted);
    return access.granted;
}

void RecordingAccess::requestAndOpenInputMonitoringSettings()
{
    refreshInputMonitoringAccess();
}

void RecordingAccess::setScreenRecordingGranted(bool granted)
{
    if (screenRecordingGranted_ == granted)
        return;
    // Stored before the signal, so a slot that checks again and gets the same answer stops at the
    // test above instead of recursing.
    screenRecordingGranted_ = granted;
    emit screenRecordingGrantedChanged(granted);
}

void RecordingAccess::setInputMonitoringGranted(bool granted)
{
    if (inputMonitoringGranted_ == granted)
        return;
    inputMonitoringGranted_ = granted;
    emit inputMonitoringGrantedChanged(granted);
}

} // namespace vantrel

#include "moc_RecordingAccess.cpp"
