#include "screenshots/ImageExport.h"

#include "platform/FilePlacement.h"
#include "platform/HeifEncoder.h"
#include "screenshots/PngEncoder.h"
#include "support/FileBytes.h"
#include "support/NameTime.h"
#include "support/NoLinkMount.h"

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeData>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

using namespace vantrel;

namespace {

// A picture with detail, so that lossy quality shows in the size.
QImage testImage(int width = 320, int height = 200)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x * 7 + y * 3) % 256, (x * x + y) % 256, (y * 11) % 256));
    return image;
}

// A screen of noise: a PNG of several megabytes, written in parts straight to the disk.
QImage noiseScreen()
{
    QImage noise(1920, 1080, QImage::Format_RGB32);
    quint32 state = 12345;
    for (int y = 0; y < noise.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x) {
            state = state * 1664525u + 1013904223u;
            line[x] = 0xff000000u | (state >> 8);
        }
    }
    return noise;
}

// While it lives, files of this process can grow to `bytes` at most: a write past that fails
// with EFBIG (SIGXFSZ ignored), as on a full quota. Both as they were afterwards.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ok_ = ::getrlimit(RLIMIT_FSIZE, &old_) == 0;
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        ok_ = ok_ && ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool ok() const { return ok_; }

private:
    rlimit old_{};
    void (*oldHandler_)(int) = SIG_DFL;
    bool ok_ = false;
};

bool isPng(const QByteArray& b)
{
    return b.startsWith("\x89PNG\r\n\x1a\n");
}
bool isJpeg(const QByteArray& b)
{
    return b.startsWith("\xff\xd8\xff");
}
bool isHeic(const QByteArray& b)
{
    return b.mid(4, 8) == "ftypheic" || b.mid(4, 8) == "ftypmif1";
}

QDateTime localMoment(int h, int m, int s)
{
    return QDateTime(QDate(2025, 3, 7), QTime(h, m, s));
}

} // namespace

TEST(ImageExport, NamesCarryPrefixStampAndExtension)
{
    struct Case {
        ImageFormat format;
        QString prefix;
        QDateTime moment;
        QString expected;
    };
    const Case cases[] = {
        {ImageFormat::jpeg, "screenshot", localMoment(9, 5, 3), "screenshot-2025-03-07_09-05-03.jpg"},
        {ImageFormat::png, "screenshot", localMoment(21, 0, 59), "screenshot-2025-03-07_21-00-59.png"},
        {ImageFormat::heic, "stitch", localMoment(0, 0, 0), "stitch-2025-03-07_00-00-00.heic"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ImageExport::makeName(c.format, c.prefix, c.moment), c.expected) << c.expected.toStdString();

    // The current moment, whatever the locale: one "-" after the prefix, 19 characters of
    // digits, hyphens and one underscore.
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    const QString now = ImageExport::makeName(ImageFormat::png, "screenshot");
    QLocale::setDefault(QLocale::c());
    static const QRegularExpression pattern(
        "^screenshot-\\d{4}-\\d{2}-\\d{2}_([01]\\d|2[0-3])-[0-5]\\d-[0-5]\\d\\.png$");
    EXPECT_TRUE(pattern.match(now).hasMatch()) << now.toStdString();
}

TEST(ImageExport, NumberedNamesGoBeforeTheExtension)
{
    const std::pair<std::pair<QString, int>, QString> cases[] = {
        {{"shot.png", 1}, "shot.png"},
        {{"shot.png", 2}, "shot-2.png"},
        {{"screenshot-2025-03-07_09-05-03.jpg", 3}, "screenshot-2025-03-07_09-05-03-3.jpg"},
        {{"archive.tar.gz", 2}, "archive.tar-2.gz"},
        {{"noext", 2}, "noext-2"},
        {{".hidden", 2}, ".hidden-2"},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(ImageExport::numberedName(input.first, input.second), expected) << expected.toStdString();
}

TEST(ImageExport, NewFilesNeverReplaceOnes)
{
    QTemporaryDir dir;
    const QDateTime moment = localMoment(9, 5, 3);
    const QString name = "screenshot-2025-03-07_09-05-03.png";
    const QByteArray first("first"), second("second"), third("third");

    auto a = ImageExport::saveNew(first, dir.path(), ImageFormat::png, "screenshot", moment);
    auto b = ImageExport::saveNew(second, dir.path(), ImageFormat::png, "screenshot", moment);
    auto c = ImageExport::saveNew(third, dir.path(), ImageFormat::png, "screenshot", moment);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->fileName(), name);
    EXPECT_EQ(b->fileName(), "screenshot-2025-03-07_09-05-03-2.png");
    EXPECT_EQ(c->fileName(), "screenshot-2025-03-07_09-05-03-3.png");
    EXPECT_EQ(test::readBytes(a->toLocalFile()), first);
    EXPECT_EQ(test::readBytes(b->toLocalFile()), second);
    EXPECT_EQ(test::readBytes(c->toLocalFile()), third);
    // No temporary file is left beside them; the files are readable by others like any
    // file the user saves.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
    EXPECT_TRUE(QFile::permissions(a->toLocalFile()) & QFileDevice::ReadOther);
}

TEST(ImageExport, SavingIntoAMissingFolderFailsWithItsName)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("missing");
    auto saved = ImageExport::saveNew("x", folder, ImageFormat::jpeg, "screenshot", localMoment(9, 5, 3));
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind(), ImageExportError::Kind::writeFailed);
    EXPECT_EQ(saved.error().localizedDescription(), "Could not write the image: screenshot-2025-03-07_09-05-03.jpg");
    EXPECT_FALSE(QDir(folder).exists());
}

