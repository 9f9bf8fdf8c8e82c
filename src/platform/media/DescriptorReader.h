#pragma once

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
}

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel::media {

// An AVIO reader over an open descriptor, at a position of its own (pread), so nothing is
// opened by name. With a limit the demuxer sees a file that ends there; without one (-1) the
// file ends where it ends now. After `stop` every read fails (AVERROR_EXIT), so that a
// demuxer walking a file of very many boxes ends at the stop too.
struct DescriptorReader {
    int fd = -1;
    int64_t limit = -1;
    int64_t position = 0;
    std::stop_token stop = {};

    // The file's length as this reader sees it; a negative AVERROR when it cannot be had.
    int64_t length() const
    {
        if (limit >= 0)
            return limit;
        struct stat info {};
        if (::fstat(fd, &info) != 0)
            return AVERROR(errno);
        return info.st_size;
    }

    static int read(void* opaque, uint8_t* data, int size)
    {
        auto* self = static_cast<DescriptorReader*>(opaque);
        if (self->stop.stop_requested())
            return AVERROR_EXIT;
        auto wanted = static_cast<std::size_t>(size);
        if (self->limit >= 0) {
            const int64_t left = self->limit - self->position;
            if (left <= 0)
                return AVERROR_EOF;
            wanted = static_cast<std::size_t>(std::min<int64_t>(size, left));
        }
        for (;;) {
            const ssize_t got = ::pread(self->fd, data, wanted, self->position);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return AVERROR(errno);
            if (got == 0)
                return AVERROR_EOF;
            self->position += got;
            return static_cast<int>(got);
        }
    }

    static int64_t seek(void* opaque, int64_t offset, int whence)
    {
        auto* self = static_cast<DescriptorReader*>(opaque);
        whence &= ~AVSEEK_FORCE;
        if (whence == AVSEEK_SIZE)
            return self->length();
        int64_t target = offset;
        if (whence == SEEK_CUR) {
            target += self->position;
        } else if (whence == SEEK_END) {
            const int64_t end = self->length();
            if (end < 0)
                return end;
            target += end;
        } else if (whence != SEEK_SET) {
            return AVERROR(EINVAL);
        }
        if (target < 0)
            return AVERROR(EINVAL);
        self->position = target;
        return target;
    }
};

} // namespace vantrel::media
