/*
 * Makes test pictures and hand-built image files byte by byte. The JPEG maker encodes a picture
 * with Qt and splices an EXIF segment in after its start marker. The PNG makers assemble chunks
 * with their own lengths and checksums, so a header can claim any size without pixels behind it;
 * the variant with rows takes the header-only file and inserts its data before the end chunk.
 */
#include "support/ImageFixtures.h"

#include <QBuffer>
#include <QtEndian>

#include <cstdlib>

namespace vantrel::test {
namespace {

quint32 crc32(const QByteArray& bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char c : bytes) {
        // The cast keeps a byte of 0x80 or more from being sign-extended into the upper bits of
        // the checksum.
        crc ^= static_cast<quint8>(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void appendBigEndian32(QByteArray& out, quint32 value)
{
    char b[4];
    qToBigEndian(value, b);
    out.append(b, 4);
}

void appendBigEndian16(QByteArray& out, quint16 value)
{
    char b[2];
    qToBigEndian(value, b);
    out.append(b, 2);
}

// The length counts `data` alone, while the checksum covers the type and the data. An empty chunk
// is therefore 4 + 4 + 0 + 4 = 12 bytes.
QByteArray pngChunk(const char* type, const QByteArray& data)
{
    QByteArray chunk;
    appendBigEndian32(chunk, static_cast<quint32>(data.size()));
    const QByteArray body = QByteArray(type, 4) + data;
    chunk += body;
    appendBigEndian32(chunk, crc32(body));
    return chunk;
}

} // namespace

QImage twoColourImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    // With an odd width the blue half gets the extra column: for 5, columns 0 and 1 stay red and 2
    // to 4 turn blue.
    for (int y = 0; y < height; ++y)
        for (int x = width / 2; x < width; ++x)
            image.setPixel(x, y, qRgb(0, 0, 255));
    return image;
}

// The limit is exclusive, so a channel off by 39 passes and one off by 40 does not. Alpha is not
// compared.
bool isNearColour(QColor actual, QColor expected)
{
    return std::abs(actual.red() - expected.red()) < 40 && std::abs(actual.green() - expected.green()) < 40
           && std::abs(actual.blue() - expected.blue()) < 40;
}

int colourDistance(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

QByteArray encodedImage(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format, 90))
        return {};
    return bytes;
}

QByteArray jpegWithOrientation(const QImage& image, quint16 orientation)
{
    // "MM" announces big-endian numbers, which is why the fields below use the big-endian helpers.
    // The explicit length keeps the zero byte inside the literal.
    QByteArray tiff("MM\x00\x2a", 4);
    appendBigEndian32(tiff, 8);      // offset of the first IFD
    appendBigEndian16(tiff, 1);      // one entry
    appendBigEndian16(tiff, 0x0112); // Orientation
    appendBigEndian16(tiff, 3);      // SHORT
    appendBigEndian32(tiff, 1);      // one value
    appendBigEndian16(tiff, orientation);
    // The value field is four bytes wide and a SHORT fills the first two, so these two pad it.
    appendBigEndian16(tiff, 0);
    appendBigEndian32(tiff, 0); // no next IFD
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xff\xe1", 2);
    // The segment length counts its own two bytes but not the marker: 6 bytes of "Exif" header and
    // 26 of TIFF give 32, written as 34.
    appendBigEndian16(segment, static_cast<quint16>(payload.size() + 2));
    segment += payload;

    const QByteArray jpeg = encodedImage(image, "JPEG");
    if (!jpeg.startsWith("\xff\xd8"))
        return {};
    return jpeg.left(2) + segment + jpeg.mid(2);
}

QByteArray pngHeaderOnly(quint32 width, quint32 height, quint8 depth, quint8 colourType)
{
    QByteArray ihdr;
    appendBigEndian32(ihdr, width);
    appendBigEndian32(ihdr, height);
    ihdr.append(static_cast<char>(depth));
    ihdr.append(static_cast<char>(colourType));
    // Compression, filter and interlace methods, all 0. No interlacing means that rows follow one
    // another from top to bottom, as pngHeaderWithRows lays them out.
    ihdr.append("\x00\x00\x00", 3);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr) + pngChunk("IEND", {});
}

QByteArray pngHeaderWithRows(quint32 width, quint32 height, int rowBytes, quint8 depth, quint8 colourType)
{
    const QByteArray header = pngHeaderOnly(width, height, depth, colourType);
    // Grey, RGB, a palette, grey and alpha, RGBA.
    const int channels = colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
    // Bytes per row, rounded up, plus the filter byte in front: 100 RGB pixels of 8 bits give 301,
    // 10 grey pixels of 1 bit give 3. The cast comes first so that a huge claimed width is
    // multiplied in the wider type.
    const qsizetype stride = (qsizetype(width) * channels * depth + 7) / 8 + 1;
    const int iendSize = 12;
    // Rows with no filter whose pixels are noise, so that the compressed stream is about as long.
    QByteArray rows(rowBytes, Qt::Uninitialized);
    // The start must not be 0, or the shifts and XORs below would yield zeros for ever. Being
    // fixed, it gives the same noise on each run.
    quint32 state = 2463534242u;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        rows[i] = static_cast<char>(state);
    }
    // The first byte of each row names its filter, and 0 means none. Noise left there could be an
    // invalid filter number and stop a decoder early.
    for (qsizetype i = 0; i < rows.size(); i += stride)
        rows[i] = 0;
    const QByteArray zlibStream = qCompress(rows).mid(4); // without Qt's length prefix
    return header.left(header.size() - iendSize) + pngChunk("IDAT", zlibStream) + header.right(iendSize);
}

} // namespace vantrel::test