TEST(ImageExport, EncodeAndSaveNewMakesTheFolderAndFilesTheEncodedBytes)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("Pictures/Vantrel"); // two levels missing
    const QImage image = testImage();
    const auto saved = ImageExport::encodeAndSaveNew(image, ImageFormat::png, 0.9, folder, "screenshot");
    ASSERT_TRUE(saved.bytes);
    ASSERT_TRUE(saved.url);
    EXPECT_EQ(QFileInfo(saved.url->toLocalFile()).path(), folder);
    EXPECT_TRUE(saved.url->fileName().startsWith("screenshot-"));
    EXPECT_TRUE(saved.url->fileName().endsWith(".png"));
    EXPECT_EQ(test::readBytes(saved.url->toLocalFile()), *saved.bytes);
    EXPECT_EQ(QImage(saved.url->toLocalFile()).convertToFormat(QImage::Format_RGB32), image);

    // A second one in the same second takes the next free name.
    const auto again = ImageExport::encodeAndSaveNew(image, ImageFormat::jpeg, 0.9, folder, "stitch");
    ASSERT_TRUE(again.url);
    EXPECT_TRUE(again.url->fileName().startsWith("stitch-"));
    EXPECT_TRUE(isJpeg(test::readBytes(again.url->toLocalFile())));
}

TEST(ImageExport, EncodeAndSaveNewUsesTheGivenEncoder)
{
    QTemporaryDir dir;
    const QImage image = testImage();
    QImage seen;
    ImageFormat seenFormat = ImageFormat::png;
    double seenQuality = 0;
    const ImageExport::Encoder encoder = [&](const QImage& given, ImageFormat format, double quality) {
        seen = given;
        seenFormat = format;
        seenQuality = quality;
        return std::expected<QByteArray, ImageExportError>(QByteArray("made by the test"));
    };
    const auto saved = ImageExport::encodeAndSaveNew(image, ImageFormat::heic, 0.7, dir.path(), "screenshot", encoder);
    ASSERT_TRUE(saved.url);
    EXPECT_EQ(seen, image);
    EXPECT_EQ(seenFormat, ImageFormat::heic);
    EXPECT_DOUBLE_EQ(seenQuality, 0.7);
    EXPECT_TRUE(saved.url->fileName().endsWith(".heic"));
    EXPECT_EQ(test::readBytes(saved.url->toLocalFile()), "made by the test");
}

