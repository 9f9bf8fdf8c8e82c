/*
 * Encodes a small test movie into an mp4 file with the FFmpeg libraries: an MPEG-4 picture, white
 * above black, a silent AAC stereo track, or both. One struct holds the muxer, the encoders and
 * their shared packet, and frees them on every way out. The streams must exist before the header
 * is written, the header before the first packet, and the trailer after the last. The whole video
 * is encoded first, then the audio; each frame sent is followed by a drain that passes finished
 * packets to the muxer.
 */
#include "MovieFixtures.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

#include <gtest/gtest.h>

#include <cmath>

namespace vantrel::test {
namespace {

// Owns all it points to except the streams, which belong to `output` and go with it. Members left
// null, as for a track that was not asked for, are skipped or freed harmlessly.
struct Writer {
    AVFormatContext* output = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    AVPacket* packet = av_packet_alloc();

    ~Writer()
    {
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        // The I/O handle hangs on `output`, so it is closed before the context is freed.
        if (output && output->pb)
            avio_closep(&output->pb);
        avformat_free_context(output);
        av_packet_free(&packet);
    }

    bool drain(AVCodecContext* codec, AVStream* stream)
    {
        for (;;) {
            const int status = avcodec_receive_packet(codec, packet);
            // EAGAIN means the encoder wants another frame, EOF that it has been flushed; both end
            // the drain normally.
            if (status == AVERROR(EAGAIN) || status == AVERROR_EOF)
                return true;
            if (status < 0)
                return false;
            // Writing the header may change the stream's time base: if 1/30 became 1/15360,
            // timestamp 1 turns into 512. Without rescaling, the movie would play at the wrong
            // speed.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (av_interleaved_write_frame(output, packet) < 0)
                return false;
        }
    }
};

} // namespace

// On failure it reports a test failure and returns false, perhaps leaving a partial file at
// `path`. A width of 0 gives no video stream.
bool writeMovieFixture(const QString& path, const MovieFixture& fixture)
{
    Writer w;
    const QByteArray file = path.toLocal8Bit();
    if (avformat_alloc_output_context2(&w.output, nullptr, "mp4", file.constData()) < 0) {
        ADD_FAILURE() << "no mp4 muxer";
        return false;
    }
    if (fixture.width > 0) {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
        w.video = avcodec_alloc_context3(codec);
        w.video->width = fixture.width;
        w.video->height = fixture.height;
        w.video->pix_fmt = AV_PIX_FMT_YUV420P;
        w.video->time_base = AVRational{1, fixture.frameRate};
        w.video->framerate = AVRational{fixture.frameRate, 1};
        w.video->gop_size = fixture.frameRate;
        // Puts the codec's setup data in the stream header, where mp4 expects it. It must be set
        // before the encoder is opened, and the parameters copied after, since opening creates
        // that data.
        w.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(w.video, codec, nullptr) < 0) {
            ADD_FAILURE() << "MPEG-4 encoder refused " << fixture.width << "x" << fixture.height;
            return false;
        }
        w.videoStream = avformat_new_stream(w.output, nullptr);
        avcodec_parameters_from_context(w.videoStream->codecpar, w.video);
        w.videoStream->time_base = w.video->time_base;
        w.videoStream->avg_frame_rate = w.video->framerate;
        if (fixture.rotation != 0) {
            auto* matrix = reinterpret_cast<int32_t*>(
                av_stream_new_side_data(w.videoStream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
            av_display_rotation_set(matrix, fixture.rotation);
        }
    }
    if (fixture.audio) {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
        w.audio = avcodec_alloc_context3(codec);
        w.audio->sample_rate = 48000;
        w.audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
        av_channel_layout_default(&w.audio->ch_layout, 2);
        w.audio->time_base = AVRational{1, 48000};
        w.audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(w.audio, codec, nullptr) < 0) {
            ADD_FAILURE() << "AAC encoder refused";
            return false;
        }
        w.audioStream = avformat_new_stream(w.output, nullptr);
        avcodec_parameters_from_context(w.audioStream->codecpar, w.audio);
        w.audioStream->time_base = w.audio->time_base;
    }
    if (avio_open(&w.output->pb, file.constData(), AVIO_FLAG_WRITE) < 0
        || avformat_write_header(w.output, nullptr) < 0) {
        ADD_FAILURE() << "cannot start " << file.constData();
        return false;
    }
    if (w.video) {
        AVFrame* frame = av_frame_alloc();
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = fixture.width;
        frame->height = fixture.height;
        av_frame_get_buffer(frame, 0);
        // 1.5 s at 25 fps is 37.5, rounded to 38 frames; 0 s gives a video stream without frames.
        const int count = static_cast<int>(std::lround(fixture.seconds * fixture.frameRate));
        for (int i = 0; i < count; ++i) {
            // The encoder may still hold the previous buffer; this copies it if so, before it is
            // drawn over.
            av_frame_make_writable(frame);
            // Rows can be padded, hence `linesize`. With 241 rows, 120 are white and 121 black.
            for (int y = 0; y < fixture.height; ++y)
                for (int x = 0; x < fixture.width; ++x)
                    frame->data[0][y * frame->linesize[0] + x] = y < fixture.height / 2 ? 235 : 16;
            // Chroma planes have half the size, rounded up: 161 columns for a width of 321. 128 is
            // colourless.
            for (int plane = 1; plane < 3; ++plane)
                for (int y = 0; y < (fixture.height + 1) / 2; ++y)
                    for (int x = 0; x < (fixture.width + 1) / 2; ++x)
                        frame->data[plane][y * frame->linesize[plane] + x] = 128;
            frame->pts = i;
            if (avcodec_send_frame(w.video, frame) < 0 || !w.drain(w.video, w.videoStream)) {
                av_frame_free(&frame);
                ADD_FAILURE() << "video encoding failed";
                return false;
            }
        }
        av_frame_free(&frame);
        // A null frame flushes the encoder, so the drain collects the packets still held back.
        avcodec_send_frame(w.video, nullptr);
        w.drain(w.video, w.videoStream);
    }
    if (w.audio) {
        AVFrame* frame = av_frame_alloc();
        frame->format = AV_SAMPLE_FMT_FLTP;
        frame->nb_samples = w.audio->frame_size;
        frame->sample_rate = 48000;
        av_channel_layout_copy(&frame->ch_layout, &w.audio->ch_layout);
        av_frame_get_buffer(frame, 0);
        // Rounded up to whole encoder frames: at 1024 samples each, 1.5 s needs 70.3, so 71 are
        // sent.
        const int count = static_cast<int>(std::ceil(fixture.seconds * 48000 / w.audio->frame_size));
        for (int i = 0; i < count; ++i) {
            av_frame_make_writable(frame);
            for (int channel = 0; channel < 2; ++channel)
                for (int s = 0; s < frame->nb_samples; ++s)
                    reinterpret_cast<float*>(frame->data[channel])[s] = 0.0f;
            // Counted in samples, matching the 1/48000 time base.
            frame->pts = static_cast<int64_t>(i) * w.audio->frame_size;
            if (avcodec_send_frame(w.audio, frame) < 0 || !w.drain(w.audio, w.audioStream)) {
                av_frame_free(&frame);
                ADD_FAILURE() << "audio encoding failed";
                return false;
            }
        }
        av_frame_free(&frame);
        avcodec_send_frame(w.audio, nullptr);
        w.drain(w.audio, w.audioStream);
    }
    // Writes out the packets still queued for interleaving and completes the index, without which
    // the mp4 cannot be read.
    if (av_write_trailer(w.output) < 0) {
        ADD_FAILURE() << "cannot finish " << file.constData();
        return false;
    }
    return true;
}

} // namespace vantrel::test
