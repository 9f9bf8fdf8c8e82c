/*
 * Decodes one video or one audio stream of a movie file: video as BGRA pictures asked for by time,
 * audio as stereo float samples added to the caller's buffer. OpenedStream joins the file, the
 * stream, its decoder and one reusable packet, and both decoder classes pull packets through
 * readPacket(). For video, place() first decides whether to seek, replay kept frames or read on;
 * then advance() decodes until a frame past the target turns up, and convertToBgra() turns the
 * chosen frame into a picture. The shared state is the pair shown_ (latest frame at or before the
 * target) and after_ (first one past it), with recent_ kept for short steps back. Audio has no way
 * back: open() fixes the start, and mixInto() hands out the samples in order from there.
 */
#include "platform/media/StreamDecoder.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/cpu.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <libyuv/convert_argb.h>
#include <libyuv/scale.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <vector>

namespace vantrel::media {
namespace {

// A key frame this many packets or fewer past what has been read is decoded through rather
// than sought to: a seek throws away the frames in flight.
constexpr int forwardPackets = 8;
// Without an index, a target this much past what has been read is sought to.
constexpr double unindexedSeekSeconds = 2.0;
// Audio decoding starts this much before its first sample, so the codec has settled.
constexpr double audioPreroll = 0.2;
// How many seeks, each further back, are tried to land before the target.
constexpr int decoderSeekAttempts = 8;

// BT.601 is the fallback of both tables below, which reach it by leaving their switch.
enum class Matrix { bt601, bt709, bt2020 };

// A colour tag of the frame as the number the file stored: a damaged file stores numbers no
// enumerator names, and reading those through the enumeration type is undefined.
template <typename Tag> int rawTag(const Tag& tag)
{
    // The copy below reads exactly sizeof(int) bytes, so a tag of another size has to stop the
    // build.
    static_assert(sizeof(Tag) == sizeof(int));
    int raw = 0;
    std::memcpy(&raw, &tag, sizeof raw);
    return raw;
}

// The default case takes any tag without a case of its own, not just a missing one. Either
// dimension is enough there: 1280x534 counts as BT.709, 720x576 as BT.601.
Matrix matrixOf(const AVFrame& frame)
{
    switch (rawTag(frame.colorspace)) {
    case AVCOL_SPC_BT709:
        return Matrix::bt709;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
    case AVCOL_SPC_FCC:
        return Matrix::bt601;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        return Matrix::bt2020;
    default:
        // Untagged: what players assume, high definition is BT.709.
        return frame.width >= 1280 || frame.height >= 720 ? Matrix::bt709 : Matrix::bt601;
    }
}

// The YUVJ formats mean full range by themselves, so they count even when the range tag is unset.
// Any other frame without the JPEG tag is taken as limited range.
bool isFullRange(const AVFrame& frame)
{
    const auto format = static_cast<AVPixelFormat>(frame.format);
    return rawTag(frame.color_range) == AVCOL_RANGE_JPEG || format == AV_PIX_FMT_YUVJ420P
           || format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ444P;
}

// Picks the constants for the libyuv route of convertToBgra(). It must agree with
// swsColourspace(), or the same movie would change colour depending on which route a frame takes.
const libyuv::YuvConstants* yuvConstants(Matrix matrix, bool full)
{
    switch (matrix) {
    case Matrix::bt709:
        return full ? &libyuv::kYuvF709Constants : &libyuv::kYuvH709Constants;
    case Matrix::bt2020:
        return full ? &libyuv::kYuvV2020Constants : &libyuv::kYuv2020Constants;
    case Matrix::bt601:
        break;
    }
    return full ? &libyuv::kYuvJPEGConstants : &libyuv::kYuvI601Constants;
}

// The swscale counterpart of yuvConstants(); the range is passed separately, in matchColour().
int swsColourspace(Matrix matrix)
{
    switch (matrix) {
    case Matrix::bt709:
        return SWS_CS_ITU709;
    case Matrix::bt2020:
        return SWS_CS_BT2020;
    case Matrix::bt601:
        break;
    }
    return SWS_CS_ITU601;
}

// Opens a decoder only for codecs that movieDecoder() accepts. `path` serves the error messages,
// and `maxThreads` counts for video only. A context that fails half-way is freed by its
// CodecContextPtr.
std::expected<CodecContextPtr, MediaError> openDecoder(const AVStream* stream, const QString& path, int maxThreads)
{
    const AVCodec* codec = movieDecoder(stream->codecpar->codec_id);
    const QString what = QStringLiteral("decoder for %1").arg(path);
    if (!codec)
        return std::unexpected(MediaError::fromAv(AVERROR_DECODER_NOT_FOUND, what));
    CodecContextPtr context(avcodec_alloc_context3(codec));
    if (!context)
        return std::unexpected(MediaError::fromAv(AVERROR(ENOMEM), what));
    if (const int status = avcodec_parameters_to_context(context.get(), stream->codecpar); status < 0)
        return std::unexpected(MediaError::fromAv(status, what));
    // The copied parameters carry no time base, so the decoder is told here in which unit the
    // packets' times are.
    context->pkt_timebase = stream->time_base;
    if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
        // Thread settings take effect when the codec is opened, so they must come before
        // avcodec_open2(). Frame threads make the decoder hand frames out later than their packets
        // go in, which is why advance() keeps feeding and drains at the end.
        context->thread_count = decoderThreadCount(maxThreads);
        context->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    }
    if (const int status = avcodec_open2(context.get(), codec, nullptr); status < 0)
        return std::unexpected(MediaError::fromAv(status, what));
    return context;
}

// A stream of the wrong type gives the same error as an index out of range. The pointer returned
// belongs to the file's format context and is valid only as long as that is open.
std::expected<AVStream*, MediaError> streamOf(const InputFile& file, int index, AVMediaType type)
{
    AVFormatContext* input = file.context();
    if (index < 0 || index >= static_cast<int>(input->nb_streams)
        || input->streams[index]->codecpar->codec_type != type)
        return std::unexpected(MediaError::fromAv(
            AVERROR_STREAM_NOT_FOUND,
            QStringLiteral("%1 has no %2 stream %3")
                .arg(file.path(), type == AVMEDIA_TYPE_VIDEO ? QStringLiteral("video") : QStringLiteral("audio"))
                .arg(index)));
    AVStream* stream = input->streams[index];
    // Only this stream's packets are wanted: the demuxer skips the others cheaply.
    for (unsigned i = 0; i < input->nb_streams; ++i)
        if (static_cast<int>(i) != index)
            input->streams[i]->discard = AVDISCARD_ALL;
    return stream;
}

// The memory a decoded frame holds: its buffers, whoever else shares them.
size_t bufferBytes(const AVFrame& frame)
{
    size_t bytes = 0;
    // Unused slots of this fixed array are null; buffers that do not fit in it are in
    // extended_buf.
    for (const AVBufferRef* buffer : frame.buf)
        if (buffer)
            bytes += buffer->size;
    for (int i = 0; i < frame.nb_extended_buf; ++i)
        bytes += frame.extended_buf[i]->size;
    return bytes;
}

// Lets readPacket() report a truncated file as an error, apart from the plain `false` of a normal
// end.
MediaError cutShort(const QString& path)
{
    return MediaError{QStringLiteral("reading %1: the file ends before its last frame").arg(path), AVERROR_EOF};
}

// Reads the next packet of stream `index` into `packet`; false at the end of the data (an
// error when the file was cut short or the stop token tripped).
std::expected<bool, MediaError> readPacket(const InputFile& file, int index, AVPacket* packet)
{
    for (;;) {
        const int status = av_read_frame(file.context(), packet);
        if (status < 0) {
            // The stop is asked about first: a stopped read also comes back as a failure, and
            // would otherwise pass for a truncated file or a normal end.
            if (file.stopped())
                return std::unexpected(file.stoppedError());
            if (file.endsEarly(index))
                return std::unexpected(cutShort(file.path()));
            // The end, or damage past which nothing reads: decode what came.
            return false;
        }
        if (packet->stream_index == index)
            return true;
        // av_read_frame() does not free what the packet still holds, so a packet of another stream
        // is released before the next read.
        av_packet_unref(packet);
    }
}

} // namespace

