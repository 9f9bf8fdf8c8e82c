/*
 * Converts between QImage and in-memory HEIC data through libheif. Encoding copies RGB rows into a
 * libheif image, compresses it into a context with the HEVC encoder and has a writer callback
 * collect the file in a QByteArray. Reading goes through openPrimary, whose context borrows the
 * caller's bytes; both decoders then pass a handle to decodeHandle, which enforces the size cap,
 * while primarySize stops at the handle's dimensions. Calls share no state, and libheif objects
 * are held by owning pointers so that early returns release them.
 */
#include "platform/HeifEncoder.h"

#include "platform/ImageCap.h"
#include "platform/heif/HeifHandles.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace vantrel::HeifEncoder {
namespace {

using heif::ContextPtr;
using heif::EncoderPtr;
using heif::HandlePtr;
using heif::ImagePtr;

QString describe(const heif_error& error)
{
    return QString::fromUtf8(error.message ? error.message : "libheif error");
}

// libheif calls this during heif_context_write, with the QByteArray given there as userdata.
// Appending keeps the output right whether the file arrives in one piece or several.
heif_error writeToBuffer(heif_context*, const void* data, size_t size, void* userdata)
{
    static_cast<QByteArray*>(userdata)->append(static_cast<const char*>(data), static_cast<qsizetype>(size));
    // libheif reads the message after this returns, so it has to be a literal, not a temporary's
    // buffer.
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

} // namespace

bool isAvailable()
{
    return heif_have_encoder_for_format(heif_compression_HEVC) != 0;
}

std::expected<QByteArray, QString> encode(const QImage& image, double quality)
{
    if (image.isNull())
        return std::unexpected(QStringLiteral("empty image"));
    // Three bytes per pixel in R, G, B order, the same layout as heif_chroma_interleaved_RGB, so
    // rows can be copied unchanged. Any alpha is lost here.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    const int width = rgb.width();
    const int height = rgb.height();

    ContextPtr context(heif_context_alloc());
    if (!context)
        return std::unexpected(QStringLiteral("no libheif context"));
    heif_encoder* rawEncoder = nullptr;
    heif_error error = heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &rawEncoder);
    // Owned before the error check, so that no return path can leak it.
    EncoderPtr encoder(rawEncoder);
    if (error.code != heif_error_Ok || !encoder)
        return std::unexpected(describe(error));

    // NaN would pass through std::clamp, so non-finite values become full quality first, negative
    // infinity included. For example, 0.456 gives 46, 1.7 gives 100 and -0.2 gives 0.
    const double q = std::isfinite(quality) ? std::clamp(quality, 0.0, 1.0) : 1.0;
    error = heif_encoder_set_lossy_quality(encoder.get(), static_cast<int>(std::lround(q * 100.0)));
    if (error.code != heif_error_Ok)
        return std::unexpected(describe(error));

    heif_image* rawImage = nullptr;
    error = heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &rawImage);
    ImagePtr heifImage(rawImage);
    if (error.code != heif_error_Ok || !heifImage)
        return std::unexpected(describe(error));
    // The image has no pixel memory until this call; the plane pointer is fetched after it.
    error = heif_image_add_plane(heifImage.get(), heif_channel_interleaved, width, height, 8);
    if (error.code != heif_error_Ok)
        return std::unexpected(describe(error));
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(heifImage.get(), heif_channel_interleaved, &stride);
    if (!plane)
        return std::unexpected(QStringLiteral("no image plane"));
    // Row by row, because the two sides pad differently: a row 5 pixels wide holds 15 bytes, which
    // QImage pads to 16, while libheif chooses its own stride. The cast widens the offset before
    // the multiplication.
    for (int y = 0; y < height; ++y)
        std::memcpy(plane + static_cast<std::ptrdiff_t>(y) * stride, rgb.constScanLine(y),
                    static_cast<std::size_t>(width) * 3);

    error = heif_context_encode_image(context.get(), heifImage.get(), encoder.get(), nullptr, nullptr);
    if (error.code != heif_error_Ok)
        return std::unexpected(describe(error));

    QByteArray bytes;
    heif_writer writer{};
    writer.writer_api_version = 1;
    writer.write = &writeToBuffer;
    error = heif_context_write(context.get(), &writer, &bytes);
    if (error.code != heif_error_Ok)
        return std::unexpected(describe(error));
    return bytes;
}

namespace {

// The file's context and its primary image; `bytes` must outlive both (nothing is copied).
struct PrimaryImage {
    // Declared before the handle, so that destruction, in reverse order, releases the handle
    // first.
    ContextPtr context;
    HandlePtr handle;
};

// Parses the container and finds the primary image without decoding any pixels.
std::expected<PrimaryImage, QString> openPrimary(const QByteArray& bytes)
{
    PrimaryImage primary{ContextPtr(heif_context_alloc()), HandlePtr()};
    if (!primary.context)
        return std::unexpected(QStringLiteral("no libheif context"));
    heif_error error = heif_context_read_from_memory_without_copy(primary.context.get(), bytes.constData(),
                                                                  static_cast<size_t>(bytes.size()), nullptr);
    if (error.code != heif_error_Ok)
        return std::unexpected(describe(error));
    heif_image_handle* rawHandle = nullptr;
    error = heif_context_get_primary_image_handle(primary.context.get(), &rawHandle);
    primary.handle.reset(rawHandle);
    if (error.code != heif_error_Ok || !primary.handle)
        return std::unexpected(describe(error));
    return primary;
}

} // namespace

