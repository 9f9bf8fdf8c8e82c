#pragma once

// Owners for the FFmpeg objects of the media layer. Every object FFmpeg hands out is put
// into one of these on the line that receives it, so no path (early return, error) leaks it.
// Only files of src/platform/media include this header.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/buffer.h>
#include <libswresample/swresample.h>
}

#include <cerrno>
#include <cstdint>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace vantrel::media {

struct CodecContextFree {
    void operator()(AVCodecContext* context) const noexcept { avcodec_free_context(&context); }
};
struct FrameFree {
    void operator()(AVFrame* frame) const noexcept { av_frame_free(&frame); }
};
struct PacketFree {
    void operator()(AVPacket* packet) const noexcept { av_packet_free(&packet); }
};
struct SwrFree {
    void operator()(SwrContext* context) const noexcept { swr_free(&context); }
};
struct AudioFifoFree {
    void operator()(AVAudioFifo* fifo) const noexcept { av_audio_fifo_free(fifo); }
};
struct BufferPoolFree {
    // The pool goes once the last buffer taken from it is released.
    void operator()(AVBufferPool* pool) const noexcept { av_buffer_pool_uninit(&pool); }
};
// An output context: its I/O context, when there is one, is owned separately.
struct OutputFormatFree {
    void operator()(AVFormatContext* context) const noexcept { avformat_free_context(context); }
};
// An input context opened with avformat_open_input.
struct InputFormatFree {
    void operator()(AVFormatContext* context) const noexcept { avformat_close_input(&context); }
};
// A custom I/O context and the buffer it currently uses (FFmpeg may have replaced the one
// it was given).
struct IoContextFree {
    void operator()(AVIOContext* io) const noexcept
    {
        if (io)
            av_freep(&io->buffer);
        avio_context_free(&io);
    }
};

using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using SwrContextPtr = std::unique_ptr<SwrContext, SwrFree>;
using AudioFifoPtr = std::unique_ptr<AVAudioFifo, AudioFifoFree>;
using BufferPoolPtr = std::unique_ptr<AVBufferPool, BufferPoolFree>;
using OutputFormatContextPtr = std::unique_ptr<AVFormatContext, OutputFormatFree>;
using InputFormatContextPtr = std::unique_ptr<AVFormatContext, InputFormatFree>;
using IoContextPtr = std::unique_ptr<AVIOContext, IoContextFree>;
// The buffer of each AVIO context of ours, reading or writing a file.
inline constexpr int ioBufferBytes = 1 << 16;

// An AVDictionary of options. FFmpeg takes a pointer to the pointer, removes the options it
// used and leaves the rest, so this holds a plain pointer and frees whatever remains.
class Dictionary {
public:
    Dictionary() = default;
    ~Dictionary() { av_dict_free(&dictionary_); }
    Dictionary(const Dictionary&) = delete;
    Dictionary& operator=(const Dictionary&) = delete;

    void set(const char* key, const char* value) { av_dict_set(&dictionary_, key, value, 0); }
    AVDictionary** address() { return &dictionary_; }

private:
    AVDictionary* dictionary_ = nullptr;
};

// The seek callback of an I/O context over a plain file descriptor: AVSEEK_SIZE gives the
// file's size, the other requests move the descriptor's offset.
inline int64_t seekDescriptor(int fd, int64_t offset, int whence)
{
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE) {
        struct stat info {};
        if (::fstat(fd, &info) != 0)
            return AVERROR(errno);
        return info.st_size;
    }
    const off_t position = ::lseek(fd, static_cast<off_t>(offset), whence);
    return position < 0 ? AVERROR(errno) : position;
}

} // namespace vantrel::media
