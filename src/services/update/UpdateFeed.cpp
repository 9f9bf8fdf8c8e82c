/*
 * Turns a signed feed's bytes into the one update to offer. The caller passes the bytes through
 * verify() first, since parse() itself looks at no signature; parse() then walks the document with
 * one forward-only reader, keeps the items that readItem() finds complete, and newestUpdate()
 * chooses among them. Nothing is kept between calls except whether libsodium came up.
 */
#include "services/update/UpdateFeed.h"

#include "services/engine/BundleInfo.h"
#include "services/update/UpdateVersion.h"

#include <QXmlStreamReader>

#include <sodium.h>

namespace vantrel {
namespace {

// sodium_init() gives 1 when the library was already initialised, so only a negative result is a
// failure. The static makes the call once, even with several threads here, and keeps a failure for
// good.
bool sodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::optional<QByteArray> decodeExact(const QByteArray& base64, qsizetype length)
{
    const auto decoded = QByteArray::fromBase64Encoding(base64.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != length)
        return std::nullopt;
    return decoded.decoded;
}

// Reads one <item>; the reader stands on its start element.
std::optional<UpdateItem> readItem(QXmlStreamReader& xml)
{
    const QString ns = QString::fromLatin1(UpdateFeed::xmlNamespace);
    UpdateItem item;
    std::optional<QByteArray> signature;
    // Each branch must consume its child up to the end tag, or the next call would step into the
    // child instead of on to its sibling.
    while (xml.readNextStartElement()) {
        const bool ours = xml.namespaceUri() == ns;
        const auto name = xml.name();
        if (ours && name == u"version") {
            item.displayVersion = xml.readElementText().trimmed();
        } else if (ours && name == u"critical") {
            // An empty element means yes; "false", but also "TRUE", means no.
            const QString text = xml.readElementText().trimmed();
            item.critical = text.isEmpty() || text == u"true" || text == u"1";
        } else if (ours && name == u"signature") {
            signature = UpdateFeed::decodeSignature(xml.readElementText().toLatin1());
        } else if (!ours && name == u"enclosure") {
            item.downloadUrl = QUrl(xml.attributes().value(QLatin1String("url")).toString().trimmed(),
                                    QUrl::StrictMode);
            bool ok = false;
            item.size = xml.attributes().value(QLatin1String("length")).toLongLong(&ok);
            if (!ok)
                item.size = 0;
            xml.skipCurrentElement();
        } else {
            xml.skipCurrentElement();
        }
    }
    // An incomplete item is dropped alone and the feed goes on. A length such as "12kB" has become
    // 0 above and fails here.
    if (!signature || item.size <= 0 || !BundleInfo::isPermittedServiceUrl(item.downloadUrl)
        || !UpdateVersion::parse(item.displayVersion))
        return std::nullopt;
    item.signature = *signature;
    return item;
}

} // namespace

namespace UpdateFeed {

QUrl signatureUrl(const QUrl& feed)
{
    QUrl url = feed;
    // Only the path grows, so a query stays behind it: "/feed.xml?a=1" becomes
    // "/feed.xml.sig?a=1".
    url.setPath(feed.path() + QStringLiteral(".sig"));
    return url;
}

std::optional<QByteArray> decodePublicKey(const QString& base64)
{
    return decodeExact(base64.toLatin1(), crypto_sign_PUBLICKEYBYTES);
}

std::optional<QByteArray> decodeSignature(const QByteArray& base64)
{
    return decodeExact(base64, crypto_sign_BYTES);
}

bool verify(const QByteArray& data, const QByteArray& signature, const QByteArray& publicKey)
{
    // libsodium reads fixed lengths from the bare pointers, so a shorter array must be turned away
    // before the call.
    if (!sodiumReady() || signature.size() != crypto_sign_BYTES || publicKey.size() != crypto_sign_PUBLICKEYBYTES)
        return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.constData()),
                                       reinterpret_cast<const unsigned char*>(data.constData()),
                                       static_cast<unsigned long long>(data.size()),
                                       reinterpret_cast<const unsigned char*>(publicKey.constData()))
           == 0;
}

std::expected<std::vector<UpdateItem>, UpdateError> parse(const QByteArray& bytes)
{
    QXmlStreamReader xml(bytes);
    if (!xml.readNextStartElement() || xml.name() != u"rss")
        return std::unexpected(UpdateError{QStringLiteral("the feed is not an RSS document")});
    std::vector<UpdateItem> items;
    while (xml.readNextStartElement()) {
        if (xml.name() != u"channel") {
            xml.skipCurrentElement();
            continue;
        }
        while (xml.readNextStartElement()) {
            if (xml.name() == u"item") {
                if (auto item = readItem(xml))
                    items.push_back(std::move(*item));
            } else {
                xml.skipCurrentElement();
            }
        }
    }
    // The loops end alike at an end tag and at a parse error, so a feed cut off half-way shows
    // only here; the items read until then are given up with it.
    if (xml.hasError())
        return std::unexpected(UpdateError{QStringLiteral("the feed is not well-formed: %1").arg(xml.errorString())});
    return items;
}

std::optional<UpdateItem> newestUpdate(const std::vector<UpdateItem>& items, const QString& runningVersion)
{
    std::optional<UpdateItem> newest;
    bool critical = false;
    for (const UpdateItem& item : items) {
        if (!UpdateVersion::isNewer(item.displayVersion, runningVersion))
            continue;
        // Gathered over the newer items, not just the chosen one: running 1.0 with a critical 1.1
        // and a plain 1.2 yields 1.2 marked critical.
        critical = critical || item.critical;
        if (!newest || UpdateVersion::isNewer(item.displayVersion, newest->displayVersion))
            newest = item;
    }
    if (newest)
        newest->critical = critical;
    return newest;
}

} // namespace UpdateFeed

} // namespace vantrel
