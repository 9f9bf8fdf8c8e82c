#include "tray/engine/ImageImport.h"

#include "library/ThumbnailDecoder.h"

#include "screenshots/ImageExport.h"
#include "support/FileBytes.h"
#include "support/ImageFixtures.h"
#include "support/LogCapture.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

using namespace vantrel;

namespace {

constexpr int kWaitMs = 30'000;

// Picture files of distinct sizes, so that each source shows which one it came from.
struct Fixtures {
    QTemporaryDir dir;
    bool heic = false;

    Fixtures()
    {
        write("a.png", test::encodedImage(test::twoColourImage(40, 20), "PNG"));
        write("b.jpg", test::encodedImage(test::twoColourImage(60, 30), "JPEG"));
        const QByteArray png = test::encodedImage(test::twoColourImage(70, 35), "PNG");
        write("broken.png", png.left(png.size() / 2));
        write("notes.txt", "milk, eggs, bread\n");
        if (const auto bytes = ImageExport::encode(test::twoColourImage(80, 40), ImageFormat::heic, 0.9)) {
            write("shot.heic", *bytes);
            heic = true;
        }
        QDir(dir.path()).mkdir("folder.png");
    }
    void write(const QString& name, const QByteArray& bytes) const
    {
        ASSERT_TRUE(test::writeBytes(dir.filePath(name), bytes));
    }
    QUrl url(const QString& entry) const
    {
        if (entry.startsWith("https:"))
            return QUrl(entry);
        return QUrl::fromLocalFile(dir.filePath(entry));
    }
};

// The picture another program puts on the clipboard or in a drag: 30 × 30.
QByteArray pictureBytes(const char* format)
{
    QImage picture(30, 30, QImage::Format_RGB32);
    picture.fill(Qt::green);
    return test::encodedImage(picture, format);
}

// Each source as the file name it came from, or "picture", with its size.
QStringList describe(const QList<ShotSource>& sources)
{
    QStringList out;
    for (const ShotSource& source : sources) {
        const QString origin = source.sourcePath ? QFileInfo(*source.sourcePath).fileName() : QStringLiteral("picture");
        out << QStringLiteral("%1 %2x%3").arg(origin).arg(source.image.width()).arg(source.image.height());
    }
    return out;
}

QList<ShotSource> drop(const QMimeData& data)
{
    QObject receiver;
    std::optional<QList<ShotSource>> result;
    bool onMainThread = false;
    ImageImport::loadDroppedSources(data, &receiver, [&](QList<ShotSource> sources) {
        onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        result = std::move(sources);
    });
    EXPECT_TRUE(QTest::qWaitFor([&result] { return result.has_value(); }, kWaitMs));
    EXPECT_TRUE(onMainThread);
    return result.value_or(QList<ShotSource>{});
}

// What an asynchronous paste of `data` brings, decoded off the main thread.
QList<ShotSource> paste(const QMimeData& data)
{
    QObject receiver;
    std::optional<QList<ShotSource>> result;
    bool onMainThread = false;
    ImageImport::loadPastedSources(data, &receiver, [&](QList<ShotSource> sources) {
        onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        result = std::move(sources);
    });
    // Never answered within the call.
    EXPECT_FALSE(result.has_value());
    EXPECT_TRUE(QTest::qWaitFor([&result] { return result.has_value(); }, kWaitMs));
    EXPECT_TRUE(onMainThread);
    return result.value_or(QList<ShotSource>{});
}

struct MimeCase {
    const char* name;
    QStringList urls;            // file names in the fixture folder, or web addresses
    QList<const char*> pictures; // image formats the data carries the picture in
    QStringList pasted;          // what a paste gives
    int pasteLogLines;           // files a paste logs as skipped
    QStringList dropped;         // what a drop gives (never logged)
    bool needsHeic = false;
};

const QString a = QStringLiteral("a.png 40x20");
const QString b = QStringLiteral("b.jpg 60x30");
const QString heic = QStringLiteral("shot.heic 80x40");
const QString picture = QStringLiteral("picture 30x30");

const MimeCase mimeCases[] = {
    {"three files, one damaged", {"a.png", "broken.png", "b.jpg"}, {}, {a, b}, 1, {a, b}},
    {"files in their order", {"b.jpg", "a.png"}, {}, {b, a}, 0, {b, a}},
    {"no image among the files: the picture", {"notes.txt"}, {"PNG"}, {picture}, 0, {picture}},
    {"only a picture", {}, {"PNG"}, {picture}, 0, {picture}},
    {"a picture offered as BMP only", {}, {"BMP"}, {picture}, 0, {picture}},
    {"damaged picture, then a good format", {}, {"broken", "JPEG"}, {picture}, 0, {picture}},
    {"every image file fails: the picture is not used", {"broken.png"}, {"PNG"}, {}, 1, {}},
    {"a file with its picture is the file", {"a.png"}, {"PNG"}, {a}, 0, {a}},
    {"a browser's image drag is the picture", {"https://example.com/cat.png"}, {"PNG"}, {picture}, 0, {picture}},
    {"a web address alone is nothing", {"https://example.com/cat.png"}, {}, {}, 0, {}},
    {"a folder named like an image is no file", {"folder.png"}, {}, {}, 0, {}},
    {"non-image files alone are nothing", {"notes.txt"}, {}, {}, 0, {}},
    {"a damaged picture alone is nothing", {}, {"broken"}, {}, 0, {}},
    {"HEIC among the files", {"shot.heic", "a.png"}, {}, {heic, a}, 0, {heic, a}, true},
};

std::unique_ptr<QMimeData> mimeData(const Fixtures& files, const MimeCase& c)
{
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const QString& entry : c.urls)
        urls << files.url(entry);
    if (!urls.isEmpty())
        data->setUrls(urls);
    for (const char* format : c.pictures) {
        if (QByteArray(format) == "broken")
            data->setData("image/png", "not a picture at all");
        else
            data->setData(QStringLiteral("image/%1").arg(QString::fromLatin1(format).toLower()), pictureBytes(format));
    }
    data->setText("some text alongside");
    return data;
}