// Zero leaves the choice to FFmpeg. A positive limit is capped by the machine: a limit of 4 gives
// 3 threads on two cores (min(4, 3)) and 4 on eight cores, while a single core gives 1.
int decoderThreadCount(int maxThreads)
{
    if (maxThreads <= 0)
        return 0;
    // FFmpeg's own choice is a thread per core and one more; on one core, none of its own.
    const int cores = av_cpu_count();
    return cores <= 1 ? 1 : std::min(maxThreads, cores + 1);
}

// A fixed list of codecs, whatever else the FFmpeg build could decode. Null means either that the
// codec is not listed or that the build has no decoder for it; openDecoder() reports both as
// "decoder not found".
const AVCodec* movieDecoder(AVCodecID id)
{
    switch (id) {
    // Pictures: what screen, camera, phone and editing programs write.
    case AV_CODEC_ID_H264:
    case AV_CODEC_ID_HEVC:
    case AV_CODEC_ID_AV1:
    case AV_CODEC_ID_VP8:
    case AV_CODEC_ID_VP9:
    case AV_CODEC_ID_MPEG4:
    case AV_CODEC_ID_MPEG2VIDEO:
    case AV_CODEC_ID_MPEG1VIDEO:
    case AV_CODEC_ID_H263:
    case AV_CODEC_ID_MJPEG:
    case AV_CODEC_ID_PRORES:
    case AV_CODEC_ID_DNXHD:
    case AV_CODEC_ID_THEORA:
    // Sound.
    case AV_CODEC_ID_AAC:
    case AV_CODEC_ID_MP3:
    case AV_CODEC_ID_MP2:
    case AV_CODEC_ID_OPUS:
    case AV_CODEC_ID_VORBIS:
    case AV_CODEC_ID_FLAC:
    case AV_CODEC_ID_ALAC:
    case AV_CODEC_ID_AC3:
    case AV_CODEC_ID_EAC3:
    case AV_CODEC_ID_PCM_S16LE:
    case AV_CODEC_ID_PCM_S16BE:
    case AV_CODEC_ID_PCM_S24LE:
    case AV_CODEC_ID_PCM_S24BE:
    case AV_CODEC_ID_PCM_S32LE:
    case AV_CODEC_ID_PCM_S32BE:
    case AV_CODEC_ID_PCM_F32LE:
    case AV_CODEC_ID_PCM_F32BE:
    case AV_CODEC_ID_PCM_U8:
        return avcodec_find_decoder(id);
    default:
        return nullptr;
    }
}

void SwsFree::operator()(SwsContext* context) const noexcept
{
    sws_freeContext(context);
}

// The same coefficients serve both sides, and the output is always full range (the 1 after the
// second set). The last three values are neutral: brightness 0, and contrast and saturation 1.0 in
// 16.16 fixed point.
void matchColour(SwsContext* scaler, const AVFrame& frame)
{
    const int* coefficients = sws_getCoefficients(swsColourspace(matrixOf(frame)));
    sws_setColorspaceDetails(scaler, coefficients, isFullRange(frame) ? 1 : 0, coefficients, 1, 0, 1 << 16, 1 << 16);
}

// Hands out a listed picture that nobody else holds, else a new one, or null when the allocation
// fails. A reused picture still shows its old pixels, so the caller must write all of it. Pictures
// of another size leave the list at once; anyone still holding one keeps it alive.
PixelBufferRef PictureRecycler::take(int width, int height)
{
    std::erase_if(pictures_, [&](const PixelBufferRef& picture) {
        return picture->width() != width || picture->height() != height;
    });
    for (const PixelBufferRef& picture : pictures_)
        if (picture.use_count() == 1) {
            // The last other holder may have let go on another thread: see its reads done
            // before this writes.
            std::atomic_thread_fence(std::memory_order_acquire);
            return picture;
        }
    PixelBufferRef fresh = PixelBuffer::allocate(width, height);
    // Both limits are checked before the list grows. A picture that would exceed one is still
    // returned; it is just not remembered, and goes away with its last holder.
    if (fresh && pictures_.size() < kept
        && bytes() + static_cast<size_t>(fresh->stride()) * static_cast<size_t>(fresh->height()) <= keptBytes)
        pictures_.push_back(fresh);
    return fresh;
}

// Pictures in use stay listed, so they can be reused once their holders let go.
void PictureRecycler::releaseIdle()
{
    std::erase_if(pictures_, [](const PixelBufferRef& picture) { return picture.use_count() == 1; });
}

size_t PictureRecycler::bytes() const
{
    // Counts stride times height, so padding at the end of the rows is included.
    size_t total = 0;
    for (const PixelBufferRef& picture : pictures_)
        total += static_cast<size_t>(picture->stride()) * static_cast<size_t>(picture->height());
    return total;
}

