// The feed's signature file and a public key's text: decoded, then checked against a feed.

#include "FuzzSupport.h"

#include "services/update/UpdateFeed.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vantrel;
    const QByteArray input = fuzz::bytes(data, size);
    // Any key will do: no fuzzed signature is expected to hold, only to be refused safely.
    static const QByteArray key = QByteArray(32, '\x42');
    static const QByteArray feed = "<rss version=\"2.0\"><channel/></rss>";
    if (const auto signature = UpdateFeed::decodeSignature(input))
        (void)UpdateFeed::verify(feed, *signature, key);
    if (const auto publicKey = UpdateFeed::decodePublicKey(QString::fromUtf8(input)))
        (void)UpdateFeed::verify(feed, QByteArray(64, '\0'), *publicKey);
    (void)UpdateFeed::verify(feed, input, key);
    return 0;
}