// Counts the bytes a reader takes from it.
class CountingBuffer : public QBuffer {
public:
    qint64 consumed = 0;

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 n = QBuffer::readData(data, maxSize);
        if (n > 0)
            consumed += n;
        return n;
    }
};

} // namespace

TEST(ImportRoads, PasteAndDropOfEachKindOfData)
{
    const Fixtures files;
    for (const MimeCase& c : mimeCases) {
        SCOPED_TRACE(c.name);
        if (c.needsHeic && !files.heic) {
            ADD_FAILURE() << "the HEIC encoder is missing";
            continue;
        }
        const auto data = mimeData(files, c);
        {
            test::LogCapture log("app.vantrel.screenshot");
            EXPECT_EQ(describe(ImageImport::sources(*data)), c.pasted);
            EXPECT_EQ(log.lines().size(), c.pasteLogLines) << log.lines().join('\n').toStdString();
        }
        {
            test::LogCapture log("app.vantrel.screenshot");
            EXPECT_EQ(describe(paste(*data)), c.pasted);
            EXPECT_EQ(log.lines().size(), c.pasteLogLines) << log.lines().join('\n').toStdString();
        }
        {
            test::LogCapture log("app.vantrel.screenshot");
            EXPECT_EQ(describe(drop(*data)), c.dropped);
            EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join('\n').toStdString();
        }
    }
}

TEST(ImportRoads, APasteLogsEachSkippedFileByName)
{
    const Fixtures files;
    test::LogCapture log("app.vantrel.screenshot");
    const QStringList paths{files.dir.filePath("broken.png"), files.dir.filePath("gone.png")};
    EXPECT_TRUE(ImageImport::loadSources(paths).isEmpty());
    EXPECT_EQ(log.lines(), (QStringList{"nhập ảnh: bỏ qua broken.png — Could not read the image: broken.png",
                                        "nhập ảnh: bỏ qua gone.png — Could not read the image: gone.png"}));
}

