#pragma once

// A stored record goes the way the app reads it: its JSON text as a data value under its
// user-defaults key, read by SettingsStore::load with the default as the fallback, made sound
// by the reader's own step (sanitized() where the record has one), then written back.

#include "FuzzSupport.h"

#include "app/SettingsStore.h"
#include "platform/UserDefaults.h"

#include <QDir>

#include <cstddef>
#include <cstdint>

namespace vantrel::fuzz {

template <class Record, class Sound>
int decodeStoredRecord(const std::uint8_t* data, std::size_t size, const QString& key, Sound sound)
{
    static UserDefaults defaults(QDir(emptyScratchFolder()).filePath(QStringLiteral("records.json")));
    defaults.set(key, bytes(data, size));
    const Record record = sound(SettingsStore::load(key, Record{}, defaults));
    SettingsStore::save(record, key, defaults);
    return 0;
}

} // namespace vantrel::fuzz
