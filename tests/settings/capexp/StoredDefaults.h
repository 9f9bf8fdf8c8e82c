#pragma once

// What the defaults file holds, for tests that check which keys a control wrote and that
// looking at a tab wrote nothing at all.

#include <QFile>
#include <QString>

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <set>
#include <string>

namespace vantrel::test {

// The file's bytes, or none while it does not exist.
inline std::optional<QByteArray> fileBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// Each stored key with its entry as JSON text.
inline std::map<std::string, std::string> storedEntries(const QString& path)
{
    std::map<std::string, std::string> entries;
    const std::optional<QByteArray> bytes = fileBytes(path);
    if (!bytes || bytes->isEmpty())
        return entries;
    const auto json = nlohmann::ordered_json::parse(bytes->constData(), bytes->constData() + bytes->size());
    for (const auto& [key, entry] : json.items())
        entries[key] = entry.dump();
    return entries;
}

// The keys added, removed or changed between two readings.
inline std::set<std::string> changedKeys(const std::map<std::string, std::string>& before,
                                         const std::map<std::string, std::string>& after)
{
    std::set<std::string> keys;
    for (const auto& [key, entry] : before)
        if (!after.contains(key) || after.at(key) != entry)
            keys.insert(key);
    for (const auto& [key, entry] : after)
        if (!before.contains(key))
            keys.insert(key);
    return keys;
}

} // namespace vantrel::test
