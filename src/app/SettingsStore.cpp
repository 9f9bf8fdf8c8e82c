#include "app/SettingsStore.h"

#include "app/AppLogLines.h"

#include <QDebug>

#include <cmath>

namespace vantrel::SettingsStore::detail {

namespace {

// One member name as a JSON pointer token: "~" is written "~0" and "/" is written "~1".
std::string pointerToken(const std::string& name)
{
    std::string token;
    token.reserve(name.size());
    for (const char c : name) {
        if (c == '~')
            token += "~0";
        else if (c == '/')
            token += "~1";
        else
            token += c;
    }
    return token;
}

// The JSON pointer of the first number in `json` that JSON cannot write (NaN or an
// infinity), if there is one.
std::optional<std::string> firstNonFinite(const nlohmann::ordered_json& json, const std::string& at)
{
    if (json.is_number_float()) {
        if (!std::isfinite(json.get<double>()))
            return at.empty() ? std::string("/") : at;
        return std::nullopt;
    }
    if (json.is_object()) {
        for (const auto& [name, member] : json.items())
            if (auto found = firstNonFinite(member, at + '/' + pointerToken(name)))
                return found;
    } else if (json.is_array()) {
        for (std::size_t i = 0; i < json.size(); ++i)
            if (auto found = firstNonFinite(json[i], at + '/' + std::to_string(i)))
                return found;
    }
    return std::nullopt;
}

} // namespace

std::optional<QByteArray> encode(const nlohmann::ordered_json& json, QString* error)
{
    if (auto where = firstNonFinite(json, {})) {
        *error = QStringLiteral("a non-finite number (NaN or infinity) at %1 cannot be written as JSON")
                     .arg(QString::fromStdString(*where));
        return std::nullopt;
    }
    try {
        // Strict: a string that is not valid UTF-8 is refused rather than altered.
        const std::string text = json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::strict);
        return QByteArray::fromStdString(text);
    } catch (const std::exception& e) {
        *error = describe(e);
        return std::nullopt;
    }
}

QString describe(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

void logReadFailure(const QString& key, const QString& error)
{
    const QString line = QString::fromUtf8(AppLogLines::readFailedStart) + key + QStringLiteral("': ") + error
                         + QString::fromUtf8(AppLogLines::readFailedEnd);
    qWarning().noquote() << line;
}

void logWriteFailure(const QString& key, const QString& error)
{
    const QString line = QString::fromUtf8(AppLogLines::writeFailedStart) + key + QStringLiteral("': ") + error;
    qWarning().noquote() << line;
}

} // namespace vantrel::SettingsStore::detail
