#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <chrono>
#include <expected>

namespace vantrel {

// One request to a process on this machine over its local (Unix domain) stream socket at
// `socketPath`: connects, sends `request`, and returns everything the other side writes
// until it closes the connection. Needs no event loop and no application object, so a
// program can use it before it has set anything up. Fails when nobody listens there, when the
// process listening is another user's (nothing is sent then), on any socket error, when the
// answer has not ended within `limit`, or when it is longer than 4 KiB.
std::expected<QByteArray, QString> sendLocalRequest(const QString& socketPath, QByteArrayView request,
                                                    std::chrono::milliseconds limit);

} // namespace vantrel
