#include "platform/media/VideoEncoder.h"

#include "core/ThreadNames.h"
#include "platform/media/FfmpegHandles.h"
#include "platform/media/FfmpegLog.h"
#include "platform/media/StreamDecoder.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <libyuv/convert.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>
#include <thread>
#include <vector>

namespace vantrel::media {

namespace {

constexpr int strideAlignment = 64;

int aligned(int bytes)
{
    return (bytes + strideAlignment - 1) & ~(strideAlignment - 1);
}

} // namespace

struct VideoEncoder::Picture::Frame {
    FramePtr frame;
    std::size_t bytes = 0;
};

VideoEncoder::Picture::Picture() = default;
VideoEncoder::Picture::Picture(Picture&&) noexcept = default;
VideoEncoder::Picture& VideoEncoder::Picture::operator=(Picture&&) noexcept = default;
VideoEncoder::Picture::~Picture() = default;

bool VideoEncoder::Picture::isNull() const
{
    return !frame_;
}

std::size_t VideoEncoder::Picture::bytes() const
{
    return frame_ ? frame_->bytes : 0;
}

struct VideoEncoder::Impl {
    CodecContextPtr context;
    PacketPtr packet;
    // Converted pictures come from here and return when the encoder has copied them, so
    // the steady state allocates (and page-faults) nothing.
    BufferPoolPtr pool;
    int lumaStride = 0;
    int chromaStride = 0;
    std::size_t pictureBytes = 0;
    bool flushed = false;
    ColourMatrix matrix = ColourMatrix::bt601;
    // The BT.709 conversion; made on the first picture, used by convert() only.
    mutable SwsContextPtr scaler;
    // Set by warmUp(): where the warm-up's pictures end on the codec's line; packets before
    // it are the warm-up's and are thrown away. The picture after the warm-up is a key frame.
    int64_t warmUpEnd = 0;
    // Set by the first picture after a warm-up, whatever its own time (a movie whose picture
    // starts after its sound): added to every picture's time so that one follows the
    // warm-up's last picture straight on, and taken off again from the packets. With B-frames
    // the first real frames' decoding times then come out one or two frames before theirs, as
    // they would without the warm-up, never as far back as the warm-up's own times: a jump
    // there would be lost where the crash-safe file cuts a fragment.
    int64_t timeOffset = 0;
    bool keyFrameNext = false;
    bool encoded = false;