// A new file is named for the moment it was asked for, before its encode, whatever the
// format: an encode that runs into the next second does not move the name's time.
TEST(ImageExport, ANewFileIsNamedForTheMomentBeforeItsEncode)
{
    QTemporaryDir dir;
    for (const ImageFormat format : {ImageFormat::jpeg, ImageFormat::heic, ImageFormat::png}) {
        SCOPED_TRACE(fileExtension(format).toStdString());
        const QDateTime before = test::wholeSecondNow();
        const auto entered = std::make_shared<QDateTime>();
        const ImageExport::NewFile saved = ImageExport::encodeAndSaveNew(
            testImage(64, 48), format, 0.9, dir.path(), "screenshot", test::encoderCrossingASecond(entered));
        ASSERT_TRUE(saved.url) << saved.url.error().localizedDescription().toStdString();
        const QDateTime named = test::nameTime(saved.url->fileName());
        ASSERT_TRUE(named.isValid()) << saved.url->fileName().toStdString();
        EXPECT_GE(named, before);
        EXPECT_LE(named, *entered) << "named " << named.toString().toStdString() << ", encode began "
                                   << entered->toString().toStdString();
    }
}

TEST(ImageExport, EncodeAndSaveNewReportsWhatFailed)
{
    QTemporaryDir dir;
    // A file where the folder should be: the folder cannot be made, the bytes are kept.
    QFile blocker(dir.filePath("taken"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const auto unwritten = ImageExport::encodeAndSaveNew(testImage(), ImageFormat::png, 0.9,
                                                         dir.filePath("taken/shots"), "screenshot");
    ASSERT_TRUE(unwritten.bytes);
    EXPECT_TRUE(isPng(*unwritten.bytes));
    ASSERT_FALSE(unwritten.url);
    EXPECT_EQ(unwritten.url.error().kind(), ImageExportError::Kind::writeFailed);

    // An image that does not encode: both parts say so and nothing is written.
    const auto unencoded = ImageExport::encodeAndSaveNew(QImage(), ImageFormat::png, 0.9, dir.path(), "screenshot");
    ASSERT_FALSE(unencoded.bytes);
    EXPECT_EQ(unencoded.bytes.error().kind(), ImageExportError::Kind::encodeFailed);
    ASSERT_FALSE(unencoded.url);
    EXPECT_EQ(unencoded.url.error().kind(), ImageExportError::Kind::encodeFailed);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"taken"});
}

TEST(ImageExport, WriteChoosesTheFormatByExtension)
{
    QTemporaryDir dir;
    const QImage image = testImage();
    const std::pair<QString, bool (*)(const QByteArray&)> cases[] = {
        {"a.png", isPng},   {"b.PNG", isPng},   {"c.Jpg", isJpeg}, {"d.jpeg", isJpeg},
        {"e.JPEG", isJpeg}, {"f.HEIC", isHeic}, {"g.tiff", isPng}, {"noextension", isPng},
    };
    for (const auto& [name, check] : cases) {
        const QString path = dir.filePath(name);
        ASSERT_TRUE(ImageExport::write(image, QUrl::fromLocalFile(path), 0.8)) << name.toStdString();
        EXPECT_TRUE(check(test::readBytes(path))) << name.toStdString();
    }
}

TEST(ImageExport, WriteReplacesAnExistingFileAndNeverMakesFolders)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("shot.png");
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(100000, 'x'));
    }
    ASSERT_TRUE(ImageExport::write(testImage(), QUrl::fromLocalFile(path), 0.9));
    const QByteArray bytes = test::readBytes(path);
    EXPECT_TRUE(isPng(bytes));
    EXPECT_EQ(QImage::fromData(bytes).size(), QSize(320, 200));

    const QUrl missing = QUrl::fromLocalFile(dir.filePath("nowhere/shot.png"));
    auto failed = ImageExport::write(testImage(), missing, 0.9);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), ImageExportError::writeFailed(missing));
    EXPECT_EQ(failed.error().localizedDescription(), "Could not write the image: shot.png");
    EXPECT_FALSE(QDir(dir.filePath("nowhere")).exists());
}

TEST(ImageExport, PngIgnoresQualityAndJpegFollowsIt)
{
    const QImage image = testImage();
    auto png1 = ImageExport::encode(image, ImageFormat::png, 0.1);
    auto png2 = ImageExport::encode(image, ImageFormat::png, 0.5);
    auto png3 = ImageExport::encode(image, ImageFormat::png, 1.0);
    ASSERT_TRUE(png1 && png2 && png3);
    EXPECT_EQ(*png1, *png2);
    EXPECT_EQ(*png1, *png3);
    EXPECT_EQ(QImage::fromData(*png1).convertToFormat(QImage::Format_RGB32), image); // lossless

    auto low = ImageExport::encode(image, ImageFormat::jpeg, 0.5);
    auto high = ImageExport::encode(image, ImageFormat::jpeg, 1.0);
    ASSERT_TRUE(low && high);
    EXPECT_TRUE(isJpeg(*low));
    EXPECT_LT(low->size(), high->size());
}