namespace {

// The planes of `frame` scaled to `size` (bilinear, chroma with its own subsampling) into
// `scratch`, as a frame of the same format that points into it; false for a format this
// does not take.
bool scalePlanes(const AVFrame& frame, QSize size, std::vector<uint8_t>& scratch, AVFrame& scaled)
{
    const auto format = static_cast<AVPixelFormat>(frame.format);
    int chromaWidth = 0;
    int chromaHeight = 0;
    int chromaPlanes = 2;
    // Bytes per chroma sample position in one plane: 1 where U and V have planes of their own, 2
    // for NV12, which interleaves them in a single plane.
    int chromaBytes = 1;
    switch (format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
        // Rounded up, so that an odd size still has chroma for its last column and row: 101x51
        // luma needs 51x26 chroma.
        chromaWidth = (size.width() + 1) / 2;
        chromaHeight = (size.height() + 1) / 2;
        break;
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUVJ422P:
        chromaWidth = (size.width() + 1) / 2;
        chromaHeight = size.height();
        break;
    case AV_PIX_FMT_YUV444P:
    case AV_PIX_FMT_YUVJ444P:
        chromaWidth = size.width();
        chromaHeight = size.height();
        break;
    case AV_PIX_FMT_NV12:
        chromaWidth = (size.width() + 1) / 2;
        chromaHeight = (size.height() + 1) / 2;
        chromaPlanes = 1;
        chromaBytes = 2;
        break;
    default:
        return false;
    }
    // The planes lie one after another without padding. For 640x360 in 4:2:0 that is 230400 bytes
    // of luma and twice 320 x 180 = 57600 of chroma, 345600 in all.
    const auto lumaBytes = static_cast<size_t>(size.width()) * static_cast<size_t>(size.height());
    const size_t chromaStride = static_cast<size_t>(chromaWidth) * static_cast<size_t>(chromaBytes);
    const size_t chromaSize = chromaStride * static_cast<size_t>(chromaHeight);
    // Resizing may move the memory, so the plane pointers are taken only afterwards. `scaled` owns
    // none of it: it is valid until `scratch` is next resized or destroyed, and freeing the frame
    // leaves `scratch` alone.
    scratch.resize(lumaBytes + chromaSize * static_cast<size_t>(chromaPlanes));
    av_frame_unref(&scaled);
    scaled.format = frame.format;
    scaled.width = size.width();
    scaled.height = size.height();
    scaled.colorspace = frame.colorspace;
    scaled.color_range = frame.color_range;
    scaled.data[0] = scratch.data();
    scaled.linesize[0] = size.width();
    scaled.data[1] = scratch.data() + lumaBytes;
    scaled.linesize[1] = static_cast<int>(chromaStride);
    if (chromaPlanes == 2) {
        scaled.data[2] = scratch.data() + lumaBytes + chromaSize;
        scaled.linesize[2] = static_cast<int>(chromaStride);
    }
    if (format == AV_PIX_FMT_NV12)
        return libyuv::NV12Scale(frame.data[0], frame.linesize[0], frame.data[1], frame.linesize[1], frame.width,
                                 frame.height, scaled.data[0], scaled.linesize[0], scaled.data[1], scaled.linesize[1],
                                 size.width(), size.height(), libyuv::kFilterBilinear)
               == 0;
    // The three planar layouts scale alike, each by its own chroma subsampling.
    const auto scalePlanar = format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P   ? libyuv::I420Scale
                             : format == AV_PIX_FMT_YUV422P || format == AV_PIX_FMT_YUVJ422P ? libyuv::I422Scale
                                                                                             : libyuv::I444Scale;
    const int status = scalePlanar(frame.data[0], frame.linesize[0], frame.data[1], frame.linesize[1], frame.data[2],
                                   frame.linesize[2], frame.width, frame.height, scaled.data[0], scaled.linesize[0],
                                   scaled.data[1], scaled.linesize[1], scaled.data[2], scaled.linesize[2], size.width(),
                                   size.height(), libyuv::kFilterBilinear);
    return status == 0;
}

} // namespace

// An empty `size` means the frame's own size. 8-bit planar YUV and NV12 go through libyuv, scaled
// beforehand if `scratch` is given; anything that route refuses or fails at goes through swscale
// from the untouched source. `scaler` is the caller's cache and is replaced here when the sizes or
// the format change.
std::expected<PixelBufferRef, MediaError> convertToBgra(const AVFrame& source, SwsContextPtr& scaler,
                                                        PictureRecycler& pictures, QSize size,
                                                        std::vector<uint8_t>* scratch)
{
    if (size.isEmpty())
        size = QSize(source.width, source.height);
    const bool scaling = size != QSize(source.width, source.height);
    PixelBufferRef out = pictures.take(size.width(), size.height());
    if (!out)
        return std::unexpected(MediaError::fromAv(AVERROR(ENOMEM), QStringLiteral("frame picture")));
    // A smaller picture: its planes are scaled first (a YUV pixel is half the bytes of a BGRA
    // one, and the conversion then runs over the small size only).
    FramePtr scaledFrame;
    const AVFrame* planes = &source;
    if (scaling && scratch) {
        scaledFrame.reset(av_frame_alloc());
        if (scaledFrame && scalePlanes(source, size, *scratch, *scaledFrame))
            planes = scaledFrame.get();
    }
    const AVFrame& frame = *planes;
    // The matrix follows the coded picture (an untagged one is judged by its coded size).
    const Matrix matrix = matrixOf(source);
    const bool full = isFullRange(source);
    const libyuv::YuvConstants* constants = yuvConstants(matrix, full);
    int status = -1;
    // The direct conversions cannot scale, so they run only when the planes already have the
    // output size. A 1920x1080 source wanted at 960x540 passes once scalePlanes() has made a
    // 960x540 frame. Without `scratch`, or for a format it does not take, the value becomes
    // AV_PIX_FMT_NONE, `status` stays -1 and swscale does the work.
    switch (frame.width == size.width() && frame.height == size.height() ? static_cast<AVPixelFormat>(frame.format)
                                                                         : AV_PIX_FMT_NONE) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
        // What libyuv calls ARGB lies in memory as B, G, R, A, the same layout as the
        // AV_PIX_FMT_BGRA that the swscale route writes.
        status = libyuv::I420ToARGBMatrix(frame.data[0], frame.linesize[0], frame.data[1], frame.linesize[1],
                                          frame.data[2], frame.linesize[2], out->data(), out->stride(), constants,
                                          frame.width, frame.height);
        break;
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUVJ422P:
        status = libyuv::I422ToARGBMatrix(frame.data[0], frame.linesize[0], frame.data[1], frame.linesize[1],
                                          frame.data[2], frame.linesize[2], out->data(), out->stride(), constants,
                                          frame.width, frame.height);
        break;
    case AV_PIX_FMT_YUV444P:
    case AV_PIX_FMT_YUVJ444P:
        status = libyuv::I444ToARGBMatrix(frame.data[0], frame.linesize[0], frame.data[1], frame.linesize[1],
                                          frame.data[2], frame.linesize[2], out->data(), out->stride(), constants,
                                          frame.width, frame.height);
        break;
    case AV_PIX_FMT_NV12:
        status = libyuv::NV12ToARGBMatrix(frame.data[0], frame.linesize[0], frame.data[1], frame.linesize[1],
                                          out->data(), out->stride(), constants, frame.width, frame.height);
        break;
    default:
        break;
    }
    if (status == 0)
        return out;

    // Any other format through swscale, straight to the size, with the same matrix and range.
    const auto format = static_cast<AVPixelFormat>(source.format);
    // sws_getCachedContext() takes over the old context and either returns it or frees it and
    // makes another. Hence release() before the call: a pointer still owned by `scaler` would be
    // freed twice.
    scaler.reset(sws_getCachedContext(scaler.release(), source.width, source.height, format, size.width(),
                                      size.height(), AV_PIX_FMT_BGRA, SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr,
                                      nullptr));
    if (!scaler)
        return std::unexpected(MediaError::fromAv(
            AVERROR(EINVAL),
            QStringLiteral("converting %1 pictures").arg(QString::fromLatin1(av_get_pix_fmt_name(format)))));
    // Set for each frame, because the cached context is matched by size, format and flags, not by
    // colour: two frames alike in those may carry different tags.
    matchColour(scaler.get(), source);
    // BGRA is one packed plane; the remaining entries only fill the four-element arrays swscale
    // expects.
    uint8_t* outPlanes[4] = {out->data(), nullptr, nullptr, nullptr};
    const int strides[4] = {out->stride(), 0, 0, 0};
    sws_scale(scaler.get(), source.data, source.linesize, 0, source.height, outPlanes, strides);
    return out;
}

