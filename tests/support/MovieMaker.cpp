/*
 * Turns a MovieSpec into an MP4 whose frames carry their own number, and finds that number, the
 * marker and mean colours again in pictures drawn from it. writeMovie() adds the encoders and
 * streams, writes the header, encodes video and then tones, and closes with the trailer. Colours
 * go to YUV here by hand, so toYuv() and the colour tags set in addVideo() must agree. The area
 * functions serve both drawing and reading, which keeps the two in step when the layout changes.
 */
#include "MovieMaker.h"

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
#include <memory>
#include <numbers>

namespace vantrel::test {
namespace {

// `codecs` and `streams` run in parallel, and a position in them names a track: the video first
// when there is one, then the tones in order. The Writer frees the encoders, file and muxer on
// every return from writeMovie().
struct Writer {
    AVFormatContext* output = nullptr;
    AVPacket* packet = av_packet_alloc();
    std::vector<AVCodecContext*> codecs;
    std::vector<AVStream*> streams;

    ~Writer()
    {
        for (AVCodecContext*& codec : codecs)
            avcodec_free_context(&codec);
        if (output && output->pb)
            avio_closep(&output->pb);
        avformat_free_context(output);
        av_packet_free(&packet);
    }

    // Empties the encoder into the muxer until it wants more input (EAGAIN) or has ended after a
    // flush (EOF); both count as success.
    bool drain(size_t which)
    {
        for (;;) {
            const int status = avcodec_receive_packet(codecs[which], packet);
            if (status == AVERROR(EAGAIN) || status == AVERROR_EOF)
                return true;
            if (status < 0)
                return false;
            // Timestamps leave the encoder in its own time base, but the muxer expects the
            // stream's, which it may have changed while writing the header.
            av_packet_rescale_ts(packet, codecs[which]->time_base, streams[which]->time_base);
            packet->stream_index = streams[which]->index;
            if (av_interleaved_write_frame(output, packet) < 0)
                return false;
        }
    }

