#include "library/ThumbnailDecoder.h"

#include "platform/FreedMemory.h"
#include "platform/HeifEncoder.h"

#include <QFile>
#include <QImageReader>
#include <QPainter>

#include <png.h>

#include <algorithm>
#include <cmath>
#include <climits>
#include <csetjmp>
#include <cstdint>
#include <semaphore>
#include <vector>

namespace vantrel::ThumbnailDecoder {

QSize fittedPixelSize(const QSizeF& source, int maxPixel)
{
    const double w = source.width();
    const double h = source.height();
    if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h))
        return QSize(1, 1);
    const double scale = std::min(1.0, static_cast<double>(maxPixel) / std::max(w, h));
    const auto side = [scale](double v) { return std::max(1, static_cast<int>(std::round(v * scale))); };
    return QSize(side(w), side(h));
}

namespace {

// An ISO base media file whose brand is one of HEIF's (HEIC as our encoder and phones write it).
bool looksLikeHeif(const QByteArray& head)
{
    if (head.size() < 12 || head.mid(4, 4) != "ftyp")
        return false;
    static const char* const brands[] = {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1"};
    const QByteArray brand = head.mid(8, 4);
    return std::ranges::any_of(brands, [&brand](const char* b) { return brand == b; });
}

std::optional<QImage> decodeHeif(const QString& path, int maxPixel)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const auto read = readHeifFile(file);
    if (!read)
        return std::nullopt;
    const QByteArray& bytes = *read;
    const auto size = HeifEncoder::primarySize(bytes);
    if (!size || size->isEmpty() || exceedsCap(*size))
        return std::nullopt;
    const DecodeSlot slot(*size);
    // The picture is the full image's. Only a large one takes the thumbnail the file holds,
    // when it holds one large enough, rather than be decoded whole.
    const auto image = slot.isLarge() ? HeifEncoder::decodeForThumbnail(bytes, maxPixel) : HeifEncoder::decode(bytes);
    if (!image)
        return std::nullopt;
    return downscale(*image, maxPixel);
}

// Area averaging fed one source row at a time: each target pixel is the mean of the source
// area it covers (the smooth downscale), alpha premultiplied as it is summed. Never enlarges.
class RowScaler {
public:
    RowScaler(QSize source, QSize target, bool alpha)
        : target_(target),
          channels_(alpha ? 4 : 3),
          scaleX_(double(source.width()) / target.width()),
          scaleY_(double(source.height()) / target.height()),
          columns_(static_cast<size_t>(target.width())),
          row_(static_cast<size_t>(target.width()) * 4),
          sums_(static_cast<size_t>(target.width()) * target.height() * 4)
    {
        for (int j = 0; j < target.width(); ++j) {
            const double start = j * scaleX_;
            const double end = std::min<double>(source.width(), (j + 1) * scaleX_);
            Column& column = columns_[size_t(j)];
            column.first = std::min(source.width() - 1, static_cast<int>(start));
            column.last = std::clamp(static_cast<int>(std::ceil(end)) - 1, column.first, source.width() - 1);
            column.firstWeight = std::min<double>(column.first + 1, end) - start;
            column.lastWeight = end - column.last;
        }
    }

    // `pixels` holds row `y` as 8-bit RGB or RGBA.
    void addRow(int y, const uchar* pixels)
    {
        if (channels_ == 4)
            sumColumns<true>(pixels);
        else
            sumColumns<false>(pixels);
        // A source row lies in at most two target rows, since the scale is at least 1.
        const int r = std::min(target_.height() - 1, static_cast<int>(y / scaleY_));
        const double inFirst = std::min((r + 1) * scaleY_, y + 1.0) - y;
        addTo(r, std::clamp(inFirst, 0.0, 1.0));
        if (inFirst < 1.0 && r + 1 < target_.height())
            addTo(r + 1, 1.0 - inFirst);
    }

