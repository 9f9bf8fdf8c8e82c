#include "core/BackgroundWork.h"

#include <QCoreApplication>
#include <QDebug>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <ranges>
#include <mutex>
#include <string_view>
#include <vector>

#if defined(__SANITIZE_THREAD__)
#include <dlfcn.h>
#include <sanitizer/tsan_interface.h>
#include <sched.h>
#include <signal.h>
#include <link.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstring>
// In ThreadSanitizer's run-time library, though its interface header leaves them out.
extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();
#endif

namespace vantrel {
namespace detail {

BackgroundRelay::BackgroundRelay()
{
    moveToThread(nullptr);
}

void handOver([[maybe_unused]] const void* key)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_release(const_cast<void*>(key));
#endif
}

void takeOver([[maybe_unused]] const void* key)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(const_cast<void*>(key));
#endif
}

LookAway::LookAway()
{
#if defined(__SANITIZE_THREAD__)
    __tsan_ignore_thread_begin();
#endif
}

LookAway::~LookAway()
{
#if defined(__SANITIZE_THREAD__)
    __tsan_ignore_thread_end();
#endif
}

} // namespace detail

#if defined(__SANITIZE_THREAD__)
// Qt is not built with ThreadSanitizer, so its queue of posted events (a futex of its own)
// hands nothing over in TSan's eyes: every queued call, queued signal and deleteLater() from
// another thread looked like a race on what it carries. Every post ends by waking the
// receiving thread's GLib main context (Qt's event dispatchers here are GLib's), and every
// event is delivered through Qt's notify hook: a release at the first and an acquire at the
// second tell TSan of the hand-over. An event taken before its wake-up (by a receiver busy
// with its events, which a slow run stretches to milliseconds, or one whose thread has not
// started) is missed there: queueOnThreadOf() tells the hand-over before it posts.
namespace {

const char postedEvents = 0;

bool takeOverPostedEvents(void**)
{
    detail::takeOver(&postedEvents);
    return false; // the event goes on as usual
}

[[maybe_unused]] const bool postedEventsWatched = QInternal::registerCallback(QInternal::EventNotifyCallback,
                                                                              &takeOverPostedEvents);

// Qt's own threads (the XCB event reader, the D-Bus connection's thread, the file dialog's
// gatherer, the global pool QtGui splits a large picture's conversion or fill across) run only
// Qt's code, which hands its data to and from ours under futexes and atomics of its own:
// ThreadSanitizer sees only the libc calls Qt makes there (a message freed, a posted-event list
// moved) and takes them for races, in functions of Qt's without a name to suppress them by. It
// looks away from those threads' reads and writes (their locks still count) from the moment Qt
// names them until they end. No code of ours runs on them.
bool isQtsOwnThread(std::string_view name)
{
    constexpr std::string_view qtsOwn[] = {"QXcbEventQueue", "QDBusConnection", "QFileInfoGatherer", "Thread (pooled)"};
    return std::ranges::any_of(qtsOwn, [name](std::string_view own) { return name.starts_with(own); });
}

// Whether TSan looks away from a thread's reads and writes now; it looks again as the thread
// ends, since TSan wants no thread to end while it looks away.
struct LookingAway {
    bool now = false;
    ~LookingAway()
    {
        if (now)
            __tsan_ignore_thread_end();
    }
};

thread_local LookingAway awayFromQtsOwnThread;

void lookAwayFromThisThread()
{
    if (awayFromQtsOwnThread.now)
        return;
    __tsan_ignore_thread_begin();
    awayFromQtsOwnThread.now = true;
}

} // namespace
#endif

void detail::handOverPostedEvents()
{
#if defined(__SANITIZE_THREAD__)
    handOver(&postedEvents);
#endif
}

