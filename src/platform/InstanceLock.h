#pragma once

#include <QString>

#include <chrono>
#include <expected>
#include <memory>

namespace vantrel {

// Why the lock was not taken: another process holds it, or the lock file could not be used
// at all (the folder is missing or not writable).
struct InstanceLockError {
    enum class Kind { HeldElsewhere, Unusable };
    Kind kind = Kind::Unusable;
    QString message;
};

// An exclusive advisory lock (flock) on one file, held as long as the object lives and
// released by the system when the process ends in any way, a crash or a kill included, so a
// lock is never left behind. The descriptor is closed on exec: a program this one starts
// (an updated copy of itself) never inherits the lock. The lock file stays where it is after
// the lock goes; removing it would let two processes lock two different files of one name.
class InstanceLock {
public:
    // Takes the lock on `path` (created 0600 when missing, never through a symbolic link)
    // when nobody holds it; returns at once either way.
    static std::expected<std::unique_ptr<InstanceLock>, InstanceLockError> tryTake(const QString& path);
    // Waits up to `limit` for the lock on `path`, asking again every `interval`. An unusable
    // lock file fails at once.
    static std::expected<std::unique_ptr<InstanceLock>, InstanceLockError> take(
        const QString& path, std::chrono::milliseconds limit,
        std::chrono::milliseconds interval = std::chrono::milliseconds(100));

    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    const QString& path() const { return path_; }

private:
    InstanceLock(QString path, int descriptor);

    QString path_;
    int descriptor_ = -1;
};

} // namespace vantrel