    QImage result() const
    {
        const bool alpha = channels_ == 4;
        QImage image(target_, alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
        if (image.isNull())
            return image;
        const double area = scaleX_ * scaleY_;
        const double colourScale = 1.0 / (alpha ? area * 255.0 : area);
        const auto channel = [](double value) { return std::clamp(static_cast<int>(value + 0.5), 0, 255); };
        for (int r = 0; r < target_.height(); ++r) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(r));
            const double* sums = &sums_[size_t(r) * size_t(target_.width()) * 4];
            for (int j = 0; j < target_.width(); ++j, sums += 4) {
                const int a = alpha ? channel(sums[3] / area) : 255;
                line[j] = qRgba(std::min(a, channel(sums[0] * colourScale)),
                                std::min(a, channel(sums[1] * colourScale)),
                                std::min(a, channel(sums[2] * colourScale)), a);
            }
        }
        return image;
    }

private:
    struct Column {
        int first = 0;
        int last = 0;
        double firstWeight = 1.0;
        double lastWeight = 1.0;
    };

    // Colour sums hold colour × alpha (RGBA) or colour (RGB); alpha sums hold alpha.
    template <bool alpha> static void accumulate(const uchar* p, std::uint32_t* sum)
    {
        if constexpr (alpha) {
            const std::uint32_t a = p[3];
            sum[0] += p[0] * a;
            sum[1] += p[1] * a;
            sum[2] += p[2] * a;
            sum[3] += a;
        } else {
            sum[0] += p[0];
            sum[1] += p[1];
            sum[2] += p[2];
        }
    }

    template <bool alpha> void sumColumns(const uchar* pixels)
    {
        constexpr int channels = alpha ? 4 : 3;
        for (int j = 0; j < target_.width(); ++j) {
            const Column& column = columns_[size_t(j)];
            std::uint32_t interior[4] = {0, 0, 0, 0};
            for (int x = column.first + 1; x < column.last; ++x)
                accumulate<alpha>(pixels + x * channels, interior);
            std::uint32_t first[4] = {0, 0, 0, 0};
            accumulate<alpha>(pixels + column.first * channels, first);
            std::uint32_t last[4] = {0, 0, 0, 0};
            if (column.last > column.first)
                accumulate<alpha>(pixels + column.last * channels, last);
            double* out = &row_[size_t(j) * 4];
            for (int c = 0; c < 4; ++c)
                out[c] = interior[c] + column.firstWeight * first[c] + column.lastWeight * last[c];
        }
    }

    void addTo(int r, double weight)
    {
        double* sums = &sums_[size_t(r) * size_t(target_.width()) * 4];
        for (size_t i = 0; i < row_.size(); ++i)
            sums[i] += weight * row_[i];
    }

    QSize target_;
    int channels_;
    double scaleX_;
    double scaleY_;
    std::vector<Column> columns_;
    std::vector<double> row_;
    std::vector<double> sums_;
};

// libpng reports an error by a long jump back to the setjmp of the call that met it; each
// call below holds no object with a destructor, so the jump skips none.
void pngRead(png_structp png, png_bytep data, size_t length)
{
    auto* file = static_cast<QFile*>(png_get_io_ptr(png));
    if (file->read(reinterpret_cast<char*>(data), static_cast<qint64>(length)) != static_cast<qint64>(length))
        png_error(png, "file cut short");
}

[[noreturn]] void pngFail(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void pngIgnoreWarning(png_structp, png_const_charp) {}

bool pngReadInfo(png_structp png, png_infop info)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_info(png, info);
    return true;
}

bool pngReadRow(png_structp png, png_bytep row)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_row(png, row, nullptr);
    return true;
}

// Asks libpng for 8-bit RGB or RGBA rows whatever the file holds (a palette, grey, 16 bits,
// a transparency key) and applies that to `info`.
bool pngExpandToRgb(png_structp png, png_infop info)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_read_update_info(png, info);
    return true;
}

bool pngReadEnd(png_structp png)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_end(png, nullptr);
    return true;
}