namespace {

// QThreadPool hands a task to its thread under its own lock (see detail::handOver()). One key
// for every pool: the pool thread must take the task over before it reads anything of it, even
// which pool it came from.
const char taskQueue = 0;

// Between two of our tasks a pool thread runs Qt's own code: it files itself as idle and takes
// the next task from the pool's lists, under the pool's mutex (a futex of Qt's). ThreadSanitizer
// sees only the memmove and realloc Qt calls there, with no frame of ours, and takes two pool
// threads doing so for a race; it is told to look away from a pool thread outside our tasks.
// (Before the first task of a thread it still looks: no code of ours runs there yet. It looks
// again as the thread ends, since TSan wants no thread to end while it looks away.)
void watchPoolThread([[maybe_unused]] bool inTask)
{
#if defined(__SANITIZE_THREAD__)
    // Qt names the threads of every QThreadPool as its own ("Thread (pooled)"); ours carry our
    // work, so TSan looks at them again once they take a task.
    if (awayFromQtsOwnThread.now) {
        __tsan_ignore_thread_end();
        awayFromQtsOwnThread.now = false;
    }
    thread_local LookingAway lookingAway;
    if (inTask && lookingAway.now)
        __tsan_ignore_thread_end();
    else if (!inTask)
        __tsan_ignore_thread_begin();
    lookingAway.now = !inTask;
#endif
}

// How long a pool thread with nothing to do stays for the next task.
constexpr int idleThreadStaysMs = 1000;

// The pools the application owns. A pool given a quit wait holds work that may hang on
// something outside the program (a display grab, a desktop service): past that wait, its
// threads are left to the process's exit rather than hold the quit up, and the pool is not
// destroyed (destroying it would wait for them again).
struct ApplicationPool {
    int quitWaitMs = -1;
    std::unique_ptr<BackgroundPool> pool;
};

struct ApplicationPools {
    std::mutex mutex;
    // The application the pools below belong to, told of its quit and of its end.
    QCoreApplication* app = nullptr;
    std::vector<ApplicationPool> live;
    // Stopped by a quit but kept until the application goes: a thread may still hold one.
    std::vector<std::unique_ptr<BackgroundPool>> stopped;
    // Pools whose work a quit gave up on, never destroyed (that would wait for the work): their
    // threads may still run when the process ends, which is then _exit()'s (endOfMain()).
    std::vector<BackgroundPool*> givenUp;
};

// Never destroyed: it outlives every application.
ApplicationPools& applicationPools()
{
    static auto* pools = new ApplicationPools;
    return *pools;
}

// Stops the application's pools and waits for them (each for its quit wait at most). Called
// without the lock: a task ending may itself ask for a pool.
void stopApplicationPools(bool appGoes)
{
    ApplicationPools& pools = applicationPools();
    std::vector<ApplicationPool> live;
    std::vector<std::unique_ptr<BackgroundPool>> stopped;
    {
        std::lock_guard lock(pools.mutex);
        live = std::exchange(pools.live, {});
        if (appGoes) {
            stopped = std::exchange(pools.stopped, {});
            pools.app = nullptr;
        }
    }
    for (ApplicationPool& entry : live) {
        if (entry.quitWaitMs < 0) {
            entry.pool->stopAndJoin();
        } else {
            entry.pool->requestStop();
            if (!entry.pool->waitForDone(entry.quitWaitMs)) {
                const std::string_view name = entry.pool->name().text();
                qWarning().noquote() << "Quitting without waiting longer for"
                                     << QString::fromLatin1(name.data(), qsizetype(name.size()));
                std::lock_guard lock(pools.mutex);
                pools.givenUp.push_back(entry.pool.release());
                continue;
            }
        }
        if (!appGoes) {
            std::lock_guard lock(pools.mutex);
            pools.stopped.push_back(std::move(entry.pool));
        }
    }
}

// The pool called `name` that the application owns, made on first use (and again after a
// quit has stopped it).
BackgroundPool& applicationPool(ThreadName name, int maxThreads, int quitWaitMs)
{
    QCoreApplication* app = QCoreApplication::instance();
    Q_ASSERT_X(app, "BackgroundPool", "the application's pools need a QCoreApplication");
    ApplicationPools& pools = applicationPools();
    std::lock_guard lock(pools.mutex);
    if (pools.app != app) {
        pools.app = app;
        QObject::connect(
            app, &QCoreApplication::aboutToQuit, app, [] { stopApplicationPools(false); }, Qt::DirectConnection);
        QObject::connect(app, &QObject::destroyed, [] { stopApplicationPools(true); });
    }
    for (const ApplicationPool& entry : pools.live)
        if (entry.pool->name() == name)
            return *entry.pool;
    pools.live.push_back({quitWaitMs, std::make_unique<BackgroundPool>(name, maxThreads)});
    return *pools.live.back().pool;
}

} // namespace