    std::expected<void, MediaError> drain(const PacketHandler& out)
    {
        if (warmUpEnd == 0)
            return drainEncoder(context.get(), packet.get(), out, "video encoder output");
        return drainEncoder(
            context.get(), packet.get(),
            [this, &out](AVPacket* p) -> std::expected<void, MediaError> {
                if (p->pts != AV_NOPTS_VALUE && p->pts < warmUpEnd)
                    return {};
                if (p->pts != AV_NOPTS_VALUE)
                    p->pts -= timeOffset;
                if (p->dts != AV_NOPTS_VALUE)
                    p->dts -= timeOffset;
                return out(p);
            },
            "video encoder output");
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
        return std::unexpected(
            MediaError{QStringLiteral("video size %1×%2 is not even or too small").arg(config.width).arg(config.height),
                       AVERROR(EINVAL)});

    ffmpegLog::install();
    const bool hevc = config.codec == VideoCodec::hevc;
    const char* codecName = hevc ? "libx265" : "libx264";
    const AVCodec* codec = avcodec_find_encoder_by_name(codecName);
    if (!codec)
        return std::unexpected(
            MediaError{QStringLiteral("%1 is not available in this FFmpeg").arg(codecName), AVERROR_ENCODER_NOT_FOUND});

    auto impl = std::make_unique<Impl>();
    impl->context.reset(avcodec_alloc_context3(codec));
    impl->packet.reset(av_packet_alloc());
    if (!impl->context || !impl->packet)
        return std::unexpected(MediaError::fromAv(AVERROR(ENOMEM), QStringLiteral("video encoder")));

    AVCodecContext* c = impl->context.get();
    c->width = config.width;
    c->height = config.height;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = AVRational{config.timeBase.num, config.timeBase.den};
    c->framerate = AVRational{config.frameRate, 1};
    c->gop_size = config.keyFrameInterval;
    c->thread_count = 0; // x264 picks its threads from the cores it may use
    // Limited ("TV") range either way; the matrix is the one convert() uses.
    c->colorspace = config.matrix == ColourMatrix::bt709 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
    c->color_range = AVCOL_RANGE_MPEG;
    c->color_primaries = AVCOL_PRI_BT709;
    c->color_trc = AVCOL_TRC_BT709;
    c->sample_aspect_ratio = AVRational{1, 1};
    if (config.globalHeader)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (hevc) {
        c->profile = FF_PROFILE_HEVC_MAIN;
        // The tag QuickTime players need to play HEVC ("hev1" is the muxer's default).
        c->codec_tag = MKTAG('h', 'v', 'c', '1');
    }

    const QString preset = config.preset.isEmpty() ? presetForCores(availableCores()) : config.preset;
    const QByteArray presetName = preset.toLatin1();
    Dictionary options;
    options.set("preset", presetName.constData());
    QByteArray crf;
    if (config.crf) {
        crf = QByteArray::number(*config.crf);
        options.set("crf", crf.constData());
    }
    QByteArray x265Params;
    if (hevc) {
        // Quiet: x265 prints its settings to stderr otherwise.
        x265Params = "log-level=error";
        if (config.hevcPoolThreads > 0)
            x265Params += ":pools=" + QByteArray::number(config.hevcPoolThreads);
        options.set("x265-params", x265Params.constData());
    }
    int status = 0;
    if (config.workerNice > 0 || config.workerBatch) {
        // x264 starts its threads when it opens, and a thread inherits the priority of the
        // thread that starts it; so open on a short-lived thread of lower priority (raising
        // a nice value needs no privilege, lowering it back would).
        std::thread opener([&] {
            ThreadNames::nameCurrentThread(ThreadNames::encoderOpen);
            const auto self = static_cast<id_t>(gettid());
            errno = 0;
            const int current = getpriority(PRIO_PROCESS, self);
            if (errno == 0 && config.workerNice > 0)
                setpriority(PRIO_PROCESS, self, current + config.workerNice);
            if (config.workerBatch) {
                // Refused only under a real-time policy or a restricted sandbox: then the
                // workers keep the caller's policy.
                const sched_param normal{};
                (void)sched_setscheduler(0, SCHED_BATCH, &normal);
            }
            status = avcodec_open2(c, codec, options.address());
        });
        opener.join();
    } else {
        status = avcodec_open2(c, codec, options.address());
    }
    if (status < 0)
        return std::unexpected(MediaError::fromAv(status, QStringLiteral("opening %1 (%2)").arg(codecName, preset)));
    impl->matrix = config.matrix;

    impl->lumaStride = aligned(config.width);
    impl->chromaStride = aligned(config.width / 2);
    impl->pictureBytes = static_cast<std::size_t>(impl->lumaStride) * config.height
                         + static_cast<std::size_t>(impl->chromaStride) * config.height;
    impl->pool.reset(av_buffer_pool_init(impl->pictureBytes + strideAlignment, nullptr));
    if (!impl->pool)
        return std::unexpected(MediaError::fromAv(AVERROR(ENOMEM), QStringLiteral("video picture pool")));

    return std::unique_ptr<VideoEncoder>(new VideoEncoder(std::move(impl), preset));
}

std::expected<VideoEncoder::Picture, MediaError> VideoEncoder::convert(const PixelBuffer& picture) const
{
    const AVCodecContext* c = impl_->context.get();
    if (picture.width() < c->width || picture.height() < c->height)
        return std::unexpected(
            MediaError{QStringLiteral("picture smaller than %1×%2").arg(c->width).arg(c->height), AVERROR(EINVAL)});

    auto result = pooledPicture();
    if (!result)
        return result;
    AVFrame* frame = result->frame_->frame.get();

    const bool converted = impl_->matrix == ColourMatrix::bt709
                               ? convertBt709(picture, frame)
                               : libyuv::ARGBToI420(picture.data(), picture.stride(), frame->data[0],
                                                    frame->linesize[0], frame->data[1], frame->linesize[1],
                                                    frame->data[2], frame->linesize[2], c->width, c->height)
                                     == 0;
    if (!converted)
        return std::unexpected(MediaError{QStringLiteral("colour conversion failed"), AVERROR(EINVAL)});
    return result;
}

void VideoEncoder::setUpPicture(AVFrame* frame, AVBufferRef* memory) const
{
    const AVCodecContext* c = impl_->context.get();
    frame->buf[0] = memory;
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = c->width;
    frame->height = c->height;
    frame->color_range = c->color_range;
    frame->colorspace = c->colorspace;
    frame->color_primaries = c->color_primaries;
    frame->color_trc = c->color_trc;
    // The pool's memory is aligned for SIMD; the planes start on aligned offsets.
    frame->linesize[0] = impl_->lumaStride;
    frame->linesize[1] = impl_->chromaStride;
    frame->linesize[2] = impl_->chromaStride;
    frame->data[0] = memory->data;
    frame->data[1] = frame->data[0] + static_cast<std::ptrdiff_t>(impl_->lumaStride) * c->height;
    frame->data[2] = frame->data[1] + static_cast<std::ptrdiff_t>(impl_->chromaStride) * (c->height / 2);
}

bool VideoEncoder::convertBt709(const PixelBuffer& picture, AVFrame* frame) const
{
    const int width = frame->width;
    const int height = frame->height;
    if (!impl_->scaler) {
        impl_->scaler.reset(sws_getContext(width, height, AV_PIX_FMT_BGRA, width, height, AV_PIX_FMT_YUV420P,
                                           SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr));
        if (!impl_->scaler)
            return false;
        // Full-range RGB in, BT.709 limited-range YUV out.
        const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
        sws_setColorspaceDetails(impl_->scaler.get(), bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    }
    const uint8_t* source[4] = {picture.data(), nullptr, nullptr, nullptr};
    const int sourceStride[4] = {picture.stride(), 0, 0, 0};
    return sws_scale(impl_->scaler.get(), source, sourceStride, 0, height, frame->data, frame->linesize) == height;
}

std::expected<void, MediaError> VideoEncoder::encode(Picture picture, int64_t pts, const PacketHandler& out)
{
    if (impl_->flushed)
        return std::unexpected(MediaError{QStringLiteral("video encoder already flushed"), AVERROR(EINVAL)});
    if (picture.isNull())
        return std::unexpected(MediaError{QStringLiteral("no picture"), AVERROR(EINVAL)});
    AVFrame* frame = picture.frame_->frame.get();
    if (impl_->warmUpEnd != 0 && !impl_->encoded)
        impl_->timeOffset = impl_->warmUpEnd - pts;
    frame->pts = pts + impl_->timeOffset;
    if (impl_->keyFrameNext) {
        frame->pict_type = AV_PICTURE_TYPE_I;
        impl_->keyFrameNext = false;
    }
    impl_->encoded = true;
    if (const int status = avcodec_send_frame(impl_->context.get(), frame); status < 0)
        return std::unexpected(MediaError::fromAv(status, QStringLiteral("video encoder input")));
    return impl_->drain(out);
}

std::expected<void, MediaError> VideoEncoder::encode(const PixelBuffer& picture, int64_t pts, const PacketHandler& out)
{
    auto converted = convert(picture);
    if (!converted)
        return std::unexpected(converted.error());
    return encode(std::move(*converted), pts, out);
}

std::expected<int, MediaError> VideoEncoder::warmUp(int maxFrames)
{
    if (impl_->flushed || impl_->encoded || impl_->warmUpEnd != 0)
        return std::unexpected(MediaError{QStringLiteral("video encoder already in use"), AVERROR(EINVAL)});
    if (maxFrames <= 0)
        return 0;
    AVCodecContext* c = impl_->context.get();
    // One frame apart from 0, as a movie that had begun a little earlier: the codec sees
    // times that only grow (the first real picture follows on, see timeOffset).
    const AVRational rate = c->framerate.num > 0 ? c->framerate : AVRational{60, 1};
    const int64_t interval = std::max<int64_t>(1, av_rescale_q(1, AVRational{rate.den, rate.num}, c->time_base));
    auto picture = greyPicture();
    if (!picture)
        return std::unexpected(picture.error());
    AVFrame* frame = picture->frame_->frame.get();
    int packets = 0;
    const PacketHandler count = [&packets](AVPacket*) -> std::expected<void, MediaError> {
        ++packets;
        return {};
    };
    int sent = 0;
    // Until the first packet comes out, every picture sent has one of the codec's threads
    // (or a place in its lookahead) to itself; the first packet means the pipeline is full.
    while (sent < maxFrames && packets == 0) {
        frame->pts = sent * interval;
        if (const int status = avcodec_send_frame(c, frame); status < 0)
            return std::unexpected(MediaError::fromAv(status, QStringLiteral("video encoder warm-up")));
        ++sent;
        if (auto drained = drainEncoder(c, impl_->packet.get(), count, "video encoder warm-up"); !drained)
            return std::unexpected(drained.error());
    }
    impl_->warmUpEnd = sent * interval;
    impl_->keyFrameNext = true;
    return sent;
}

std::expected<VideoEncoder::Picture, MediaError> VideoEncoder::pooledPicture() const
{
    auto owned = std::make_unique<Picture::Frame>();
    owned->frame.reset(av_frame_alloc());
    AVBufferRef* memory = av_buffer_pool_get(impl_->pool.get());
    if (!owned->frame || !memory) {
        av_buffer_unref(&memory);
        return std::unexpected(MediaError::fromAv(AVERROR(ENOMEM), QStringLiteral("video picture")));
    }
    setUpPicture(owned->frame.get(), memory);
    owned->bytes = impl_->pictureBytes;
    Picture result;
    result.frame_ = std::move(owned);
    return result;
}

std::expected<VideoEncoder::Picture, MediaError> VideoEncoder::greyPicture() const
{
    auto result = pooledPicture();
    if (result) {
        const AVBufferRef* memory = result->frame_->frame->buf[0];
        std::memset(memory->data, 128, static_cast<std::size_t>(memory->size));
    }
    return result;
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

std::size_t VideoEncoder::pictureBytes() const
{
    return impl_->pictureBytes;
}

void VideoEncoder::reservePictures(int count)
{
    std::vector<AVBufferRef*> taken;
    for (int i = 0; i < count; ++i) {
        AVBufferRef* memory = av_buffer_pool_get(impl_->pool.get());
        if (!memory)
            break;
        std::memset(memory->data, 0, static_cast<std::size_t>(memory->size));
        taken.push_back(memory);
    }
    for (AVBufferRef*& memory : taken)
        av_buffer_unref(&memory); // back to the pool, pages and all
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
