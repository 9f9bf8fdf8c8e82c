/*
 * Builds an HEIC file in memory holding two unrelated pictures, one as the primary image and one
 * as its thumbnail. Both QImages are first copied into libheif images, then the primary is
 * encoded, since the thumbnail call needs its handle to attach to. Last, the context is written
 * out through a callback that gathers the bytes. A failed step ends the work with an empty result.
 */
#include "HeicMaker.h"

#include "platform/heif/HeifHandles.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace vantrel::test {
namespace {

using heif::ContextPtr;
using heif::EncoderPtr;
using heif::HandlePtr;
using heif::ImagePtr;

bool ok(const heif_error& error)
{
    return error.code == heif_error_Ok;
}

ImagePtr planeOf(const QImage& image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    heif_image* raw = nullptr;
    if (!ok(heif_image_create(rgb.width(), rgb.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &raw)))
        return {};
    ImagePtr made(raw);
    if (!ok(heif_image_add_plane(raw, heif_channel_interleaved, rgb.width(), rgb.height(), 8)))
        return {};
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(raw, heif_channel_interleaved, &stride);
    // Copied row by row because the two sides pad their rows differently: a 5 pixel wide RGB888
    // row has 15 bytes of pixels but takes 16 in a QImage, while libheif reports its own `stride`.
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(plane + std::ptrdiff_t(y) * stride, rgb.constScanLine(y), std::size_t(rgb.width()) * 3);
    return made;
}

// The last argument is the pointer given to heif_context_write, here the QByteArray to fill.
// Appending keeps the result right however many pieces libheif hands over.
heif_error appendTo(heif_context*, const void* data, size_t size, void* bytes)
{
    static_cast<QByteArray*>(bytes)->append(static_cast<const char*>(data), qsizetype(size));
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

} // namespace

QByteArray heicWithThumbnail(const QImage& primary, const QImage& thumbnail)
{
    ContextPtr context(heif_context_alloc());
    heif_encoder* rawEncoder = nullptr;
    if (!ok(heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &rawEncoder)))
        return {};
    EncoderPtr encoder(rawEncoder);
    heif_encoder_set_lossy_quality(encoder.get(), 50);
    const ImagePtr main = planeOf(primary);
    const ImagePtr small = planeOf(thumbnail);
    // An image that could not be made arrives here as a null pointer, so both are checked before
    // libheif gets them.
    if (!main || !small)
        return {};
    heif_image_handle* rawHandle = nullptr;
    if (!ok(heif_context_encode_image(context.get(), main.get(), encoder.get(), nullptr, &rawHandle)))
        return {};
    const HandlePtr handle(rawHandle);
    heif_image_handle* rawThumbnail = nullptr;
    // libheif scales the thumbnail's picture into this box and takes only a box smaller than
    // the picture it is given.
    const int side = std::max(thumbnail.width(), thumbnail.height()) - 1;
    if (!ok(heif_context_encode_thumbnail(context.get(), small.get(), handle.get(), encoder.get(), nullptr, side,
                                          &rawThumbnail)))
        return {};
    const HandlePtr thumbnailHandle(rawThumbnail);
    QByteArray bytes;
    heif_writer writer{};
    writer.writer_api_version = 1;
    writer.write = &appendTo;
    if (!ok(heif_context_write(context.get(), &writer, &bytes)))
        return {};
    return bytes;
}

} // namespace vantrel::test