void BackgroundTask::cancel()
{
    if (!control_)
        return;
    control_->cancelled.store(true);
    control_->stop.request_stop();
}

bool BackgroundTask::isCancelled() const
{
    return control_ && control_->cancelled.load();
}

BackgroundPool::BackgroundPool(ThreadName name, int maxThreads) : name_(name)
{
    pool_.emplace();
    pool_->setObjectName(QString::fromLatin1(name.text().data(), qsizetype(name.text().size())));
    pool_->setMaxThreadCount(std::max(1, maxThreads));
    if (!name.longLived())
        pool_->setExpiryTimeout(idleThreadStaysMs);
}

BackgroundPool::~BackgroundPool()
{
    stopAndJoin();
    // Qt ends the pool's threads, and then frees what they allocated (an idle thread files
    // itself as expired before it ends), behind a futex of its own: ThreadSanitizer cannot see
    // that those threads are done, so it is told to look away while Qt frees their memory.
#if defined(__SANITIZE_THREAD__)
    __tsan_ignore_thread_begin();
#endif
    pool_.reset();
#if defined(__SANITIZE_THREAD__)
    __tsan_ignore_thread_end();
#endif
}

BackgroundPool& BackgroundPool::application()
{
    // A task that waits (a time-limited await that has given up, a slow disk) should not
    // hold up the others on a machine with two cores.
    return applicationPool(ThreadNames::pool, std::max(4, QThread::idealThreadCount()), -1);
}

BackgroundPool& BackgroundPool::application(ThreadName name, int maxThreads, int quitWaitMs)
{
    return applicationPool(name, maxThreads, quitWaitMs);
}

BackgroundPool* BackgroundPool::givenUpAtQuit(ThreadName name)
{
    ApplicationPools& pools = applicationPools();
    std::lock_guard lock(pools.mutex);
    const auto found = std::ranges::find(pools.givenUp | std::views::reverse, name, &BackgroundPool::name);
    return found == pools.givenUp.rend() ? nullptr : *found;
}

bool BackgroundPool::quitGaveUp()
{
    ApplicationPools& pools = applicationPools();
    std::lock_guard lock(pools.mutex);
    return !pools.givenUp.empty();
}

int endOfMain(int code)
{
    if (!BackgroundPool::quitGaveUp())
        return code;
    // Work the quit gave up on may still be inside a library (a bus that has not answered) and
    // come back into Qt whenever that answers: after the application object, or while the exit
    // handlers tear down Qt's statics. None of them runs.
    std::fflush(nullptr);
    _exit(code);
}

BackgroundPool& BackgroundPool::timed()
{
    return application(ThreadNames::timed, 64, BackgroundPool::quitWaitForOutsideWorkMs);
}

void BackgroundPool::requestStop()
{
    stopped_ = true;
    pool_->clear();
    stop_.request_stop();
}

void BackgroundPool::stopAndJoin()
{
    requestStop();
    pool_->waitForDone();
}

bool BackgroundPool::waitForDone(int msecs)
{
    return pool_->waitForDone(msecs);
}