struct PngReader {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, &pngFail, &pngIgnoreWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    ~PngReader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

enum class PngOutcome { decoded, unreadable, notCovered };

// The usual screenshot — 8-bit RGB or RGBA, not interlaced, with no transparency key, colour
// profile, gamma or EXIF chunk — and any large picture but an interlaced or EXIF-oriented one,
// scaled while its rows are read, one at a time: Qt's reader would hold the whole picture first
// and, asked for a scaled size, scales rows slowly. Anything else is left to Qt's reader
// (notCovered), from the file's start.
PngOutcome decodeUsualPng(QFile& file, int maxPixel, QImage& out)
{
    PngReader reader;
    if (!reader.info)
        return PngOutcome::notCovered;
    png_set_read_fn(reader.png, &file, &pngRead);
    // Every chunk's CRC-32 is still checked, which catches damaged data; the Adler-32 of the
    // inflated rows costs a tenth of the decode and adds nothing for a thumbnail.
#ifdef PNG_IGNORE_ADLER32
    png_set_option(reader.png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
    if (!pngReadInfo(reader.png, reader.info))
        return PngOutcome::unreadable;
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int depth = 0;
    int colourType = 0;
    int interlace = 0;
    png_get_IHDR(reader.png, reader.info, &width, &height, &depth, &colourType, &interlace, nullptr, nullptr);
    const QSize size(static_cast<int>(std::min<png_uint_32>(width, INT_MAX)),
                     static_cast<int>(std::min<png_uint_32>(height, INT_MAX)));
    if (size.isEmpty() || exceedsCap(size))
        return PngOutcome::unreadable;
    const png_uint_32 leftToQt = PNG_INFO_tRNS | PNG_INFO_iCCP | PNG_INFO_sRGB | PNG_INFO_gAMA | PNG_INFO_cHRM
                                 | PNG_INFO_eXIf;
    const bool usual = depth == 8 && (colourType == PNG_COLOR_TYPE_RGB || colourType == PNG_COLOR_TYPE_RGB_ALPHA)
                       && interlace == PNG_INTERLACE_NONE && png_get_valid(reader.png, reader.info, leftToQt) == 0;
    const DecodeSlot slot(size);
    // Qt's reader holds the whole picture of most kinds before it scales: a large one of any
    // kind is read here too, expanded to RGB or RGBA row by row, its colour profile and gamma
    // left aside (a thumbnail's colours barely show them). Left to Qt: an interlaced one, and
    // one with an EXIF orientation, which only Qt applies.
    if (!usual
        && (!slot.isLarge() || interlace != PNG_INTERLACE_NONE
            || png_get_valid(reader.png, reader.info, PNG_INFO_eXIf)))
        return PngOutcome::notCovered;
    if (!usual) {
        if (!pngExpandToRgb(reader.png, reader.info))
            return PngOutcome::unreadable;
        colourType = png_get_color_type(reader.png, reader.info);
        if (png_get_bit_depth(reader.png, reader.info) != 8
            || (colourType != PNG_COLOR_TYPE_RGB && colourType != PNG_COLOR_TYPE_RGB_ALPHA))
            return PngOutcome::unreadable;
    }

    const bool alpha = colourType == PNG_COLOR_TYPE_RGB_ALPHA;
    RowScaler scaler(size, fittedPixelSize(size, maxPixel), alpha);
    std::vector<png_byte> row(png_get_rowbytes(reader.png, reader.info));
    for (int y = 0; y < size.height(); ++y) {
        if (!pngReadRow(reader.png, row.data()))
            return PngOutcome::unreadable;
        scaler.addRow(y, row.data());
    }
    if (!pngReadEnd(reader.png))
        return PngOutcome::unreadable;
    out = scaler.result();
    if (out.isNull())
        return PngOutcome::unreadable;
    if (png_get_valid(reader.png, reader.info, PNG_INFO_pHYs)) {
        png_uint_32 xPerUnit = 0;
        png_uint_32 yPerUnit = 0;
        int unit = 0;
        png_get_pHYs(reader.png, reader.info, &xPerUnit, &yPerUnit, &unit);
        if (unit == PNG_RESOLUTION_METER && xPerUnit > 0 && yPerUnit > 0) {
            out.setDotsPerMeterX(static_cast<int>(std::min<png_uint_32>(xPerUnit, INT_MAX)));
            out.setDotsPerMeterY(static_cast<int>(std::min<png_uint_32>(yPerUnit, INT_MAX)));
        }
    }
    return PngOutcome::decoded;
}

std::counting_semaphore<largeDecodesAtOnce>& largeDecodes()
{
    static std::counting_semaphore<largeDecodesAtOnce> held(largeDecodesAtOnce);
    return held;
}

} // namespace

bool exceedsCap(const QSize& size)
{
    return ImageCap::exceeds(size);
}

bool exceedsCap(const QSize& size, QImage::Format format)
{
    const int bits = format == QImage::Format_Invalid ? 0 : QImage::toPixelFormat(format).bitsPerPixel();
    return ImageCap::exceeds(size, (bits + 7) / 8);
}

std::optional<QByteArray> readHeifFile(QIODevice& device)
{
    constexpr qint64 limit = ImageCap::heifFileBytes;
    if (!device.isSequential()) {
        const qint64 left = device.size() - device.pos();
        if (left > limit)
            return std::nullopt;
        QByteArray bytes = device.read(left);
        if (bytes.size() != left)
            return std::nullopt;
        return bytes;
    }
    QByteArray bytes;
    for (;;) {
        const QByteArray part = device.read(std::min<qint64>(limit + 1 - bytes.size(), qint64(4) << 20));
        if (part.isEmpty())
            break;
        bytes.append(part);
        if (bytes.size() > limit)
            return std::nullopt;
    }
    return bytes;
}

DecodeSlot::DecodeSlot(const QSize& stated)
    : large_(stated.isValid() && static_cast<qint64>(stated.width()) * stated.height() > largePixels)
{
    if (large_)
        largeDecodes().acquire();
}

DecodeSlot::~DecodeSlot()
{
    if (!large_)
        return;
    largeDecodes().release();
    // What the decode held on the way (rows, planes, a whole picture before its scaling).
    FreedMemory::release();
}

std::optional<QImage> decodeSync(const QString& path, int maxPixel)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray head = file.peek(12);
    if (looksLikeHeif(head))
        return decodeHeif(path, maxPixel);
    if (head.startsWith(QByteArrayView("\x89PNG\r\n\x1a\n", 8))) {
        QImage image;
        switch (decodeUsualPng(file, maxPixel, image)) {
        case PngOutcome::decoded:
            return image;
        case PngOutcome::unreadable:
            return std::nullopt;
        case PngOutcome::notCovered:
            if (!file.seek(0))
                return std::nullopt;
            break;
        }
    }

