#include "platform/media/MediaReader.h"

#include "platform/PixelBuffer.h"
#include "platform/media/FfmpegHandles.h"
#include "platform/media/FrameRenderer.h"
#include "platform/media/InputFile.h"
#include "platform/media/StreamDecoder.h"

extern "C" {
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <QTransform>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vantrel::media {
namespace {

// How many key frames back a read goes to find the frame a time shows.
constexpr int seekAttempts = 8;

double toSeconds(int64_t value, AVRational base)
{
    return static_cast<double>(value) * av_q2d(base);
}

} // namespace

QSize MovieProbe::displaySize() const
{
    return rotation % 180 == 0 ? naturalSize : naturalSize.transposed();
}

QSize MediaReader::fitted(QSize source, QSize box)
{
    if (source.width() <= 0 || source.height() <= 0)
        return {1, 1};
    double scale = 1.0;
    if (box.width() > 0 && box.height() > 0)
        scale = std::min({1.0, static_cast<double>(box.width()) / source.width(),
                          static_cast<double>(box.height()) / source.height()});
    const int width = std::max(1, static_cast<int>(std::lround(source.width() * scale)));
    const int height = std::max(1, static_cast<int>(std::lround(source.height() * scale)));
    return {width, height};
}

struct MediaReader::Impl {
    QString path;
    std::unique_ptr<InputFile> file;
    AVFormatContext* input = nullptr; // the file's
    CodecContextPtr decoder;
    int videoIndex = -1;
    MovieProbe probe;

    bool stopped() const { return file->stopped(); }

    void readProbe()
    {
        double duration = input->duration != AV_NOPTS_VALUE ? static_cast<double>(input->duration) / AV_TIME_BASE : 0.0;
        videoIndex = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (videoIndex >= 0) {
            const AVStream* stream = input->streams[videoIndex];
            probe.hasVideo = true;
            probe.videoStreamIndex = videoIndex;
            probe.naturalSize = QSize(stream->codecpar->width, stream->codecpar->height);
            const AVRational rate = stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0
                                        ? stream->avg_frame_rate
                                        : stream->r_frame_rate;
            probe.nominalFrameRate = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0.0;
            if (stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0)
                probe.averageFrameRate = av_q2d(stream->avg_frame_rate);
            if (!(duration > 0.0) && stream->duration != AV_NOPTS_VALUE)
                duration = toSeconds(stream->duration, stream->time_base);
            readDisplayMatrix(stream);
        } else {
            videoIndex = -1;
        }
        for (unsigned i = 0; i < input->nb_streams; ++i) {
            const AVCodecParameters* parameters = input->streams[i]->codecpar;
            if (parameters->codec_type != AVMEDIA_TYPE_AUDIO)
                continue;
            AudioStreamInfo audio;
            audio.streamIndex = static_cast<int>(i);
            audio.codec = QString::fromLatin1(avcodec_get_name(parameters->codec_id));
            audio.sampleRate = parameters->sample_rate;
            audio.channels = parameters->ch_layout.nb_channels;
            probe.audioStreams.push_back(audio);
        }
        probe.duration = std::isfinite(duration) && duration > 0.0 ? duration : 0.0;
    }

    void readDisplayMatrix(const AVStream* stream)
    {
        size_t size = 0;
        const uint8_t* data = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
        if (!data || size < 9 * sizeof(int32_t))
            return;
        const auto* matrix = reinterpret_cast<const int32_t*>(data);
        constexpr double fixed16 = 65536.0;
        probe.displayMatrix = QTransform(matrix[0] / fixed16, matrix[1] / fixed16, matrix[3] / fixed16,
                                         matrix[4] / fixed16, matrix[6] / fixed16, matrix[7] / fixed16);
        // A negative determinant of the 2 × 2 part means a mirror; take it out before reading
        // the angle, as FFmpeg's own players do.
        int32_t unmirrored[9];
        std::copy(matrix, matrix + 9, unmirrored);
        const double determinant = static_cast<double>(matrix[0]) * matrix[4]
                                   - static_cast<double>(matrix[1]) * matrix[3];
        if (determinant < 0) {
            probe.mirrored = true;
            av_display_matrix_flip(unmirrored, 1, 0);
        }
        const double counterClockwise = av_display_rotation_get(unmirrored);
        if (!std::isfinite(counterClockwise))
            return;
        const int quarter = static_cast<int>(std::lround(-counterClockwise / 90.0));
        probe.rotation = ((quarter % 4) + 4) % 4 * 90;
    }

    std::expected<void, MediaError> openDecoder()
    {
        const AVStream* stream = input->streams[videoIndex];
        const AVCodec* codec = movieDecoder(stream->codecpar->codec_id);
        if (!codec)
            return std::unexpected(MediaError::fromAv(AVERROR_DECODER_NOT_FOUND, QStringLiteral("video decoder")));
        CodecContextPtr context(avcodec_alloc_context3(codec));
        if (!context)
            return std::unexpected(MediaError::fromAv(AVERROR(ENOMEM), QStringLiteral("video decoder")));
        if (const int status = avcodec_parameters_to_context(context.get(), stream->codecpar); status < 0)
            return std::unexpected(MediaError::fromAv(status, QStringLiteral("video decoder")));
        // Stills for a view, with the preview's few threads: FFmpeg's own choice, a thread per
        // core, keeps a slice context for each, and a recording's picture is one slice.
        context->thread_count = decoderThreadCount(FrameRenderer::previewDecoderThreads);
        context->thread_type = FF_THREAD_SLICE; // no frame-thread delay for single frames
        context->pkt_timebase = stream->time_base;
        if (const int status = avcodec_open2(context.get(), codec, nullptr); status < 0)
            return std::unexpected(MediaError::fromAv(status, QStringLiteral("video decoder")));
        decoder = std::move(context);
        return {};
    }

    // Decodes from a key frame at or before `seconds` and picks the frame as frameNear()
    // describes; an infinite window picks the frame shown at `seconds`.
    std::expected<FramePtr, MediaError> pick(double seconds, double before, double after)
    {
        if (!decoder) {
            if (auto opened = openDecoder(); !opened)
                return std::unexpected(opened.error());
        }
        AVStream* stream = input->streams[videoIndex];
        // The frame shown at `seconds` is reached from the key frame at or before it.
        int64_t seekPoint = static_cast<int64_t>(std::floor(std::max(0.0, seconds) / av_q2d(stream->time_base)));
        for (int attempt = 1;; ++attempt) {
            auto decoded = decodeFrom(seekPoint, seconds, after);
            if (!decoded)
                return std::unexpected(decoded.error());
            if (decoded->shown || !decoded->next || attempt == seekAttempts)
                return pickBetween(std::move(decoded->shown), decoded->shownTime, std::move(decoded->next), seconds,
                                   before);
            // The seek found a key frame whose decoding time is before `seconds` but whose
            // first picture is shown after it (frames reordered): the frame shown at
            // `seconds` lies behind an earlier key frame, unless this one is the first.
            const int key = av_index_search_timestamp(stream, seekPoint, AVSEEK_FLAG_BACKWARD);
            const AVIndexEntry* entry = key > 0 ? avformat_index_get_entry(stream, key) : nullptr;
            if (!entry || entry->timestamp - 1 >= seekPoint)
                return pickBetween(std::move(decoded->shown), decoded->shownTime, std::move(decoded->next), seconds,
                                   before);
            seekPoint = entry->timestamp - 1;
        }
    }

    struct Decoded {
        FramePtr shown; // the latest frame at or before the time
        double shownTime = -std::numeric_limits<double>::infinity();
        FramePtr next; // the first frame after it, when within the window after
    };

    // Seeks to the key frame at or before `seekPoint` (in stream ticks) and decodes until the
    // first frame past `seconds`, or to the end.
    std::expected<Decoded, MediaError> decodeFrom(int64_t seekPoint, double seconds, double after)
    {
        const AVStream* stream = input->streams[videoIndex];
        if (av_seek_frame(input, videoIndex, seekPoint, AVSEEK_FLAG_BACKWARD) < 0)
            av_seek_frame(input, videoIndex, 0, AVSEEK_FLAG_BACKWARD);
        avcodec_flush_buffers(decoder.get());

        Decoded decoded;
        PacketPtr packet(av_packet_alloc());
        FramePtr frame(av_frame_alloc());
        if (!packet || !frame)
            return std::unexpected(MediaError::fromAv(AVERROR(ENOMEM), QStringLiteral("decoding")));

        bool draining = false;
        for (;;) {
            if (stopped())
                return std::unexpected(file->stoppedError());
            // Frames leave the decoder in presentation order: the first one past `seconds`
            // settles the choice.
            int received = 0;
            while ((received = avcodec_receive_frame(decoder.get(), frame.get())) == 0) {
                const int64_t pts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp
                                                                                   : frame->pts;
                const double time = pts == AV_NOPTS_VALUE ? decoded.shownTime : toSeconds(pts, stream->time_base);
                if (time <= seconds) {
                    decoded.shown.reset(av_frame_clone(frame.get()));
                    decoded.shownTime = time;
                    av_frame_unref(frame.get());
                    continue;
                }
                if (time <= seconds + after)
                    decoded.next.reset(av_frame_clone(frame.get()));
                av_frame_unref(frame.get());
                return decoded;
            }
            if (received == AVERROR_EOF || (received == AVERROR(EAGAIN) && draining))
                return decoded;
            if (received != AVERROR(EAGAIN))
                return std::unexpected(MediaError::fromAv(received, QStringLiteral("decoding %1").arg(path)));
            // Feed one more packet of the video stream, or the end of the stream.
            for (;;) {
                const int status = av_read_frame(input, packet.get());
                if (status < 0) {
                    if (stopped())
                        return std::unexpected(file->stoppedError());
                    // The end, or a file cut short: decode what came.
                    avcodec_send_packet(decoder.get(), nullptr);
                    draining = true;
                    break;
                }
                if (packet->stream_index != videoIndex) {
                    av_packet_unref(packet.get());
                    continue;
                }
                // A damaged packet is skipped: the frames around it may still decode.
                avcodec_send_packet(decoder.get(), packet.get());
                av_packet_unref(packet.get());
                break;
            }
        }
    }

    static FramePtr pickBetween(FramePtr shown, double shownTime, FramePtr next, double seconds, double before)
    {
        if (shown && (!std::isfinite(before) || shownTime >= seconds - before))
            return shown;
        return next; // already checked against the window after `seconds`
    }

    std::expected<std::optional<QImage>, MediaError> image(const AVFrame& frame, QSize box)
    {
        // Fit the upright picture, then scale the stored one to the matching size.
        const QSize stored(frame.width, frame.height);
        const QSize upright = probe.rotation % 180 == 0 ? stored : stored.transposed();
        const QSize fit = fitted(upright, box);
        const QSize scaledStored = probe.rotation % 180 == 0 ? fit : fit.transposed();

        SwsContextPtr scaler(sws_getContext(frame.width, frame.height, static_cast<AVPixelFormat>(frame.format),
                                            scaledStored.width(), scaledStored.height(), AV_PIX_FMT_BGRA, SWS_BILINEAR,
                                            nullptr, nullptr, nullptr));
        if (!scaler)
            return std::unexpected(
                MediaError::fromAv(AVERROR(EINVAL), QStringLiteral("scaling a frame of %1").arg(path)));
        matchColour(scaler.get(), frame);
        // swscale's vector code writes whole blocks: past the last pixel of a row, and past the
        // end of a picture whose rows are as long as their pixels (60 bytes for one 1 × 4). Its
        // rows are 64-byte aligned here; the image is a copy.
        const PixelBufferRef scaled = PixelBuffer::allocate(scaledStored.width(), scaledStored.height());
        if (!scaled)
            return std::unexpected(MediaError::fromAv(AVERROR(ENOMEM), QStringLiteral("frame image")));
        uint8_t* planes[4] = {scaled->data(), nullptr, nullptr, nullptr};
        const int strides[4] = {scaled->stride(), 0, 0, 0};
        sws_scale(scaler.get(), frame.data, frame.linesize, 0, frame.height, planes, strides);
        QImage picture = scaled->wrapped(QImage::Format_ARGB32).copy();
        if (picture.isNull())
            return std::unexpected(MediaError::fromAv(AVERROR(ENOMEM), QStringLiteral("frame image")));
        if (probe.mirrored)
            picture = picture.mirrored(true, false);
        if (probe.rotation != 0)
            picture = picture.transformed(QTransform().rotate(probe.rotation));
        return picture;
    }

    std::expected<std::optional<QImage>, MediaError> frame(double seconds, double before, double after, QSize box)
    {
        if (videoIndex < 0 || !std::isfinite(seconds))
            return std::optional<QImage>{};
        auto picked = pick(seconds, std::max(0.0, before), std::max(0.0, after));
        if (!picked)
            return std::unexpected(picked.error());
        if (!*picked)
            return std::optional<QImage>{};
        return image(**picked, box);
    }
};

MediaReader::MediaReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
MediaReader::~MediaReader() = default;

std::expected<std::unique_ptr<MediaReader>, MediaError> MediaReader::open(const QString& path, std::stop_token stop)
{
    auto file = InputFile::open(path, std::move(stop));
    if (!file)
        return std::unexpected(file.error());
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    impl->file = std::move(*file);
    impl->input = impl->file->context();
    impl->readProbe();
    return std::unique_ptr<MediaReader>(new MediaReader(std::move(impl)));
}

const MovieProbe& MediaReader::probe() const
{
    return impl_->probe;
}

bool MediaReader::endsEarly(int streamIndex) const
{
    return impl_->file->endsEarly(streamIndex);
}

std::expected<std::optional<QImage>, MediaError> MediaReader::frameNear(double seconds, double before, double after,
                                                                        QSize box)
{
    return impl_->frame(seconds, before, after, box);
}

std::expected<std::optional<QImage>, MediaError> MediaReader::frameAt(double seconds, QSize box)
{
    const double unlimited = std::numeric_limits<double>::infinity();
    return impl_->frame(seconds, unlimited, unlimited, box);
}

} // namespace vantrel::media
