/*
 * Loads and saves one ExportOptions record through SettingsStore, under a single key in the given
 * defaults.
 */
#include "export/ExportDefaults.h"

#include "app/SettingsStore.h"

#include <QString>

namespace vantrel {

ExportDefaults::ExportDefaults(UserDefaults& defaults) : defaults_(&defaults) {}

QString ExportDefaults::key()
{
    return QString::fromLatin1(ExportOptions::storageKey);
}

ExportOptions ExportDefaults::options() const
{
    // Sanitizing happens on reading because store() writes values unchecked.
    return SettingsStore::load(key(), ExportOptions{}, *defaults_).sanitized();
}

void ExportDefaults::store(const ExportOptions& options)
{
    SettingsStore::save(options, key(), *defaults_);
}

void ExportDefaults::reset()
{
    store(ExportOptions{});
}

} // namespace vantrel
