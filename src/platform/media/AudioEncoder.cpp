/*
 * Turns blocks of float PCM into AAC packets on one running sample clock. A block passes through
 * the resampler into a FIFO of planar floats, and from there in codec-sized frames to the encoder,
 * whose packets go to the caller's handler. The track's end is the samples already sent plus those
 * waiting in the FIFO and the resampler; `append` compares a block's position with it to pad, trim
 * or simply join on. `flush` empties the same stages in that order and closes the track to further
 * input.
 */
#include "platform/media/AudioEncoder.h"

#include "platform/media/FfmpegHandles.h"
#include "platform/media/FfmpegLog.h"

#include <algorithm>
#include <vector>

namespace vantrel::media {

namespace {

// Silence is written in pieces of this many frames, so a long gap needs no big buffer.
constexpr int silenceChunkFrames = 4096;

} // namespace

// `resampler` stays null until the first block arrives, as the input format is known only then.
// `create` sets up the other FFmpeg objects.
struct AudioEncoder::Impl {
    CodecContextPtr context;
    FramePtr frame;
    PacketPtr packet;
    AudioFifoPtr fifo;
    SwrContextPtr resampler;
    // The format the current resampler was built for; it means something only while `resampler` is
    // set.
    int inRate = 0;
    int inChannels = 0;
    int64_t nextPts = 0; // sample frames handed to the encoder so far
    int continuityFrames = 0;
    bool flushed = false;
    std::vector<std::vector<float>> planes; // resampler output, one per channel
    // Points into `planes` in the form that libswresample and the FIFO take. Resizing a plane can
    // move it, so `reservePlanes` renews these.
    std::vector<uint8_t*> planePointers;

    int channels() const { return context->ch_layout.nb_channels; }

    std::expected<void, MediaError> drain(const PacketHandler& out)
    {
        return drainEncoder(context.get(), packet.get(), out, "audio encoder output");
    }

    // Encodes `count` frames from the front of the FIFO as one frame.
    std::expected<void, MediaError> sendFromFifo(int count, const PacketHandler& out)
    {
        AVFrame* f = frame.get();
        // The encoder may still hold a reference to the frame sent before. This call then swaps in
        // a buffer of its own, so that the samples in use are not overwritten.
        if (const int status = av_frame_make_writable(f); status < 0)
            return std::unexpected(MediaError::fromAv(status, QStringLiteral("audio frame buffer")));
        // Below `frame_size` only for the last frame, sent by `flush`. No full frame may follow a
        // short one, since a buffer renewed by `av_frame_make_writable` is sized by the old
        // `nb_samples`.
        f->nb_samples = count;
        if (av_audio_fifo_read(fifo.get(), reinterpret_cast<void**>(f->data), count) < count)
            return std::unexpected(MediaError{QStringLiteral("audio buffer ran short"), AVERROR_BUG});
        f->pts = nextPts;
        // The time base is one sample, so full frames of 1024 get the time stamps 0, 1024, 2048.
        // The count moves on before the send because the samples have already left the FIFO.
        nextPts += count;
        if (const int status = avcodec_send_frame(context.get(), f); status < 0)
            return std::unexpected(MediaError::fromAv(status, QStringLiteral("audio encoder input")));
        return drain(out);
    }

    // Leaves less than one frame for the next block or for `flush`: with a frame size of 1024,
    // 2500 queued samples give two frames and 452 stay behind.
    std::expected<void, MediaError> encodeWholeFrames(const PacketHandler& out)
    {
        const int frameSize = context->frame_size;
        while (av_audio_fifo_size(fifo.get()) >= frameSize) {
            if (auto sent = sendFromFifo(frameSize, out); !sent)
                return sent;
        }
        return {};
    }

