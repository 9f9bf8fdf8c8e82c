#include "screenshots/PngEncoder.h"

#include "screenshots/ImageExport.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QColorSpace>
#include <QImageReader>
#include <QPainter>
#include <QRandomGenerator>
#include <QThread>
#include <QDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <zlib.h>

#include <chrono>
#include <thread>
#include <vector>

#include <sys/resource.h>

using namespace vantrel;

namespace {

// Noise, flat runs and a gradient, so both row filters and long matches get used.
QImage picture(QSize size, QImage::Format format)
{
    QImage image(size, QImage::Format_ARGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            QRgb pixel;
            if (y % 3 == 0)
                pixel = random.generate() | 0xff000000u;
            else if (x < size.width() / 2)
                pixel = qRgb(40, 90, 200);
            else
                pixel = qRgb(x % 256, y % 256, (x + y) % 256);
            image.setPixel(x, y, pixel);
        }
    }
    return image.convertToFormat(format);
}

// Waits, polling, up to a generous limit for `done`.
template <typename Done> bool eventually(Done done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 20000)
        QThread::msleep(10);
    return done();
}

// Rows of noise between flat ones: cheap to make at any size.
QImage striped(QSize size, bool alpha)
{
    QImage image(size, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    image.fill(alpha ? qRgba(10, 200, 30, 128) : qRgb(10, 200, 30));
    QRandomGenerator random(3);
    for (int y = 0; y < size.height(); y += 7) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = random.generate() | (alpha ? 0u : 0xff000000u);
    }
    return image;
}

QImage decode(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer, "png");
    return reader.read();
}

} // namespace

TEST(PngEncoder, DecodesToTheSamePixelsForEveryCommonLayout)
{
    struct Case {
        QSize size;
        QImage::Format format;
    };
    const Case cases[] = {
        {{1920, 1080}, QImage::Format_RGB32},                                    // a screen: many strips
        {{333, 257}, QImage::Format_RGB32},                                      // rows that do not split evenly
        {{1, 1}, QImage::Format_RGB32},        {{640, 3}, QImage::Format_RGB32}, // fewer rows than one strip
        {{1, 500}, QImage::Format_RGB32},      {{300, 200}, QImage::Format_RGB888},
        {{300, 200}, QImage::Format_RGBX8888}, {{300, 200}, QImage::Format_RGB16},
    };
    for (const Case& c : cases) {
        const QImage image = picture(c.size, c.format);
        const auto bytes = PngEncoder::encode(image);
        ASSERT_TRUE(bytes) << c.size.width() << "x" << c.size.height();
        EXPECT_TRUE(bytes->startsWith("\x89PNG\r\n\x1a\n"));
        EXPECT_TRUE(bytes->endsWith(QByteArray("\0\0\0\0IEND\xae\x42\x60\x82", 12)));
        const QImage back = decode(*bytes);
        ASSERT_FALSE(back.isNull()) << c.size.width() << "x" << c.size.height();
        EXPECT_FALSE(back.hasAlphaChannel());
        EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32), image.convertToFormat(QImage::Format_RGB32))
            << c.size.width() << "x" << c.size.height() << " format " << c.format;
    }
}

TEST(PngEncoder, KeepsTransparency)
{
    QImage image = picture({257, 300}, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, (image.pixel(x, y) & 0x00ffffffu) | (quint32((x + y) % 256) << 24));
    for (const QImage::Format format : {QImage::Format_ARGB32, QImage::Format_ARGB32_Premultiplied}) {
        const QImage source = image.convertToFormat(format);
        const auto bytes = PngEncoder::encode(source);
        ASSERT_TRUE(bytes);
        const QImage back = decode(*bytes);
        ASSERT_TRUE(back.hasAlphaChannel());
        // Premultiplied pixels lose precision where alpha is low; compare as Qt stores them.
        EXPECT_EQ(back.convertToFormat(format), source);
    }
}