void BackgroundPool::start(std::function<void(std::stop_token)> work)
{
    if (stopped_)
        return;
    std::function<void()> task = [work = std::move(work), name = name_, token = stop_.get_token()] {
        detail::takeOver(&taskQueue);
        // Once for each of the pool's threads (a thread serves one pool): the name stays.
        thread_local bool named = false;
        if (!named) {
            ThreadNames::nameCurrentThread(name);
            named = true;
        }
        watchPoolThread(true);
        work(token);
        watchPoolThread(false);
    };
    detail::handOver(&taskQueue);
    pool_->start(std::move(task));
}

} // namespace vantrel

#if defined(__SANITIZE_THREAD__)
// The release of posted events (see postedEvents above). Qt calls GLib's through its dynamic
// symbol, so this one, the program's own, comes first.
struct _GMainContext;
extern "C" void g_main_context_wakeup(_GMainContext* context)
{
    using Wakeup = void (*)(_GMainContext*);
    static const auto glibs = reinterpret_cast<Wakeup>(dlsym(RTLD_NEXT, "g_main_context_wakeup"));
    vantrel::detail::handOver(&vantrel::postedEvents);
    glibs(context);
}

// QProcess starts its child with clone() sharing the parent's memory until the child's exec (a
// vfork), and the child runs Qt's code, through ThreadSanitizer's interceptors, on the state
// TSan keeps for the parent's thread: from then on TSan missed that thread's locks, and saw
// races under a held mutex. Started through fork() instead, which TSan knows, the child works
// on its own copy. Only that form of clone() is turned into a fork; any other goes to glibc's.
extern "C" int clone(int (*run)(void*), void* stack, int flags, void* argument, ...)
{
    va_list rest;
    va_start(rest, argument);
    auto* parentTid = va_arg(rest, pid_t*);
    void* tls = va_arg(rest, void*);
    auto* childTid = va_arg(rest, pid_t*);
    va_end(rest);
    constexpr int sharedUntilExec = CLONE_VM | CLONE_VFORK;
    if ((flags & sharedUntilExec) != sharedUntilExec || (flags & ~(sharedUntilExec | CLONE_PIDFD | CSIGNAL)) != 0
        || (flags & CSIGNAL) != SIGCHLD) {
        using Clone = int (*)(int (*)(void*), void*, int, void*, ...);
        static const auto glibcs = reinterpret_cast<Clone>(dlsym(RTLD_NEXT, "clone"));
        return glibcs(run, stack, flags, argument, parentTid, tls, childTid);
    }
    const pid_t child = fork();
    if (child == 0)
        _exit(run(argument));
    if (child > 0 && (flags & CLONE_PIDFD)) {
        const int pidFd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
        if (pidFd < 0) {
            const int error = errno;
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
            errno = error;
            return -1;
        }
        *reinterpret_cast<int*>(parentTid) = pidFd;
    }
    return child;
}

// Two threads posting to one thread's events at once (a pool thread's task and the GUI thread,
// say) both move that thread's list of posted events, under a futex of Qt's: TSan sees two
// memmoves Qt makes, in a function of Qt's without a name to suppress them by, and no lock. A
// race whose every access is a libc call made by Qt Core's own code is Qt's own business, like
// one wholly inside a library the suppressions name; any access of ours in it keeps it reported.
namespace {

struct CodeRange {
    uintptr_t begin = 0;
    uintptr_t end = 0;
    __attribute__((no_sanitize_thread)) bool holds(uintptr_t pc) const { return pc >= begin && pc < end; }
};

// The executable parts of Qt Core and of TSan's run-time library (the latter's frames, the
// interceptor's own, come first in an access's stack).
struct ReportRanges {
    CodeRange qtCore;
    CodeRange tsan;
};

ReportRanges findReportRanges()
{
    ReportRanges ranges;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto& found = *static_cast<ReportRanges*>(data);
            const char* name = info->dlpi_name ? info->dlpi_name : "";
            CodeRange* range = std::strstr(name, "libQt6Core.so") ? &found.qtCore
                               : std::strstr(name, "libtsan.so")  ? &found.tsan
                                                                  : nullptr;
            if (!range)
                return 0;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& segment = info->dlpi_phdr[i];
                if (segment.p_type == PT_LOAD && (segment.p_flags & PF_X)) {
                    range->begin = info->dlpi_addr + segment.p_vaddr;
                    range->end = range->begin + segment.p_memsz;
                }
            }
            return 0;
        },
        &ranges);
    return ranges;
}

