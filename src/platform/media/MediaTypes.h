#pragma once

#include "platform/media/MediaError.h"

#include <cstdint>
#include <expected>
#include <functional>

struct AVCodecContext;
struct AVPacket;

namespace vantrel::media {

// A rational time base: one tick lasts num/den seconds.
struct TimeBase {
    int num = 1;
    int den = 1;

    bool operator==(const TimeBase&) const = default;
    // The tick nearest to `seconds`.
    int64_t ticks(double seconds) const;
    double seconds(int64_t ticks) const;
};

// Receives each packet an encoder produces, with its times in the encoder's time base.
// The handler may take the packet's contents (the packet is left blank afterwards).
using PacketHandler = std::function<std::expected<void, MediaError>(AVPacket* packet)>;

// Hands every packet the encoder has ready to `out` (through `packet`, unreferenced after
// each), until it wants more input or has ended. `what` names the encoder in errors.
std::expected<void, MediaError> drainEncoder(AVCodecContext* context, AVPacket* packet, const PacketHandler& out,
                                             const char* what);

enum class VideoCodec {
    h264, // libx264
    hevc, // libx265 Main, tagged "hvc1"
};

// How RGB pictures become YUV: libyuv's BT.601 (recordings) or swscale's BT.709 (exports).
enum class ColourMatrix {
    bt601,
    bt709,
};

enum class ContainerFormat {
    mp4,
    mov,
};

} // namespace vantrel::media