// ---- video ----

std::expected<OpenedStream, MediaError> OpenedStream::open(const QString& path, int index, AVMediaType type,
                                                           std::stop_token stop, int maxThreads)
{
    // The file comes first because the stream pointer and the decoder's parameters come from it.
    // When a later step fails, what was opened before is released on return.
    auto file = InputFile::open(path, std::move(stop));
    if (!file)
        return std::unexpected(file.error());
    auto stream = streamOf(**file, index, type);
    if (!stream)
        return std::unexpected(stream.error());
    auto decoder = openDecoder(*stream, path, maxThreads);
    if (!decoder)
        return std::unexpected(decoder.error());
    PacketPtr packet(av_packet_alloc());
    if (!packet)
        return std::unexpected(MediaError::fromAv(AVERROR(ENOMEM), QStringLiteral("decoding %1").arg(path)));
    return OpenedStream{std::move(*file), *stream, index, std::move(*decoder), std::move(packet)};
}

// Besides opening the stream, this works out two values that let feed() leave pictures undecoded:
// the size of the NAL length fields and the length of a frame in stream ticks. Without them
// decoding still works, it just skips less. No packet is read here; the first place() seeks.
std::expected<std::unique_ptr<VideoStreamDecoder>, MediaError> VideoStreamDecoder::open(const QString& path,
                                                                                        int streamIndex,
                                                                                        std::stop_token stop,
                                                                                        int maxThreads)
{
    auto opened = OpenedStream::open(path, streamIndex, AVMEDIA_TYPE_VIDEO, std::move(stop), maxThreads);
    if (!opened)
        return std::unexpected(opened.error());
    std::unique_ptr<VideoStreamDecoder> self(new VideoStreamDecoder);
    self->in_ = std::move(*opened);
    const AVCodecParameters& codec = *self->in_.stream->codecpar;
    // H.264 configuration as MP4 stores it starts with a 1, and the low two bits of its fifth byte
    // hold the size of the length fields less one: 3 means 4 bytes. Streams with start codes do
    // not match, and isDisposable() refuses to judge a packet while the size is 0.
    if (codec.codec_id == AV_CODEC_ID_H264 && codec.extradata_size >= 7 && codec.extradata[0] == 1)
        self->nalLengthSize_ = (codec.extradata[4] & 0x3) + 1;
    // One frame in the stream's time base: at 30 frames a second and 1/15360 that is 512 ticks.
    if (const AVRational rate = self->in_.stream->avg_frame_rate; rate.num > 0 && rate.den > 0)
        self->frameTicks_ = av_rescale_q(1, av_inv_q(rate), self->in_.stream->time_base);
    self->received_.reset(av_frame_alloc());
    if (!self->received_)
        return std::unexpected(MediaError::fromAv(AVERROR(ENOMEM), QStringLiteral("decoding %1").arg(path)));
    return self;
}

VideoStreamDecoder::~VideoStreamDecoder() = default;

QSize VideoStreamDecoder::codedSize() const
{
    return {in_.stream->codecpar->width, in_.stream->codecpar->height};
}

// The inverse of the average rate, or of r_frame_rate when there is no average: 30000/1001 gives
// 1001/30000 of a second. Invalid when the file declares neither.
MediaTime VideoStreamDecoder::declaredFrameDuration() const
{
    AVRational rate = in_.stream->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0)
        rate = in_.stream->r_frame_rate;
    if (rate.num <= 0 || rate.den <= 0)
        return MediaTime::invalid();
    return MediaTime(rate.den, rate.num);
}

// Gives each decoded frame a time that advance() can compare, even when the file has none: one
// tick after the frame before, or 0 for the first since a seek. It remembers that time in
// lastPts_, so it must be called once per frame, in the order the decoder delivers them.
int64_t VideoStreamDecoder::framePts(const AVFrame& frame)
{
    int64_t pts = frame.best_effort_timestamp != AV_NOPTS_VALUE ? frame.best_effort_timestamp : frame.pts;
    if (pts == AV_NOPTS_VALUE)
        pts = lastPts_ == AV_NOPTS_VALUE ? 0 : lastPts_ + 1;
    lastPts_ = pts;
    return pts;
}

// Judges only steps back and the very first use; jumps ahead are place()'s decision. With the
// frame at 1024 shown, a target of 900 needs a seek (or a kept frame) and 1500 does not.
bool VideoStreamDecoder::needsSeek(int64_t target) const
{
    if (!positioned_)
        return true;
    // Back before the frame held (a later target keeps it: the next frame lies past the
    // last target); or before the first frame a seek found, unless nothing lies before it.
    if (shown_)
        return shownPts_ > target;
    return !atFirstFrame_;
}

