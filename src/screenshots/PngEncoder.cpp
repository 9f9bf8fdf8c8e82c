#include "screenshots/PngEncoder.h"

#include <QColorSpace>
#include <QThread>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace vantrel::PngEncoder {
namespace {

// zlib level 2: close to the default level's size on screen content, several times faster.
constexpr int deflateLevel = 2;
// Below this many rows a strip is not worth a thread of its own.
constexpr int minRowsPerStrip = 64;
constexpr int maxStrips = 16;

void putU32(QByteArray& out, quint32 value)
{
    const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    out.append(bytes, 4);
}

void putU32(unsigned char* out, quint32 value)
{
    out[0] = static_cast<unsigned char>(value >> 24);
    out[1] = static_cast<unsigned char>(value >> 16);
    out[2] = static_cast<unsigned char>(value >> 8);
    out[3] = static_cast<unsigned char>(value);
}

void appendChunk(QByteArray& out, const char type[4], const QByteArray& data)
{
    putU32(out, static_cast<quint32>(data.size()));
    const qsizetype start = out.size();
    out.append(type, 4);
    out.append(data);
    const auto* begin = reinterpret_cast<const Bytef*>(out.constData() + start);
    putU32(out, static_cast<quint32>(::crc32(0, begin, static_cast<uInt>(out.size() - start))));
}

struct DeflateEnd {
    void operator()(z_stream* stream) const
    {
        ::deflateEnd(stream);
        delete stream;
    }
};
using Deflater = std::unique_ptr<z_stream, DeflateEnd>;

Deflater makeDeflater()
{
    auto* stream = new z_stream{};
    // Raw deflate: the strips share one zlib header and trailer, written around them.
    if (::deflateInit2(stream, deflateLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        delete stream;
        return nullptr;
    }
    return Deflater(stream);
}

// One strip of rows: its deflated bytes (ending on a byte boundary, the last strip with the
// final block) and the Adler-32 of its filtered rows.
struct Strip {
    int firstRow = 0;
    int rowCount = 0;
    QByteArray deflated;
    uLong adler = 1;
    bool ok = false;
};

// Filters one row into `out` (filter byte, then the row): Sub or Up, whichever gives the
// smaller sum of absolute values, the usual PNG heuristic.
void filterRow(const uchar* row, const uchar* above, qsizetype length, int bpp, uchar* out, uchar* spare)
{
    uchar* sub = out + 1;
    uchar* up = spare + 1;
    unsigned long subSum = 0;
    unsigned long upSum = 0;
    for (qsizetype i = 0; i < length; ++i) {
        const uchar left = i >= bpp ? row[i - bpp] : 0;
        const uchar s = static_cast<uchar>(row[i] - left);
        const uchar u = static_cast<uchar>(row[i] - (above ? above[i] : 0));
        sub[i] = s;
        up[i] = u;
        subSum += s < 128 ? s : 256 - s;
        upSum += u < 128 ? u : 256 - u;
    }
    if (above && upSum < subSum) {
        spare[0] = 2; // Up
        std::copy(spare, spare + length + 1, out);
    } else {
        out[0] = 1; // Sub
    }
}

void deflateStrip(const QImage& image, qsizetype rowBytes, int bpp, bool last, Strip& strip)
{
    Deflater stream = makeDeflater();
    if (!stream)
        return;
    std::vector<uchar> filtered(static_cast<size_t>(rowBytes) + 1);
    std::vector<uchar> spare(static_cast<size_t>(rowBytes) + 1);
    const qsizetype rawSize = (rowBytes + 1) * strip.rowCount;
    strip.deflated.resize(static_cast<qsizetype>(::deflateBound(stream.get(), static_cast<uLong>(rawSize))) + 64);
    stream->next_out = reinterpret_cast<Bytef*>(strip.deflated.data());
    stream->avail_out = static_cast<uInt>(strip.deflated.size());
    strip.adler = ::adler32(0, nullptr, 0);
    for (int r = 0; r < strip.rowCount; ++r) {
        const int y = strip.firstRow + r;
        const uchar* above = y > 0 ? image.constScanLine(y - 1) : nullptr;
        filterRow(image.constScanLine(y), above, rowBytes, bpp, filtered.data(), spare.data());
        strip.adler = ::adler32(strip.adler, filtered.data(), static_cast<uInt>(filtered.size()));
        stream->next_in = filtered.data();
        stream->avail_in = static_cast<uInt>(filtered.size());
        const bool end = r + 1 == strip.rowCount;
        // A strip that is not the last ends on a byte boundary without a final block, so
        // the next strip's blocks follow it in the same stream.
        const int flush = end ? (last ? Z_FINISH : Z_SYNC_FLUSH) : Z_NO_FLUSH;
        const int status = ::deflate(stream.get(), flush);
        if (status == Z_STREAM_ERROR || stream->avail_in != 0 || (flush == Z_FINISH && status != Z_STREAM_END))
            return;
    }
    strip.deflated.resize(strip.deflated.size() - static_cast<qsizetype>(stream->avail_out));
    strip.ok = true;
}

} // namespace

std::optional<QByteArray> encode(const QImage& source)
{
    if (source.isNull() || source.width() <= 0 || source.height() <= 0)
        return std::nullopt;
    if (source.colorSpace().isValid() || !source.textKeys().isEmpty())
        return std::nullopt;
    const bool alpha = source.hasAlphaChannel();
    const QImage image = source.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    if (image.isNull())
        return std::nullopt;
    const int bpp = alpha ? 4 : 3;
    const qsizetype rowBytes = static_cast<qsizetype>(image.width()) * bpp;
    const int height = image.height();

    const int threads = std::max(1, QThread::idealThreadCount());
    const int stripCount = std::clamp(std::min(threads, height / minRowsPerStrip), 1, maxStrips);
    std::vector<Strip> strips(static_cast<size_t>(stripCount));
    for (int i = 0; i < stripCount; ++i) {
        strips[size_t(i)].firstRow = static_cast<int>(static_cast<qint64>(height) * i / stripCount);
        strips[size_t(i)].rowCount = static_cast<int>(static_cast<qint64>(height) * (i + 1) / stripCount)
                                     - strips[size_t(i)].firstRow;
    }
    {
        std::vector<std::jthread> workers;
        workers.reserve(strips.size());
        for (size_t i = 1; i < strips.size(); ++i)
            workers.emplace_back([&, i] { deflateStrip(image, rowBytes, bpp, i + 1 == strips.size(), strips[i]); });
        deflateStrip(image, rowBytes, bpp, strips.size() == 1, strips[0]);
    } // the workers join here
    if (!std::all_of(strips.begin(), strips.end(), [](const Strip& s) { return s.ok; }))
        return std::nullopt;

    QByteArray out;
    qsizetype total = 128;
    for (const Strip& s : strips)
        total += s.deflated.size() + 12;
    out.reserve(total);
    out.append("\x89PNG\r\n\x1a\n", 8);

    QByteArray header;
    putU32(header, static_cast<quint32>(image.width()));
    putU32(header, static_cast<quint32>(height));
    header.append(char(8));             // bits per channel
    header.append(char(alpha ? 6 : 2)); // RGBA or RGB
    header.append("\0\0\0", 3);         // deflate, adaptive filtering, no interlace
    appendChunk(out, "IHDR", header);

    if (image.dotsPerMeterX() > 0 && image.dotsPerMeterY() > 0) {
        QByteArray phys;
        putU32(phys, static_cast<quint32>(image.dotsPerMeterX()));
        putU32(phys, static_cast<quint32>(image.dotsPerMeterY()));
        phys.append(char(1)); // metres
        appendChunk(out, "pHYs", phys);
    }

    // One IDAT: the zlib header (deflate, 32 KiB window, fastest-class level), the strips,
    // and the Adler-32 of all filtered rows.
    uLong adler = strips[0].adler;
    for (size_t i = 1; i < strips.size(); ++i)
        adler = ::adler32_combine(adler, strips[i].adler, static_cast<z_off_t>((rowBytes + 1) * strips[i].rowCount));
    qsizetype idatSize = 2 + 4;
    for (const Strip& s : strips)
        idatSize += s.deflated.size();
    putU32(out, static_cast<quint32>(idatSize));
    const qsizetype crcStart = out.size();
    out.append("IDAT", 4);
    out.append("\x78\x01", 2);
    for (const Strip& s : strips)
        out.append(s.deflated);
    unsigned char trailer[4];
    putU32(trailer, static_cast<quint32>(adler));
    out.append(reinterpret_cast<const char*>(trailer), 4);
    const auto* crcBegin = reinterpret_cast<const Bytef*>(out.constData() + crcStart);
    putU32(out, static_cast<quint32>(::crc32(0, crcBegin, static_cast<uInt>(out.size() - crcStart))));

    appendChunk(out, "IEND", QByteArray());
    return out;
}

} // namespace vantrel::PngEncoder
