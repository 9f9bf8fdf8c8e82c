#include "platform/media/VideoEncoder.h"

#include "platform/media/FfmpegHandles.h"
#include "platform/media/FfmpegLog.h"

#include <libyuv/convert.h>

#include <sched.h>
#include <thread>

namespace vantrel::media {

struct VideoEncoder::Impl {
    CodecContextPtr context;
    FramePtr frame;
    PacketPtr packet;
    bool flushed = false;

    std::expected<void, MediaError> drain(const PacketHandler& out)
    {
        for (;;) {
            const int status = avcodec_receive_packet(context.get(), packet.get());
            if (status == AVERROR(EAGAIN) || status == AVERROR_EOF)
                return {};
            if (status < 0)
                return std::unexpected(MediaError::fromAv(status, QStringLiteral("video encoder output")));
            auto written = out(packet.get());
            av_packet_unref(packet.get());
            if (!written)
                return written;
        }
    }
};

VideoEncoder::VideoEncoder(std::unique_ptr<Impl> impl, QString preset)
    : impl_(std::move(impl)), preset_(std::move(preset))
{
}

VideoEncoder::~VideoEncoder() = default;

std::expected<std::unique_ptr<VideoEncoder>, MediaError> VideoEncoder::create(const VideoEncoderConfig& config)
{
    if (config.width < 2 || config.height < 2 || config.width % 2 != 0 || config.height % 2 != 0)
        return std::unexpected(MediaError{QStringLiteral("video size %1×%2 is not even or too small")
                                              .arg(config.width)
                                              .arg(config.height),
                                          AVERROR(EINVAL)});

    ffmpegLog::install();
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec)
        return std::unexpected(MediaError{QStringLiteral("libx264 is not available in this FFmpeg"),
                                          AVERROR_ENCODER_NOT_FOUND});

    auto impl = std::make_unique<Impl>();
    impl->context.reset(avcodec_alloc_context3(codec));
    impl->frame.reset(av_frame_alloc());
    impl->packet.reset(av_packet_alloc());
    if (!impl->context || !impl->frame || !impl->packet)
        return std::unexpected(MediaError::fromAv(AVERROR(ENOMEM), QStringLiteral("video encoder")));

    AVCodecContext* c = impl->context.get();
    c->width = config.width;
    c->height = config.height;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = AVRational{config.timeBase.num, config.timeBase.den};
    c->framerate = AVRational{config.frameRate, 1};
    c->gop_size = config.keyFrameInterval;
    c->thread_count = 0; // x264 picks its threads from the cores it may use
    // What libyuv's ARGBToI420 produces: BT.601 matrix, limited ("TV") range.
    c->colorspace = AVCOL_SPC_SMPTE170M;
    c->color_range = AVCOL_RANGE_MPEG;
    c->color_primaries = AVCOL_PRI_BT709;
    c->color_trc = AVCOL_TRC_BT709;
    c->sample_aspect_ratio = AVRational{1, 1};
    if (config.globalHeader)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    const QString preset = config.preset.isEmpty() ? presetForCores(availableCores()) : config.preset;
    const QByteArray presetName = preset.toLatin1();
    Dictionary options;
    options.set("preset", presetName.constData());
    if (const int status = avcodec_open2(c, codec, options.address()); status < 0)
        return std::unexpected(MediaError::fromAv(status, QStringLiteral("opening libx264 (%1)").arg(preset)));

    AVFrame* frame = impl->frame.get();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = config.width;
    frame->height = config.height;
    frame->color_range = c->color_range;
    frame->colorspace = c->colorspace;
    frame->color_primaries = c->color_primaries;
    frame->color_trc = c->color_trc;
    if (const int status = av_frame_get_buffer(frame, 0); status < 0)
        return std::unexpected(MediaError::fromAv(status, QStringLiteral("video frame buffer")));

    return std::unique_ptr<VideoEncoder>(new VideoEncoder(std::move(impl), preset));
}

std::expected<void, MediaError> VideoEncoder::encode(PixelBufferRef picture, int64_t pts, const PacketHandler& out)
{
    AVCodecContext* c = impl_->context.get();
    if (impl_->flushed)
        return std::unexpected(MediaError{QStringLiteral("video encoder already flushed"), AVERROR(EINVAL)});
    if (!picture || picture->width() < c->width || picture->height() < c->height)
        return std::unexpected(MediaError{QStringLiteral("picture smaller than %1×%2").arg(c->width).arg(c->height),
                                          AVERROR(EINVAL)});

    AVFrame* frame = impl_->frame.get();
    // The encoder may still hold the previous picture; then this gives the frame new memory.
    if (const int status = av_frame_make_writable(frame); status < 0)
        return std::unexpected(MediaError::fromAv(status, QStringLiteral("video frame buffer")));
    const int converted = libyuv::ARGBToI420(picture->data(), picture->stride(),
                                             frame->data[0], frame->linesize[0],
                                             frame->data[1], frame->linesize[1],
                                             frame->data[2], frame->linesize[2],
                                             c->width, c->height);
    picture.reset();
    if (converted != 0)
        return std::unexpected(MediaError{QStringLiteral("colour conversion failed"), AVERROR(EINVAL)});

    frame->pts = pts;
    if (const int status = avcodec_send_frame(c, frame); status < 0)
        return std::unexpected(MediaError::fromAv(status, QStringLiteral("video encoder input")));
    return impl_->drain(out);
}

std::expected<void, MediaError> VideoEncoder::flush(const PacketHandler& out)
{
    if (impl_->flushed)
        return {};
    impl_->flushed = true;
    if (const int status = avcodec_send_frame(impl_->context.get(), nullptr); status < 0)
        return std::unexpected(MediaError::fromAv(status, QStringLiteral("video encoder flush")));
    return impl_->drain(out);
}

int VideoEncoder::width() const
{
    return impl_->context->width;
}

int VideoEncoder::height() const
{
    return impl_->context->height;
}

TimeBase VideoEncoder::timeBase() const
{
    return TimeBase{impl_->context->time_base.num, impl_->context->time_base.den};
}

const AVCodecContext* VideoEncoder::codecContext() const
{
    return impl_->context.get();
}

QString VideoEncoder::presetForCores(int cores)
{
    if (cores <= 2)
        return QStringLiteral("ultrafast");
    if (cores == 3)
        return QStringLiteral("superfast");
    return QStringLiteral("veryfast");
}

int VideoEncoder::availableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0)
            return count;
    }
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware > 0 ? static_cast<int>(hardware) : 1;
}

} // namespace vantrel::media
