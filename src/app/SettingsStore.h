#pragma once

#include "platform/UserDefaults.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <exception>
#include <optional>

namespace vantrel {

// Keeps any JSON-codable value as one compact JSON document, stored as a data value
// under one user-defaults key. A record type T takes part by providing, next to it
// (found by argument-dependent lookup):
//
//     void to_json(nlohmann::ordered_json&, const T&);
//     void from_json(const nlohmann::ordered_json&, T&);
//
// Neither operation ever fails towards the caller, and neither keeps state, so both may
// be called from any thread.
namespace SettingsStore {

namespace detail {
// The JSON text of `json`, or the reason it cannot be stored: strict JSON has no NaN or
// infinity, and strings must be valid UTF-8.
std::optional<QByteArray> encode(const nlohmann::ordered_json& json, QString* error);
void logReadFailure(const QString& key, const QString& error);
void logWriteFailure(const QString& key, const QString& error);
QString describe(const std::exception& e);
} // namespace detail

// The value stored under `key` in `defaults`, or `defaultValue` when nothing is stored there or what is
// stored is not a data value (silently), or when the data does not decode as a T (with
// one console line). The stored data is left as it is in every case.
template <class T> T load(const QString& key, const T& defaultValue, UserDefaults& defaults)
{
    const std::optional<QByteArray> data = defaults.data(key);
    if (!data)
        return defaultValue;
    try {
        const auto json = nlohmann::ordered_json::parse(data->constData(), data->constData() + data->size());
        return json.template get<T>();
    } catch (const std::exception& e) {
        detail::logReadFailure(key, detail::describe(e));
        return defaultValue;
    }
}

// Stores `value` as compact JSON under `key` in `defaults`, replacing what was there. A value that
// cannot be encoded is not stored: one console line is written and the previous value
// stays.
template <class T> void save(const T& value, const QString& key, UserDefaults& defaults)
{
    QString error;
    std::optional<QByteArray> data;
    try {
        data = detail::encode(nlohmann::ordered_json(value), &error);
    } catch (const std::exception& e) {
        error = detail::describe(e);
    }
    if (!data) {
        detail::logWriteFailure(key, error);
        return;
    }
    defaults.set(key, *data);
}

} // namespace SettingsStore

} // namespace vantrel
