/*
 * Makes a small MP4 with known pictures and silence, and hands the encoded packets to a handler
 * the caller picks. start() builds the parts in a fixed order: the muxer, then each encoder and
 * its stream, then the muxer's own start. The encode methods feed one encoder and end by flushing
 * it. Their packets reach the file through toVideoStream(), or are held back by keepPackets() so
 * that a test can write them later.
 */
#include "CrashSafeRecording.h"

#include "PixelFrames.h"

namespace vantrel::test {

// The first step that fails returns its error, and the half-built recording is destroyed on the
// way out.
std::expected<CrashSafeRecording, media::MediaError> CrashSafeRecording::start(const QString& path, bool withSound)
{
    CrashSafeRecording recording;
    auto muxer = media::Muxer::create(path, media::ContainerFormat::mp4, media::Muxer::Durability::crashSafe);
    if (!muxer)
        return std::unexpected(muxer.error());
    recording.muxer_ = std::move(*muxer);
    // Keeps an encoder just made and gives it its stream of the file.
    const auto add = [&](auto made, auto& encoder, int& stream) -> std::expected<void, media::MediaError> {
        if (!made)
            return std::unexpected(made.error());
        encoder = std::move(*made);
        // The number the muxer returns is kept, because later packets need it to name their
        // stream.
        const auto added = recording.muxer_->addStream(*encoder);
        if (!added)
            return std::unexpected(added.error());
        stream = *added;
        return {};
    };

    media::VideoEncoderConfig videoConfig;
    videoConfig.width = width;
    videoConfig.height = height;
    videoConfig.preset = QStringLiteral("ultrafast");
    // The muxer has to exist before the encoder: only it knows whether the codec's set-up data
    // belongs in the file's header.
    videoConfig.globalHeader = recording.muxer_->needsGlobalHeader();
    if (auto added = add(media::VideoEncoder::create(videoConfig), recording.video_, recording.videoStream_); !added)
        return std::unexpected(added.error());
    if (withSound) {
        media::AudioEncoderConfig soundConfig;
        soundConfig.globalHeader = recording.muxer_->needsGlobalHeader();
        if (auto added = add(media::AudioEncoder::create(soundConfig), recording.sound_, recording.soundStream_);
            !added)
            return std::unexpected(added.error());
    }
    // Comes after both addStream() calls, since an MP4's header describes its streams.
    if (auto started = recording.muxer_->start(); !started)
        return std::unexpected(started.error());
    return recording;
}

std::expected<void, media::MediaError> CrashSafeRecording::encodePictures(int count, const media::PacketHandler& out)
{
    for (int n = 0; n < count; ++n) {
        // Levels repeat after 256 pictures: picture 18 is 0xff121212, picture 255 is white and
        // picture 256 is black again.
        const uint32_t level = static_cast<uint32_t>(n % 256);
        if (auto encoded = video_->encode(*solidFrame(width, height, 0xff000000u | level * 0x010101u),
                                          n * ticksPerPicture, out);
            !encoded)
            return encoded;
    }
    return video_->flush(out);
}

std::expected<void, media::MediaError> CrashSafeRecording::encodeSilence(int tenths, const media::PacketHandler& out)
{
    const int rate = sound_->sampleRate();
    const int channels = sound_->channels();
    // One interleaved block serves every tenth: at 48000 Hz in stereo it holds 4800 × 2 = 9600
    // floats. Positions count samples per channel, so tenth 3 starts at 14400.
    const std::vector<float> quiet(static_cast<std::size_t>(rate / 10) * channels, 0.0f);
    for (int tenth = 0; tenth < tenths; ++tenth)
        if (auto appended = sound_->append(quiet.data(), rate / 10, rate, channels, int64_t{tenth} * (rate / 10), out);
            !appended)
            return appended;
    return sound_->flush(out);
}

media::PacketHandler CrashSafeRecording::toVideoStream()
{
    // The handler holds the muxer's plain pointer. Moving the recording leaves it valid, as the
    // muxer stays where it is on the heap, but the recording must outlive the handler.
    return [muxer = muxer_.get(), stream = videoStream_](AVPacket* packet) { return muxer->write(stream, packet); };
}

media::PacketHandler keepPackets(std::vector<media::PacketPtr>& into)
{
    // Holds `into` by reference, so the vector must outlive the handler.
    return [&into](AVPacket* packet) -> std::expected<void, media::MediaError> {
        // The clone has its own hold on the data, so it stays valid once the caller is done with
        // `packet`.
        into.emplace_back(av_packet_clone(packet));
        return {};
    };
}

} // namespace vantrel::test
