#include "tray/engine/ImageImport.h"
#include "tray/ShotTrayModel.h"

#include "library/ScreenshotLibraryModel.h"
#include "library/ThumbnailDecoder.h"

#include "screenshots/ImageExport.h"
#include "support/FileBytes.h"
#include "support/ImageFixtures.h"
#include "support/LogCapture.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QLocalServer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <condition_variable>
#include <fcntl.h>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

using namespace vantrel;
using test::isNearColour;
using test::twoColourImage;

namespace {

constexpr int kWaitMs = 30'000;

// One decodeImage call and what reached its continuation.
struct Decode {
    bool finished = false;
    bool onMainThread = false;
    std::optional<QImage> image;
};

Decode decode(const QString& path)
{
    QObject receiver;
    Decode result;
    ImageImport::decodeImage(path, &receiver, [&result](std::optional<QImage> image) {
        result.finished = true;
        result.onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        result.image = std::move(image);
    });
    EXPECT_TRUE(QTest::qWaitFor([&result] { return result.finished; }, kWaitMs));
    return result;
}

struct ImportFixture : ::testing::Test {
    QTemporaryDir dir;
    QString write(const QString& name, const QByteArray& bytes) const
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(test::writeBytes(path, bytes));
        return path;
    }
};

// Keeps every thread of the global pool busy until release(), so that work queued meanwhile
// waits its turn. The blocked tasks share their state with the pool, not with the caller's
// stack: they wake and read it after the BlockedPool is gone.
class BlockedPool {
public:
    BlockedPool()
    {
        const int threads = QThreadPool::globalInstance()->maxThreadCount();
        for (int i = 0; i < threads; ++i)
            QThreadPool::globalInstance()->start([state = state_] {
                std::unique_lock lock(state->mutex);
                ++state->running;
                state->changed.notify_all();
                state->changed.wait(lock, [&state] { return state->released; });
            });
        std::unique_lock lock(state_->mutex);
        state_->changed.wait(lock, [this, threads] { return state_->running == threads; });
    }
    ~BlockedPool() { release(); }
    void release()
    {
        std::lock_guard lock(state_->mutex);
        state_->released = true;
        state_->changed.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        int running = 0;
        bool released = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The process's largest resident size since the last resetResidentPeak(), in bytes.
std::optional<qint64> residentPeak()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (!line.startsWith("VmHWM:"))
            continue;
        bool ok = false;
        const qint64 kib = line.mid(6).trimmed().split(' ').value(0).toLongLong(&ok);
        if (ok)
            return kib * 1024;
    }
    return std::nullopt;
}

// Makes the resident peak the process's present resident size.
bool resetResidentPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

} // namespace

TEST_F(ImportFixture, PngComesWholeOnTheMainThread)
{
    const Decode result = decode(write("shot.png", test::encodedImage(twoColourImage(800, 400), "PNG")));
    ASSERT_TRUE(result.image);
    EXPECT_TRUE(result.onMainThread);
    // Full size: never scaled.
    EXPECT_EQ(result.image->size(), QSize(800, 400));
    EXPECT_TRUE(isNearColour(result.image->pixelColor(10, 200), Qt::red));
    EXPECT_TRUE(isNearColour(result.image->pixelColor(790, 200), Qt::blue));
}

TEST_F(ImportFixture, ExifRotatedJpegComesAsStored)
{
    // Stored 800 × 400, left red, right blue; orientation 6 would show it turned a quarter
    // clockwise. The tray takes the pixels as stored.
    const Decode result = decode(write("rotated.jpg", test::jpegWithOrientation(twoColourImage(800, 400), 6)));
    ASSERT_TRUE(result.image);
    EXPECT_EQ(result.image->size(), QSize(800, 400));
    EXPECT_TRUE(isNearColour(result.image->pixelColor(20, 200), Qt::red));
    EXPECT_TRUE(isNearColour(result.image->pixelColor(780, 200), Qt::blue));
}

TEST_F(ImportFixture, AnAnimatedFileGivesItsFirstFrame)
{
    // A 2 × 1 GIF of two frames: red, then blue.
    const QByteArray gif = QByteArray::fromHex("474946383961"
                                               "02000100800000ff00000000ff"
                                               "21f904000a000000"
                                               "2c0000000002000100000202040a00"
                                               "21f904000a000000"
                                               "2c00000000020001000002024c0a00"
                                               "3b");
    const QString path = write("two-frames.gif", gif);
    QImageReader check(path);
    ASSERT_EQ(check.imageCount(), 2) << "the fixture is not the two-frame file it should be";
    const Decode result = decode(path);
    ASSERT_TRUE(result.image);
    EXPECT_EQ(result.image->size(), QSize(2, 1));
    EXPECT_TRUE(isNearColour(result.image->pixelColor(1, 0), Qt::red));
}

