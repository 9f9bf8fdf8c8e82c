/*
 * Manages shared memory that the X server writes pictures into and this process reads without a
 * copy. A segment goes from acquire() to wrap(), or to giveBack() if the grab failed, and its
 * inUse flag shows whether it may be written again. The ring and the frames share ownership, so a
 * frame may outlive the ring. The connection is held by reference and must outlive the ring.
 */
#include "platform/x11/ShmRing.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cerrno>
#include <cstring>

namespace vantrel::x11 {

ShmRing::Segment::~Segment()
{
    // The server's attachment ends with its connection (or an explicit detach); our own
    // mapping lives until the last frame over it is gone, which is now.
    if (data)
        shmdt(data);
}

ShmRing::ShmRing(XConnection& connection, int capacity)
    : connection_(connection), capacity_(capacity < 1 ? 1 : capacity)
{
}

ShmRing::~ShmRing()
{
    // Frames still held keep their own mapping; this ends just the server's side. The flush is
    // needed because the detach requests are otherwise only buffered.
    if (connection_.get() && !connection_.hasError()) {
        for (const auto& segment : segments_)
            xcb_shm_detach(connection_.get(), segment->xid);
        xcb_flush(connection_.get());
    }
}

std::expected<ShmRing::SegmentRef, QString> ShmRing::create(XConnection& connection, std::size_t bytes)
{
    auto segment = std::make_shared<Segment>();
    segment->shmId = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (segment->shmId < 0)
        return std::unexpected(QStringLiteral("shmget failed: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    void* address = shmat(segment->shmId, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        // Saved first, because shmctl() may overwrite errno. The segment must be removed by hand
        // here, as no mapping exists whose end would free it.
        const int error = errno;
        shmctl(segment->shmId, IPC_RMID, nullptr);
        return std::unexpected(QStringLiteral("shmat failed: %1").arg(QString::fromLocal8Bit(std::strerror(error))));
    }
    segment->data = static_cast<uint8_t*>(address);
    segment->size = bytes;
    segment->xid = xcb_generate_id(connection.get());
    // Waits for the server's answer, so its attach is finished before the segment is marked for
    // removal.
    XcbError error(
        xcb_request_check(connection.get(), xcb_shm_attach_checked(connection.get(), segment->xid,
                                                                   static_cast<uint32_t>(segment->shmId), 0)));
    // Marked for removal at once: the kernel frees it when both sides have detached, so
    // nothing is left behind even if the process dies.
    shmctl(segment->shmId, IPC_RMID, nullptr);
    if (error)
        return std::unexpected(
            QStringLiteral("the X server refused the shared memory (error %1)").arg(error->error_code));
    return segment;
}

std::expected<ShmRing::SegmentRef, QString> ShmRing::acquire(std::size_t bytes)
{
    SegmentRef tooSmall;
    for (const auto& segment : segments_) {
        // Pairs with the release store made when a frame goes: its reader's last accesses come
        // before the memory is reused.
        if (segment->inUse.load(std::memory_order_acquire))
            continue;
        if (segment->size >= bytes) {
            segment->inUse.store(true, std::memory_order_relaxed);
            return segment;
        }
        if (!tooSmall)
            tooSmall = segment;
    }
    // Replacing a free segment keeps the count within capacity. With capacity 2, one 4 MB segment
    // held and one free, a request for 8 MB drops the free one and makes a larger one.
    if (tooSmall) {
        xcb_shm_detach(connection_.get(), tooSmall->xid);
        std::erase(segments_, tooSmall);
    } else if (static_cast<int>(segments_.size()) >= capacity_) {
        return SegmentRef{};
    }
    auto made = create(connection_, bytes);
    if (!made)
        return made;
    (*made)->inUse.store(true, std::memory_order_relaxed);
    segments_.push_back(*made);
    return made;
}

void ShmRing::giveBack(const SegmentRef& segment)
{
    if (segment)
        segment->inUse.store(false, std::memory_order_release);
}

PixelBufferRef ShmRing::wrap(SegmentRef segment, int width, int height, int stride)
{
    // Read before the call, because the capture moves segment away and the order in which
    // arguments are evaluated is not fixed.
    uint8_t* data = segment->data;
    return std::make_shared<PixelBuffer>(width, height, stride, data, [segment = std::move(segment)] {
        segment->inUse.store(false, std::memory_order_release);
    });
}

} // namespace vantrel::x11
