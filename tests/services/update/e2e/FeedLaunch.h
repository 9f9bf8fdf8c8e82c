#pragma once

#include "services/update/support/SignedFeed.h"
#include "support/desktop/AccessibleApp.h"

#include <gtest/gtest.h>

namespace vantrel::test {

// Serves a signed feed whose only item is `version` (critical or not), with `program` as its
// download, and starts the program on it; returns once the program's log shows `foundInLog`,
// the end of its first check.
inline void launchOnFeed(SigningKey& key, LocalHttpServer& server, AccessibleApp& session, const QString& version,
                         bool critical, const QString& foundInLog, int limitMs,
                         const QByteArray& program = "#!/bin/sh\n")
{
    serveSignedFeed(
        server, key,
        rssFeed({{version, critical, server.url(QStringLiteral("/vantrel")), program.size(), key.sign(program)}}));
    server.respond("/vantrel", LocalHttpServer::Response(200, program));
    ASSERT_TRUE(session.startBus());
    session.app.setLoggingRules(QStringLiteral("app.vantrel.update.info=true"));
    session.app.setEnvironment(QStringLiteral("VANTREL_UPDATE_FEED_URL"),
                               server.url(QStringLiteral("/feed.xml")).toString());
    session.app.setEnvironment(QStringLiteral("VANTREL_UPDATE_PUBLIC_KEY"),
                               QString::fromLatin1(key.publicKey().toBase64()));
    ASSERT_TRUE(session.launch({}, limitMs));
    ASSERT_TRUE(session.app.waitForLog(foundInLog, limitMs)) << session.app.log().toStdString();
}

} // namespace vantrel::test
