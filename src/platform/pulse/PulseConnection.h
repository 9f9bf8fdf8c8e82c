#pragma once

#include "platform/pulse/PulseHandles.h"

#include <QString>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <vector>

namespace vantrel::pulse {

// One source of the sound server as a listing reports it.
struct SourceEntry {
    std::uint32_t index = 0;
    QString name;           // the server's name, stable across restarts
    QString description;    // the name shown to people
    bool isMonitor = false; // the monitor of a sink (it hears what the sink plays)
};

// The server's current default devices; empty when the server has none.
struct ServerDefaults {
    QString sinkName;
    QString sourceName;
};

// A client connection to the sound server: a libpulse threaded main loop (its thread is named
// "vt-audio") and one context on it. Every record stream of the process shares the one
// live connection, so all capture callbacks run on that one thread, one at a time, holding the
// main-loop lock.
//
// The blocking queries below wait for the loop thread and must not be called from it.
class PulseConnection {
public:
    // Holds the main-loop lock for its scope.
    class Lock {
    public:
        explicit Lock(const PulseConnection& connection);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* loop_;
    };

    // The live shared connection, connecting first when there is none or the last one has
    // failed. Fails with a user-facing message when no server answers within a few seconds.
    static std::expected<std::shared_ptr<PulseConnection>, QString> shared();

    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    pa_threaded_mainloop* mainloop() const { return loop_.get(); }
    pa_context* context() const { return context_.get(); }

    // True while the context is connected and usable.
    bool isReady() const;
    // The server's text for the context's last error. Call with the lock held.
    QString lastErrorText() const;

    std::expected<ServerDefaults, QString> serverDefaults();
    // Every source in the server's order (ascending index).
    std::expected<std::vector<SourceEntry>, QString> sources();
    // The monitor source of the named sink.
    std::expected<QString, QString> monitorOfSink(const QString& sinkName);

    // With the lock held: waits until `done()` returns true, the context stops being usable
    // or `timeoutSec` passes. Returns whether `done()` became true. Whoever changes what
    // `done()` looks at wakes the waiter with pa_threaded_mainloop_signal().
    bool waitUntil(const std::function<bool()>& done, double timeoutSec);
    // With the lock held: waits until the server has accepted or refused a stream that is
    // connecting (its state callback signals the loop), at most kConnectTimeoutSec. Returns
    // whether it settled; it is ready when its state is PA_STREAM_READY.
    bool waitForStream(pa_stream* stream);

    static constexpr double kConnectTimeoutSec = 5.0;
    static constexpr double kQueryTimeoutSec = 5.0;

private:
    PulseConnection() = default;
    std::expected<void, QString> connect();
    bool isReadyLocked() const;
    // With the lock held: waits for the operation to finish; false when it did not.
    bool waitForOperation(pa_operation* operation);

    MainloopPtr loop_;
    ContextPtr context_;
};

} // namespace vantrel::pulse