    QImageReader reader(&file);
    reader.setAutoTransform(true);
    // The size as stored: Qt scales before it applies the EXIF rotation, so a swapped size
    // would come out distorted.
    const QSize size = reader.size();
    if (size.isValid() && exceedsCap(size))
        return std::nullopt;
    const DecodeSlot slot(size);
    // Qt's PNG reader makes a scaled size row by row in plain C, which takes longer than
    // decoding the whole picture and scaling it once: a PNG is read whole unless it is large.
    // Readers that decode straight to a smaller size (JPEG through its DCT) are always asked
    // for the fitted size.
    const bool scaleAfterReading = reader.format() == "png" && !slot.isLarge();
    if (size.isValid() && !scaleAfterReading)
        reader.setScaledSize(fittedPixelSize(size, maxPixel));
    QImage image = reader.read();
    if (image.isNull() || (!size.isValid() && exceedsCap(image.size())))
        return std::nullopt;
    if (!size.isValid() || (!scaleAfterReading && std::max(image.width(), image.height()) > maxPixel))
        return downscale(image, maxPixel);
    if (scaleAfterReading) {
        // Read upright, so fitted from the size as shown.
        const QSize fitted = fittedPixelSize(image.size(), maxPixel);
        // Smooth scaling keeps a one-bit picture one bit deep, dithering its colours to black
        // and white: such a picture is scaled in full colour.
        if (fitted != image.size() && image.depth() < 8)
            image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                  : QImage::Format_RGB32);
        if (fitted != image.size())
            image = image.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}

std::optional<QImage> downscale(const QImage& image, int maxPixel)
{
    if (image.isNull())
        return std::nullopt;
    const QSize size = fittedPixelSize(image.size(), maxPixel);
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    if (out.isNull())
        return std::nullopt;
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(QPoint(0, 0), size), image);
    painter.end();
    return out;
}

} // namespace vantrel::ThumbnailDecoder
