#pragma once

#include <QRectF>
#include <QString>
#include <QStringView>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>

// Strict readers for the stored JSON records. nlohmann's own get<T>() is lenient where the
// stored forms are not (a Boolean reads as a number, 1.5 reads as an integer), so every
// record decodes its fields through these. A failure throws a nlohmann::json exception,
// which the settings store turns into "use the defaults" with its log line.
namespace vantrel::jsoncoding {

[[noreturn]] inline void fail(const std::string& what)
{
    throw nlohmann::json::other_error::create(501, what, nullptr);
}

template <class J> void requireObject(const J& j, const char* record)
{
    if (!j.is_object())
        fail(std::string(record) + ": expected an object, found " + j.type_name());
}

// The value under `key` when it is present and not null; null counts as absent.
template <class J> const J* optionalMember(const J& j, const char* key)
{
    const auto it = j.find(key);
    if (it == j.end() || it->is_null())
        return nullptr;
    return &*it;
}

// The value under `key`; a missing key or a null fails.
template <class J> const J& requiredMember(const J& j, const char* key)
{
    const auto it = j.find(key);
    if (it == j.end())
        fail(std::string("missing key \"") + key + "\"");
    if (it->is_null())
        fail(std::string("null value for \"") + key + "\"");
    return *it;
}

template <class J> double number(const J& j, const char* key)
{
    if (!j.is_number())
        fail(std::string("\"") + key + "\": expected a number, found " + j.type_name());
    return j.template get<double>();
}

template <class J> bool boolean(const J& j, const char* key)
{
    if (!j.is_boolean())
        fail(std::string("\"") + key + "\": expected a Boolean, found " + j.type_name());
    return j.template get<bool>();
}

template <class J> QString string(const J& j, const char* key)
{
    if (!j.is_string())
        fail(std::string("\"") + key + "\": expected a string, found " + j.type_name());
    return QString::fromStdString(j.template get<std::string>());
}

// A whole number from 0 to 4294967295; 7.0 counts as whole, 7.5 and -1 do not.
template <class J> quint32 uint32(const J& j, const char* key)
{
    if (j.is_number_unsigned()) {
        const auto v = j.template get<std::uint64_t>();
        if (v <= std::numeric_limits<quint32>::max())
            return static_cast<quint32>(v);
    } else if (j.is_number_integer()) {
        const auto v = j.template get<std::int64_t>();
        if (v >= 0 && v <= std::int64_t(std::numeric_limits<quint32>::max()))
            return static_cast<quint32>(v);
    } else if (j.is_number_float()) {
        const double v = j.template get<double>();
        if (std::isfinite(v) && v == std::floor(v) && v >= 0.0 && v <= double(std::numeric_limits<quint32>::max()))
            return static_cast<quint32>(v);
    } else {
        fail(std::string("\"") + key + "\": expected a number, found " + j.type_name());
    }
    fail(std::string("\"") + key + "\": not an unsigned 32-bit whole number");
}

// A whole number that fits 64 signed bits; 7.0 counts as whole, 7.5 does not.
template <class J> std::int64_t int64(const J& j, const char* key)
{
    if (j.is_number_unsigned()) {
        const auto v = j.template get<std::uint64_t>();
        if (v <= std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(v);
    } else if (j.is_number_integer()) {
        return j.template get<std::int64_t>();
    } else if (j.is_number_float()) {
        // 2^63 is exact as a double; every whole double below it in size converts exactly.
        const double v = j.template get<double>();
        if (std::isfinite(v) && v == std::floor(v) && v >= -9223372036854775808.0 && v < 9223372036854775808.0)
            return static_cast<std::int64_t>(v);
    } else {
        fail(std::string("\"") + key + "\": expected a number, found " + j.type_name());
    }
    std::string message = "\"";
    message.append(key).append("\": not a 64-bit whole number");
    fail(message);
}

// A number that holds a finite value (1e400 reads as infinity and is refused).
template <class J> double finiteNumber(const J& j, const char* key)
{
    const double value = number(j, key);
    if (!std::isfinite(value))
        fail(std::string("\"") + key + "\": the number is out of range");
    return value;
}

// A stored number checked against what the code that uses it can handle. A value that is
// not finite (1e400 reads as infinity) or lies outside [low, high] is `fallback`; a value of
// the wrong type still fails the record, as number() does.
inline bool isInRange(double value, double low, double high)
{
    return std::isfinite(value) && value >= low && value <= high;
}

inline double inRangeOr(double value, double low, double high, double fallback)
{
    return isInRange(value, low, high) ? value : fallback;
}

// The same check for a value whose stored form is clamped rather than reset: a finite value
// is raised to `low` or lowered to `high`; one that is not finite is `fallback`.
inline double clampedOr(double value, double low, double high, double fallback)
{
    return std::isfinite(value) ? std::clamp(value, low, high) : fallback;
}

template <class J> double numberInRange(const J& j, const char* key, double low, double high, double fallback)
{
    return inRangeOr(number(j, key), low, high, fallback);
}

template <class J> double clampedNumber(const J& j, const char* key, double low, double high, double fallback)
{
    return clampedOr(number(j, key), low, high, fallback);
}

// A point or a size as [a, b]: an array of exactly two finite numbers.
template <class J> std::pair<double, double> numberPair(const J& j, const char* key)
{
    if (!j.is_array() || j.size() != 2)
        fail(std::string("\"") + key + "\": expected an array of two entries, found " + j.dump());
    return {finiteNumber(j[0], key), finiteNumber(j[1], key)};
}

// A rectangle as [[x, y], [width, height]].
template <class J> QRectF rect(const J& j, const char* key)
{
    if (!j.is_array() || j.size() != 2)
        fail(std::string("\"") + key + "\": expected an array of two entries, found " + j.dump());
    const auto [x, y] = numberPair(j[0], key);
    const auto [width, height] = numberPair(j[1], key);
    return QRectF(x, y, width, height);
}

// A UUID in its 36-character form only, either case: QUuid::fromString also takes braces and
// reads garbage as the null UUID, which is itself a valid stored value.
template <class J> QUuid uuid(const J& j, const char* key)
{
    const QString text = string(j, key);
    bool wellFormed = text.size() == 36;
    for (qsizetype i = 0; wellFormed && i < text.size(); ++i) {
        const QChar c = text[i];
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        wellFormed = hyphen ? c == u'-'
                            : (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    }
    if (!wellFormed)
        fail(std::string("\"") + key + "\": \"" + text.toStdString() + "\" is not a UUID");
    return QUuid::fromString(text);
}

} // namespace vantrel::jsoncoding
