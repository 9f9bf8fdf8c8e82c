/*
 * Turns the first termination signal into an ordinary callback through a self-pipe. The handler
 * writes the signal number to the pipe, a socket notifier wakes the Qt event loop, and drain()
 * reads the byte and runs the callback. The handler reaches the pipe and the signal count only
 * through file-level atomics, so one installation at a time can be served, and the callback needs
 * a running event loop.
 */
#include "platform/TerminationSignals.h"

#include <QSocketNotifier>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace vantrel {

namespace {

constexpr std::array<int, 3> caughtSignals{SIGTERM, SIGINT, SIGHUP};

// Shared with the handler, which may run on any thread: plain values and lock-free atomics.
std::atomic<int> pipeWriteEnd{-1};
std::atomic<int> signalsReceived{0};
static_assert(std::atomic<int>::is_always_lock_free);

// Only async-signal-safe calls: the first signal is handed to the main thread through the
// pipe; a later one takes the default action (the process ends) at once.
extern "C" void onTerminationSignal(int signal)
{
    // write() may change errno, which the interrupted code could be about to read.
    const int savedErrno = errno;
    // fetch_add returns the old count: 0 lets the first signal through to the pipe, 1 or more ends
    // the process.
    if (signalsReceived.fetch_add(1) > 0) {
        struct sigaction defaultAction {};
        defaultAction.sa_handler = SIG_DFL;
        sigemptyset(&defaultAction.sa_mask);
        ::sigaction(signal, &defaultAction, nullptr);
        // A signal is blocked while its own handler runs, so without unblocking it raise() would
        // stay pending and _exit would decide the status (143 for SIGTERM, 128 + 15).
        sigset_t own;
        sigemptyset(&own);
        sigaddset(&own, signal);
        ::sigprocmask(SIG_UNBLOCK, &own, nullptr);
        ::raise(signal);
        ::_exit(128 + signal);
    }
    const int fd = pipeWriteEnd.load();
    if (fd >= 0) {
        const auto byte = static_cast<unsigned char>(signal);
        (void)!::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

} // namespace

struct TerminationSignals::Impl {
    std::array<int, 2> pipe{-1, -1};
    // Parallel to caughtSignals; true only where install() set the handler, so the destructor
    // leaves an ignored signal ignored.
    std::array<bool, caughtSignals.size()> caught{};
    std::unique_ptr<QSocketNotifier> notifier;
    std::function<void(int)> onSignal;
    bool delivered = false;

    // The handlers go first and the descriptor is withdrawn before the pipe closes; the notifier
    // must go before the descriptor it watches.
    ~Impl()
    {
        struct sigaction defaultAction {};
        defaultAction.sa_handler = SIG_DFL;
        sigemptyset(&defaultAction.sa_mask);
        for (std::size_t i = 0; i < caughtSignals.size(); ++i)
            if (caught[i])
                ::sigaction(caughtSignals[i], &defaultAction, nullptr);
        pipeWriteEnd = -1;
        notifier.reset();
        for (int fd : pipe)
            if (fd >= 0)
                ::close(fd);
    }

    // Main thread: what the handler wrote.
    void drain()
    {
        unsigned char bytes[16];
        for (;;) {
            const ssize_t got = ::read(pipe[0], bytes, sizeof bytes);
            if (got < 0 && errno == EINTR)
                continue;
            // The pipe is non-blocking, so an emptied one ends the loop with EAGAIN instead of
            // stalling the event loop.
            if (got <= 0)
                return;
            if (!delivered) {
                delivered = true;
                if (onSignal)
                    onSignal(bytes[0]);
            }
        }
    }
};

TerminationSignals::TerminationSignals(std::unique_ptr<Impl> impl) : d_(std::move(impl)) {}

TerminationSignals::~TerminationSignals() = default;

std::unique_ptr<TerminationSignals> TerminationSignals::install(std::function<void(int signal)> onSignal)
{
    auto impl = std::make_unique<Impl>();
    impl->onSignal = std::move(onSignal);
    if (::pipe2(impl->pipe.data(), O_CLOEXEC | O_NONBLOCK) != 0)
        return nullptr;
    impl->notifier = std::make_unique<QSocketNotifier>(impl->pipe[0], QSocketNotifier::Read);
    // The Impl stays at this address when its unique_ptr moves, and it owns the notifier, so the
    // connection cannot outlive it.
    Impl* raw = impl.get();
    QObject::connect(impl->notifier.get(), &QSocketNotifier::activated, impl->notifier.get(), [raw] { raw->drain(); });
    // Both are set before any handler is installed: a signal may arrive at once, and a count left
    // from an earlier installation would make it end the process.
    signalsReceived = 0;
    pipeWriteEnd = impl->pipe[1];
    struct sigaction action {};
    action.sa_handler = &onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < caughtSignals.size(); ++i) {
        // A signal the starter chose to ignore (`nohup` ignores SIGHUP) stays ignored.
        struct sigaction current {};
        if (::sigaction(caughtSignals[i], nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
            continue;
        impl->caught[i] = ::sigaction(caughtSignals[i], &action, nullptr) == 0;
    }
    return std::unique_ptr<TerminationSignals>(new TerminationSignals(std::move(impl)));
}

const char* TerminationSignals::name(int signal)
{
    switch (signal) {
    case SIGTERM:
        return "SIGTERM";
    case SIGINT:
        return "SIGINT";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "signal";
    }
}

} // namespace vantrel