// Moves the input on by one packet. advance() calls it only when the decoder has asked for input
// and is not draining, so the decoder has room for the packet.
std::expected<void, MediaError> VideoStreamDecoder::feed(int64_t target)
{
    auto read = readPacket(*in_.file, in_.index, in_.packet.get());
    if (!read)
        return std::unexpected(read.error());
    if (!*read) {
        // A null packet starts draining: the decoder gives out the frames it still holds for
        // reordering or on its threads, and after that only reports the end.
        avcodec_send_packet(in_.decoder.get(), nullptr);
        draining_ = true;
        return {};
    }
    AVPacket& packet = *in_.packet;
    // How far the file has been read. place() looks this time up in the index to tell whether a
    // key frame lies ahead of it.
    lastRead_ = packet.dts != AV_NOPTS_VALUE ? packet.dts : packet.pts;
    if (packet.pts != AV_NOPTS_VALUE) {
        // The frame shown at `target` is the latest one at or before it, so a picture with a
        // later one read at or before it is never shown; one that no other picture refers to
        // need not be decoded at all. Those the frames kept for going back would hold are
        // decoded all the same.
        const auto later = readPts_.upper_bound(packet.pts);
        // Packets come in decoding order, so a later picture may already be in the set. After 0
        // and 1024, the packet at 512 is passed for a target of 2000; for a target of 700 it is
        // not, since 512 is then the frame to show.
        const bool passed = later != readPts_.end() && *later <= target;
        // True when the picture is too old to end up among the kept frames. With a limit of 4 and
        // 512 ticks a frame, that starts more than 2560 ticks before the target. With frames kept
        // but no known frame length it is false, so nothing is skipped.
        const bool beforeKept = recentLimit_ == 0
                                || (frameTicks_ > 0
                                    && target - packet.pts > static_cast<int64_t>(recentLimit_ + 1) * frameTicks_);
        readPts_.insert(packet.pts);
        if (passed && beforeKept && replay_ == SIZE_MAX && isDisposable(packet)) {
            // Remembered so that advance() can tell that the kept frames have a gap here.
            skippedPts_.insert(packet.pts);
            ++undecoded_;
            av_packet_unref(&packet);
            return {};
        }
    }
    // A damaged packet is skipped: the frames around it may still decode.
    avcodec_send_packet(in_.decoder.get(), &packet);
    av_packet_unref(&packet);
    return {};
}

// Answers false whenever in doubt: an unknown length size, a key frame, a malformed packet or one
// without a slice. A wrong "true" would drop a picture that others are predicted from and spoil
// them too.
bool VideoStreamDecoder::isDisposable(const AVPacket& packet) const
{
    if (nalLengthSize_ == 0 || (packet.flags & AV_PKT_FLAG_KEY))
        return false;
    // H.264 in MP4: NAL units each after its size. The picture is disposable when each of its
    // slices says no other picture refers to it (nal_ref_idc 0).
    bool slices = false;
    for (int at = 0; at < packet.size;) {
        // There must be room for the length field and at least the one header byte read below: 5
        // bytes with 4-byte lengths.
        if (packet.size - at < nalLengthSize_ + 1)
            return false;
        uint32_t length = 0;
        // The length is big-endian: 00 00 01 2C gives 300.
        for (int i = 0; i < nalLengthSize_; ++i)
            length = (length << 8) | packet.data[at + i];
        at += nalLengthSize_;
        // Keeps the header read and the step to the next unit within the packet, and makes the
        // cast to int below lossless.
        if (length == 0 || length > static_cast<uint32_t>(packet.size - at))
            return false;
        const uint8_t header = packet.data[at];
        const int type = header & 0x1f;
        // Types 1 to 5 carry slice data; others, such as parameter sets, say nothing about the
        // picture. A header of 0x01 is a slice nobody refers to; 0x41 has a bit of 0x60 set, so
        // its picture is needed.
        if (type >= 1 && type <= 5) {
            if ((header & 0x60) != 0)
                return false;
            slices = true;
        }
        at += static_cast<int>(length);
    }
    return slices;
}

