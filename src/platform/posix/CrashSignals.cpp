#include "platform/CrashSignals.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vantrel {

namespace {

constexpr std::array<int, 5> fatalSignals{SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// Everything the handler needs, prepared by install(): plain buffers and lock-free atomics.
char pathBuffer[4096];
char headerBuffer[2048];
std::size_t headerLength = 0;
std::array<struct sigaction, fatalSignals.size()> earlierActions{};

std::atomic<bool> installed{false};
// The thread that writes the record (its kernel thread id), 0 before the first crash.
std::atomic<long> writerThread{0};
std::atomic<bool> recordWritten{false};
static_assert(std::atomic<long>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// Large enough for this handler and for a sanitizer's report that runs after it.
constexpr std::size_t signalStackSize = 256 * 1024;

void writeAll(int fd, const char* data, std::size_t length)
{
    while (length > 0) {
        const ssize_t written = ::write(fd, data, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        data += written;
        length -= static_cast<std::size_t>(written);
    }
}

void append(char* out, std::size_t& length, const char* text, std::size_t textLength)
{
    std::memcpy(out + length, text, textLength);
    length += textLength;
}

void writeRecord(int signal, int code)
{
    const int fd = ::open(pathBuffer, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    // "signal=<n>\ncode=<n>\nend\n"
    char tail[64];
    std::size_t length = 0;
    char number[12];
    append(tail, length, "signal=", 7);
    append(tail, length, number, CrashSignals::formatDecimal(signal, number));
    append(tail, length, "\ncode=", 6);
    append(tail, length, number, CrashSignals::formatDecimal(code, number));
    append(tail, length, "\nend\n", 5);
    writeAll(fd, headerBuffer, headerLength);
    writeAll(fd, tail, length);
    ::close(fd);
}

// Puts back the actions that were set before install() and hands the signal to them.
void passOn(int signal, const siginfo_t* info)
{
    for (std::size_t i = 0; i < fatalSignals.size(); ++i) {
        struct sigaction earlier = earlierActions[i];
        // An ignored crash signal cannot be ignored: the kernel ends the process anyway.
        if (!(earlier.sa_flags & SA_SIGINFO) && earlier.sa_handler == SIG_IGN)
            earlier.sa_handler = SIG_DFL;
        ::sigaction(fatalSignals[i], &earlier, nullptr);
    }
    // A fault happens again when the handler returns, now under the earlier action. A signal
    // that was sent (abort(), raise, kill: si_code ≤ 0) is not repeated by returning: raise it.
    if (info == nullptr || info->si_code <= 0 || signal == SIGABRT) {
        sigset_t own;
        sigemptyset(&own);
        sigaddset(&own, signal);
        ::sigprocmask(SIG_UNBLOCK, &own, nullptr);
        ::raise(signal);
    }
}

extern "C" void onFatalSignal(int signal, siginfo_t* info, void*)
{
    const int savedErrno = errno;
    const long self = ::syscall(SYS_gettid);
    long expected = 0;
    if (writerThread.compare_exchange_strong(expected, self)) {
        writeRecord(signal, info ? info->si_code : 0);
        recordWritten.store(true);
    } else if (expected != self) {
        // Another thread crashed first and is writing the record.
        while (!recordWritten.load())
            ::poll(nullptr, 0, 1);
    }
    passOn(signal, info);
    errno = savedErrno;
}

} // namespace

QString CrashSignals::describe(InstallError error)
{
    switch (error) {
    case InstallError::alreadyInstalled:
        return QStringLiteral("the crash handler is already installed");
    case InstallError::pathTooLong:
        return QStringLiteral("the crash record's path is too long");
    case InstallError::headerTooLong:
        return QStringLiteral("the crash record's texts are too long");
    case InstallError::noSignalStack:
        return QStringLiteral("no alternate signal stack");
    case InstallError::sigactionFailed:
        return QStringLiteral("the crash signals could not be caught");
    }
    return {};
}

std::size_t CrashSignals::formatDecimal(int value, char (&out)[12]) noexcept
{
    // Through the unsigned magnitude, so INT_MIN has one too.
    unsigned int magnitude = value < 0 ? 0u - static_cast<unsigned int>(value) : static_cast<unsigned int>(value);
    char reversed[10];
    std::size_t digits = 0;
    do {
        reversed[digits++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    std::size_t length = 0;
    if (value < 0)
        out[length++] = '-';
    while (digits > 0)
        out[length++] = reversed[--digits];
    return length;
}

std::expected<void, CrashSignals::InstallError> CrashSignals::install(const QString& recordPath,
                                                                      const QByteArray& header)
{
    if (installed.load())
        return std::unexpected(InstallError::alreadyInstalled);
    const QByteArray path = QFile::encodeName(recordPath);
    if (path.isEmpty() || std::size_t(path.size()) >= sizeof pathBuffer)
        return std::unexpected(InstallError::pathTooLong);
    if (std::size_t(header.size()) > sizeof headerBuffer)
        return std::unexpected(InstallError::headerTooLong);

    // A stack of its own for the handler on this thread, unless one is set already (a
    // sanitizer sets its own).
    stack_t current{};
    if (::sigaltstack(nullptr, &current) != 0)
        return std::unexpected(InstallError::noSignalStack);
    if (current.ss_flags & SS_DISABLE) {
        const std::size_t size = std::max<std::size_t>(signalStackSize, std::size_t(::sysconf(_SC_MINSIGSTKSZ)) * 4);
        // Kept for the life of the process, like the handler that runs on it.
        static char* stackMemory = nullptr;
        stackMemory = new char[size];
        stack_t stack{};
        stack.ss_sp = stackMemory;
        stack.ss_size = size;
        if (::sigaltstack(&stack, nullptr) != 0)
            return std::unexpected(InstallError::noSignalStack);
    }

    std::memcpy(pathBuffer, path.constData(), std::size_t(path.size()) + 1);
    std::memcpy(headerBuffer, header.constData(), std::size_t(header.size()));
    headerLength = std::size_t(header.size());

    struct sigaction action {};
    action.sa_sigaction = &onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    // The other crash signals wait while one is handled: a second fault in the handler
    // ends the process at once.
    sigemptyset(&action.sa_mask);
    for (int signal : fatalSignals)
        sigaddset(&action.sa_mask, signal);
    for (std::size_t i = 0; i < fatalSignals.size(); ++i)
        if (::sigaction(fatalSignals[i], nullptr, &earlierActions[i]) != 0)
            return std::unexpected(InstallError::sigactionFailed);
    for (std::size_t i = 0; i < fatalSignals.size(); ++i) {
        if (::sigaction(fatalSignals[i], &action, nullptr) != 0) {
            for (std::size_t j = 0; j < i; ++j)
                ::sigaction(fatalSignals[j], &earlierActions[j], nullptr);
            return std::unexpected(InstallError::sigactionFailed);
        }
    }
    installed.store(true);
    return {};
}

} // namespace vantrel