TEST(PngEncoder, KeepsTheResolutionAndLeavesColourManagedImagesToQt)
{
    QImage image = picture({64, 64}, QImage::Format_RGB32);
    image.setDotsPerMeterX(5669); // 144 dpi
    image.setDotsPerMeterY(2835); // 72 dpi
    const auto bytes = PngEncoder::encode(image);
    ASSERT_TRUE(bytes);
    const QImage back = decode(*bytes);
    EXPECT_EQ(back.dotsPerMeterX(), 5669);
    EXPECT_EQ(back.dotsPerMeterY(), 2835);

    QImage managed = image;
    managed.setColorSpace(QColorSpace::DisplayP3);
    EXPECT_FALSE(PngEncoder::encode(managed));
    QImage described = image;
    described.setText("Title", "shot");
    EXPECT_FALSE(PngEncoder::encode(described));
    EXPECT_FALSE(PngEncoder::encode(QImage()));
}

namespace {

QImage noise(QSize size, quint32 seed)
{
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = 0xff000000u | (random.generate() & 0x00ffffffu);
    }
    return image;
}

} // namespace

// Noise does not shrink: it is stored, so the file is the raw picture plus a little, never
// more, as fast as a copy. Rows that do shrink around it are still deflated.
TEST(PngEncoder, StoresWhatDoesNotShrinkAndDeflatesWhatDoes)
{
    const QSize size(1920, 1080);
    const qsizetype raw = qsizetype(size.width() * 3 + 1) * size.height();
    struct Case {
        const char* name;
        QImage image;
        double atMost; // of the raw size
    };
    // Noise over the top third, a flat colour below it.
    QImage banded(size, QImage::Format_RGB32);
    banded.fill(qRgb(30, 120, 200));
    {
        QPainter painter(&banded);
        painter.drawImage(0, 0, noise({size.width(), size.height() / 3}, 3));
    }
    // Noise tiles repeated: matches for deflate, though each tile is incompressible.
    QImage tiled(size, QImage::Format_RGB32);
    {
        const QImage tile = noise({64, 64}, 5);
        QPainter painter(&tiled);
        painter.fillRect(tiled.rect(), QBrush(tile));
    }
    // Two rows of noise at the top of every sixteen, flat rows below them.
    QImage striped(size, QImage::Format_RGB32);
    striped.fill(qRgb(200, 200, 190));
    {
        const QImage rows = noise({size.width(), 2}, 6);
        QPainter painter(&striped);
        for (int y = 0; y < size.height(); y += 16)
            painter.drawImage(0, y, rows);
    }
    const Case cases[] = {
        {"noise", noise(size, 1), 1.001},
        {"two rows of noise every sixteen", striped, 0.2},
        {"noise above a flat colour", banded, 0.35}, // a third, and one group of rows per strip
        {"repeated noise tiles", tiled, 0.20},
    };
    for (const Case& c : cases) {
        const auto bytes = PngEncoder::encode(c.image);
        ASSERT_TRUE(bytes) << c.name;
        EXPECT_LE(double(bytes->size()), raw * c.atMost) << c.name;
        EXPECT_EQ(decode(*bytes).convertToFormat(QImage::Format_RGB32), c.image) << c.name;
    }
}

// Readied for a screen that is not the one encoded (a smaller, an equal and a larger
// buffer, other threads' counts), the encoder gives the same file as without.
TEST(PngEncoder, APreparedEncoderGivesTheSameFileWhateverItWasReadiedFor)
{
    const QImage image = picture({333, 257}, QImage::Format_RGB32);
    const auto plain = PngEncoder::encode(image);
    ASSERT_TRUE(plain);
    const QSize readied[] = {{16, 16}, {333, 257}, {1920, 1080}, {4000, 64}};
    for (const QSize size : readied) {
        for (const bool alpha : {false, true}) {
            PngEncoder::prepare(size, alpha, 0.5);
            const auto bytes = PngEncoder::encode(image);
            ASSERT_TRUE(bytes) << size.width() << "x" << size.height();
            EXPECT_EQ(*bytes, *plain) << size.width() << "x" << size.height() << " alpha " << alpha;
        }
    }
}