// Made before any thread of ours: the report hook below only reads it.
const ReportRanges reportRanges = findReportRanges();

} // namespace

// Qt names each QThread as it starts, on that thread (see isQtsOwnThread above).
extern "C" int prctl(int option, ...)
{
    va_list rest;
    va_start(rest, option);
    const auto second = va_arg(rest, unsigned long);
    const auto third = va_arg(rest, unsigned long);
    const auto fourth = va_arg(rest, unsigned long);
    const auto fifth = va_arg(rest, unsigned long);
    va_end(rest);
    using Prctl = int (*)(int, ...);
    static const auto next = reinterpret_cast<Prctl>(dlsym(RTLD_NEXT, "prctl"));
    if (option == PR_SET_NAME && second != 0 && vantrel::isQtsOwnThread(reinterpret_cast<const char*>(second)))
        vantrel::lookAwayFromThisThread();
    return next(option, second, third, fourth, fifth);
}

// TSan's way to let a program look at a report before it is printed (see reportRanges above).
extern "C" int __tsan_get_report_data(void* report, const char** description, int* count, int* stackCount,
                                      int* mopCount, int* locationCount, int* mutexCount, int* threadCount,
                                      int* uniqueThreadCount, void** sleepTrace, uintptr_t traceSize);
extern "C" int __tsan_get_report_mop(void* report, uintptr_t index, int* tid, void** address, int* size, int* write,
                                     int* atomic, void** trace, uintptr_t traceSize);

namespace __tsan {
struct ReportDesc;
bool OnReport(const ReportDesc* report, bool suppressed);
} // namespace __tsan

// Called with TSan's report locks held: it calls nothing TSan intercepts and is not
// instrumented itself.
__attribute__((no_sanitize_thread)) bool __tsan::OnReport(const ReportDesc* report, bool suppressed)
{
    const ::ReportRanges& ranges = ::reportRanges;
    if (suppressed || ranges.qtCore.begin == 0)
        return suppressed;
    auto* opaque = const_cast<ReportDesc*>(report);
    const char* description = nullptr;
    int count = 0, stacks = 0, mops = 0, locations = 0, mutexes = 0, threads = 0, uniqueThreads = 0;
    void* sleepTrace = nullptr;
    if (!__tsan_get_report_data(opaque, &description, &count, &stacks, &mops, &locations, &mutexes, &threads,
                                &uniqueThreads, &sleepTrace, 0)
        || !description || mops < 2)
        return false;
    constexpr char dataRace[] = "data-race";
    for (size_t i = 0; i < sizeof dataRace; ++i)
        if (description[i] != dataRace[i])
            return false;
    for (int mop = 0; mop < mops; ++mop) {
        int tid = 0, size = 0, write = 0, atomic = 0;
        void* address = nullptr;
        constexpr uintptr_t depth = 8;
        void* trace[depth] = {};
        if (!__tsan_get_report_mop(opaque, uintptr_t(mop), &tid, &address, &size, &write, &atomic, trace, depth))
            return false;
        // The first frame outside TSan's interceptor is the code that made the access.
        uintptr_t made = 0;
        for (void* pc : trace) {
            const auto at = reinterpret_cast<uintptr_t>(pc);
            if (at != 0 && !ranges.tsan.holds(at)) {
                made = at;
                break;
            }
        }
        if (!ranges.qtCore.holds(made))
            return false;
    }
    return true;
}
#endif

#include "moc_BackgroundWork.cpp"
