/*
 * Makes files that a plain read would hang on or be swamped by, and runs reads so that a hang or a
 * flood becomes a test failure. returnsPromptly() runs the read on a second thread under a
 * MappingCeiling and, once the limit has passed, calls an unblocker such as the one from
 * pipeWaker(). The ceiling and the SIGIO setting of FileLease apply to the whole process, so other
 * threads feel them too.
 */
#include "support/UnreadableFiles.h"

#include <QDeadlineTimer>
#include <QFile>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace vantrel::test {

namespace {

// VmSize from /proc/self/status, in bytes; 0 when it cannot be read.
rlim_t mappedBytes()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmSize:") {
            rlim_t kb = 0;
            status >> kb;
            // The kernel reports the figure in kB: 2048 becomes 2097152 bytes.
            return kb * 1024;
        }
        status.ignore(4096, '\n');
    }
    return 0;
}

// While it lives, this process may map at most `extra` bytes more than it has mapped now.
class MappingCeiling {
public:
    explicit MappingCeiling(rlim_t extra)
    {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        (void)extra;
#else
        const rlim_t mapped = mappedBytes();
        // On failure set_ stays false, so no ceiling applies and the destructor leaves the limit
        // alone.
        if (mapped == 0 || ::getrlimit(RLIMIT_AS, &before_) != 0)
            return;
        // Only the soft limit is lowered. The hard limit stays, which lets the destructor raise
        // the soft one again without privileges.
        rlimit limit = before_;
        // Never above a limit already set (RLIM_INFINITY is the largest value).
        limit.rlim_cur = std::min(before_.rlim_cur, mapped + extra);
        set_ = ::setrlimit(RLIMIT_AS, &limit) == 0;
#endif
    }
    ~MappingCeiling()
    {
        if (set_)
            ::setrlimit(RLIMIT_AS, &before_);
    }
    MappingCeiling(const MappingCeiling&) = delete;
    MappingCeiling& operator=(const MappingCeiling&) = delete;

private:
    rlimit before_{};
    bool set_ = false;
};

} // namespace

const char* nameOf(Unreadable kind)
{
    switch (kind) {
    case Unreadable::pipe:
        return "pipe";
    case Unreadable::endlessDevice:
        return "endlessDevice";
    case Unreadable::pastTheBound:
        return "pastTheBound";
    }
    return "unknown";
}

bool makeSparse(const QString& path, const QByteArray& head, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(head) != head.size())
        return false;
    // QFile buffers what it writes. The head must reach the file before its length is set, or a
    // later write could lengthen it again.
    file.flush();
    return ::ftruncate(file.handle(), static_cast<off_t>(size)) == 0;
}

bool makeUnreadable(Unreadable kind, const QString& path, qint64 bound, const QByteArray& head)
{
    const QByteArray native = QFile::encodeName(path);
    // The pipe and the link need a free name and fail when something stands there, while the
    // regular file replaces the content of an existing one.
    switch (kind) {
    case Unreadable::pipe:
        return ::mkfifo(native.constData(), 0600) == 0;
    case Unreadable::endlessDevice:
        return ::symlink("/dev/zero", native.constData()) == 0;
    case Unreadable::pastTheBound:
        return makeSparse(path, head, bound + 1);
    }
    return false;
}

std::optional<Identity> identityOf(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    // Permission bits are masked out, so a chmod leaves the identity equal.
    return Identity{info.st_dev, info.st_ino, static_cast<mode_t>(info.st_mode & S_IFMT), info.st_size};
}

std::function<void()> pipeWaker(const QString& path)
{
    // The encoded path is captured by value, so the function may outlive the argument.
    return [native = QFile::encodeName(path)] {
        // Succeeds only while a reader has the pipe open or waits in its open.
        const int fd = ::open(native.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
    };
}

FileLease::FileLease(const QString& path)
{
    // The default action of SIGIO ends the process, so it is ignored before the lease is taken.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGIO, &ignore, &previousSigio_);
    fd_ = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    // The kernel grants a write lease only while no other descriptor has the file open.
    held_ = fd_ >= 0 && ::fcntl(fd_, F_SETLEASE, F_WRLCK) == 0;
}

FileLease::~FileLease()
{
    // The lease goes before the old SIGIO action comes back, so that a lease break does not meet
    // that action.
    release();
    if (fd_ >= 0)
        ::close(fd_);
    ::sigaction(SIGIO, &previousSigio_, nullptr);
}

void FileLease::release()
{
    // held_ is left as it was: it tells whether the lease was taken, not whether it still stands.
    if (fd_ >= 0)
        (void)::fcntl(fd_, F_SETLEASE, F_UNLCK);
}

testing::AssertionResult returnsPromptly(const std::function<void()>& read, const std::function<void()>& unblock,
                                         std::chrono::milliseconds limit)
{
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::string thrown;
    bool inTime = false;
    {
        // Declared before the thread, so the limit is lifted only after the thread has been
        // joined.
        const MappingCeiling ceiling(rlim_t(1) << 30);
        std::jthread reader([&] {
            std::string what;
            // An exception leaving the thread's function would terminate the whole test process.
            try {
                read();
            } catch (const std::exception& e) {
                what = e.what();
            } catch (...) {
                what = "an exception";
            }
            {
                std::lock_guard lock(mutex);
                done = true;
                thrown = what;
            }
            ended.notify_all();
        });
        std::unique_lock lock(mutex);
        // Fixed before any unblocking, so a read that ends only with help still counts as late.
        inTime = ended.wait_for(lock, limit, [&] { return done; });
        // A read held in an open is let go until it ends, for a while, so that the test ends and
        // reports instead of running into its time limit.
        const QDeadlineTimer giveUp(std::chrono::seconds(30));
        while (!done && unblock && !giveUp.hasExpired()) {
            // The mutex is free during the call, so the reader can record its end meanwhile.
            lock.unlock();
            unblock();
            lock.lock();
            ended.wait_for(lock, std::chrono::milliseconds(100), [&] { return done; });
        }
    }
    if (!inTime)
        return testing::AssertionFailure() << "the read did not return within " << limit.count() << " ms";
    // The reader was joined at the end of the block, so thrown needs no lock here.
    if (!thrown.empty())
        return testing::AssertionFailure() << "the read threw " << thrown;
    return testing::AssertionSuccess();
}

} // namespace vantrel::test