// The strips' threads stay only while an encode is expected: readied for a short while,
// they end by themselves, and an encode afterwards starts them again.
TEST(PngEncoder, TheStripsThreadsEndWhenNothingIsExpected)
{
    const auto waitFor = [](auto done) {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < 20000)
            QThread::msleep(10);
        return done();
    };
    PngEncoder::prepare({1920, 1080}, false, 1.0);
    EXPECT_GE(PngEncoder::runningThreads(), 1);
    EXPECT_TRUE(waitFor([] { return PngEncoder::runningThreads() == 0; }));

    const QImage image = picture({640, 480}, QImage::Format_RGB32);
    const auto bytes = PngEncoder::encode(image);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(decode(*bytes).convertToFormat(QImage::Format_RGB32), image);
    EXPECT_TRUE(waitFor([] { return PngEncoder::runningThreads() == 0; }));
}

// The buffer readied for a screen is the one its encode writes into, whatever the number of
// strips the screen is cut into (by its height here, up to the most the machine gives).
TEST(PngEncoder, TheBufferReadiedForAScreenIsTakenByItsEncode)
{
    struct Case {
        QSize size;
        bool alpha;
    };
    const Case cases[] = {
        {{1920, 1080}, false},                      // as many strips as this machine's cores give
        {{1920, 1080}, true},  {{1280, 64}, false}, // one strip
        {{1920, 320}, false},                       // 5 strips
        {{1920, 512}, false},                       // 8 strips (two cores or more)
        {{1920, 1024}, false},                      // 16 strips (four cores or more)
        {{3840, 2160}, false},
    };
    for (const Case& c : cases) {
        const QImage image = striped(c.size, c.alpha);
        const auto plain = PngEncoder::encode(image);
        ASSERT_TRUE(plain);
        PngEncoder::prepare(c.size, c.alpha, 5.0);
        ASSERT_TRUE(eventually([] { return PngEncoder::readiedBufferBytes() > 0; }))
            << c.size.width() << "x" << c.size.height();
        const int taken = PngEncoder::readiedBuffersTaken();
        const auto bytes = PngEncoder::encode(image);
        ASSERT_TRUE(bytes);
        EXPECT_EQ(PngEncoder::readiedBuffersTaken(), taken + 1)
            << c.size.width() << "x" << c.size.height() << " alpha " << c.alpha;
        EXPECT_EQ(*bytes, *plain);
    }
}

// A small picture after a screen was readied: the file does not keep the screen's room (it
// goes on to the clipboard and may stay there), nor does any file keep much more room than
// its bytes. Noise, so that the small file is about as large as the room it needs.
TEST(PngEncoder, AFileKeepsNoMuchLargerRoomThanItsBytes)
{
    const QImage small = noise({333, 257}, 5);
    PngEncoder::prepare({3840, 2160}, false, 5.0);
    ASSERT_TRUE(eventually([] { return PngEncoder::readiedBufferBytes() > 0; }));
    const auto bytes = PngEncoder::encode(small);
    ASSERT_TRUE(bytes);
    EXPECT_LE(bytes->capacity(), 2 * bytes->size());
    EXPECT_EQ(decode(*bytes).convertToFormat(QImage::Format_RGB32), small);

    for (const QImage& image : {picture({640, 480}, QImage::Format_RGB32), striped({1920, 1080}, false)}) {
        const auto file = PngEncoder::encode(image);
        ASSERT_TRUE(file);
        EXPECT_LE(file->capacity(), 2 * file->size()) << image.width() << "x" << image.height();
    }
}

