/*
 * Converts between seconds and ticks of a rational time base, and passes an encoder's finished
 * packets to a handler.
 */
#include "platform/media/MediaTypes.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cmath>

namespace vantrel::media {

int64_t TimeBase::ticks(double seconds) const
{
    return std::llround(seconds * den / num);
}

double TimeBase::seconds(int64_t ticks) const
{
    return static_cast<double>(ticks) * num / den;
}

std::expected<void, MediaError> drainEncoder(AVCodecContext* context, AVPacket* packet, const PacketHandler& out,
                                             const char* what)
{
    for (;;) {
        const int status = avcodec_receive_packet(context, packet);
        // Both codes end the loop normally: the encoder needs more input, or it has been flushed
        // completely.
        if (status == AVERROR(EAGAIN) || status == AVERROR_EOF)
            return {};
        if (status < 0)
            return std::unexpected(MediaError::fromAv(status, QString::fromUtf8(what)));
        auto written = out(packet);
        // Unreferenced before the result is checked, so the packet is blank even when the handler
        // fails.
        av_packet_unref(packet);
        if (!written)
            return written;
    }
}

} // namespace vantrel::media
