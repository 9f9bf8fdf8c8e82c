#pragma once

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <signal.h>
#include <sys/types.h>

namespace vantrel::test {

// What may stand under the name of a file the program reads from its own folders that no
// reader may wait for or read whole.
enum class Unreadable {
    pipe,          // a named pipe nobody writes to: a plain open for reading waits for a writer
    endlessDevice, // a link to /dev/zero: a plain read never ends
    pastTheBound,  // a regular file one byte larger than the reader's bound
};

inline constexpr Unreadable everyUnreadable[] = {Unreadable::pipe, Unreadable::endlessDevice, Unreadable::pastTheBound};

// "pipe", "endlessDevice", "pastTheBound": for a table's row names.
const char* nameOf(Unreadable kind);

// Puts `kind` at `path`; false when it cannot. A file past the bound begins with `head` (a
// whole document, so that nothing but its size is wrong with it) and is `bound` + 1 bytes long,
// the rest a hole that reads as zero bytes and costs no disk.
bool makeUnreadable(Unreadable kind, const QString& path, qint64 bound, const QByteArray& head = {});

// A regular file of exactly `size` bytes at `path`: `head`, then a hole. False when it cannot be made.
bool makeSparse(const QString& path, const QByteArray& head, qint64 size);

// What stands at a path itself (a link is not followed), so that a test can tell that what
// was moved aside is the very thing that stood there.
struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    mode_t type = 0; // the S_IFMT bits
    off_t size = 0;

    friend bool operator==(const Identity&, const Identity&) = default;
};
std::optional<Identity> identityOf(const QString& path);

// Runs `read` on a thread of its own and fails, rather than hang, when it has not returned
// within `limit`: `unblock` (when given) is then called, again and again for a while, to let a
// read held in an open go on, and the thread is joined. Meanwhile this process may map at most
// 1 GiB more than it has now (not under a sanitizer, whose run-time maps memory as it goes), so
// a read that never ends throws std::bad_alloc rather than fill the machine's memory; anything
// `read` throws fails it too.
testing::AssertionResult returnsPromptly(const std::function<void()>& read, const std::function<void()>& unblock = {},
                                         std::chrono::milliseconds limit = std::chrono::seconds(20));

// For returnsPromptly: opens the pipe at `path` for writing and closes it again, which lets a
// read held in the pipe's open go on and find the pipe empty. Never waits itself.
std::function<void()> pipeWaker(const QString& path);

// Holds a lease on the regular file at `path`, as a file server may: while it is held, a plain
// open of the file by anyone waits for the holder to let go (or for the kernel's lease break
// time, 45 s by default); an open that must not wait fails at once. SIGIO, which the kernel
// sends the holder then, is ignored while this lives.
class FileLease {
public:
    explicit FileLease(const QString& path);
    ~FileLease();
    FileLease(const FileLease&) = delete;
    FileLease& operator=(const FileLease&) = delete;

    // False when the lease could not be taken (a file system without leases).
    bool held() const { return held_; }
    // Lets go; an open held by the lease goes on. Any thread.
    void release();

private:
    int fd_ = -1;
    bool held_ = false;
    struct sigaction previousSigio_ {};
};

// Prints a kind by its name in test failures.
inline void PrintTo(Unreadable kind, std::ostream* out)
{
    *out << nameOf(kind);
}

} // namespace vantrel::test
