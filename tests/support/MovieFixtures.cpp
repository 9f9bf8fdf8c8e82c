/*
 * Encodes drawn frames and sine tones into small MP4 files, and reads the frame number back from a
 * decoded picture. writeMovieFixture() sets up every encoder and stream first, because the header
 * describes them all, then encodes the video, then each audio track, and ends with the trailer. A
 * Writer carries the shared FFmpeg state through these steps and frees it on every return. Drawing
 * and reading both take their geometry from codeBlock(), so a change there moves both sides
 * together.
 */
#include "support/MovieFixtures.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
}

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vantrel::test {
namespace {

// Eight bits count to 255, so the code repeats after 256 frames: frame 256 shows the same blocks
// as frame 0.
constexpr int indexBits = 8;
// White and black at the ends of limited-range luma; grey lies between them, so it reads as
// neither bit value.
constexpr uint8_t lumaWhite = 235;
constexpr uint8_t lumaBlack = 16;
constexpr uint8_t lumaGrey = 128;

// Owns all it points to except the streams, which belong to `output`. `audio` and `audioStreams`
// grow in step, so one track number indexes both.
struct Writer {
    AVFormatContext* output = nullptr;
    AVCodecContext* video = nullptr;
    std::vector<AVCodecContext*> audio;
    AVStream* videoStream = nullptr;
    std::vector<AVStream*> audioStreams;
    AVPacket* packet = av_packet_alloc();

    ~Writer()
    {
        avcodec_free_context(&video);
        for (AVCodecContext*& context : audio)
            avcodec_free_context(&context);
        // The file is closed while `output` still exists, since its handle is reached through it.
        if (output && output->pb)
            avio_closep(&output->pb);
        avformat_free_context(output);
        av_packet_free(&packet);
    }

    // Moves every packet the encoder has ready into the muxer. EAGAIN (it wants more input) and
    // EOF (it has been flushed) are both normal ends; any other negative status is a failure.
    bool drain(AVCodecContext* codec, AVStream* stream)
    {
        for (;;) {
            const int status = avcodec_receive_packet(codec, packet);
            if (status == AVERROR(EAGAIN) || status == AVERROR_EOF)
                return true;
            if (status < 0)
                return false;
            // The muxer may replace a stream's time base when it writes the header, so the
            // encoder's ticks are converted: frame 3 at 1/30 becomes 1536 in a stream counting
            // 1/15360.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (av_interleaved_write_frame(output, packet) < 0)
                return false;
        }
    }
};

// The block of bit `bit` of the index code in a stored picture of `size`: a row of squares
// across the middle, clear of the marker.
QRect codeBlock(QSize size, int bit)
{
    // The width is split into ten cells, with one left free at each side. At 320x240 the side is
    // 32, bit 0 starts at x = 32, bit 7 at x = 256, and the row starts at y = 104.
    const int side = std::max(2, size.width() / (indexBits + 2));
    return {(bit + 1) * size.width() / (indexBits + 2), size.height() / 2 - side / 2, side, side};
}

// The marker is tested first and so wins where a tiny picture makes it meet a block. Index 5 turns
// blocks 0 and 2 white and the other six black.
uint8_t indexedLuma(QSize size, int frameIndex, int x, int y)
{
    if (fixtureMarkerRect(size).contains(x, y))
        return lumaWhite;
    for (int bit = 0; bit < indexBits; ++bit) {
        if (codeBlock(size, bit).contains(x, y))
            return (frameIndex >> bit) & 1 ? lumaWhite : lumaBlack;
    }
    return lumaGrey;
}

bool addVideo(Writer& w, const MovieFixture& fixture)
{
    const bool h264 = fixture.codec == FixtureCodec::h264;
    const AVCodec* codec = h264 ? avcodec_find_encoder_by_name("libx264") : avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (!codec) {
        ADD_FAILURE() << "no video encoder";
        return false;
    }
    w.video = avcodec_alloc_context3(codec);
    w.video->width = fixture.width;
    w.video->height = fixture.height;
    w.video->pix_fmt = fixture.fullChroma ? AV_PIX_FMT_YUV444P : AV_PIX_FMT_YUV420P;
    // One tick per frame, which lets writeVideo() use the plain frame number as the timestamp.
    w.video->time_base = AVRational{1, fixture.frameRate};
    w.video->framerate = AVRational{fixture.frameRate, 1};
    w.video->gop_size = fixture.frameRate;
    // MP4 keeps the codec headers in the track description rather than in the packets, so the
    // encoder must hand them out separately.
    w.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    if (h264) {
        av_dict_set(&options, "preset", "ultrafast", 0);
        av_dict_set(&options, "crf", "18", 0);
    }
    const int opened = avcodec_open2(w.video, codec, &options);
    // avcodec_open2() leaves the options it did not use in the dictionary, so it is freed whether
    // or not the open succeeded.
    av_dict_free(&options);
    if (opened < 0) {
        ADD_FAILURE() << "video encoder refused " << fixture.width << "x" << fixture.height;
        return false;
    }
    w.videoStream = avformat_new_stream(w.output, nullptr);
    // Copied only after the open, which is when the encoder has produced its headers.
    avcodec_parameters_from_context(w.videoStream->codecpar, w.video);
    w.videoStream->time_base = w.video->time_base;
    w.videoStream->avg_frame_rate = w.video->framerate;
    // The matrix is nine 32-bit values owned by the stream. It has to be attached before the
    // header is written; the pixels themselves stay unturned.
    if (fixture.rotation != 0) {
        auto* matrix = reinterpret_cast<int32_t*>(
            av_stream_new_side_data(w.videoStream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
        av_display_rotation_set(matrix, fixture.rotation);
    }
    return true;
}

bool addAudio(Writer& w)
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    // Stored before anything can fail, so that the Writer frees it even when the encoder refuses
    // to open.
    w.audio.push_back(context);
    context->sample_rate = 48000;
    context->sample_fmt = AV_SAMPLE_FMT_FLTP;
    av_channel_layout_default(&context->ch_layout, 2);
    context->time_base = AVRational{1, 48000};
    context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(context, codec, nullptr) < 0) {
        ADD_FAILURE() << "AAC encoder refused";
        return false;
    }
    AVStream* stream = avformat_new_stream(w.output, nullptr);
    avcodec_parameters_from_context(stream->codecpar, context);
    stream->time_base = context->time_base;
    w.audioStreams.push_back(stream);
    return true;
}

bool writeVideo(Writer& w, const MovieFixture& fixture)
{
    AVFrame* frame = av_frame_alloc();
    frame->format = w.video->pix_fmt;
    frame->width = fixture.width;
    frame->height = fixture.height;
    av_frame_get_buffer(frame, 0);
    const QSize size(fixture.width, fixture.height);
    // Subsampled chroma rounds up, so that an odd last column or row still has a sample: width 5
    // gives 3.
    const int chromaWidth = fixture.fullChroma ? fixture.width : (fixture.width + 1) / 2;
    const int chromaHeight = fixture.fullChroma ? fixture.height : (fixture.height + 1) / 2;
    const int count = static_cast<int>(std::lround(fixture.seconds * fixture.frameRate));
    bool ok = true;
    for (int i = 0; i < count && ok; ++i) {
        // The encoder may still hold the last picture's buffer; this gives the frame its own copy,
        // or drawing would change a picture already queued.
        av_frame_make_writable(frame);
        for (int y = 0; y < fixture.height; ++y)
            for (int x = 0; x < fixture.width; ++x)
                frame->data[0][y * frame->linesize[0] + x] = fixture.indexed          ? indexedLuma(size, i, x, y)
                                                             : y < fixture.height / 2 ? lumaWhite
                                                                                      : lumaBlack;
        // 128 is zero colour difference, so the picture is pure grey scale.
        for (int plane = 1; plane < 3; ++plane)
            for (int y = 0; y < chromaHeight; ++y)
                std::fill_n(frame->data[plane] + y * frame->linesize[plane], chromaWidth, uint8_t{128});
        frame->pts = i;
        ok = avcodec_send_frame(w.video, frame) >= 0 && w.drain(w.video, w.videoStream);
    }
    av_frame_free(&frame);
    // A null frame starts the flush; the packets the encoder has held back come out in the drain
    // that follows.
    avcodec_send_frame(w.video, nullptr);
    ok = ok && w.drain(w.video, w.videoStream);
    if (!ok)
        ADD_FAILURE() << "video encoding failed";
    return ok;
}

bool writeAudio(Writer& w, std::size_t track, double toneHz, double seconds)
{
    AVCodecContext* context = w.audio[track];
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_SAMPLE_FMT_FLTP;
    frame->nb_samples = context->frame_size;
    frame->sample_rate = 48000;
    av_channel_layout_copy(&frame->ch_layout, &context->ch_layout);
    av_frame_get_buffer(frame, 0);
    // The encoder takes whole frames, so the count rounds up: with 1024 samples a frame, one
    // second needs 47 frames, or 48128 samples, slightly more than asked.
    const int count = static_cast<int>(std::ceil(seconds * 48000 / context->frame_size));
    bool ok = true;
    for (int i = 0; i < count && ok; ++i) {
        av_frame_make_writable(frame);
        for (int s = 0; s < frame->nb_samples; ++s) {
            // Time runs on from the start of the track, not of the frame, so the sine has no jump
            // at frame borders.
            const double t = static_cast<double>(i * context->frame_size + s) / 48000.0;
            const auto sample = static_cast<float>(0.25 * std::sin(2.0 * std::numbers::pi * toneHz * t));
            // The sample format is planar: each channel has its own buffer, here with the same
            // tone in both.
            for (int channel = 0; channel < 2; ++channel)
                reinterpret_cast<float*>(frame->data[channel])[s] = sample;
        }
        frame->pts = static_cast<int64_t>(i) * context->frame_size;
        ok = avcodec_send_frame(context, frame) >= 0 && w.drain(context, w.audioStreams[track]);
    }
    av_frame_free(&frame);
    avcodec_send_frame(context, nullptr);
    ok = ok && w.drain(context, w.audioStreams[track]);
    if (!ok)
        ADD_FAILURE() << "audio encoding failed";
    return ok;
}

} // namespace

QRect fixtureMarkerRect(QSize stored)
{
    // An eighth of the shorter side, at least 2: 320x240 gives a 30 pixel square.
    const int side = std::max(2, std::min(stored.width(), stored.height()) / 8);
    return {0, 0, side, side};
}

// Reads one pixel at the centre of each block, away from edges that compression blurs. The picture
// must have the stored size and orientation, since the block positions are computed from its own
// size.
std::optional<int> frameIndexOf(const QImage& stored)
{
    const QImage image = stored.convertToFormat(QImage::Format_RGB32);
    int index = 0;
    for (int bit = 0; bit < indexBits; ++bit) {
        const QRect block = codeBlock(image.size(), bit);
        const int level = qGray(image.pixel(block.center()));
        // Above 190 is a 1 and up to 60 is a 0. Anything between, such as the mid-grey background,
        // means no code is there.
        if (level > 190)
            index |= 1 << bit;
        else if (level > 60)
            return std::nullopt;
    }
    return index;
}

bool writeMovieFixture(const QString& path, const MovieFixture& fixture)
{
    Writer w;
    const QByteArray file = path.toLocal8Bit();
    if (avformat_alloc_output_context2(&w.output, nullptr, "mp4", file.constData()) < 0) {
        ADD_FAILURE() << "no mp4 muxer";
        return false;
    }
    if (fixture.width > 0 && !addVideo(w, fixture))
        return false;
    if (fixture.audio) {
        for (std::size_t i = 0; i < fixture.tones.size(); ++i) {
            if (!addAudio(w))
                return false;
        }
    }
    AVDictionary* options = nullptr;
    if (fixture.fastStart)
        av_dict_set(&options, "movflags", "+faststart", 0);
    // The file must be open before the header goes out, and the header call takes the muxer
    // options.
    const bool started = avio_open(&w.output->pb, file.constData(), AVIO_FLAG_WRITE) >= 0
                         && avformat_write_header(w.output, &options) >= 0;
    av_dict_free(&options);
    if (!started) {
        ADD_FAILURE() << "cannot start " << file.constData();
        return false;
    }
    if (w.video && !writeVideo(w, fixture))
        return false;
    // Tracks are encoded one after another; the interleaving write call holds packets back to
    // order them by time across streams.
    for (std::size_t i = 0; i < w.audio.size(); ++i) {
        if (!writeAudio(w, i, fixture.tones[i], fixture.seconds))
            return false;
    }
    // Writes out the packets still held and the index, without which the movie cannot be opened.
    // With fast start this is also when the index moves to the front.
    if (av_write_trailer(w.output) < 0) {
        ADD_FAILURE() << "cannot finish " << file.constData();
        return false;
    }
    return true;
}

bool writeCutOffCopy(const QString& from, const QString& to, double fraction)
{
    QFile source(from);
    QFile copy(to);
    if (!source.open(QIODevice::ReadOnly) || !copy.open(QIODevice::WriteOnly)) {
        ADD_FAILURE() << "cannot copy " << from.toStdString();
        return false;
    }
    const QByteArray bytes = source.readAll();
    // The fraction is clamped and the result rounded down: half of 1001 bytes keeps 500.
    const auto kept = static_cast<qsizetype>(static_cast<double>(bytes.size()) * std::clamp(fraction, 0.0, 1.0));
    return copy.write(bytes.left(kept)) == kept;
}

} // namespace vantrel::test