TEST(ImageExport, HeicDecodesBackAndFollowsQuality)
{
    if (!HeifEncoder::isAvailable())
        GTEST_SKIP() << "libheif has no HEVC encoder here";
    QImage image(256, 128, QImage::Format_RGB32);
    image.fill(qRgb(30, 160, 220));
    auto bytes = ImageExport::encode(image, ImageFormat::heic, 0.9);
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(isHeic(*bytes));
    auto decoded = HeifEncoder::decode(*bytes);
    ASSERT_TRUE(decoded) << decoded.error().toStdString();
    EXPECT_EQ(decoded->size(), image.size());
    const QColor middle = decoded->pixelColor(128, 64);
    EXPECT_NEAR(middle.red(), 30, 6);
    EXPECT_NEAR(middle.green(), 160, 6);
    EXPECT_NEAR(middle.blue(), 220, 6);

    const QImage detailed = testImage();
    auto low = ImageExport::encode(detailed, ImageFormat::heic, 0.5);
    auto high = ImageExport::encode(detailed, ImageFormat::heic, 1.0);
    ASSERT_TRUE(low && high);
    EXPECT_LT(low->size(), high->size());
}

TEST(ImageExport, ANullImageDoesNotEncode)
{
    for (ImageFormat format : allImageFormats) {
        auto bytes = ImageExport::encode(QImage(), format, 0.9);
        ASSERT_FALSE(bytes);
        EXPECT_EQ(bytes.error(), ImageExportError::encodeFailed());
        EXPECT_EQ(bytes.error().localizedDescription(), "Could not encode the image.");
    }
}

TEST(ImageExport, ClipboardHoldsPngAndTiffWhileWeOwnIt)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs the X clipboard";
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("before"));

    ASSERT_TRUE(ImageExport::copyToPasteboard(testImage()));
    const QMimeData* data = clipboard->mimeData();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->formats(), QStringList({"image/png", "image/tiff"}));
    EXPECT_FALSE(data->hasText());
    EXPECT_EQ(QImage::fromData(data->data("image/png")).size(), QSize(320, 200));

    // Another program asks the X server which forms the clipboard offers; we answer from
    // the event loop while it waits.
    QProcess xclip;
    xclip.start("xclip", {"-selection", "clipboard", "-t", "TARGETS", "-o"});
    QElapsedTimer timer;
    timer.start();
    while (xclip.state() != QProcess::NotRunning && timer.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        xclip.waitForFinished(20);
    }
    ASSERT_EQ(xclip.exitCode(), 0) << xclip.readAllStandardError().toStdString();
    const QString targets = QString::fromUtf8(xclip.readAllStandardOutput());
    EXPECT_TRUE(targets.contains("image/png")) << targets.toStdString();
    EXPECT_TRUE(targets.contains("image/tiff")) << targets.toStdString();
}

TEST(ImageExport, TheClipboardsTiffIsCompressedAndLossless)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs the X clipboard";
    // A screen-like picture: flat areas, a few boxes and lines, every pixel opaque.
    QImage image(640, 400, QImage::Format_RGB32);
    image.fill(qRgb(236, 236, 236));
    for (int i = 0; i < 12; ++i) {
        for (int y = 20 + i * 30; y < 36 + i * 30; ++y)
            for (int x = 40; x < 40 + 40 * (i + 1); ++x)
                image.setPixel(x, y, qRgb(20 * i, 90, 200 - 10 * i));
    }
    ASSERT_TRUE(ImageExport::copyToPasteboard(image));
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    const QByteArray tiff = data->data("image/tiff");
    ASSERT_FALSE(tiff.isEmpty());
    // Uncompressed, the TIFF would hold 3 bytes for every pixel.
    EXPECT_LT(tiff.size(), 640 * 400 * 3 / 10);
    const QImage decoded = QImage::fromData(tiff, "tiff").convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(decoded, image);
}

