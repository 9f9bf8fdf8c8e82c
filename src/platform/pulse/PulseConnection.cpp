/*
 * Gives the process one connection to the sound server and turns libpulse's asynchronous requests
 * into blocking calls. A caller sends a request with the main-loop lock held and sleeps in
 * waitUntil(); the callback runs on the loop thread, stores its answer in a struct on the caller's
 * stack and signals the sleeper. The same wait serves the first connect, streams that are
 * connecting and the server queries. Teardown runs in a fixed order: disconnect under the lock,
 * stop the thread without it, then free the context and the loop.
 */
#include "platform/pulse/PulseConnection.h"

#include "platform/PlatformLog.h"
#include "core/ThreadNames.h"

#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/rtclock.h>

#include <QCoreApplication>
#include <QLoggingCategory>

#include <algorithm>
#include <mutex>
#include <string>

namespace vantrel::pulse {
namespace {

bool contextUsable(pa_context_state_t state)
{
    // True from connecting through ready; false for failed and terminated, but also for a context
    // that has not started connecting.
    return PA_CONTEXT_IS_GOOD(state);
}

void wakeOnContextState(pa_context*, void* userdata)
{
    // Runs on the loop thread with the lock held, so the sleeper looks at the new state only once
    // this thread lets the lock go.
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(userdata), 0);
}

// Lives on the stack of waitUntil(), which frees the timer before the flag goes out of scope.
struct TimeoutFlag {
    pa_threaded_mainloop* loop = nullptr;
    bool fired = false;
};

void onTimeout(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata)
{
    auto* flag = static_cast<TimeoutFlag*>(userdata);
    flag->fired = true;
    pa_threaded_mainloop_signal(flag->loop, 0);
}

QString noServerMessage(const QString& detail)
{
    //: Capture error: no PulseAudio/PipeWire server could be reached; %1 is the server's reason
    return QCoreApplication::translate("AudioCapture", "No sound server answers (PulseAudio or PipeWire): %1")
        .arg(detail);
}

QString noAnswerMessage()
{
    //: Capture error: the sound server did not reply to a request in time
    return QCoreApplication::translate("AudioCapture", "The sound server did not answer in time.");
}

} // namespace

PulseConnection::Lock::Lock(const PulseConnection& connection) : loop_(connection.mainloop())
{
    pa_threaded_mainloop_lock(loop_);
}

PulseConnection::Lock::~Lock()
{
    pa_threaded_mainloop_unlock(loop_);
}

std::expected<std::shared_ptr<PulseConnection>, QString> PulseConnection::shared()
{
    // Held through the whole connect, so a second caller waits for the first one's result instead
    // of opening another connection.
    static std::mutex mutex;
    // Weak, so the connection closes with its last user and the next call connects anew. A failed
    // connection is replaced here while its remaining owners keep the old object.
    static std::weak_ptr<PulseConnection> live;

    std::lock_guard guard(mutex);
    if (auto existing = live.lock(); existing && existing->isReady())
        return existing;

    std::shared_ptr<PulseConnection> connection(new PulseConnection);
    if (auto connected = connection->connect(); !connected)
        return std::unexpected(connected.error());
    live = connection;
    return connection;
}

