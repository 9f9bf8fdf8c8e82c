#include "services/BundleInfo.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace vantrel::BundleInfo {

std::optional<QString> string(const QString& key)
{
    QFile file(QStringLiteral(":/vantrel/info.json"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonValue value = QJsonDocument::fromJson(file.readAll()).object().value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

std::optional<QString> shortVersion()
{
    return string(QStringLiteral("CFBundleShortVersionString"));
}

} // namespace vantrel::BundleInfo
