/*
 * Ties an flock() on a file to an object's life: the lock is held until the object goes. tryTake()
 * opens the file, creating it if needed, asks for the exclusive lock without waiting and hands the
 * descriptor to the new object. take() repeats that up to a deadline while another holder is the
 * only obstacle. Nothing here deletes the file, so finding it on disk does not mean that it is
 * locked.
 */
#include "platform/InstanceLock.h"

#include "platform/posix/FileDescriptor.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace vantrel {

namespace {

QString describeErrno(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

InstanceLock::InstanceLock(QString path, int descriptor) : path_(std::move(path)), descriptor_(descriptor) {}

InstanceLock::~InstanceLock()
{
    // Closing the descriptor lets the lock go, so there is no separate unlock.
    if (descriptor_ >= 0)
        ::close(descriptor_);
}

std::expected<std::unique_ptr<InstanceLock>, InstanceLockError> InstanceLock::tryTake(const QString& path)
{
    const QByteArray encoded = QFile::encodeName(path);
    FileDescriptor fd;
    do {
        fd = FileDescriptor(::open(encoded.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    } while (!fd && errno == EINTR);
    if (!fd) {
        const int error = errno;
        return std::unexpected(
            InstanceLockError{InstanceLockError::Kind::Unusable,
                              QStringLiteral("cannot open the lock file %1: %2").arg(path, describeErrno(error))});
    }
    int locked = -1;
    do {
        locked = ::flock(fd.get(), LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int error = errno;
        // The one failure that waiting can cure: take() tries again on this kind and returns on
        // the other.
        if (error == EWOULDBLOCK)
            return std::unexpected(InstanceLockError{InstanceLockError::Kind::HeldElsewhere,
                                                     QStringLiteral("another process holds %1").arg(path)});
        return std::unexpected(InstanceLockError{InstanceLockError::Kind::Unusable,
                                                 QStringLiteral("cannot lock %1: %2").arg(path, describeErrno(error))});
    }
    return std::unique_ptr<InstanceLock>(new InstanceLock(path, fd.release()));
}

std::expected<std::unique_ptr<InstanceLock>, InstanceLockError> InstanceLock::take(const QString& path,
                                                                                   std::chrono::milliseconds limit,
                                                                                   std::chrono::milliseconds interval)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto lock = tryTake(path);
        if (lock || lock.error().kind != InstanceLockError::Kind::HeldElsewhere)
            return lock;
        const auto now = std::chrono::steady_clock::now();
        // Checked after the try, so a limit of zero still gives one attempt.
        if (now >= deadline)
            return lock;
        // The last sleep is cut to the time left: a limit of 250 ms with an interval of 100 ms
        // tries at about 0, 100, 200 and 250 ms.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(interval, deadline - now));
    }
}

} // namespace vantrel