    std::expected<void, MediaError> writeToFifo(uint8_t* const* data, int count)
    {
        if (count <= 0)
            return {};
        // The FIFO grows when it is full, so a short count means that this failed. The cast is
        // there only because the parameter type lacks `const`.
        if (av_audio_fifo_write(fifo.get(), reinterpret_cast<void**>(const_cast<uint8_t**>(data)), count) < count)
            return std::unexpected(MediaError::fromAv(AVERROR(ENOMEM), QStringLiteral("audio buffer")));
        return {};
    }

    // Planes grow but do not shrink, and their old contents stay, so callers must fill what they
    // queue.
    void reservePlanes(int count)
    {
        const int n = channels();
        if (planes.size() != static_cast<std::size_t>(n)) {
            planes.assign(n, {});
            planePointers.assign(n, nullptr);
        }
        for (int c = 0; c < n; ++c) {
            if (planes[c].size() < static_cast<std::size_t>(count))
                planes[c].resize(count);
            planePointers[c] = reinterpret_cast<uint8_t*>(planes[c].data());
        }
    }

    // Runs the resampler on `count` interleaved input frames (none: takes out what it still
    // holds) and queues the result.
    std::expected<void, MediaError> resample(const float* input, int count)
    {
        // An upper bound that includes samples held back from earlier calls, so the output has
        // room for whatever the conversion gives.
        const int capacity = swr_get_out_samples(resampler.get(), count);
        if (capacity < 0)
            return std::unexpected(MediaError::fromAv(capacity, QStringLiteral("audio resampler")));
        if (capacity == 0)
            return {};
        reservePlanes(capacity);
        const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(input)};
        // Null input with a count of 0 asks libswresample for the samples it still holds instead
        // of feeding it new ones.
        const int produced = swr_convert(resampler.get(), planePointers.data(), capacity, input ? in : nullptr,
                                         input ? count : 0);
        if (produced < 0)
            return std::unexpected(MediaError::fromAv(produced, QStringLiteral("audio resampler")));
        return writeToFifo(planePointers.data(), produced);
    }

    // Takes out what the resampler still holds (before a gap or a change of input format).
    std::expected<void, MediaError> drainResampler()
    {
        if (!resampler)
            return {};
        for (;;) {
            // Growth of the FIFO shows whether a pass gave anything; the first pass that adds
            // nothing ends the loop.
            const int before = av_audio_fifo_size(fifo.get());
            if (auto done = resample(nullptr, 0); !done)
                return done;
            if (av_audio_fifo_size(fifo.get()) == before)
                return {};
        }
    }

    std::expected<void, MediaError> useInputFormat(int rate, int count)
    {
        if (resampler && rate == inRate && count == inChannels)
            return {};
        // Replacing the resampler discards what it holds, so the old one is emptied first;
        // otherwise the sound would lose its last samples at each change of format.
        if (auto drained = drainResampler(); !drained)
            return drained;
        AVChannelLayout inLayout;
        av_channel_layout_default(&inLayout, count);
        SwrContext* raw = nullptr;
        int status = swr_alloc_set_opts2(&raw, &context->ch_layout, AV_SAMPLE_FMT_FLTP, context->sample_rate, &inLayout,
                                         AV_SAMPLE_FMT_FLT, rate, 0, nullptr);
        // Takes ownership before the status is checked, so a failure in either call frees the new
        // context. The members change only once it works.
        SwrContextPtr created(raw);
        av_channel_layout_uninit(&inLayout);
        if (status >= 0)
            status = swr_init(created.get());
        if (status < 0)
            return std::unexpected(
                MediaError::fromAv(status, QStringLiteral("audio resampler for %1 Hz × %2").arg(rate).arg(count)));
        resampler = std::move(created);
        inRate = rate;
        inChannels = count;
        return {};
    }

