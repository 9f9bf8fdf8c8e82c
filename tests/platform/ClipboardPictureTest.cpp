// Reading the picture another program holds on the clipboard over a connection of our own:
// a large picture sent in parts arrives whole, PNG is taken before other image types, files and
// anything but a picture are left to the toolkit, and a silent owner, a called-off paste or a
// picture past the byte limit ends the read.
#include "platform/ClipboardPicture.h"
#include "support/ClipboardOwner.h"

#include <QRandomGenerator>
#include <QTest>

#include <gtest/gtest.h>

#include <future>

using namespace vantrel;
using test::ClipboardOwner;

namespace {

constexpr int kWaitMs = 30'000;

QByteArray noiseBytes(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

using ReadResult = std::expected<std::optional<ClipboardPicture::Picture>, QString>;

std::future<ReadResult> readLater(std::stop_token stop = {},
                                  std::chrono::milliseconds silence = ClipboardPicture::defaultSilenceLimit,
                                  qint64 byteLimit = ClipboardPicture::defaultByteLimit)
{
    return std::async(std::launch::async,
                      [stop, silence, byteLimit] { return ClipboardPicture::read(stop, silence, byteLimit); });
}

bool ready(std::future<ReadResult>& result)
{
    return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

TEST(ClipboardPicture, ALargePictureSentInPartsArrivesWhole)
{
    const QByteArray bytes = noiseBytes(3 << 20, 7);
    ClipboardOwner owner({{{"image/png", bytes}}, 64 * 1024, true});
    ASSERT_TRUE(owner.owns());
    auto result = readLater();
    // The owner keeps the reader waiting as long as it likes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return owner.askedForPicture(); }, kWaitMs));
    EXPECT_FALSE(ready(result));
    owner.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ready(result); }, kWaitMs));
    const ReadResult read = result.get();
    ASSERT_TRUE(read) << read.error().toStdString();
    ASSERT_TRUE(*read);
    EXPECT_EQ((*read)->format, "image/png");
    EXPECT_TRUE((*read)->bytes == bytes);
    EXPECT_TRUE(owner.sentPicture());
}

struct TypeCase {
    const char* name;
    QList<std::pair<QString, QByteArray>> targets;
    const char* format;
    const char* bytes;
};

TEST(ClipboardPicture, PngIsTakenFirstElseTheFirstImageTypeOffered)
{
    const TypeCase cases[] = {
        {"PNG after another type", {{"image/bmp", "bmp bytes"}, {"image/png", "png bytes"}}, "image/png", "png bytes"},
        {"no PNG", {{"text/plain", "words"}, {"image/jpeg", "jpeg bytes"}}, "image/jpeg", "jpeg bytes"},
    };
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(c.name);
        ClipboardOwner owner({c.targets});
        ASSERT_TRUE(owner.owns());
        const ReadResult read = ClipboardPicture::read({});
        ASSERT_TRUE(read && *read);
        EXPECT_EQ((*read)->format, c.format);
        EXPECT_EQ((*read)->bytes, c.bytes);
    }
}

struct LeftToToolkit {
    const char* name;
    QList<std::pair<QString, QByteArray>> targets;
};

TEST(ClipboardPicture, FilesAndNonPicturesAreLeftToTheToolkit)
{
    const LeftToToolkit cases[] = {
        {"text only", {{"UTF8_STRING", "hello"}, {"text/plain", "hello"}}},
        {"files with a picture", {{"text/uri-list", "file:///tmp/a.png\r\n"}, {"image/png", "png bytes"}}},
        {"nothing offered", {}},
    };
    for (const LeftToToolkit& c : cases) {
        SCOPED_TRACE(c.name);
        ClipboardOwner owner({c.targets});
        ASSERT_TRUE(owner.owns());
        const ReadResult read = ClipboardPicture::read({});
        ASSERT_TRUE(read) << read.error().toStdString();
        EXPECT_FALSE(*read);
        EXPECT_FALSE(owner.askedForPicture());
    }
}

TEST(ClipboardPicture, ASilentOwnerEndsTheReadAtTheLimit)
{
    ClipboardOwner owner({{{"image/png", "never sent"}}, 64 * 1024, true});
    ASSERT_TRUE(owner.owns());
    auto result = readLater({}, std::chrono::milliseconds(300));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ready(result); }, kWaitMs));
    const ReadResult read = result.get();
    ASSERT_FALSE(read);
    EXPECT_TRUE(read.error().contains("sent nothing")) << read.error().toStdString();
    EXPECT_TRUE(owner.askedForPicture());
}

TEST(ClipboardPicture, ACalledOffReadEndsWithoutWaitingForTheOwner)
{
    ClipboardOwner owner({{{"image/png", "never sent"}}, 64 * 1024, true});
    ASSERT_TRUE(owner.owns());
    std::stop_source stop;
    // A silence limit far beyond the test's wait: only the stop can end the read in time.
    auto result = readLater(stop.get_token(), std::chrono::hours(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return owner.askedForPicture(); }, kWaitMs));
    stop.request_stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ready(result); }, kWaitMs));
    const ReadResult read = result.get();
    ASSERT_FALSE(read);
    EXPECT_TRUE(read.error().contains("called off")) << read.error().toStdString();
}

struct LimitCase {
    const char* name;
    qsizetype bytes;
    bool inParts;
    bool statesSize;
    bool arrives;
};

// Past the byte limit the read fails, however the owner sends the picture: it never answers
// "no picture", which would leave the paste to the toolkit's own read, which has no bound. The
// limit is lowered here; the program's is 1 GiB.
TEST(ClipboardPicture, APicturePastTheByteLimitFailsTheRead)
{
    constexpr qint64 limit = 1 << 20;
    const LimitCase cases[] = {
        {"at the limit, in parts", limit, true, true, true},
        {"at the limit, at once", limit, false, true, true},
        {"past it, in parts", limit + 1, true, true, false},
        {"past it, in parts of an unstated size", limit + 1, true, false, false},
        {"past it, at once", limit + 1, false, true, false},
        {"far past it, in parts", 8 * limit, true, true, false},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = noiseBytes(c.bytes, 3);
        ClipboardOwner owner({{{"image/png", bytes}}, 64 * 1024, false, c.inParts, c.statesSize});
        ASSERT_TRUE(owner.owns());
        auto result = readLater({}, ClipboardPicture::defaultSilenceLimit, limit);
        ASSERT_TRUE(QTest::qWaitFor([&] { return ready(result); }, kWaitMs));
        const ReadResult read = result.get();
        if (c.arrives) {
            ASSERT_TRUE(read && *read) << (read ? "no picture" : read.error().toStdString());
            EXPECT_TRUE((*read)->bytes == bytes);
        } else {
            ASSERT_FALSE(read) << (*read ? "the picture arrived" : "no picture");
            EXPECT_TRUE(read.error().contains("larger than 1048576 bytes")) << read.error().toStdString();
        }
    }
}

} // namespace
