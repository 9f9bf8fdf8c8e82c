/*
 * Checks how versions are compared and how an update is picked from a feed. The first test runs
 * pairs through UpdateVersion::compare() and isNewer() and requires the two to agree. The second
 * parses a feed mixing usable and unusable items, then asks newestUpdate() for an offer to several
 * running versions, so parsing and choosing are tested in sequence.
 */
#include "services/update/UpdateFeed.h"
#include "services/update/UpdateVersion.h"

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

struct VersionCase {
    const char* candidate;
    const char* running;
    // How the candidate stands to the running version: greater means the candidate is newer. Empty
    // means that one of the two could not be read as a version.
    std::optional<std::strong_ordering> order;
};

} // namespace

TEST(UpdateVersion, ComparesNumericallyPartByPart)
{
    using std::strong_ordering;
    const VersionCase cases[] = {
        {"1.10", "1.9", strong_ordering::greater}, // numbers, not text
        {"1.9", "1.10", strong_ordering::less},
        {"2.0", "1.99.99", strong_ordering::greater},
        {"1.0", "1", strong_ordering::equal}, // a missing part counts as 0
        {"1.0.1", "1", strong_ordering::greater},
        {"0.3.0", "0.3.0", strong_ordering::equal},
        {"010", "9", strong_ordering::greater}, // leading zeros are still numbers
        {"1.2-beta", "1.1", std::nullopt},      // not a plain version
        {"1..2", "1.1", std::nullopt},
        {"", "1.0", std::nullopt},
        {"1.0", "?", std::nullopt},                  // an unknown running version
        {"99999999999999999999", "1", std::nullopt}, // no wrap-around
    };
    for (const VersionCase& c : cases) {
        SCOPED_TRACE(std::string(c.candidate) + " vs " + c.running);
        EXPECT_EQ(UpdateVersion::compare(QString::fromLatin1(c.candidate), QString::fromLatin1(c.running)), c.order);
        // An empty order never equals greater, so isNewer() has to answer false whenever either
        // side is unreadable.
        EXPECT_EQ(UpdateVersion::isNewer(QString::fromLatin1(c.candidate), QString::fromLatin1(c.running)),
                  c.order == strong_ordering::greater);
    }
}

TEST(UpdateFeedParse, KeepsCompleteItemsAndOffersTheNewest)
{
    // Filler of 64 bytes, not a real signature: parse() needs one to be present and decodes it,
    // but does not verify it.
    const QByteArray signature = QByteArray(64, 'S').toBase64();
    auto item = [&](const char* version, const char* url, const char* length, bool critical, bool signed_ = true) {
        return QByteArray("<item><vt:version>") + version + "</vt:version>" + (critical ? "<vt:critical/>" : "")
               + "<enclosure url=\"" + url + "\" length=\"" + length + "\" type=\"application/octet-stream\"/>"
               + (signed_ ? "<vt:signature>" + signature + "</vt:signature>" : QByteArray()) + "</item>";
    };
    // Three of the seven items survive. The dropped 3.0, 4.0 and 5.0 number higher than 1.10, so
    // one let through by mistake would also spoil the offer below.
    const QByteArray feed = "<?xml version=\"1.0\"?><rss version=\"2.0\" xmlns:vt=\"urn:vantrel:update\"><channel>"
                            "<title>Vantrel</title>"
                            + item("1.2", "https://example.org/v1.2", "100", true)      // critical, newer
                            + item("1.10", "https://example.org/v1.10", "200", false)   // the newest
                            + item("1.0", "https://example.org/v1.0", "50", true)       // older: its flag is not ours
                            + item("3.0", "http://example.org/v3", "10", false)         // plain HTTP elsewhere
                            + item("4.0", "https://example.org/v4", "0", false)         // no size
                            + item("5.0", "https://example.org/v5", "10", false, false) // unsigned
                            + item("6.0-rc", "https://example.org/v6", "10", false)     // not a version
                            + "</channel></rss>";
    const auto items = UpdateFeed::parse(feed);
    ASSERT_TRUE(items.has_value()) << items.error().reason.toStdString();
    ASSERT_EQ(items->size(), 3u);
    // Items keep the feed's order, 1.2, 1.10, 1.0, so index 1 is the 1.10 entry.
    EXPECT_EQ((*items)[1].downloadUrl, QUrl(QStringLiteral("https://example.org/v1.10")));
    EXPECT_EQ((*items)[1].size, 200);
    EXPECT_EQ((*items)[1].signature, QByteArray(64, 'S'));

    const auto offered = UpdateFeed::newestUpdate(*items, QStringLiteral("1.1"));
    ASSERT_TRUE(offered.has_value());
    EXPECT_EQ(offered->displayVersion, "1.10");
    // 1.2 is required and 1.10 contains it: the offer is critical.
    EXPECT_TRUE(offered->critical);
    // With 1.2 already running, its flag no longer counts, and 1.10 is not critical itself.
    EXPECT_FALSE(UpdateFeed::newestUpdate(*items, QStringLiteral("1.2"))->critical);
    // An equal version is not an update.
    EXPECT_EQ(UpdateFeed::newestUpdate(*items, QStringLiteral("1.10")), std::nullopt);

    EXPECT_FALSE(UpdateFeed::parse("<html><body>not a feed</body></html>").has_value());
    // Broken XML fails the whole parse, unlike a single unusable item, which is dropped while the
    // others stay.
    EXPECT_FALSE(UpdateFeed::parse("<rss><channel><item>").has_value());
}