    std::expected<void, MediaError> appendSilence(int64_t count, const PacketHandler& out)
    {
        // Silence goes straight into the FIFO, past the resampler. Samples still held there belong
        // before the gap and have to be queued first.
        if (auto drained = drainResampler(); !drained)
            return drained;
        reservePlanes(silenceChunkFrames);
        // Zeroed after the drain, which writes its output into these same planes.
        for (auto& plane : planes)
            std::fill(plane.begin(), plane.begin() + silenceChunkFrames, 0.0f);
        while (count > 0) {
            const int piece = static_cast<int>(std::min<int64_t>(count, silenceChunkFrames));
            if (auto written = writeToFifo(planePointers.data(), piece); !written)
                return written;
            count -= piece;
            // Encoding after each piece keeps the FIFO small: 10000 frames of silence go in as
            // 4096, 4096 and 1808.
            if (auto sent = encodeWholeFrames(out); !sent)
                return sent;
        }
        return {};
    }

    // The delay is asked for at the encoder's rate, so the terms add up directly: 2048 sent, 300
    // in the FIFO and 16 in the resampler give 2364. Without the delay, a block that follows on
    // would seem to start late.
    int64_t endPosition() const
    {
        int64_t end = nextPts + av_audio_fifo_size(fifo.get());
        if (resampler)
            end += swr_get_delay(resampler.get(), context->sample_rate);
        return end;
    }
};

AudioEncoder::AudioEncoder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Defined where `Impl` is complete, which `unique_ptr` needs to delete it.
AudioEncoder::~AudioEncoder() = default;

std::expected<std::unique_ptr<AudioEncoder>, MediaError> AudioEncoder::create(const AudioEncoderConfig& config)
{
    if (config.sampleRate <= 0 || config.channels <= 0 || config.bitRate <= 0)
        return std::unexpected(MediaError{QStringLiteral("invalid audio format"), AVERROR(EINVAL)});
    ffmpegLog::install();
    const AVCodec* codec = avcodec_find_encoder_by_name("aac");
    if (!codec)
        return std::unexpected(
            MediaError{QStringLiteral("the AAC encoder is not available in this FFmpeg"), AVERROR_ENCODER_NOT_FOUND});

    auto impl = std::make_unique<Impl>();
    impl->context.reset(avcodec_alloc_context3(codec));
    impl->frame.reset(av_frame_alloc());
    impl->packet.reset(av_packet_alloc());
    if (!impl->context || !impl->frame || !impl->packet)
        return std::unexpected(MediaError::fromAv(AVERROR(ENOMEM), QStringLiteral("audio encoder")));

    AVCodecContext* c = impl->context.get();
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c->sample_rate = config.sampleRate;
    av_channel_layout_default(&c->ch_layout, config.channels);
    c->bit_rate = config.bitRate;
    c->time_base = AVRational{1, config.sampleRate};
    c->profile = FF_PROFILE_AAC_LOW;
    if (config.globalHeader)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (const int status = avcodec_open2(c, codec, nullptr); status < 0)
        return std::unexpected(MediaError::fromAv(status, QStringLiteral("opening the AAC encoder")));

    // The codec sets `frame_size` when it is opened, so the frame buffer and the FIFO can be sized
    // only after that. One frame is allocated here and used again for each send.
    AVFrame* frame = impl->frame.get();
    frame->format = AV_SAMPLE_FMT_FLTP;
    frame->sample_rate = c->sample_rate;
    frame->nb_samples = c->frame_size;
    if (const int status = av_channel_layout_copy(&frame->ch_layout, &c->ch_layout); status < 0)
        return std::unexpected(MediaError::fromAv(status, QStringLiteral("audio frame layout")));
    if (const int status = av_frame_get_buffer(frame, 0); status < 0)
        return std::unexpected(MediaError::fromAv(status, QStringLiteral("audio frame buffer")));

    impl->fifo.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, config.channels, c->frame_size * 4));
    if (!impl->fifo)
        return std::unexpected(MediaError::fromAv(AVERROR(ENOMEM), QStringLiteral("audio buffer")));
    // At 44100 Hz the default comes to 441 frames. Zero is kept as given, and then an offset of a
    // single frame is already padded or trimmed.
    impl->continuityFrames = config.continuityFrames >= 0 ? config.continuityFrames : config.sampleRate / 100;
    return std::unique_ptr<AudioEncoder>(new AudioEncoder(std::move(impl)));
}

