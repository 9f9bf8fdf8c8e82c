/*
 * Cleans usage events and writes them as the JSON body of one request. The sanitizing methods
 * bring names, keys and texts within the limits, TelemetryLaunch::events() returns launch events
 * that are already cleaned, and encoded() turns a payload into bytes. encoded() itself applies
 * only the limit on events per body and writes names, keys and texts as it finds them, so events
 * have to be cleaned before they go into a payload.
 */
#include "services/engine/TelemetryEvent.h"

#include <QTextBoundaryFinder>

#include <nlohmann/json.hpp>

#include <cmath>

namespace vantrel {

namespace {

bool isAsciiLetter(char32_t c)
{
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}

bool isKept(char32_t c)
{
    return isAsciiLetter(c) || (c >= U'0' && c <= U'9') || c == U'_';
}

// The first `count` user-perceived characters of `text`.
QString leadingGraphemes(const QString& text, qsizetype count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    // toNextBoundary() returns -1 once the end is passed, so a text with fewer than `count`
    // characters leaves `seen` short and is returned whole.
    while (seen < count && finder.toNextBoundary() >= 0)
        ++seen;
    return seen < count ? text : text.left(finder.position());
}

std::string utf8(const QString& text)
{
    return text.toStdString();
}

std::expected<nlohmann::ordered_json, TelemetryEncodingError> valueJson(const QString& key, const TelemetryValue& value)
{
    if (const auto* text = std::get_if<QString>(&value))
        return nlohmann::ordered_json(utf8(*text));
    if (const auto* integer = std::get_if<qint64>(&value))
        return nlohmann::ordered_json(static_cast<std::int64_t>(*integer));
    const double number = std::get<double>(value);
    // dump() would write NaN or an infinity as null, so the value is turned down here with the key
    // named in the error.
    if (!std::isfinite(number))
        return std::unexpected(TelemetryEncodingError{
            QStringLiteral("parameter \"%1\" holds %2, which JSON cannot carry").arg(key).arg(number)});
    return nlohmann::ordered_json(number);
}

} // namespace

QString TelemetryEvent::sanitizedName(const QString& name)
{
    QString result;
    result.reserve(name.size());
    bool seenLetter = false;
    // Code points, with a lone surrogate read as U+FFFD.
    for (const char32_t c : name.toUcs4()) {
        // Digits and underscores are dropped too until a letter has been seen: "_9ab-c" gives
        // "ab_c".
        if (!seenLetter && !isAsciiLetter(c))
            continue;
        seenLetter = true;
        // Kept characters are all ASCII, so the narrowing cast loses nothing, and each code point
        // adds exactly one QChar to the length tested below.
        result.append(isKept(c) ? QChar(static_cast<char16_t>(c)) : QChar(u'_'));
        if (result.size() == maxNameLength)
            break;
    }
    return result.isEmpty() ? QStringLiteral("unnamed") : result;
}

TelemetryParams TelemetryEvent::sanitizedParams(const TelemetryParams& params)
{
    TelemetryParams result;
    for (const auto& [key, value] : params) {
        // Counts the cleaned entries, not the keys read, so keys that merge use up one place. Once
        // 25 are held, a later key can no longer replace an earlier value either.
        if (result.size() >= maxParams)
            break;
        TelemetryValue kept = value;
        // size() counts UTF-16 units, of which a character has at least one, so a text within the
        // limit here needs no search for boundaries. A text of 150 units forming 75 characters
        // passes this test but is still kept whole.
        if (const auto* text = std::get_if<QString>(&value); text && text->size() > maxTextLength)
            kept = leadingGraphemes(*text, maxTextLength);
        // "a-b" and "a_b" both clean to "a_b"; '-' sorts before '_', so the value of "a_b" is the
        // one that stays.
        result.insert_or_assign(sanitizedName(key), std::move(kept));
    }
    return result;
}

std::expected<QByteArray, TelemetryEncodingError> TelemetryPayload::encoded() const
{
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    const std::size_t count = std::min(events.size(), TelemetryEvent::maxEvents);
    for (std::size_t i = 0; i < count; ++i) {
        const TelemetryEvent& event = events[i];
        nlohmann::ordered_json object{{"name", utf8(event.name)}};
        if (!event.params.empty()) {
            nlohmann::ordered_json params = nlohmann::ordered_json::object();
            for (const auto& [key, value] : event.params) {
                auto json = valueJson(key, value);
                if (!json)
                    return std::unexpected(json.error());
                params[utf8(key)] = std::move(*json);
            }
            object["params"] = std::move(params);
        }
        list.push_back(std::move(object));
    }
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(timestamp.time_since_epoch());
    const nlohmann::ordered_json body{{"client_id", utf8(clientID)},
                                      {"non_personalized_ads", true},
                                      {"timestamp_micros", static_cast<std::int64_t>(micros.count())},
                                      {"events", std::move(list)}};
    // Compact output with non-ASCII text left as UTF-8; the replace handler puts U+FFFD for
    // invalid bytes where the default one would throw.
    const std::string text = body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

namespace TelemetryLaunch {

std::vector<TelemetryEvent> events(const std::optional<QString>& previousVersion, const QString& currentVersion)
{
    std::vector<TelemetryEvent> list;
    if (!previousVersion)
        list.push_back({QStringLiteral("app_first_open"), {}});
    else if (*previousVersion != currentVersion)
        list.push_back({QStringLiteral("app_updated"), {{QStringLiteral("previous_app_version"), *previousVersion}}});
    list.push_back({QStringLiteral("app_session_start"), {}});
    // Cleaning also cuts a stored previous version longer than 100 characters, so the result can
    // go into a payload as it is.
    for (TelemetryEvent& event : list) {
        event.name = TelemetryEvent::sanitizedName(event.name);
        event.params = TelemetryEvent::sanitizedParams(event.params);
    }
    return list;
}

} // namespace TelemetryLaunch
} // namespace vantrel