// The PNG of a file just saved is offered as it is, not encoded again.
TEST(ImageExport, ClipboardOffersTheGivenPngAsItIs)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs the X clipboard";
    const QImage image = testImage();
    QByteArray saved;
    QBuffer buffer(&saved);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    ASSERT_TRUE(image.save(&buffer, "png", 0)); // Qt's writer at its smallest: bytes of its own
    ASSERT_TRUE(ImageExport::copyToPasteboard(image, saved));
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->data("image/png"), saved);
    EXPECT_TRUE(data->hasFormat("image/tiff"));
}

// The screenshot road makes the clipboard's forms on its save thread and only puts them on the
// clipboard on the GUI thread.
TEST(ImageExport, ClipboardFormsMadeOnAnotherThreadGoOnTheClipboard)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs the X clipboard";
    const QImage image = testImage();
    ImageExport::ClipboardImage forms;
    std::thread maker([&] { forms = ImageExport::clipboardForms(image); });
    maker.join();
    ASSERT_TRUE(forms.png && forms.tiff);
    ASSERT_TRUE(ImageExport::putOnClipboard(forms));
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->formats(), QStringList({"image/png", "image/tiff"}));
    EXPECT_EQ(QImage::fromData(data->data("image/png"), "png").convertToFormat(QImage::Format_RGB32), image);
    EXPECT_EQ(QImage::fromData(data->data("image/tiff"), "tiff").convertToFormat(QImage::Format_RGB32), image);

    // No form at all: nothing to offer, the clipboard keeps what it holds.
    QGuiApplication::clipboard()->setText(QStringLiteral("keep me"));
    EXPECT_FALSE(ImageExport::clipboardForms(QImage()).png);
    EXPECT_FALSE(ImageExport::putOnClipboard({}));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "keep me");
}

TEST(ImageExport, AFailedCopyLeavesTheClipboardAlone)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("keep me"));
    EXPECT_FALSE(ImageExport::copyToPasteboard(QImage()));
    EXPECT_EQ(clipboard->text(), "keep me");
}

namespace {

struct PlacedFormat {
    const char* extension;
    ImageFormat format;
    bool (*check)(const QByteArray&);
};

const PlacedFormat placedFormats[] = {
    {"png", ImageFormat::png, isPng},
    {"jpg", ImageFormat::jpeg, isJpeg},
    {"heic", ImageFormat::heic, isHeic},
};

QByteArray encoded(ImageFormat format)
{
    auto bytes = ImageExport::encode(testImage(64, 40), format, 0.8);
    EXPECT_TRUE(bytes);
    return bytes ? *bytes : QByteArray();
}

} // namespace

// A link planted at the name a screenshot would take is never written through: a new
// screenshot takes the next name, and a chosen destination has the link replaced by the file.
TEST(ImageExport, ALinkAtTheNameIsNeverFollowed)
{
    for (const PlacedFormat& c : placedFormats) {
        SCOPED_TRACE(c.extension);
        QTemporaryDir dir;
        QTemporaryDir elsewhere;
        const QString victim = elsewhere.filePath("victim");
        {
            QFile file(victim);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("not yours");
        }
        const QString name = QStringLiteral("screenshot-2025-03-07_09-05-03.") + c.extension;
        ASSERT_TRUE(QFile::link(victim, dir.filePath(name)));

        auto saved = ImageExport::saveNew(encoded(c.format), dir.path(), c.format, "screenshot", localMoment(9, 5, 3));
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->fileName(), QStringLiteral("screenshot-2025-03-07_09-05-03-2.") + c.extension);
        EXPECT_TRUE(c.check(test::readBytes(saved->toLocalFile())));

        const QString chosen = dir.filePath(QStringLiteral("chosen.") + c.extension);
        ASSERT_TRUE(QFile::link(victim, chosen));
        ASSERT_TRUE(ImageExport::write(testImage(64, 40), QUrl::fromLocalFile(chosen), 0.8));
        EXPECT_FALSE(QFileInfo(chosen).isSymLink());
        EXPECT_TRUE(c.check(test::readBytes(chosen)));

        EXPECT_EQ(test::readBytes(victim), "not yours");
        EXPECT_TRUE(QFileInfo(dir.filePath(name)).isSymLink());
    }
}