std::expected<void, MediaError> AudioEncoder::append(const float* samples, int frames, int sampleRate, int channels,
                                                     int64_t position, const PacketHandler& out)
{
    Impl& d = *impl_;
    if (d.flushed)
        return std::unexpected(MediaError{QStringLiteral("audio encoder already flushed"), AVERROR(EINVAL)});
    if (sampleRate <= 0 || channels <= 0 || (frames > 0 && !samples))
        return std::unexpected(MediaError{QStringLiteral("invalid audio block"), AVERROR(EINVAL)});
    // Returns before the position is looked at, so an empty block adds no silence.
    if (frames <= 0)
        return {};
    // Has to come before the end is measured: a change of format moves the old resampler's samples
    // into the FIFO, where they are counted as they are.
    if (auto ready = d.useInputFormat(sampleRate, channels); !ready)
        return ready;

    int skip = 0;
    const int64_t end = d.endPosition();
    // With the end at 48000 and a tolerance of 480, a block at 48480 still joins on, one at 48481
    // gets 481 frames of silence before it, and one at 47519 is trimmed.
    if (position > end + d.continuityFrames) {
        if (auto padded = d.appendSilence(position - end, out); !padded)
            return padded;
    } else if (position < end - d.continuityFrames) {
        // The overlap is counted at the encoder's rate but cut from the input, so it is converted:
        // 960 frames at 48000 Hz are 882 at 44100 Hz.
        const int64_t overlap = av_rescale(end - position, sampleRate, d.context->sample_rate);
        // The track already covers the whole block, so nothing of it is queued.
        if (overlap >= frames)
            return {};
        skip = static_cast<int>(overlap);
    }
    // Samples are interleaved, so skipping one frame means stepping over `channels` floats.
    if (auto queued = d.resample(samples + static_cast<std::ptrdiff_t>(skip) * channels, frames - skip); !queued)
        return queued;
    return d.encodeWholeFrames(out);
}

std::expected<void, MediaError> AudioEncoder::flush(const PacketHandler& out)
{
    Impl& d = *impl_;
    if (d.flushed)
        return {};
    // Set before the work starts: a later call returns at once, whether or not this one succeeds.
    d.flushed = true;
    if (auto drained = d.drainResampler(); !drained)
        return drained;
    // The resampler's last samples may complete further frames. Once these are sent, the rest is
    // shorter than a frame and fits the frame buffer.
    if (auto sent = d.encodeWholeFrames(out); !sent)
        return sent;
    if (const int rest = av_audio_fifo_size(d.fifo.get()); rest > 0) {
        if (auto sent = d.sendFromFifo(rest, out); !sent)
            return sent;
    }
    // A null frame tells the encoder that input has ended, so that it gives out the packets it has
    // held back.
    if (const int status = avcodec_send_frame(d.context.get(), nullptr); status < 0)
        return std::unexpected(MediaError::fromAv(status, QStringLiteral("audio encoder flush")));
    return d.drain(out);
}

int64_t AudioEncoder::endPosition() const
{
    return impl_->endPosition();
}

int AudioEncoder::sampleRate() const
{
    return impl_->context->sample_rate;
}

int AudioEncoder::channels() const
{
    return impl_->channels();
}

TimeBase AudioEncoder::timeBase() const
{
    return TimeBase{impl_->context->time_base.num, impl_->context->time_base.den};
}

// The context stays owned by this object and is valid only as long as it lives.
const AVCodecContext* AudioEncoder::codecContext() const
{
    return impl_->context.get();
}

} // namespace vantrel::media
