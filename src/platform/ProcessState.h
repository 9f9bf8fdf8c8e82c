#pragma once

#include <QString>
#include <QtGlobal>

#include <chrono>
#include <expected>

namespace vantrel {

// Whether process `pid` is alive: false for a pid of 0 or less, for one that does not exist,
// and for one that ended but was not yet reaped (a zombie) or is dying.
bool processRuns(qint64 pid);

// A process held through a pidfd: once open, the handle names that one process, so a signal
// sent through it never reaches another process that took the same id after it ended, and its
// end shows as the descriptor becoming readable (whoever reaps it).
class ProcessHandle {
public:
    // The handle of the running process `pid`; the error says why not (it has ended already,
    // the kernel has no pidfds).
    static std::expected<ProcessHandle, QString> open(qint64 pid);

    ProcessHandle(ProcessHandle&& other) noexcept;
    ProcessHandle& operator=(ProcessHandle&& other) noexcept;
    ~ProcessHandle();

    // The descriptor, readable once the process has ended (for a socket notifier).
    int descriptor() const { return fd_; }
    bool hasEnded() const;
    // Sends SIGKILL and waits up to `limit` for the end; true once the process has ended.
    bool kill(std::chrono::milliseconds limit) const;

private:
    explicit ProcessHandle(int fd) : fd_(fd) {}

    int fd_ = -1;
};

} // namespace vantrel