// Moves shown_ and after_ on to `target`. True means the frame for the target is settled: one past
// it was found, or the stream has ended. False means `budget` frames were spent first, and another
// call goes on from there; a negative budget is unlimited. place() must have run for the same
// target.
std::expected<bool, MediaError> VideoStreamDecoder::advance(int64_t target, int budget)
{
    // The frame that lay past the last target may be due now. Moving it out empties after_, which
    // lets the loop below look for its successor.
    if (after_ && afterPts_ <= target) {
        shown_ = std::move(after_);
        shownPts_ = afterPts_;
        shownSerial_ = afterSerial_;
    }
    int decoded = 0;
    // Frames arrive in display order, so each one at or before the target replaces the last, and
    // the first one past it ends the loop.
    const auto take = [&](FramePtr frame, int64_t pts, uint64_t serial) {
        if (pts <= target) {
            shown_ = std::move(frame);
            shownPts_ = pts;
            shownSerial_ = serial;
            // Times before the shown frame no longer matter to feed() or to the gap check;
            // dropping them keeps the two sets small.
            readPts_.erase(readPts_.begin(), readPts_.lower_bound(pts));
            skippedPts_.erase(skippedPts_.begin(), skippedPts_.lower_bound(pts));
        } else {
            after_ = std::move(frame);
            afterPts_ = pts;
            afterSerial_ = serial;
        }
    };
    // replay_ is the index of the next kept frame to hand out again, or SIZE_MAX when none is
    // being replayed. Replay goes on even after ended_, since the frames are already in memory.
    while (!after_ && (replay_ < recent_.size() || !ended_)) {
        if (budget >= 0 && decoded >= budget)
            return false;
        if (replay_ < recent_.size()) {
            // Decoded before: handed out again, in order.
            const Recent& kept = recent_[replay_++];
            // The clone shares the pixel buffers by reference, so handing a frame out again copies
            // no picture.
            FramePtr frame(av_frame_clone(kept.frame.get()));
            if (!frame)
                return std::unexpected(MediaError::fromAv(AVERROR(ENOMEM), QStringLiteral("decoding")));
            ++decoded;
            take(std::move(frame), kept.pts, kept.serial);
            continue;
        }
        // The kept frames are used up, and the next one comes from the decoder, which stayed just
        // past them. The trimming held back during the replay is made up for now.
        if (replay_ != SIZE_MAX) {
            replay_ = SIZE_MAX;
            trimRecent();
        }
        const int status = avcodec_receive_frame(in_.decoder.get(), received_.get());
        if (status == 0) {
            ++decoded;
            const int64_t pts = framePts(*received_);
            FramePtr frame(av_frame_alloc());
            if (!frame)
                return std::unexpected(MediaError::fromAv(AVERROR(ENOMEM), QStringLiteral("decoding")));
            av_frame_move_ref(frame.get(), received_.get());
            // Tells pictures apart even when their times repeat. Kept clones carry the same
            // number, so frameAt() knows a picture it has already converted. A seek does not reset
            // the count.
            const uint64_t serial = ++serial_;
            if (recentLimit_ > 0) {
                // The frames kept follow each other: a picture left undecoded between the last
                // one and this one starts them again.
                if (!recent_.empty()) {
                    // If the last kept frame is 1024, 1536 was skipped and this one is 2048, the
                    // list starts afresh. Otherwise goBackWithin() would show 1024 for a target of
                    // 1600, where 1536 belongs.
                    const auto skipped = skippedPts_.upper_bound(recent_.back().pts);
                    if (skipped != skippedPts_.end() && *skipped < pts) {
                        recent_.clear();
                        recentBytes_ = 0;
                    }
                }
                if (FramePtr kept{av_frame_clone(frame.get())}) {
                    const size_t bytes = bufferBytes(*kept);
                    recent_.push_back({pts, std::move(kept), serial, bytes});
                    recentBytes_ += bytes;
                    trimRecent();
                }
            }
            take(std::move(frame), pts, serial);
            continue;
        }
        // While draining, a request for more input also means the end, as there is none left to
        // feed. shown_ then stays the last frame and answers any later target.
        if (status == AVERROR_EOF || (status == AVERROR(EAGAIN) && draining_)) {
            ended_ = true;
            break;
        }
        if (status != AVERROR(EAGAIN))
            return std::unexpected(MediaError::fromAv(status, QStringLiteral("decoding %1").arg(in_.file->path())));
        // Checked before each packet, so a stop also ends a long decode whose reads all succeed.
        if (in_.file->stopped())
            return std::unexpected(in_.file->stoppedError());
        if (auto fed = feed(target); !fed)
            return std::unexpected(fed.error());
    }
    return true;
}

// Lands on a key frame and decodes until the first frame comes out. If that frame is already past
// the target, it tries again from further back. An index sorted by decoding time makes this
// happen: for a target of 4500, a key frame decoded at 4000 but shown at 5024 is found first, and
// the next try seeks to 3999.
std::expected<void, MediaError> VideoStreamDecoder::seekTo(int64_t target)
{
    int64_t seekPoint = target;
    for (int attempt = 0; attempt < decoderSeekAttempts; ++attempt) {
        AVFormatContext* input = in_.file->context();
        // Three ways, from exact to crude: the key frame before the point, any position up to it,
        // and the start of the file by bytes. Only when all three fail is it an error.
        if (av_seek_frame(input, in_.index, seekPoint, AVSEEK_FLAG_BACKWARD) < 0
            && avformat_seek_file(input, in_.index, std::numeric_limits<int64_t>::min(), seekPoint, seekPoint, 0) < 0
            && av_seek_frame(input, in_.index, 0, AVSEEK_FLAG_BYTE) < 0)
            return std::unexpected(in_.file->readError(AVERROR(EIO)));
        // From here to the resets below, everything tied to the old position goes: frames inside
        // the decoder, kept frames, recorded times and held pictures. Anything left over would be
        // mixed with frames from the new place.
        avcodec_flush_buffers(in_.decoder.get());
        recent_.clear();
        recentBytes_ = 0;
        replay_ = SIZE_MAX;
        positioned_ = true;
        draining_ = ended_ = atFirstFrame_ = false;
        lastRead_ = lastPts_ = AV_NOPTS_VALUE;
        readPts_.clear();
        skippedPts_.clear();
        shown_.reset();
        after_.reset();
        converted_.reset();
        // Decode up to the first frame.
        while (!shown_ && !after_ && !ended_) {
            // A budget of one frame stops as soon as something is decoded, so a landing past the
            // target is noticed early. Reaching the target is left to the caller's own advance().
            auto step = advance(target, 1);
            if (!step)
                return std::unexpected(step.error());
        }
        if (shown_ || !after_)
            return {};
        // The first frame is past the target: an earlier key frame holds the one shown at it,
        // unless this was the first.
        const int key = av_index_search_timestamp(in_.stream, seekPoint, AVSEEK_FLAG_BACKWARD);
        // Entry 0, or no entry at all, means no earlier key frame is known. Marking the first
        // frame keeps needsSeek() from seeking again for each target before it.
        if (key <= 0) {
            atFirstFrame_ = true;
            return {};
        }
        const AVIndexEntry* entry = avformat_index_get_entry(in_.stream, key);
        // The seek point must move strictly back on each try, or the same key frame would be found
        // again.
        if (!entry || entry->timestamp - 1 >= seekPoint) {
            atFirstFrame_ = true;
            return {};
        }
        seekPoint = entry->timestamp - 1;
    }
    // All attempts landed late. The earliest frame found stands in for the first one, so that
    // later calls do not repeat the whole search.
    atFirstFrame_ = true;
    return {};
}

