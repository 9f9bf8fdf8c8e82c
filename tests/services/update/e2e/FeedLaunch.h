#pragma once

#include "services/update/support/SignedFeed.h"
#include "support/desktop/AccessibleApp.h"

#include <gtest/gtest.h>

namespace vantrel::test {

// Serves a signed feed whose only item is `version` (critical or not), with `program` as its
// download, and points `app` at it with the update log on.
inline void serveFeedTo(SigningKey& key, LocalHttpServer& server, AppProcess& app, const QString& version,
                        bool critical, const QByteArray& program)
{
    serveSignedFeed(
        server, key,
        rssFeed({{version, critical, server.url(QStringLiteral("/vantrel")), program.size(), key.sign(program)}}));
    server.respond("/vantrel", LocalHttpServer::Response(200, program));
    app.setLoggingRules(QStringLiteral("app.vantrel.update.info=true"));
    app.setEnvironment(QStringLiteral("VANTREL_UPDATE_FEED_URL"), server.url(QStringLiteral("/feed.xml")).toString());
    app.setEnvironment(QStringLiteral("VANTREL_UPDATE_PUBLIC_KEY"), QString::fromLatin1(key.publicKey().toBase64()));
}

// Serves the feed as serveFeedTo() does and starts the program on it; returns once the
// program's log shows `foundInLog`, the end of its first check.
inline void launchOnFeed(SigningKey& key, LocalHttpServer& server, AccessibleApp& session, const QString& version,
                         bool critical, const QString& foundInLog, int limitMs,
                         const QByteArray& program = "#!/bin/sh\n")
{
    serveFeedTo(key, server, session.app, version, critical, program);
    ASSERT_TRUE(session.startBus());
    ASSERT_TRUE(session.launch({}, limitMs));
    ASSERT_TRUE(session.app.waitForLog(foundInLog, limitMs)) << session.app.log().toStdString();
}

} // namespace vantrel::test
