#pragma once

#include "services/update/support/SigningKey.h"
#include "support/LocalHttpServer.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <vector>

namespace vantrel::test {

// One release as the update feed lists it.
struct FeedRelease {
    QString version;
    bool critical = false;
    QUrl download;
    qint64 size = 0;
    QByteArray signature; // the download's, raw
};

// The update feed listing `releases`.
inline QByteArray rssFeed(const std::vector<FeedRelease>& releases)
{
    QByteArray items;
    for (const FeedRelease& release : releases)
        items += "<item><title>Vantrel " + release.version.toUtf8() + "</title><vt:version>" + release.version.toUtf8()
                 + "</vt:version>" + (release.critical ? "<vt:critical/>" : "") + "<enclosure url=\""
                 + release.download.toEncoded() + "\" length=\"" + QByteArray::number(release.size)
                 + "\" type=\"application/octet-stream\"/><vt:signature>" + release.signature.toBase64()
                 + "</vt:signature></item>";
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss version=\"2.0\" xmlns:vt=\"urn:vantrel:update\">"
           "<channel><title>Vantrel</title>"
           + items + "</channel></rss>\n";
}

// Serves `feed` at "/feed.xml" with its signature by `key` at "/feed.xml.sig".
inline void serveSignedFeed(LocalHttpServer& server, const SigningKey& key, const QByteArray& feed)
{
    server.respond("/feed.xml", LocalHttpServer::Response(200, feed));
    server.respond("/feed.xml.sig", LocalHttpServer::Response(200, key.sign(feed).toBase64() + "\n"));
}

} // namespace vantrel::test
