#pragma once

#include "platform/PixelBuffer.h"
#include "platform/x11/XConnection.h"

#include <QString>

#include <xcb/shm.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <vector>

namespace vantrel::x11 {

// A few System V shared-memory segments attached on the X server, into which MIT-SHM
// grabs write. A frame handed out wraps its segment's memory without a copy; the segment
// becomes free again only when the last reference to that frame goes, so a grab never
// overwrites a picture that someone is still reading. Segments are made on demand, up to
// `capacity`.
//
// acquire() is called by one thread (the grabbing one); frames may be released anywhere.
class ShmRing {
public:
    struct Segment {
        Segment() = default;
        Segment(const Segment&) = delete;
        Segment& operator=(const Segment&) = delete;
        ~Segment();

        int shmId = -1;
        uint8_t* data = nullptr;
        std::size_t size = 0;
        xcb_shm_seg_t xid = 0;
        std::atomic<bool> inUse{false};
    };
    using SegmentRef = std::shared_ptr<Segment>;

    ShmRing(XConnection& connection, int capacity);
    ~ShmRing();
    ShmRing(const ShmRing&) = delete;
    ShmRing& operator=(const ShmRing&) = delete;

    // Makes one segment of `bytes` outside the ring (a scratch area), attached on the server.
    static std::expected<SegmentRef, QString> create(XConnection& connection, std::size_t bytes);

    // A segment of at least `bytes` that no frame holds, marked in use. A null reference
    // when every segment is held; an error when a new segment cannot be made.
    std::expected<SegmentRef, QString> acquire(std::size_t bytes);
    // Gives back a segment acquired but not handed out (a failed grab).
    static void giveBack(const SegmentRef& segment);
    // A frame over the segment's memory; the segment is free again when the frame goes.
    static PixelBufferRef wrap(SegmentRef segment, int width, int height, int stride);

private:
    XConnection& connection_;
    int capacity_;
    std::vector<SegmentRef> segments_;
};

} // namespace vantrel::x11