TEST_F(ImportFixture, HeicWrittenByTheAppDecodesWhateverItsName)
{
    const auto bytes = ImageExport::encode(twoColourImage(640, 320), ImageFormat::heic, 0.9);
    ASSERT_TRUE(bytes) << "the HEIC encoder is missing";
    for (const char* name : {"shot.heic", "heic-inside.png"}) {
        SCOPED_TRACE(name);
        const Decode result = decode(write(QString::fromLatin1(name), *bytes));
        ASSERT_TRUE(result.image);
        EXPECT_EQ(result.image->size(), QSize(640, 320));
        EXPECT_TRUE(isNearColour(result.image->pixelColor(10, 160), Qt::red));
        EXPECT_TRUE(isNearColour(result.image->pixelColor(630, 160), Qt::blue));
    }
}

// A HEIC file is read whole before its header can say anything: one past the bound is
// unreadable before any of it is read, by the tray's import and by the libraries' thumbnails
// alike. The file is a HEIC file's first box and then nothing (a sparse file), a byte past the
// bound: read, it would take its whole size in memory.
TEST_F(ImportFixture, AHeicFilePastTheBoundIsRefusedUnread)
{
    const QString path = dir.filePath("vast.heic");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(QByteArray("\0\0\0\x18"
                                        "ftypheic\0\0\0\0"
                                        "mif1heic",
                                        24)),
                  24);
        ASSERT_TRUE(file.resize(ImageCap::heifFileBytes + 1));
    }
    const std::pair<const char*, std::function<bool()>> readers[] = {
        {"the tray's import",
         [&path] {
             const auto image = ImageImport::loadImage(path);
             EXPECT_FALSE(image.has_value());
             if (!image) {
                 EXPECT_EQ(image.error(), ImageImportError::unreadable(path));
             }
             return image.has_value();
         }},
        {"a thumbnail",
         [&path] { return ThumbnailDecoder::decodeSync(path, ThumbnailDecoder::libraryMaxPixel).has_value(); }},
    };
    for (const auto& [name, read] : readers) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(resetResidentPeak());
        const std::optional<qint64> before = residentPeak();
        ASSERT_TRUE(before);
        EXPECT_FALSE(read());
        const std::optional<qint64> after = residentPeak();
        ASSERT_TRUE(after);
        EXPECT_LT(*after - *before, qint64{64} << 20)
            << "the file was read: the peak grew by " << ((*after - *before) >> 20) << " MiB";
    }
}

