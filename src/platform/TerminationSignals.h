#pragma once

#include <functional>
#include <memory>

namespace vantrel {

// The signals that ask a program to end — SIGTERM (`kill`, a logout), SIGINT (Ctrl+C in a
// terminal) and SIGHUP (the terminal or the session going) — turned into a call on the main
// thread, so the app can take the same road as its Quit command (a running recording is
// finished and saved first).
//
// A second of these signals while the first is still being handled ends the process at once,
// by the signal's default action: whoever sends it wants the program gone now, and a
// recording cut off that way is still finished at the next launch from its crash-safe file.
//
// A signal ignored when the program started (`nohup` ignores SIGHUP) stays ignored.
//
// One instance at a time; it must be made on the thread that runs the event loop. While it
// lives the signals are caught; when it goes they take their default action again.
class TerminationSignals {
public:
    // `onSignal` gets the signal's number, on the main thread, once per process: later
    // signals end the process.
    static std::unique_ptr<TerminationSignals> install(std::function<void(int signal)> onSignal);
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // "SIGTERM", "SIGINT", "SIGHUP", or the number.
    static const char* name(int signal);

private:
    struct Impl;
    explicit TerminationSignals(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d_;
};

} // namespace vantrel
