/*
 * Reads the recorder's settings and the stored backdrop from the same defaults; the fallback is
 * worked out first, even when a record is stored.
 */
#include "editor/BackdropPersistence.h"

#include "app/SettingsStore.h"
#include "recording/settings/RecordingSettings.h"

namespace vantrel::BackdropPersistence {

BackdropStyle loadPersisted(UserDefaults& defaults)
{
    const RecordingSettings recorder = RecordingSettings::load(defaults);
    const BackdropStyle fallback = recorder.compositor.backdrop();
    return SettingsStore::load(QString::fromLatin1(BackdropStyle::storageKey), fallback, defaults).sanitized();
}

} // namespace vantrel::BackdropPersistence