    // A null frame flushes: the encoder then gives up the packets it delayed, for instance for
    // B-frames. After that it takes no more frames.
    bool send(size_t which, AVFrame* frame) { return avcodec_send_frame(codecs[which], frame) >= 0 && drain(which); }
};

// Values on the 8-bit scale, still unrounded; byte() rounds them as they are stored.
struct Yuv {
    double y, u, v;
};

// Weights the channels into luma, then scales the blue and red differences to -0.5..0.5. In
// limited range white becomes 235, 128, 128 and pure blue has u = 240.
Yuv toYuv(QColor colour, const MovieSpec& spec)
{
    const double kr = spec.matrix == MovieSpec::Matrix::bt709 ? 0.2126 : 0.299;
    const double kb = spec.matrix == MovieSpec::Matrix::bt709 ? 0.0722 : 0.114;
    const double r = colour.red() / 255.0, g = colour.green() / 255.0, b = colour.blue() / 255.0;
    const double y = kr * r + (1 - kr - kb) * g + kb * b;
    const double pb = (b - y) / (2 * (1 - kb));
    const double pr = (r - y) / (2 * (1 - kr));
    if (spec.fullRange)
        return {255 * y, 128 + 255 * pb, 128 + 255 * pr};
    return {16 + 219 * y, 128 + 224 * pb, 128 + 224 * pr};
}

uint8_t byte(double value)
{
    // Clamped before narrowing: full-range pure blue gives u of about 255.5, which can round to
    // 256 and would wrap to 0.
    return static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

// What each pixel of a frame shows: grey, the marker, the patch, or code block `bit` (the
// value 3 + bit). The same for every frame; only the blocks' colours change.
std::vector<uint8_t> regionMap(QSize size)
{
    // Starts as 0, which is grey. Later fills paint over earlier ones, so the marker, drawn last,
    // stays whole where areas overlap in a tiny picture.
    std::vector<uint8_t> map(static_cast<size_t>(size.width()) * size.height(), 0);
    const auto fill = [&](QRect area, uint8_t region) {
        // The areas have minimum sizes and may stick out of a very small picture; clipping keeps
        // the writes inside the map.
        area &= QRect(QPoint(0, 0), size);
        for (int y = area.top(); y <= area.bottom(); ++y)
            std::fill_n(map.begin() + static_cast<ptrdiff_t>(y) * size.width() + area.left(), area.width(), region);
    };
    fill(patchArea(size), 2);
    for (int bit = 0; bit < codeBits; ++bit)
        fill(codeBlock(size, bit), static_cast<uint8_t>(3 + bit));
    fill(markerArea(size), 1);
    return map;
}

// The video encoder's threads, whatever the machine: the file must not depend on its cores.
constexpr int encoderThreads = 2;

// Opens the encoder and adds its stream. It must run before addAudio(), because writeFrames()
// sends to track 0.
bool addVideo(Writer& w, const MovieSpec& spec)
{
    const bool h264 = spec.codec == MovieSpec::Codec::h264;
    if (spec.lossless && !h264) {
        ADD_FAILURE() << "only H.264 movies are made without loss";
        return false;
    }
    const AVCodec* codec = h264 ? avcodec_find_encoder_by_name("libx264") : avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (!codec) {
        ADD_FAILURE() << "no video encoder";
        return false;
    }
    AVCodecContext* c = avcodec_alloc_context3(codec);
    // Handed to the Writer at once, so the failed open below does not leak it.
    w.codecs.push_back(c);
    c->width = spec.width;
    c->height = spec.height;
    c->pix_fmt = spec.yuv444 ? AV_PIX_FMT_YUV444P : AV_PIX_FMT_YUV420P;
    c->time_base = AVRational{1, spec.frameRate};
    c->framerate = AVRational{spec.frameRate, 1};
    // With no interval given, the frame rate itself serves as the interval, which makes one key
    // frame a second.
    c->gop_size = spec.keyFrameInterval > 0 ? spec.keyFrameInterval : spec.frameRate;
    c->max_b_frames = spec.bFrames;
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    c->thread_count = encoderThreads;
    // These tags tell a player how to undo toYuv(). A matrix or range tag that differs from the
    // one used there would shift every decoded colour.
    c->colorspace = spec.matrix == MovieSpec::Matrix::bt709 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
    c->color_primaries = spec.matrix == MovieSpec::Matrix::bt709 ? AVCOL_PRI_BT709 : AVCOL_PRI_SMPTE170M;
    c->color_trc = spec.matrix == MovieSpec::Matrix::bt709 ? AVCOL_TRC_BT709 : AVCOL_TRC_SMPTE170M;
    c->color_range = spec.fullRange ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    if (h264) {
        // The private options only take effect when set before avcodec_open2().
        av_opt_set(c->priv_data, "preset", "veryfast", 0);
        if (spec.lossless)
            av_opt_set(c->priv_data, "qp", "0", 0);
        else
            av_opt_set(c->priv_data, "crf", "16", 0);
        // With scene cut detection off, picture content adds no key frames, so they follow the
        // interval: 10 puts them at frames 0, 10 and 20. Turning b-adapt off likewise fixes the
        // B-frame pattern.
        const std::string params = "scenecut=0:min-keyint=" + std::to_string(c->gop_size)
                                   + ":keyint=" + std::to_string(c->gop_size) + (spec.fixedBFrames ? ":b-adapt=0" : "");
        av_opt_set(c->priv_data, "x264-params", params.c_str(), 0);
    } else {
        // Caps the quantiser, and with it the loss, so that blocks and colours stay readable after
        // decoding.
        c->qmax = 4;
    }
    if (avcodec_open2(c, codec, nullptr) < 0) {
        ADD_FAILURE() << "the video encoder refused " << spec.width << "x" << spec.height;
        return false;
    }
    AVStream* stream = avformat_new_stream(w.output, nullptr);
    w.streams.push_back(stream);
    // Needs the opened encoder, whose codec headers exist only from then on.
    avcodec_parameters_from_context(stream->codecpar, c);
    stream->time_base = c->time_base;
    stream->avg_frame_rate = c->framerate;
    // Only the display matrix records the turn, so the marker stays top left in the coded picture
    // and moves to another corner when a player applies it.
    if (spec.rotation != 0) {
        auto* matrix = reinterpret_cast<int32_t*>(
            av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
        av_display_rotation_set(matrix, spec.rotation);
    }
    return true;
}

// Adds one stereo AAC track; writeMovie() calls it once per tone, and the order of calls fixes
// each track's position.
bool addAudio(Writer& w)
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    w.codecs.push_back(c);
    c->sample_rate = 48000;
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    av_channel_layout_default(&c->ch_layout, 2);
    c->time_base = AVRational{1, 48000};
    c->bit_rate = 128000;
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(c, codec, nullptr) < 0) {
        ADD_FAILURE() << "the AAC encoder refused";
        return false;
    }
    AVStream* stream = avformat_new_stream(w.output, nullptr);
    w.streams.push_back(stream);
    avcodec_parameters_from_context(stream->codecpar, c);
    stream->time_base = c->time_base;
    return true;
}

// Works out the region of each pixel once, then recolours per frame through a small table, so the
// layout is not tested again for every pixel.
bool writeFrames(Writer& w, const MovieSpec& spec)
{
    std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
    frame->format = spec.yuv444 ? AV_PIX_FMT_YUV444P : AV_PIX_FMT_YUV420P;
    frame->width = spec.width;
    frame->height = spec.height;
    av_frame_get_buffer(frame.get(), 0);
    const QSize size(spec.width, spec.height);
    const std::vector<uint8_t> regions = regionMap(size);
    const Yuv grey = toYuv(QColor(128, 128, 128), spec), marker = toYuv(QColor(230, 20, 20), spec),
              patch = toYuv(spec.patch, spec), white = toYuv(QColor(255, 255, 255), spec),
              black = toYuv(QColor(0, 0, 0), spec);
    // Chroma coordinates are luma coordinates shifted right by this: halved for 4:2:0, unchanged
    // for 4:4:4.
    const int shift = spec.yuv444 ? 0 : 1;
    const int count = static_cast<int>(std::lround(spec.seconds * spec.frameRate));
    for (int i = 0; i < count; ++i) {
        // Indexed by the values of regionMap(), so the order grey, marker, patch must match its 0,
        // 1 and 2; the blocks follow from 3.
        Yuv colours[3 + codeBits] = {grey, marker, patch};
        for (int bit = 0; bit < codeBits; ++bit)
            colours[3 + bit] = (i >> bit) & 1 ? white : black;
        // The encoder may still refer to the previous picture's buffer, which must not change
        // under it.
        av_frame_make_writable(frame.get());
        for (int y = 0; y < spec.height; ++y) {
            const uint8_t* row = regions.data() + static_cast<size_t>(y) * spec.width;
            for (int x = 0; x < spec.width; ++x)
                frame->data[0][y * frame->linesize[0] + x] = byte(colours[row[x]].y);
            if ((y >> shift) << shift != y)
                continue; // 4:2:0 chroma from the even rows
            // Each chroma sample comes from the top-left pixel of its 2x2 group, not from a mean:
            // x = 6 fills sample 3, and x = 7 has no say.
            for (int x = 0; x < spec.width; x += 1 << shift) {
                frame->data[1][(y >> shift) * frame->linesize[1] + (x >> shift)] = byte(colours[row[x]].u);
                frame->data[2][(y >> shift) * frame->linesize[2] + (x >> shift)] = byte(colours[row[x]].v);
            }
        }
        frame->pts = i;
        if (!w.send(0, frame.get())) {
            ADD_FAILURE() << "video encoding failed";
            return false;
        }
    }
    return w.send(0, nullptr);
}

bool writeTone(Writer& w, size_t which, double hertz, double seconds)
{
    AVCodecContext* c = w.codecs[which];
    std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
    frame->format = AV_SAMPLE_FMT_FLTP;
    frame->nb_samples = c->frame_size;
    frame->sample_rate = 48000;
    av_channel_layout_copy(&frame->ch_layout, &c->ch_layout);
    av_frame_get_buffer(frame.get(), 0);
    // Rounds up to whole encoder frames: at 1024 samples each, half a second takes 24 frames, or
    // 24576 samples. The sound may thus run a little past the video.
    const int count = static_cast<int>(std::ceil(seconds * 48000 / c->frame_size));
    for (int i = 0; i < count; ++i) {
        av_frame_make_writable(frame.get());
        for (int s = 0; s < frame->nb_samples; ++s) {
            // Counted from the start of the track, so the wave carries on smoothly from frame to
            // frame. At 0 hertz every sample is 0, which gives silence.
            const double t = static_cast<double>(i * c->frame_size + s) / 48000;
            const auto value = static_cast<float>(0.25 * std::sin(2 * std::numbers::pi * hertz * t));
            for (int channel = 0; channel < 2; ++channel)
                reinterpret_cast<float*>(frame->data[channel])[s] = value;
        }
        frame->pts = static_cast<int64_t>(i) * c->frame_size;
        if (!w.send(which, frame.get())) {
            ADD_FAILURE() << "audio encoding failed";
            return false;
        }
    }
    return w.send(which, nullptr);
}

} // namespace

// The blocks share the middle 80% of the width, each with 15% of its cell left grey on both sides.
// At 320x240 a cell is 32 wide, and bit 0 covers x 37 to 58 and y 96 to 143.
QRect codeBlock(QSize size, int bit)
{
    const double cell = size.width() * 0.8 / codeBits;
    const int left = static_cast<int>(std::lround(size.width() * 0.1 + bit * cell + cell * 0.15));
    const int right = static_cast<int>(std::lround(size.width() * 0.1 + (bit + 1) * cell - cell * 0.15));
    const int top = static_cast<int>(std::lround(size.height() * 0.4));
    const int bottom = static_cast<int>(std::lround(size.height() * 0.6));
    // A QRect built from two points includes the second one, hence the -1 on each coordinate.
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

QRect markerArea(QSize size)
{
    return QRect(0, 0, std::max(4, size.width() / 8), std::max(4, size.height() / 8));
}

QRect patchArea(QSize size)
{
    // At 320x240 this gives an 80x48 patch at (16, 173), below the code blocks and clear of the
    // marker.
    const int left = static_cast<int>(std::lround(size.width() * 0.05));
    const int top = static_cast<int>(std::lround(size.height() * 0.72));
    return QRect(left, top, std::max(4, size.width() / 4), std::max(4, size.height() / 5));
}

bool writeMovie(const QString& path, const MovieSpec& spec)
{
    Writer w;
    const QByteArray file = path.toLocal8Bit();
    if (avformat_alloc_output_context2(&w.output, nullptr, "mp4", file.constData()) < 0) {
        ADD_FAILURE() << "no mp4 muxer";
        return false;
    }
    if (spec.width > 0 && !addVideo(w, spec))
        return false;
    for (size_t i = 0; i < spec.tones.size(); ++i)
        if (!addAudio(w))
            return false;
    AVDictionary* options = nullptr;
    if (spec.fastStart)
        av_dict_set(&options, "movflags", "+faststart", 0);
    const bool started = avio_open(&w.output->pb, file.constData(), AVIO_FLAG_WRITE) >= 0
                         && avformat_write_header(w.output, &options) >= 0;
    av_dict_free(&options);
    if (!started) {
        ADD_FAILURE() << "cannot start " << file.constData();
        return false;
    }
    // The video, if there is one, took track 0, so the tones start one later.
    const size_t firstAudio = spec.width > 0 ? 1 : 0;
    if (spec.width > 0 && !writeFrames(w, spec))
        return false;
    for (size_t i = 0; i < spec.tones.size(); ++i)
        if (!writeTone(w, firstAudio + i, spec.tones[i], spec.seconds))
            return false;
    // Flushes the packets held for interleaving and writes the index; until then the movie is not
    // playable.
    if (av_write_trailer(w.output) < 0) {
        ADD_FAILURE() << "cannot finish " << file.constData();
        return false;
    }
    return true;
}

// The area is clipped to the image first. If nothing is left the sums stay 0 and the divisor is 1,
// so the result is black.
QColor meanColour(const QImage& image, QRect area)
{
    area &= image.rect();
    double r = 0, g = 0, b = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            r += qRed(pixel);
            g += qGreen(pixel);
            b += qBlue(pixel);
        }
    const double count = std::max(1, area.width() * area.height());
    return QColor(static_cast<int>(std::lround(r / count)), static_cast<int>(std::lround(g / count)),
                  static_cast<int>(std::lround(b / count)));
}

// The blocks are placed by the size of `area`, so a scaled picture can be read too. Eight bits
// make the number wrap: frame 300 reads as 44.
int frameIndexIn(const QImage& image, QRect area)
{
    if (area.isEmpty())
        area = image.rect();
    int index = 0;
    for (int bit = 0; bit < codeBits; ++bit) {
        // The middle half of the block, placed in `area`.
        const QRect block = codeBlock(area.size(), bit);
        // Averaging the middle half avoids edges softened by scaling or compression. A 22x48 block
        // at (37, 96) is read as 11x24 from (42, 108).
        const QRect middle(area.topLeft() + block.topLeft() + QPoint(block.width() / 4, block.height() / 4),
                           QSize(std::max(1, block.width() / 2), std::max(1, block.height() / 2)));
        const int grey = qGray(meanColour(image, middle).rgb());
        // Mid grey falls between the two limits, so an area showing only background gives -1
        // rather than a wrong number.
        if (grey > 200)
            index |= 1 << bit;
        else if (grey > 55)
            return -1;
    }
    return index;
}

// Samples a sixteenth of each side, half of what markerArea() paints, which leaves room for
// blurred marker edges.
Corner markerCorner(const QImage& image)
{
    const int w = std::max(2, image.width() / 16), h = std::max(2, image.height() / 16);
    const struct {
        Corner corner;
        QRect area;
    } corners[] = {
        {Corner::topLeft, QRect(0, 0, w, h)},
        {Corner::topRight, QRect(image.width() - w, 0, w, h)},
        {Corner::bottomLeft, QRect(0, image.height() - h, w, h)},
        {Corner::bottomRight, QRect(image.width() - w, image.height() - h, w, h)},
    };
    Corner found = Corner::none;
    for (const auto& candidate : corners) {
        const QColor colour = meanColour(image, candidate.area);
        if (colour.red() > 180 && colour.green() < 80 && colour.blue() < 80) {
            // A second red corner makes the answer ambiguous, so an all-red image gives none.
            if (found != Corner::none)
                return Corner::none;
            found = candidate.corner;
        }
    }
    return found;
}

// The cut copy can only be opened if the index lies within the kept bytes, which is what fastStart
// is for. The fraction is clamped to 0..1, and the byte count rounds down.
QString cutShortCopy(const QString& path, const QString& copyPath, double fraction)
{
    QFile source(path);
    QFile copy(copyPath);
    if (!source.open(QIODevice::ReadOnly) || !copy.open(QIODevice::WriteOnly)) {
        ADD_FAILURE() << "cannot copy " << path.toStdString();
        return {};
    }
    const QByteArray bytes = source.readAll();
    const auto kept = static_cast<qsizetype>(static_cast<double>(bytes.size()) * std::clamp(fraction, 0.0, 1.0));
    if (copy.write(bytes.left(kept)) != kept) {
        ADD_FAILURE() << "cannot write " << copyPath.toStdString();
        return {};
    }
    return copyPath;
}

} // namespace vantrel::test