// Where the folder can neither rename without replacing nor link (SMB/CIFS, many FUSE
// mounts), screenshots are still saved, under free names, with no hidden file left.
TEST(ImageExport, SavesWhereNeitherNoReplaceRenameNorLinksWork)
{
    QTemporaryDir dir;
    FilePlacement::testing::refuseCalls(EINVAL, EPERM);
    auto first = ImageExport::saveNew(encoded(ImageFormat::png), dir.path(), ImageFormat::png, "screenshot",
                                      localMoment(9, 5, 3));
    auto second = ImageExport::saveNew(encoded(ImageFormat::png), dir.path(), ImageFormat::png, "screenshot",
                                       localMoment(9, 5, 3));
    FilePlacement::testing::refuseCalls(0, 0);
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_EQ(first->fileName(), "screenshot-2025-03-07_09-05-03.png");
    EXPECT_EQ(second->fileName(), "screenshot-2025-03-07_09-05-03-2.png");
    EXPECT_TRUE(isPng(test::readBytes(first->toLocalFile())));
    EXPECT_TRUE(isPng(test::readBytes(second->toLocalFile())));
    EXPECT_TRUE(QFile::permissions(first->toLocalFile()) & QFileDevice::ReadOther);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

// The same on a real mount without either call (FUSE, answering as SMB/CIFS does), where every
// save used to fail with "Could not write the image".
TEST(ImageExport, SavesOnAMountWithoutNoReplaceRenameOrLinks)
{
    test::NoLinkMount mount;
    if (!mount.mounted())
        GTEST_SKIP() << mount.why().toStdString();
    auto first = ImageExport::saveNew(encoded(ImageFormat::png), mount.path(), ImageFormat::png, "screenshot",
                                      localMoment(9, 5, 3));
    auto second = ImageExport::saveNew(encoded(ImageFormat::png), mount.path(), ImageFormat::png, "screenshot",
                                       localMoment(9, 5, 3));
    ASSERT_TRUE(first) << first.error().localizedDescription().toStdString();
    ASSERT_TRUE(second) << second.error().localizedDescription().toStdString();
    EXPECT_EQ(first->fileName(), "screenshot-2025-03-07_09-05-03.png");
    EXPECT_EQ(second->fileName(), "screenshot-2025-03-07_09-05-03-2.png");
    EXPECT_TRUE(isPng(test::readBytes(second->toLocalFile())));
    EXPECT_EQ(QDir(mount.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

// A picture the user made private stays private when it is saved over; a new one gets the bits
// the user's umask gives.
TEST(ImageExport, SavingOverAPictureKeepsItsPermissions)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("private.png");
    for (const mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0664)}) {
        {
            QFile old(path);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("old");
        }
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
        ASSERT_TRUE(ImageExport::write(testImage(), QUrl::fromLocalFile(path), 0.9));
        struct stat info {};
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, mode);
        EXPECT_TRUE(isPng(test::readBytes(path)));
    }
    auto saved = ImageExport::saveNew(encoded(ImageFormat::png), dir.path(), ImageFormat::png, "screenshot",
                                      localMoment(9, 5, 3));
    ASSERT_TRUE(saved);
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(saved->toLocalFile()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, FilePlacement::newDocumentMode());
}

// A PNG is written while it is encoded: a screen of noise (several megabytes, written in
// parts straight to the disk) and a small picture (written whole at the end) both arrive as
// exactly the bytes encoded, decoding to the picture, with no hidden file left beside them;
// also on a mount where the direct way and the no-replace rename are missing, when there is one.
TEST(ImageExport, APngWrittenWhileEncodedIsTheWholeFile)
{
    const QImage noise = noiseScreen();
    QTemporaryDir dir;
    test::NoLinkMount mount;
    QStringList folders{dir.filePath("shots")};
    if (mount.mounted())
        folders.append(mount.path());
    for (const QString& folder : folders) {
        for (const QImage& image : {noise, testImage()}) {
            const auto saved = ImageExport::encodeAndSaveNew(image, ImageFormat::png, 0.9, folder, "screenshot");
            ASSERT_TRUE(saved.bytes) << folder.toStdString();
            ASSERT_TRUE(saved.url) << folder.toStdString();
            EXPECT_EQ(test::readBytes(saved.url->toLocalFile()), *saved.bytes) << folder.toStdString();
            EXPECT_EQ(QImage(saved.url->toLocalFile()).convertToFormat(QImage::Format_RGB32), image)
                << folder.toStdString();
        }
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 2) << folder.toStdString();
    }
}

