/*
 * Gives four kinds of libheif object a `unique_ptr` alias whose deleter calls the matching release
 * function, so that early returns free them too. The deleters hold no state, and `unique_ptr`
 * skips them when it is null, so none checks its argument.
 */
#pragma once

#include <libheif/heif.h>

#include <memory>

namespace vantrel::heif {

// Owners of libheif's objects, each released by its own libheif call.
struct ContextFree {
    void operator()(heif_context* context) const noexcept { heif_context_free(context); }
};
struct EncoderRelease {
    void operator()(heif_encoder* encoder) const noexcept { heif_encoder_release(encoder); }
};
struct ImageRelease {
    void operator()(heif_image* image) const noexcept { heif_image_release(image); }
};
struct HandleRelease {
    void operator()(heif_image_handle* handle) const noexcept { heif_image_handle_release(handle); }
};
using ContextPtr = std::unique_ptr<heif_context, ContextFree>;
using EncoderPtr = std::unique_ptr<heif_encoder, EncoderRelease>;
using ImagePtr = std::unique_ptr<heif_image, ImageRelease>;
using HandlePtr = std::unique_ptr<heif_image_handle, HandleRelease>;

} // namespace vantrel::heif
