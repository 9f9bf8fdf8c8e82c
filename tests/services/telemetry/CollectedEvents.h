#pragma once

#include "support/LocalHttpServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <map>

namespace vantrel::test {

// The events one request to the collection service carried, in order, by name.
inline QStringList eventNames(const LocalHttpServer::Request& request)
{
    QStringList names;
    for (const QJsonValue& event : QJsonDocument::fromJson(request.body).object().value("events").toArray())
        names.append(event.toObject().value("name").toString());
    return names;
}

// The same events' parameters, by event name.
inline std::map<QString, QJsonObject> eventParams(const LocalHttpServer::Request& request)
{
    std::map<QString, QJsonObject> events;
    for (const QJsonValue& event : QJsonDocument::fromJson(request.body).object().value("events").toArray())
        events.emplace(event.toObject().value("name").toString(), event.toObject().value("params").toObject());
    return events;
}

} // namespace vantrel::test
