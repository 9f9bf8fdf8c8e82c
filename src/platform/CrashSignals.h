#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <expected>

namespace vantrel {

// The fatal-signal handler that leaves a crash record (CrashRecord) for the next launch.
//
// install() prepares everything ahead of time: the record's path and its header (the texts
// known at start) go into static buffers, and an alternate signal stack is set up for the
// calling thread, so the handler still runs when the main thread's stack has overflowed. It
// then catches SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT.
//
// The handler makes async-signal-safe calls only (open, write, close, sigaction, raise; no
// allocation, no stdio). The first thread to crash writes the record: the header, then the
// signal and its si_code through a hand-written decimal formatter. A thread that crashes
// meanwhile waits until the record is written. Then the handler puts back the actions that
// were set before install() (a sanitizer's handler, or the default) and passes the signal on:
// a fault returns and happens again under the earlier action, a signal that was sent (abort(),
// raise, kill) is raised again. With the default action the process dies by its signal.
//
// Other threads have no alternate stack of their own: a fatal signal there runs the handler on
// that thread's stack, so only a stack overflow on a thread other than the installing one
// leaves no record (the process still dies by SIGSEGV).
//
// SIGTERM, SIGINT and SIGHUP are not touched: they take the Quit road (TerminationSignals).
class CrashSignals {
public:
    enum class InstallError { alreadyInstalled, pathTooLong, headerTooLong, noSignalStack, sigactionFailed };
    static QString describe(InstallError error);

    // Once per process. `recordPath` is where a crash writes its record (created then, never
    // before; an existing file there is left alone and no record is written); `header` comes
    // from CrashRecord::header().
    static std::expected<void, InstallError> install(const QString& recordPath, const QByteArray& header);

    // Writes `value` in decimal into `out` without allocating; returns the number of
    // characters (at most 11, for INT_MIN). Async-signal-safe.
    static std::size_t formatDecimal(int value, char (&out)[12]) noexcept;
};

} // namespace vantrel
