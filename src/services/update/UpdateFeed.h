#pragma once

#include "services/update/UpdateFramework.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <expected>
#include <optional>
#include <vector>

namespace vantrel {

// Why a check, a download or an installation did not go through; `reason` is for the log
// and the failure window.
struct UpdateError {
    QString reason;
};

// The update feed: an RSS document whose items each describe one release, and its
// detached signature. Nothing in a feed is read before its signature is verified.
//
//   <rss version="2.0" xmlns:vt="urn:vantrel:update">
//     <channel>
//       <item>
//         <vt:version>1.4.0</vt:version>
//         <vt:critical/>                                  (optional: the release is required)
//         <enclosure url="https://…/vantrel" length="1234" type="application/octet-stream"/>
//         <vt:signature>base64 Ed25519 signature of the download</vt:signature>
//       </item>
//     </channel>
//   </rss>
//
// The feed's signature lies beside it: the feed's address followed by ".sig" holds the
// base64 Ed25519 signature of the feed's bytes.
namespace UpdateFeed {

inline constexpr auto xmlNamespace = "urn:vantrel:update";

// The address of the feed's detached signature.
QUrl signatureUrl(const QUrl& feed);

// An Ed25519 public key from its base64 text; none unless it is exactly one key.
std::optional<QByteArray> decodePublicKey(const QString& base64);
// A detached Ed25519 signature from its base64 text (surrounding white space allowed).
std::optional<QByteArray> decodeSignature(const QByteArray& base64);

// Whether `signature` is `publicKey`'s Ed25519 signature of `data`.
bool verify(const QByteArray& data, const QByteArray& signature, const QByteArray& publicKey);

// The feed's items, after its signature was verified. An item that lacks a version, a
// download address (HTTPS, or HTTP on loopback), a positive size or a signature is left out;
// a document that is not RSS is an error.
std::expected<std::vector<UpdateItem>, UpdateError> parse(const QByteArray& xml);

// The update to offer the running version: the newest item newer than it, critical when any
// item newer than the running version is critical. None when no item is newer.
std::optional<UpdateItem> newestUpdate(const std::vector<UpdateItem>& items, const QString& runningVersion);

} // namespace UpdateFeed

} // namespace vantrel
