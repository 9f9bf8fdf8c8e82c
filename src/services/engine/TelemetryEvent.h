#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <variant>
#include <vector>

namespace vantrel {

// One usage-event parameter value: text, signed 64-bit integer or double. Values are equal
// when kind and payload are equal (a NaN equals nothing).
using TelemetryValue = std::variant<QString, qint64, double>;
// A parameter map, kept in ascending key order.
using TelemetryParams = std::map<QString, TelemetryValue>;
// Where a part reports its usage events (the application's Telemetry::sink()).
using TelemetrySink = std::function<void(const QString& name, const TelemetryParams& params)>;

// One usage event: a name and its parameters.
struct TelemetryEvent {
    QString name;
    TelemetryParams params;

    // At most this many parameters per event, events per body, characters per name and
    // characters (as a reader sees them) per text value.
    static constexpr std::size_t maxParams = 25;
    static constexpr std::size_t maxEvents = 25;
    static constexpr qsizetype maxNameLength = 40;
    static constexpr qsizetype maxTextLength = 100;

    // The name rule, for event names and parameter keys alike. Every code point that is not
    // an ASCII letter, digit or underscore becomes one underscore (so a character made of
    // several code points gives several); everything before the first letter goes; nothing
    // left gives "unnamed"; the rest is cut to 40 characters. Idempotent.
    static QString sanitizedName(const QString& name);

    // The parameter rule: keys walked in ascending order, at most 25 entries, each key
    // cleaned with the name rule (a later key that cleans to the same key replaces the
    // earlier value), texts longer than 100 characters cut to their first 100.
    static TelemetryParams sanitizedParams(const TelemetryParams& params);

    bool operator==(const TelemetryEvent&) const = default;
};

// Why a body could not be written.
struct TelemetryEncodingError {
    QString description;
};

// The body of one request to the collection service.
struct TelemetryPayload {
    QString clientID;
    std::vector<TelemetryEvent> events;
    std::chrono::system_clock::time_point timestamp;

    // The JSON body: "client_id", "non_personalized_ads" (always true), "timestamp_micros"
    // (microseconds since 1970, truncated toward zero) and "events" (the first 25, each
    // {"name", "params"} with "params" only when there are any). A double that is not
    // finite cannot be written: the whole body fails.
    std::expected<QByteArray, TelemetryEncodingError> encoded() const;

    bool operator==(const TelemetryPayload&) const = default;
};

// The events sent at launch.
namespace TelemetryLaunch {

// "app_first_open" when there is no previous version, "app_updated" with
// "previous_app_version" when it differs from the current one; then "app_session_start".
std::vector<TelemetryEvent> events(const std::optional<QString>& previousVersion, const QString& currentVersion);

} // namespace TelemetryLaunch
} // namespace vantrel
