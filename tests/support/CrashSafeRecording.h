#pragma once

#include "platform/media/AudioEncoder.h"
#include "platform/media/FfmpegHandles.h"
#include "platform/media/MediaError.h"
#include "platform/media/MediaTypes.h"
#include "platform/media/Muxer.h"
#include "platform/media/VideoEncoder.h"

#include <QString>

#include <cstdint>
#include <expected>
#include <memory>
#include <vector>

namespace vantrel::test {

// A recording of 64 × 48 pictures at 60 fps, with quiet stereo AAC sound when asked, through
// the crash-safe MP4 muxer, from the ultrafast set-up: no B-frames, so decoding times are the
// pictures' own, and cheap enough that a suite encodes many thousand pictures in seconds.
// Started: its streams are added and its hidden file is open.
class CrashSafeRecording {
public:
    static constexpr int width = 64;
    static constexpr int height = 48;
    // 1/60 s in the video's 90 kHz time base.
    static constexpr int64_t ticksPerPicture = 1500;

    static std::expected<CrashSafeRecording, media::MediaError> start(const QString& path, bool withSound);

    media::Muxer& muxer() { return *muxer_; }
    media::VideoEncoder& video() { return *video_; }
    // Only with sound.
    media::AudioEncoder& sound() { return *sound_; }
    int videoStream() const { return videoStream_; }
    int soundStream() const { return soundStream_; }

    // Encodes `count` pictures 1/60 s apart from 0, picture n a solid grey of level n % 256,
    // and drains the encoder; each packet goes to `out`.
    std::expected<void, media::MediaError> encodePictures(int count, const media::PacketHandler& out);
    // Encodes `tenths` tenths of a second of silence from 0, a tenth a block, and drains the
    // encoder; each packet goes to `out`.
    std::expected<void, media::MediaError> encodeSilence(int tenths, const media::PacketHandler& out);
    // Writes each packet to the file's video stream.
    media::PacketHandler toVideoStream();

private:
    std::unique_ptr<media::Muxer> muxer_;
    std::unique_ptr<media::VideoEncoder> video_;
    std::unique_ptr<media::AudioEncoder> sound_;
    int videoStream_ = -1;
    int soundStream_ = -1;
};

// Keeps a copy of each packet in `into`, for a test that writes them itself later.
media::PacketHandler keepPackets(std::vector<media::PacketPtr>& into);

} // namespace vantrel::test