// A PNG whose header claims 100,000 × 100,000 (40 GB of pixels) with its first rows after it:
// it is refused from the header, before a decode asks for any memory for its pixels. Qt's
// allocation limit is set to 1 MB here, so that a decode started anyway would show in Qt's
// refusal and not in an allocation of 40 GB.
TEST(ImportRoads, AHugeStatedSizeIsRefusedFromTheHeader)
{
    const QByteArray bytes = test::pngHeaderWithRows(100'000, 100'000, 1 << 20);
    const int limit = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(1);

    test::LogCapture qtLog("qt.gui.imageio");
    CountingBuffer device;
    device.setData(bytes);
    const auto image = ImageImport::loadImage(device, "huge.png");
    QImageReader::setAllocationLimit(limit);

    ASSERT_FALSE(image.has_value());
    EXPECT_EQ(image.error(), ImageImportError::unreadable("huge.png"));
    EXPECT_TRUE(qtLog.lines().filter("allocation limit").isEmpty()) << "a decode asked for the pixels' memory";
    EXPECT_LT(device.consumed, 64 * 1024) << "the rows were read: a decode was started";

    // The same refusal through the clipboard and a file.
    QMimeData data;
    data.setData("image/png", bytes);
    EXPECT_TRUE(ImageImport::sources(data).isEmpty());
    EXPECT_TRUE(paste(data).isEmpty());
    QTemporaryDir dir;
    ASSERT_TRUE(test::writeBytes(dir.filePath("huge.png"), bytes));
    EXPECT_FALSE(ImageImport::loadImage(dir.filePath("huge.png")).has_value());
}

struct PixelBytesCase {
    const char* name;
    quint8 depth;
    quint8 colourType;
    bool decoded;
};

// The cap counts the bytes a decode allocates, not only the pixels: 16 bits a channel decode
// to 8 bytes a pixel, so 10,001 × 10,000 (100 megapixels, half the cap's) would take 800.08 MB
// and is refused from the header, while the same size at 8 bits (400 MB) is decoded (its rows
// are cut short, so it ends unreadable after them).
TEST(ImportRoads, A16BitPngPastTheDecodeBytesIsRefusedFromTheHeader)
{
    const PixelBytesCase cases[] = {
        {"16-bit RGBA", 16, 6, false},
        {"16-bit RGB", 16, 2, false},
        {"8-bit RGBA", 8, 6, true},
    };
    for (const PixelBytesCase& c : cases) {
        SCOPED_TRACE(c.name);
        CountingBuffer device;
        device.setData(test::pngHeaderWithRows(10'001, 10'000, 1 << 20, c.depth, c.colourType));
        const auto image = ImageImport::loadImage(device, "deep.png");
        ASSERT_FALSE(image.has_value());
        EXPECT_EQ(image.error(), ImageImportError::unreadable("deep.png"));
        if (c.decoded)
            EXPECT_GT(device.consumed, 256 * 1024) << "the fixture's rows were not read";
        else
            EXPECT_LT(device.consumed, 64 * 1024) << "the rows were read: a decode was started";
    }
}

TEST(ImportRoads, A16BitPngUnderTheBoundIsTakenAsItIs)
{
    QImage deep(300, 200, QImage::Format_RGBA64);
    for (int y = 0; y < deep.height(); ++y)
        for (int x = 0; x < deep.width(); ++x)
            deep.setPixelColor(x, y, QColor::fromRgba64(quint16(x * 211), quint16(y * 307), 0x1234, 0xffff));
    const QByteArray png = test::encodedImage(deep, "PNG");
    QBuffer probe;
    probe.setData(png);
    ASSERT_EQ(QImage::toPixelFormat(QImageReader(&probe).imageFormat()).bitsPerPixel(), 64) << "not a 16-bit PNG";
    QBuffer device;
    device.setData(png);
    const auto image = ImageImport::loadImage(device, "deep.png");
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->size(), deep.size());
    EXPECT_TRUE(image->convertToFormat(QImage::Format_RGBA64) == deep);
}

// The fixture really makes a reader go past the header when it decodes: a small image of the
// same make is read through.
TEST(ImportRoads, ADecodeReadsTheRowsOfTheHeaderFixture)
{
    const QByteArray bytes = test::pngHeaderWithRows(1'000, 1'000, 1 << 20);
    CountingBuffer device;
    device.setData(bytes);
    (void)ImageImport::loadImage(device, "rows.png");
    EXPECT_GT(device.consumed, 256 * 1024);
}