// Chooses the cheapest way to `target`: stay, replay kept frames, read on, or seek. It must come
// before advance() with the same target. lastTarget_ changes only on success, so a failed seek
// does not count as having arrived.
std::expected<void, MediaError> VideoStreamDecoder::place(int64_t target)
{
    if (in_.file->stopped())
        return std::unexpected(in_.file->stoppedError());
    bool seek = needsSeek(target);
    // A step back that the kept frames cover saves the seek and the decoding from the key frame
    // that would follow it.
    if (seek && positioned_ && goBackWithin(target))
        seek = false;
    if (!seek && !ended_ && target > lastTarget_) {
        // Going on: seek when a key frame lies at or before the target well past what has
        // been read.
        const int key = av_index_search_timestamp(in_.stream, target, AVSEEK_FLAG_BACKWARD);
        if (key >= 0 && lastRead_ != AV_NOPTS_VALUE) {
            const AVIndexEntry* entry = avformat_index_get_entry(in_.stream, key);
            if (entry && entry->timestamp > lastRead_) {
                // Finds the index entry that reading has reached, key frame or not, so the
                // difference counts packets. With reading at entry 100, a key frame at 106 is
                // simply decoded up to, while one at 120 is sought to. A position the index does
                // not know also leads to a seek.
                const int read = av_index_search_timestamp(in_.stream, lastRead_,
                                                           AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
                seek = read < 0 || key - read > forwardPackets;
            }
        } else if (avformat_index_get_entries_count(in_.stream) == 0 && lastRead_ != AV_NOPTS_VALUE) {
            // With a time base of 1/90000, a target 270000 ticks ahead is 3 seconds away and is
            // sought to; 90000 ticks ahead is read through.
            seek = static_cast<double>(target - lastRead_) * av_q2d(in_.stream->time_base) > unindexedSeekSeconds;
        }
    }
    if (seek) {
        if (auto sought = seekTo(target); !sought)
            return sought;
    }
    lastTarget_ = target;
    return {};
}

// Steps back without moving the decoder: advance() first replays the kept frames after the chosen
// one, then decodes on where it had stopped. That works only because recent_ is an unbroken run
// ending at the last decoded frame. False, also when the clone fails, leaves the state as it was,
// and place() seeks.
bool VideoStreamDecoder::goBackWithin(int64_t target)
{
    // The latest kept frame at or before the target, with a kept frame after it: then it is
    // the frame shown at the target.
    size_t at = SIZE_MAX;
    // With 0, 512, 1024 and 1536 kept, a target of 1100 picks 1024 and sets replay_ to 3. A target
    // of 1600 finds nothing: no kept frame proves that 1536 is still the one shown then.
    for (size_t i = 0; i + 1 < recent_.size() && recent_[i].pts <= target; ++i)
        if (recent_[i + 1].pts > target)
            at = i;
    if (at == SIZE_MAX)
        return false;
    FramePtr frame(av_frame_clone(recent_[at].frame.get()));
    if (!frame)
        return false;
    shown_ = std::move(frame);
    shownPts_ = recent_[at].pts;
    shownSerial_ = recent_[at].serial;
    after_.reset();
    replay_ = at + 1;
    return true;
}

// Drops the oldest frames until both limits hold. During a replay, only those before replay_ may
// go, so the list can stay over its limits until the replay is done.
void VideoStreamDecoder::trimRecent()
{
    // Frames still to be handed out again stay.
    while ((recent_.size() > recentLimit_ || (recentBytes_ > recentByteLimit_ && !recent_.empty()))
           && (replay_ == SIZE_MAX || replay_ > 0)) {
        recentBytes_ -= recent_.front().bytes;
        recent_.pop_front();
        // The list shifted by one, so the index moves along to name the same frame: 3 becomes 2.
        if (replay_ != SIZE_MAX)
            --replay_;
    }
}

// The cached picture goes first, since until then the recycler sees it as in use and would keep
// it. The next frameAt() converts again, even for the same frame.
void VideoStreamDecoder::releaseSpareMemory()
{
    converted_.reset();
    pictures_.releaseIdle();
}

// A count of 0 turns keeping off, which also lets feed() skip more pictures.
void VideoStreamDecoder::keepRecentFrames(size_t count, size_t maxBytes)
{
    recentLimit_ = count;
    recentByteLimit_ = maxBytes;
    trimRecent();
}

// Empty sizes are all turned into one value, so that two different empty ones do not count as a
// change. A real change drops the cached picture, which has the old size; the decoded frames stay
// usable.
void VideoStreamDecoder::setPictureSize(QSize size)
{
    if (size.isEmpty())
        size = {};
    if (size == pictureSize_)
        return;
    pictureSize_ = size;
    converted_.reset();
}

// Does the decoding for a later frameAt(time) in portions, without converting anything. Repeated
// calls with the same time do not seek again; each goes on where the last one ran out of budget,
// until true comes back.
std::expected<bool, MediaError> VideoStreamDecoder::prime(MediaTime time, int budget)
{
    const int64_t target = media::floorTicks(time, in_.stream->time_base);
    if (auto placed = place(target); !placed)
        return std::unexpected(placed.error());
    return advance(target, budget);
}

// The picture shown at `time`. The returned reference is also the cache for the next call, so a
// caller must not write into it.
std::expected<PixelBufferRef, MediaError> VideoStreamDecoder::frameAt(MediaTime time)
{
    const int64_t target = media::floorTicks(time, in_.stream->time_base);
    if (auto placed = place(target); !placed)
        return std::unexpected(placed.error());
    if (auto done = advance(target, -1); !done)
        return std::unexpected(done.error());
    // Before the first frame there is no shown_, so the first frame itself is used; past the end,
    // shown_ is still the last one. Nothing at all means that no picture could be decoded.
    const AVFrame* picked = shown_ ? shown_.get() : after_.get();
    const uint64_t serial = shown_ ? shownSerial_ : afterSerial_;
    if (!picked)
        return std::unexpected(
            MediaError::fromAv(AVERROR_INVALIDDATA, QStringLiteral("decoding %1: no picture").arg(in_.file->path())));
    // Several times within one frame get the same picture without a new conversion. During a
    // conversion converted_ still holds the previous picture, so the recycler cannot hand that one
    // out to be overwritten.
    if (serial != convertedSerial_ || !converted_) {
        auto converted = convertToBgra(*picked, scaler_, pictures_, pictureSize_, &scaledPlanes_);
        if (!converted)
            return std::unexpected(converted.error());
        converted_ = std::move(*converted);
        convertedSerial_ = serial;
    }
    return converted_;
}

// ---- audio ----

std::expected<std::unique_ptr<AudioStreamDecoder>, MediaError> AudioStreamDecoder::open(const QString& path,
                                                                                        int streamIndex,
                                                                                        MediaTime start,
                                                                                        std::stop_token stop)
{
    auto opened = OpenedStream::open(path, streamIndex, AVMEDIA_TYPE_AUDIO, std::move(stop));
    if (!opened)
        return std::unexpected(opened.error());
    std::unique_ptr<AudioStreamDecoder> self(new AudioStreamDecoder);
    self->in_ = std::move(*opened);
    self->start_ = start;
    self->frame_.reset(av_frame_alloc());
    // 4096 is only the initial room per channel; the buffer grows when more is written. Samples
    // are interleaved, so it takes a single data pointer.
    self->fifo_.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLT, channels, 4096));
    if (!self->frame_ || !self->fifo_)
        return std::unexpected(MediaError::fromAv(AVERROR(ENOMEM), QStringLiteral("decoding %1").arg(path)));

    // Some files give only a number of channels, or none. The resampler needs a real layout, so
    // the default one for that number is used, with at least one channel.
    AVChannelLayout in{};
    if (self->in_.decoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || self->in_.decoder->ch_layout.nb_channels == 0)
        av_channel_layout_default(&in, std::max(1, self->in_.decoder->ch_layout.nb_channels));
    else
        av_channel_layout_copy(&in, &self->in_.decoder->ch_layout);
    AVChannelLayout stereo{};
    av_channel_layout_default(&stereo, channels);
    SwrContext* resampler = nullptr;
    const int configured = swr_alloc_set_opts2(&resampler, &stereo, AV_SAMPLE_FMT_FLT, sampleRate, &in,
                                               self->in_.decoder->sample_fmt, self->in_.decoder->sample_rate, 0,
                                               nullptr);
    self->resampler_.reset(resampler);
    // The resampler has its own copies by now, and both layouts are released before the check so
    // that the error path leaks nothing.
    av_channel_layout_uninit(&in);
    av_channel_layout_uninit(&stereo);
    if (configured < 0 || swr_init(self->resampler_.get()) < 0)
        return std::unexpected(MediaError::fromAv(configured < 0 ? configured : AVERROR(EINVAL),
                                                  QStringLiteral("resampling %1").arg(path)));

    // Near the start of the movie `from` is not above zero, and reading simply begins at the first
    // packet. The seek need not land exactly, since decodeMore() measures the first frame's time
    // against start_. Nothing has been decoded yet, so the decoder needs no flush.
    const MediaTime from = start - MediaTime(static_cast<int64_t>(audioPreroll * sampleRate), sampleRate);
    if (from > MediaTime::zero())
        av_seek_frame(self->in_.file->context(), streamIndex, media::floorTicks(from, self->in_.stream->time_base),
                      AVSEEK_FLAG_BACKWARD);
    return self;
}