namespace {

int processThreads()
{
    return static_cast<int>(QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

} // namespace

// Once the strips' threads have ended, the process has no more threads than before the
// encode: an idle application holds none.
TEST(PngEncoder, AnIdleProcessHoldsNoStripThreads)
{
    ASSERT_TRUE(eventually([] { return PngEncoder::runningThreads() == 0; }));
    const int before = processThreads();
    const auto bytes = PngEncoder::encode(striped({1920, 1080}, false));
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(eventually([] { return PngEncoder::runningThreads() == 0; }));
    EXPECT_TRUE(eventually([&] { return processThreads() <= before; })) << processThreads() << " vs " << before;
}

namespace {

// Processor time of the process's threads but the calling one, in milliseconds.
double otherThreadsCpuMs()
{
    const auto ms = [](const rusage& usage) {
        return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0
               + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
    };
    rusage process{};
    rusage self{};
    getrusage(RUSAGE_SELF, &process);
    getrusage(RUSAGE_THREAD, &self);
    return ms(process) - ms(self);
}

} // namespace

// Readied for a full-screen shot due in a moment, the strips' threads sleep until it comes:
// waiting for it, up to and past the moment it was due, costs no processor time.
TEST(PngEncoder, ReadiedThreadsWaitForThePictureWithoutWorking)
{
    ASSERT_TRUE(eventually([] { return PngEncoder::runningThreads() == 0; }));
    const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
    ImageExport::prepareEncode(ImageFormat::png, {1920, 1080}, 1.0);
    // Every thread has readied its deflater once the output's buffer is mapped.
    ASSERT_TRUE(eventually([] { return PngEncoder::readiedBufferBytes() > 0; }));
    ASSERT_LT(std::chrono::steady_clock::now(), due - std::chrono::milliseconds(200))
        << "readying took too long on this machine to see the wait";
    const double before = otherThreadsCpuMs();
    std::this_thread::sleep_until(due + std::chrono::milliseconds(300)); // the span observed
    const double spent = otherThreadsCpuMs() - before;
    EXPECT_GE(PngEncoder::runningThreads(), 1);
    EXPECT_LT(spent, 50.0) << "the waiting threads worked for " << spent << " ms";
    EXPECT_TRUE(PngEncoder::encode(striped({1920, 1080}, false)));
}

// The application quitting ends the strips' threads waiting for a picture at once, as it
// stops the pool they run on; an encode afterwards gets new ones.
TEST(PngEncoder, TheApplicationQuittingEndsTheWaitingStripThreads)
{
    PngEncoder::prepare({1920, 1080}, false, 3600.0);
    ASSERT_TRUE(eventually([] { return PngEncoder::readiedBufferBytes() > 0; }));
    ASSERT_GE(PngEncoder::runningThreads(), 1);
    QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection);
    EXPECT_EQ(PngEncoder::runningThreads(), 0) << "the quit waited for them";

    const QImage image = striped({640, 480}, false);
    const auto bytes = PngEncoder::encode(image);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(decode(*bytes).convertToFormat(QImage::Format_RGB32), image.convertToFormat(QImage::Format_RGB32));
}

// Quitting while the strips' threads wait for a picture that never comes ends at once, with
// those threads: it does not wait for the end of the wait.
TEST(PngEncoder, QuittingDuringTheWaitForAPictureDoesNotHang)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            PngEncoder::prepare({1920, 1080}, false, 3600.0);
            // Once the output's buffer is ready, the threads have done what they were asked
            // and wait.
            if (!eventually([] { return PngEncoder::readiedBufferBytes() > 0; }))
                std::_Exit(2);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

// The file handed over in parts while it is encoded: every part is the start of the file as
// it ends up, each longer than the one before, and only the last is the whole file.
TEST(PngEncoder, HandsTheFileOverInGrowingPartsAsItIsMade)
{
    for (const QImage& image : {noise({1920, 1080}, 9), picture({333, 257}, QImage::Format_RGB32)}) {
        std::vector<QByteArray> parts;
        std::vector<bool> lasts;
        const auto bytes = PngEncoder::encode(image, [&](QByteArrayView soFar, bool last) {
            parts.emplace_back(soFar.toByteArray());
            lasts.push_back(last);
            return true;
        });
        ASSERT_TRUE(bytes);
        ASSERT_FALSE(parts.empty());
        EXPECT_EQ(parts.back(), *bytes);
        EXPECT_TRUE(lasts.back());
        for (size_t i = 0; i + 1 < parts.size(); ++i) {
            EXPECT_FALSE(lasts[i]) << i;
            EXPECT_LT(parts[i].size(), parts[i + 1].size()) << i;
            EXPECT_TRUE(bytes->startsWith(parts[i])) << i;
        }
        EXPECT_EQ(decode(*bytes).convertToFormat(QImage::Format_RGB32), image.convertToFormat(QImage::Format_RGB32));
        EXPECT_EQ(PngEncoder::encode(image), bytes) << "the same file without a sink";
    }
    // A sink that wants no more is not asked again; the file is still made.
    int calls = 0;
    const auto bytes = PngEncoder::encode(noise({640, 640}, 2), [&](QByteArrayView, bool) { return ++calls < 0; });
    ASSERT_TRUE(bytes);
    EXPECT_EQ(calls, 1);
}

namespace {

// The chunks of a PNG file after its signature: each one's type and data, with whether its
// CRC matched.
struct Chunk {
    QByteArray type;
    QByteArray data;
    bool crcMatches = false;
};

std::vector<Chunk> chunksOf(const QByteArray& file)
{
    std::vector<Chunk> chunks;
    qsizetype at = 8;
    while (at + 12 <= file.size()) {
        const auto length = qFromBigEndian<quint32>(file.constData() + at);
        if (at + 12 + qsizetype(length) > file.size())
            break;
        Chunk chunk{file.mid(at + 4, 4), file.mid(at + 8, length)};
        const uLong crc = ::crc32(0, reinterpret_cast<const Bytef*>(file.constData() + at + 4), 4 + length);
        chunk.crcMatches = crc == qFromBigEndian<quint32>(file.constData() + at + 8 + length);
        chunks.push_back(chunk);
        at += 12 + length;
    }
    return chunks;
}

} // namespace

// Every chunk's CRC holds, and the IDAT chunks together are one zlib stream that zlib itself
// inflates to the end, its Adler-32 checked, into exactly the filtered rows' length; for
// widths whose rows end anywhere within the checksum's 32-byte blocks.
TEST(PngEncoder, TheChunksAndTheZlibStreamCheckOut)
{
    for (const QSize size : {QSize(1920, 1080), QSize(333, 257), QSize(7, 300), QSize(1, 1)}) {
        for (const bool flat : {false, true}) {
            QImage image = flat ? QImage(size, QImage::Format_RGB32) : noise(size, 4);
            if (flat)
                image.fill(qRgb(20, 40, 60));
            const auto bytes = PngEncoder::encode(image);
            ASSERT_TRUE(bytes);
            QByteArray stream;
            const std::vector<Chunk> chunks = chunksOf(*bytes);
            ASSERT_FALSE(chunks.empty());
            EXPECT_EQ(chunks.back().type, "IEND");
            for (const Chunk& chunk : chunks) {
                EXPECT_TRUE(chunk.crcMatches) << chunk.type.constData() << " " << size.width();
                if (chunk.type == "IDAT")
                    stream += chunk.data;
            }
            const qsizetype raw = qsizetype(size.width() * 3 + 1) * size.height();
            QByteArray rows(raw + 16, '\0');
            z_stream z{};
            ASSERT_EQ(::inflateInit(&z), Z_OK);
            z.next_in = reinterpret_cast<Bytef*>(stream.data());
            z.avail_in = static_cast<uInt>(stream.size());
            z.next_out = reinterpret_cast<Bytef*>(rows.data());
            z.avail_out = static_cast<uInt>(rows.size());
            EXPECT_EQ(::inflate(&z, Z_FINISH), Z_STREAM_END)
                << size.width() << "x" << size.height() << " flat " << flat;
            EXPECT_EQ(qsizetype(z.total_out), raw);
            EXPECT_EQ(z.avail_in, 0u);
            ::inflateEnd(&z);
        }
    }
}