// A write that fails partway (the file may grow no further): a screen of noise whose second
// part straight to the disk fails, one whose last bytes fail (the end through the cache, or
// the last part straight to the disk) and a small picture written whole at the end. The
// encoded bytes are still given, the file fails with its name, and nothing is left in the
// folder, under the final name nor hidden. A limit of exactly the file's size is no failure.
// Also on a mount where the direct way and the no-replace rename are missing, when there is one.
TEST(ImageExport, APngWrittenWhileEncodedThatCannotBeWrittenWholeLeavesNothing)
{
    const QImage noise = noiseScreen();
    const auto noisePng = PngEncoder::encode(noise);
    ASSERT_TRUE(noisePng);
    const auto noiseBytes = rlim_t(noisePng->size());
    ASSERT_GT(noiseBytes, rlim_t(4) << 20);
    const QImage small = testImage();
    const auto smallPng = PngEncoder::encode(small);
    ASSERT_TRUE(smallPng);
    const auto smallBytes = rlim_t(smallPng->size());
    ASSERT_LT(smallBytes, rlim_t(FilePlacement::directMinimum));

    struct Case {
        const char* what;
        const QImage& image;
        const QByteArray& png;
        rlim_t limit;
        bool fits;
    };
    const auto block = rlim_t(FilePlacement::directBlock);
    const Case cases[] = {
        {"the second direct part", noise, *noisePng, rlim_t(2) << 20, false},
        {"the last byte", noise, *noisePng, noiseBytes - 1, false},
        {"the tail after the whole blocks", noise, *noisePng, noiseBytes / block * block, false},
        {"a small file", small, *smallPng, smallBytes - 1, false},
        {"exactly the size", noise, *noisePng, noiseBytes, true},
    };
    QTemporaryDir dir;
    test::NoLinkMount mount;
    QStringList places{dir.path()};
    if (mount.mounted())
        places.append(mount.path());
    int count = 0;
    for (const QString& place : places) {
        for (const Case& c : cases) {
            const QString folder = QDir(place).filePath(QString::number(++count));
            std::optional<ImageExport::NewFile> saved;
            {
                FileSizeLimit limit(c.limit);
                ASSERT_TRUE(limit.ok()) << place.toStdString() << " " << c.what;
                saved = ImageExport::encodeAndSaveNew(c.image, ImageFormat::png, 0.9, folder, "screenshot");
            }
            ASSERT_TRUE(saved->bytes) << place.toStdString() << " " << c.what;
            EXPECT_EQ(*saved->bytes, c.png) << place.toStdString() << " " << c.what;
            const QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
            if (c.fits) {
                ASSERT_TRUE(saved->url) << place.toStdString() << " " << c.what;
                EXPECT_EQ(test::readBytes(saved->url->toLocalFile()), *saved->bytes)
                    << place.toStdString() << " " << c.what;
                EXPECT_EQ(left.size(), 1) << place.toStdString() << " " << c.what;
                continue;
            }
            ASSERT_FALSE(saved->url) << place.toStdString() << " " << c.what;
            EXPECT_EQ(saved->url.error().kind(), ImageExportError::Kind::writeFailed)
                << place.toStdString() << " " << c.what;
            EXPECT_TRUE(saved->url.error().localizedDescription().startsWith("Could not write the image: screenshot-"))
                << place.toStdString() << " " << c.what;
            EXPECT_TRUE(left.isEmpty()) << place.toStdString() << " " << c.what << ": "
                                        << left.join(", ").toStdString();
        }
    }
}

// A folder that cannot be made (a file has its name): the encoded bytes are still given, the
// file fails with its name, and nothing is left behind.
TEST(ImageExport, APngWrittenWhileEncodedWhereNoFolderCanBeFailsWithItsName)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("taken");
    QFile taken(folder);
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.close();
    const auto saved = ImageExport::encodeAndSaveNew(testImage(), ImageFormat::png, 0.9, folder, "screenshot");
    ASSERT_TRUE(saved.bytes);
    EXPECT_TRUE(isPng(*saved.bytes));
    ASSERT_FALSE(saved.url);
    EXPECT_EQ(saved.url.error().kind(), ImageExportError::Kind::writeFailed);
    EXPECT_TRUE(saved.url.error().localizedDescription().startsWith("Could not write the image: screenshot-"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot),
              QStringList{"taken"});
}