TEST(ImportRoads, DropsComeBackInTheOrderTheyCame)
{
    QTemporaryDir dir;
    // The first drop is slow to decode, the second quick: the second still comes second.
    QImage large(4'000, 3'000, QImage::Format_RGB32);
    large.fill(Qt::darkCyan);
    ASSERT_TRUE(test::writeBytes(dir.filePath("large.png"), test::encodedImage(large, "PNG")));
    ASSERT_TRUE(test::writeBytes(dir.filePath("small.png"), test::encodedImage(test::twoColourImage(8, 4), "PNG")));

    QMimeData first;
    first.setUrls({QUrl::fromLocalFile(dir.filePath("large.png")), QUrl::fromLocalFile(dir.filePath("small.png"))});
    QMimeData second;
    second.setData("image/png", pictureBytes("PNG"));

    QObject receiver;
    QStringList arrived;
    ImageImport::loadDroppedSources(first, &receiver, [&](QList<ShotSource> s) { arrived << describe(s).join(", "); });
    ImageImport::loadDroppedSources(second, &receiver, [&](QList<ShotSource> s) { arrived << describe(s).join(", "); });
    ASSERT_TRUE(QTest::qWaitFor([&arrived] { return arrived.size() == 2; }, kWaitMs));
    EXPECT_EQ(arrived, (QStringList{"large.png 4000x3000, small.png 8x4", picture}));
}

TEST(ImportRoads, ADropWhoseReceiverIsGoneGetsNothing)
{
    QMimeData data;
    data.setData("image/png", pictureBytes("PNG"));
    bool called = false;
    auto* receiver = new QObject;
    ImageImport::loadDroppedSources(data, receiver, [&called](QList<ShotSource>) { called = true; });
    delete receiver;

    // A later drop to a receiver that stays answers, so the first one had its turn.
    QObject stays;
    bool answered = false;
    ImageImport::loadDroppedSources(data, &stays, [&answered](QList<ShotSource>) { answered = true; });
    ASSERT_TRUE(QTest::qWaitFor([&answered] { return answered; }, kWaitMs));
    EXPECT_FALSE(called);
}

// The drop's data is read when the drop comes: it may be gone before the decode runs.
TEST(ImportRoads, ADropOutlivesItsData)
{
    QObject receiver;
    std::optional<QList<ShotSource>> result;
    {
        QMimeData data;
        data.setData("image/png", pictureBytes("PNG"));
        ImageImport::loadDroppedSources(data, &receiver, [&result](QList<ShotSource> s) { result = std::move(s); });
    }
    ASSERT_TRUE(QTest::qWaitFor([&result] { return result.has_value(); }, kWaitMs));
    EXPECT_EQ(describe(*result), QStringList{picture});
}

// At most two large pictures decode at once: a third waits for one of them, off the main
// thread, which goes on with its events meanwhile; a small picture never waits.
TEST(ImportRoads, ALargePasteWaitsWhileTwoLargeDecodesRun)
{
    QMimeData large;
    large.setData("image/png", test::encodedImage(test::twoColourImage(4'100, 4'100), "PNG"));
    QMimeData small;
    small.setData("image/png", pictureBytes("PNG"));

    auto first = std::make_unique<ThumbnailDecoder::DecodeSlot>(QSize(4'100, 4'100));
    auto second = std::make_unique<ThumbnailDecoder::DecodeSlot>(QSize(5'000, 5'000));
    ASSERT_TRUE(first->isLarge() && second->isLarge());

    EXPECT_EQ(describe(paste(small)), QStringList{picture});

    QObject receiver;
    std::optional<QList<ShotSource>> result;
    ImageImport::loadPastedSources(large, &receiver, [&result](QList<ShotSource> s) { result = std::move(s); });
    bool eventsRan = false;
    QTimer::singleShot(0, &receiver, [&eventsRan] { eventsRan = true; });
    ASSERT_TRUE(QTest::qWaitFor([&eventsRan] { return eventsRan; }, kWaitMs));
    // The decode cannot start while both large places are held, however long it is given.
    EXPECT_FALSE(QTest::qWaitFor([&result] { return result.has_value(); }, 300));

    second.reset();
    ASSERT_TRUE(QTest::qWaitFor([&result] { return result.has_value(); }, kWaitMs));
    EXPECT_EQ(describe(*result), QStringList{"picture 4100x4100"});
}