AudioStreamDecoder::~AudioStreamDecoder() = default;

// One step of work: it feeds a packet, starts draining, marks the end, or puts one frame's samples
// into the buffer. A successful return therefore does not promise new samples, and mixInto() calls
// it in a loop.
std::expected<void, MediaError> AudioStreamDecoder::decodeMore()
{
    const int status = avcodec_receive_frame(in_.decoder.get(), frame_.get());
    if (status == AVERROR(EAGAIN) && !draining_) {
        auto read = readPacket(*in_.file, in_.index, in_.packet.get());
        if (!read)
            return std::unexpected(read.error());
        if (*read) {
            avcodec_send_packet(in_.decoder.get(), in_.packet.get());
            av_packet_unref(in_.packet.get());
        } else {
            avcodec_send_packet(in_.decoder.get(), nullptr);
            draining_ = true;
        }
        return {};
    }
    if (status == AVERROR_EOF || status == AVERROR(EAGAIN)) {
        ended_ = true;
        return {};
    }
    if (status < 0)
        return std::unexpected(MediaError::fromAv(status, QStringLiteral("decoding %1").arg(in_.file->path())));

    // A negative toDrop_ means not yet measured, so this runs for the first decoded frame only.
    if (toDrop_ < 0) {
        // Where this first frame's samples lie against the start decides what to drop (or
        // how much silence comes first, when the stream begins later).
        const int64_t pts = frame_->best_effort_timestamp != AV_NOPTS_VALUE ? frame_->best_effort_timestamp
                                                                            : frame_->pts;
        // A frame without a time is taken to begin exactly at the start: nothing is dropped and no
        // silence is added.
        const MediaTime first = pts == AV_NOPTS_VALUE ? start_ : mediaTime(pts, in_.stream->time_base);
        // In output samples, positive when the frame begins too early. At 48000 Hz, a start of 10
        // s and a first frame at 9.8 s give 9600 samples to drop; a first frame at 10.5 s gives
        // -24000, which becomes 24000 samples of silence.
        const int64_t offset = (start_ - first).convertScale(sampleRate).value;
        toDrop_ = std::max<int64_t>(0, offset);
        if (offset < 0) {
            std::vector<float> silence(static_cast<size_t>(-offset) * channels, 0.0f);
            void* data = silence.data();
            av_audio_fifo_write(fifo_.get(), &data, static_cast<int>(-offset));
        }
    }
    // An upper bound that includes what the resampler still holds from earlier frames;
    // swr_convert() returns the real number.
    const int capacity = swr_get_out_samples(resampler_.get(), frame_->nb_samples);
    std::vector<float> converted(static_cast<size_t>(std::max(0, capacity)) * channels);
    uint8_t* out = reinterpret_cast<uint8_t*>(converted.data());
    const int got = swr_convert(resampler_.get(), &out, capacity, const_cast<const uint8_t**>(frame_->extended_data),
                                frame_->nb_samples);
    av_frame_unref(frame_.get());
    if (got < 0)
        return std::unexpected(MediaError::fromAv(got, QStringLiteral("resampling %1").arg(in_.file->path())));
    // The drop may span several frames: 9600 samples at 1024 a frame use up nine whole frames and
    // 384 samples of the tenth.
    const int dropped = static_cast<int>(std::min<int64_t>(toDrop_, got));
    toDrop_ -= dropped;
    if (got > dropped) {
        void* data = converted.data() + static_cast<size_t>(dropped) * channels;
        if (av_audio_fifo_write(fifo_.get(), &data, got - dropped) < got - dropped)
            return std::unexpected(MediaError::fromAv(AVERROR(ENOMEM), QStringLiteral("audio buffer")));
    }
    return {};
}

// Adds to `out` instead of overwriting it, so several streams can be mixed into one buffer, which
// the caller must have initialised. It holds `frames` times `channels` floats. Each call continues
// where the last one ended, so a skipped stretch has to be read as well.
std::expected<void, MediaError> AudioStreamDecoder::mixInto(float* out, int frames)
{
    while (av_audio_fifo_size(fifo_.get()) < frames && !ended_) {
        if (in_.file->stopped())
            return std::unexpected(in_.file->stoppedError());
        if (auto more = decodeMore(); !more)
            return more;
    }
    // Less than asked for only once the stream has ended; the rest of `out` is then left as it
    // was, which amounts to silence from this stream.
    const int available = std::min(frames, av_audio_fifo_size(fifo_.get()));
    if (available <= 0)
        return {};
    std::vector<float> samples(static_cast<size_t>(available) * channels);
    void* data = samples.data();
    av_audio_fifo_read(fifo_.get(), &data, available);
    for (size_t i = 0; i < samples.size(); ++i)
        out[i] += samples[i];
    return {};
}

} // namespace vantrel::media