std::expected<void, QString> PulseConnection::connect()
{
    loop_.reset(pa_threaded_mainloop_new());
    if (!loop_)
        return std::unexpected(noServerMessage(QStringLiteral("out of memory")));
    pa_threaded_mainloop_set_name(loop_.get(), std::string(ThreadNames::audio.text()).c_str());

    context_.reset(pa_context_new(pa_threaded_mainloop_get_api(loop_.get()), "Vantrel"));
    if (!context_)
        return std::unexpected(noServerMessage(QStringLiteral("out of memory")));
    // Set before connecting, so that each state change from the first on wakes the wait below.
    pa_context_set_state_callback(context_.get(), &wakeOnContextState, loop_.get());

    // Taken before the thread starts: the loop cannot dispatch until waitUntil() sleeps, so no
    // state change slips in between a check and the wait.
    Lock lock(*this);
    // Never start a server of our own: when none runs, say so instead.
    if (pa_context_connect(context_.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        const QString reason = lastErrorText();
        qCWarning(lcAudio).noquote() << QStringLiteral("Could not connect to the sound server: %1").arg(reason);
        return std::unexpected(noServerMessage(reason));
    }
    if (pa_threaded_mainloop_start(loop_.get()) < 0)
        return std::unexpected(noServerMessage(QStringLiteral("the audio thread could not start")));

    const bool ready = waitUntil([this] { return pa_context_get_state(context_.get()) == PA_CONTEXT_READY; },
                                 kConnectTimeoutSec);
    if (!ready) {
        // A timeout leaves the context in a good state such as connecting, where the last error
        // explains nothing. Only a failed context has a reason worth quoting.
        const bool failed = !contextUsable(pa_context_get_state(context_.get()));
        const QString reason = failed ? lastErrorText() : noAnswerMessage();
        qCWarning(lcAudio).noquote() << QStringLiteral("Could not connect to the sound server: %1").arg(reason);
        return std::unexpected(failed ? noServerMessage(reason) : noAnswerMessage());
    }
    return {};
}

PulseConnection::~PulseConnection()
{
    // connect() may have stopped at any step, so both handles can still be null here.
    if (!loop_)
        return;
    Q_ASSERT_X(!pa_threaded_mainloop_in_thread(loop_.get()), "PulseConnection",
               "the last owner of the connection must not be released on the audio thread");
    if (context_) {
        Lock lock(*this);
        // Cleared first, because disconnecting is itself a state change and would call it again.
        pa_context_set_state_callback(context_.get(), nullptr, nullptr);
        pa_context_disconnect(context_.get());
    }
    // The lock has to be free here: stopping waits for the loop thread, which needs the lock to
    // finish. Once it has stopped, the context can be released without locking, and before the
    // loop whose API it uses.
    pa_threaded_mainloop_stop(loop_.get());
    context_.reset();
    loop_.reset();
}

bool PulseConnection::isReady() const
{
    if (!loop_ || !context_)
        return false;
    Lock lock(*this);
    return isReadyLocked();
}

bool PulseConnection::isReadyLocked() const
{
    return pa_context_get_state(context_.get()) == PA_CONTEXT_READY;
}

QString PulseConnection::lastErrorText() const
{
    return QString::fromUtf8(pa_strerror(pa_context_errno(context_.get())));
}

bool PulseConnection::waitUntil(const std::function<bool()>& done, double timeoutSec)
{
    TimeoutFlag flag{loop_.get(), false};
    // The timer takes an absolute time: 5.0 s becomes now plus 5,000,000 microseconds.
    pa_time_event* timer = pa_context_rttime_new(
        context_.get(), pa_rtclock_now() + static_cast<pa_usec_t>(timeoutSec * PA_USEC_PER_SEC), &onTimeout, &flag);

    bool result = false;
    for (;;) {
        // Checked before the context state and the timeout, so an answer that arrives together
        // with either of them still counts.
        if (done()) {
            result = true;
            break;
        }
        const pa_context_state_t state = pa_context_get_state(context_.get());
        // Before the first state change the context is still unconnected; that counts as usable.
        if (state != PA_CONTEXT_UNCONNECTED && !contextUsable(state))
            break;
        if (flag.fired)
            break;
        // Gives up the lock while asleep and takes it back before returning. A signal wakes the
        // other waiters on this loop too, so each wake-up checks everything again.
        pa_threaded_mainloop_wait(loop_.get());
    }
    if (timer)
        pa_threaded_mainloop_get_api(loop_.get())->time_free(timer);
    return result;
}

bool PulseConnection::waitForStream(pa_stream* stream)
{
    return waitUntil(
        [stream] {
            // A refused stream settles the wait as well as a ready one. An unconnected stream is
            // not good either, so the connect call has to come before this wait.
            const pa_stream_state_t state = pa_stream_get_state(stream);
            return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
        },
        kConnectTimeoutSec);
}

bool PulseConnection::waitForOperation(pa_operation* raw)
{
    // Takes over the caller's reference. libpulse returns null when it could not issue the
    // request.
    OperationPtr operation(raw);
    if (!operation)
        return false;
    const bool finished = waitUntil([&] { return pa_operation_get_state(operation.get()) != PA_OPERATION_RUNNING; },
                                    kQueryTimeoutSec);
    // The callback writes into a struct on the caller's stack, so a late answer must not reach it
    // after the caller has returned.
    if (!finished)
        pa_operation_cancel(operation.get());
    // A cancelled operation has stopped running too, for instance when the connection breaks, so
    // only DONE counts as an answer.
    return finished && pa_operation_get_state(operation.get()) == PA_OPERATION_DONE;
}

std::expected<ServerDefaults, QString> PulseConnection::serverDefaults()
{
    struct Query {
        pa_threaded_mainloop* loop;
        ServerDefaults defaults;
    } query{loop_.get(), {}};

    Lock lock(*this);
    auto onInfo = [](pa_context*, const pa_server_info* info, void* userdata) {
        auto* q = static_cast<Query*>(userdata);
        // On an error the info is null and the names stay empty; the waiter is woken either way.
        if (info) {
            q->defaults.sinkName = QString::fromUtf8(info->default_sink_name ? info->default_sink_name : "");
            q->defaults.sourceName = QString::fromUtf8(info->default_source_name ? info->default_source_name : "");
        }
        pa_threaded_mainloop_signal(q->loop, 0);
    };
    if (!waitForOperation(pa_context_get_server_info(context_.get(), onInfo, &query)))
        return std::unexpected(isReadyLocked() ? noAnswerMessage() : noServerMessage(lastErrorText()));
    return query.defaults;
}

std::expected<std::vector<SourceEntry>, QString> PulseConnection::sources()
{
    struct Query {
        pa_threaded_mainloop* loop;
        std::vector<SourceEntry> entries;
    } query{loop_.get(), {}};

    Lock lock(*this);
    auto onSource = [](pa_context*, const pa_source_info* info, int eol, void* userdata) {
        auto* q = static_cast<Query*>(userdata);
        // Called once for each source with eol 0, then a last time with eol positive at the end or
        // negative on an error. The strings are copied because the info is valid only during the
        // call.
        if (eol == 0 && info) {
            q->entries.push_back(SourceEntry{
                info->index,
                QString::fromUtf8(info->name ? info->name : ""),
                QString::fromUtf8(info->description ? info->description : ""),
                info->monitor_of_sink != PA_INVALID_INDEX,
            });
        }
        if (eol != 0)
            pa_threaded_mainloop_signal(q->loop, 0);
    };
    if (!waitForOperation(pa_context_get_source_info_list(context_.get(), onSource, &query)))
        return std::unexpected(isReadyLocked() ? noAnswerMessage() : noServerMessage(lastErrorText()));
    std::stable_sort(query.entries.begin(), query.entries.end(),
                     [](const SourceEntry& a, const SourceEntry& b) { return a.index < b.index; });
    // A member of a local is not moved on return by itself; without the move the whole list would
    // be copied.
    return std::move(query.entries);
}

std::expected<QString, QString> PulseConnection::monitorOfSink(const QString& sinkName)
{
    struct Query {
        pa_threaded_mainloop* loop;
        QString monitor;
    } query{loop_.get(), {}};

    Lock lock(*this);
    const QByteArray name = sinkName.toUtf8();
    auto onSink = [](pa_context*, const pa_sink_info* info, int eol, void* userdata) {
        auto* q = static_cast<Query*>(userdata);
        if (eol == 0 && info && info->monitor_source_name)
            q->monitor = QString::fromUtf8(info->monitor_source_name);
        if (eol != 0)
            pa_threaded_mainloop_signal(q->loop, 0);
    };
    if (!waitForOperation(pa_context_get_sink_info_by_name(context_.get(), name.constData(), onSink, &query))) {
        // A sink that vanished between the two questions ends the query with an error too.
        if (!isReadyLocked())
            return std::unexpected(noServerMessage(lastErrorText()));
    }
    // Empty when the server reported no such sink or no monitor for it; only a lost context is an
    // error here.
    return query.monitor;
}

} // namespace vantrel::pulse