TEST_F(ImportFixture, TheCapIsTheLastSizeTaken)
{
    // Real, decodable files one pixel either side of the 20,000-pixel side.
    QImage atCap(20'000, 1, QImage::Format_RGB32);
    atCap.fill(Qt::green);
    QImage pastCap(20'001, 1, QImage::Format_RGB32);
    pastCap.fill(Qt::green);

    const Decode taken = decode(write("at-cap.png", test::encodedImage(atCap, "PNG")));
    ASSERT_TRUE(taken.image);
    EXPECT_EQ(taken.image->size(), QSize(20'000, 1));
    EXPECT_FALSE(decode(write("past-cap.png", test::encodedImage(pastCap, "PNG"))).image);
}

// Qt alone refuses an image past its allocation limit: a 72-megapixel photo, well under the
// cap, would read as unreadable.
TEST_F(ImportFixture, AnImageUnderTheCapButPastQtsDefaultLimitIsTaken)
{
    QString path;
    {
        QImage large(9'000, 8'000, QImage::Format_RGB888); // read back as 32-bit pixels: 288 MB
        large.fill(Qt::darkCyan);
        path = write("large.png", test::encodedImage(large, "PNG"));
    }
    // Qt's process-wide limit is neither raised nor needed.
    const int before = QImageReader::allocationLimit();
    const auto image = ImageImport::loadImage(path);
    EXPECT_EQ(QImageReader::allocationLimit(), before);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->size(), QSize(9'000, 8'000));
}

TEST_F(ImportFixture, UnreadableFilesGiveNothingAndOneLogLine)
{
    const QByteArray png = test::encodedImage(twoColourImage(300, 200), "PNG");
    const auto heic = ImageExport::encode(twoColourImage(300, 200), ImageFormat::heic, 0.9);
    ASSERT_TRUE(heic);
    const std::pair<const char*, std::optional<QByteArray>> cases[] = {
        {"truncated.png", png.left(png.size() / 2)},
        {"truncated.heic", heic->left(heic->size() / 2)},
        // Only a header, stating a picture past the cap on one side, and one past it in all
        // (15,000 × 13,334 is just over 200 megapixels).
        {"wide.png", test::pngHeaderOnly(20'001, 10)},
        {"huge.png", test::pngHeaderOnly(15'000, 13'334)},
        {"notes.png", QByteArray("this is a shopping list, not a picture\n")},
        {"empty.jpg", QByteArray()},
        {"missing.png", std::nullopt},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        const QString file = QString::fromLatin1(name);
        const QString path = bytes ? write(file, *bytes) : dir.filePath(file);
        test::LogCapture log("app.vantrel.screenshot");
        const Decode result = decode(path);
        EXPECT_TRUE(result.finished);
        EXPECT_TRUE(result.onMainThread);
        EXPECT_FALSE(result.image);
        EXPECT_EQ(log.lines(),
                  QStringList{QStringLiteral("nhập ảnh: bỏ qua %1 — Could not read the image: %1").arg(file)});
    }
}

TEST_F(ImportFixture, AReceiverThatIsGoneGetsNothingAndNothingIsRead)
{
    const QString missing = dir.filePath("missing.png");
    bool called = false;
    test::LogCapture log("app.vantrel.screenshot");
    {
        BlockedPool pool;
        auto* receiver = new QObject;
        ImageImport::decodeImage(missing, receiver, [&called](std::optional<QImage>) { called = true; });
        // The decode waits behind the blocked pool; its caller goes meanwhile.
        delete receiver;
    }
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(kWaitMs));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
    // A missing file that was read would have been logged.
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join('\n').toStdString();

    // Gone after the read, before the continuation runs: it finds no one.
    const QString png = write("shot.png", test::encodedImage(twoColourImage(64, 64), "PNG"));
    auto* late = new QObject;
    ImageImport::decodeImage(png, late, [&called](std::optional<QImage>) { called = true; });
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(kWaitMs));
    delete late;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
}

TEST_F(ImportFixture, TheTrayDecodesForTheLibraryThroughTheImport)
{
    const QString png = write("shot.png", test::encodedImage(twoColourImage(120, 80), "PNG"));
    ShotTrayModel tray;
    ShotTrayHost& host = tray;
    std::optional<QImage> image;
    bool finished = false;
    host.decodeImage(png, [&](std::optional<QImage> decoded) {
        finished = true;
        image = std::move(decoded);
    });
    ASSERT_TRUE(QTest::qWaitFor([&finished] { return finished; }, kWaitMs));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(120, 80));

    // A tray that is gone gets nothing.
    bool called = false;
    {
        ShotTrayModel gone;
        gone.decodeImage(png, [&called](std::optional<QImage>) { called = true; });
        ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(kWaitMs));
    }
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
}

// The library adds a file through a tray that goes before the import answered: the import
// never answers a tray that is gone, yet the add ends, once, with the file no longer marked
// as being added and no error about a file that was never looked at.
TEST_F(ImportFixture, ALibraryAddEndsWhenItsTrayGoesBeforeTheImportAnswered)
{
    const QString png = QDir::cleanPath(write("shot.png", test::encodedImage(twoColourImage(64, 64), "PNG")));
    ScreenshotLibraryModel library([this] { return dir.path(); });
    const MediaLibraryEntry entry{png, QFileInfo(png).lastModified(), QFileInfo(png).size()};
    int finished = 0;
    {
        ShotTrayModel tray;
        library.add(entry, tray, [&finished] { ++finished; });
        EXPECT_TRUE(library.addingURLs().contains(png));
    }
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(library.addingURLs().isEmpty());
    EXPECT_FALSE(library.errorText());

    // The import's late work changes nothing more, and the file can be added again.
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(kWaitMs));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(finished, 1);
    ShotTrayModel next;
    library.add(entry, next, [&finished] { ++finished; });
    ASSERT_TRUE(QTest::qWaitFor([&finished] { return finished == 2; }, kWaitMs));
    EXPECT_EQ(next.sourceCounts().value(png), 1);
    EXPECT_TRUE(library.addingURLs().isEmpty());
}

// Only a regular file is read, and its open never waits: a pipe named like an image (nothing
// writes to it), a device and a socket are unreadable, as a missing file is. A pipe whose open
// still waits is let go after the limit by a writer of the test's own, so the failure shows.
TEST_F(ImportFixture, AnythingButARegularFileIsUnreadableWithoutWaiting)
{
    const QString pipe = dir.filePath("pipe.png");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    QLocalServer socket;
    socket.setSocketOptions(QLocalServer::UserAccessOption);
    ASSERT_TRUE(socket.listen(dir.filePath("socket.png")));
    const QString cases[] = {pipe, QStringLiteral("/dev/null"), socket.fullServerName()};
    for (const QString& path : cases) {
        SCOPED_TRACE(path.toStdString());
        auto loading = std::async(std::launch::async, [path] { return ImageImport::loadImage(path); });
        const bool answered = loading.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        if (!answered) {
            // A writer that comes and goes ends the reader's open; the read then finds nothing.
            const int writer = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0)
                ::close(writer);
        }
        const auto image = loading.get();
        EXPECT_TRUE(answered) << "the open waited for a writer";
        ASSERT_FALSE(image);
        EXPECT_EQ(image.error().path(), path);
        EXPECT_EQ(image.error().description(), ImageImportError::unreadable(path).description());
    }
}