namespace {

// Decodes the image behind `handle` as interleaved RGB: refused from the handle's stated size
// when past the cap, and again from the decoded size before the copy is allocated.
std::expected<QImage, QString> decodeHandle(heif_image_handle* handle, Transforms transforms)
{
    const QSize stated(heif_image_handle_get_width(handle), heif_image_handle_get_height(handle));
    if (stated.isEmpty())
        return std::unexpected(QStringLiteral("no image size"));
    if (ImageCap::exceeds(stated))
        return std::unexpected(
            QStringLiteral("image of %1 × %2 is past the cap").arg(stated.width()).arg(stated.height()));
    const std::unique_ptr<heif_decoding_options, decltype(&heif_decoding_options_free)> options(
        heif_decoding_options_alloc(), &heif_decoding_options_free);
    if (!options)
        return std::unexpected(QStringLiteral("no decoding options"));
    options->ignore_transformations = transforms == Transforms::ignored ? 1 : 0;
    heif_image* rawImage = nullptr;
    const heif_error error = heif_decode_image(handle, &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                                               options.get());
    ImagePtr decoded(rawImage);
    if (error.code != heif_error_Ok || !decoded)
        return std::unexpected(describe(error));
    // Measured again because the result can differ from the stated size: with a 90° rotation
    // ignored, a stated 3000 × 4000 decodes as 4000 × 3000.
    const int width = heif_image_get_width(decoded.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(decoded.get(), heif_channel_interleaved);
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(decoded.get(), heif_channel_interleaved, &stride);
    // The stride test keeps each row copy inside its row: 100 pixels need at least 300 bytes.
    if (!plane || width <= 0 || height <= 0 || stride < width * 3)
        return std::unexpected(QStringLiteral("no decoded plane"));
    if (ImageCap::exceeds(QSize(width, height)))
        return std::unexpected(QStringLiteral("decoded image of %1 × %2 is past the cap").arg(width).arg(height));
    QImage image(width, height, QImage::Format_RGB888);
    if (image.isNull())
        return std::unexpected(QStringLiteral("could not allocate an image of %1 × %2").arg(width).arg(height));
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), plane + static_cast<std::ptrdiff_t>(y) * stride,
                    static_cast<std::size_t>(width) * 3);
    return image;
}

} // namespace

// The returned image owns its pixels, so `bytes` need only live until this returns.
std::expected<QImage, QString> decode(const QByteArray& bytes, Transforms transforms)
{
    auto primary = openPrimary(bytes);
    if (!primary)
        return std::unexpected(primary.error());
    return decodeHandle(primary->handle.get(), transforms);
}

// Prefers an embedded thumbnail, which is cheaper to decode than the full picture. A thumbnail
// that cannot be opened or decoded is not an error, as the primary image remains to fall back on.
std::expected<QImage, QString> decodeForThumbnail(const QByteArray& bytes, int minSide)
{
    auto primary = openPrimary(bytes);
    if (!primary)
        return std::unexpected(primary.error());
    heif_image_handle* handle = primary->handle.get();
    const int count = heif_image_handle_get_number_of_thumbnails(handle);
    if (count > 0) {
        std::vector<heif_item_id> ids(static_cast<std::size_t>(count));
        heif_image_handle_get_list_of_thumbnail_IDs(handle, ids.data(), count);
        HandlePtr best;
        int bestSide = 0;
        for (const heif_item_id id : ids) {
            heif_image_handle* raw = nullptr;
            if (heif_image_handle_get_thumbnail(handle, id, &raw).code != heif_error_Ok || !raw)
                continue;
            HandlePtr thumbnail(raw);
            const int longer = std::max(heif_image_handle_get_width(thumbnail.get()),
                                        heif_image_handle_get_height(thumbnail.get()));
            // Keeps the smallest thumbnail whose longer side reaches minSide: with minSide 256 and
            // sides of 160, 512 and 320, it skips 160, takes 512, then replaces it with 320. With
            // minSide 600 none qualifies.
            if (longer >= minSide && (!best || longer < bestSide)) {
                best = std::move(thumbnail);
                bestSide = longer;
            }
        }
        if (best) {
            // Upright by the thumbnail's own transforms.
            if (auto image = decodeHandle(best.get(), Transforms::applied))
                return image;
        }
    }
    // Reached with no thumbnails, none large enough, or a chosen one that failed to decode; the
    // caller then sees this decode's error, not the thumbnail's.
    return decodeHandle(handle, Transforms::applied);
}

// The cap is not applied here, so an image that decode would refuse for its size still reports its
// dimensions.
std::expected<QSize, QString> primarySize(const QByteArray& bytes)
{
    auto primary = openPrimary(bytes);
    if (!primary)
        return std::unexpected(primary.error());
    return QSize(heif_image_handle_get_width(primary->handle.get()),
                 heif_image_handle_get_height(primary->handle.get()));
}

} // namespace vantrel::HeifEncoder
