// What a ThreadSanitizer build tells TSan that it cannot see for itself, built only in that
// mode (scripts/sanitize's thread mode). Qt, GLib and the other libraries are not built with
// TSan: their locks (futexes of their own) order nothing in its eyes. Each hook here tells of
// one such lock, and no more: a hook that ordered what nothing orders would hide races of ours.
// The TSan run's canaries (tests/tsan) are two such races that it must still report.

#include "core/BackgroundWork.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string_view>

#include <dlfcn.h>
#include <sanitizer/tsan_interface.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <link.h>

// In ThreadSanitizer's run-time library, though its interface header leaves them out.
extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();

namespace vantrel::detail {

void handOver(const void* key)
{
    __tsan_release(const_cast<void*>(key));
}

void takeOver(const void* key)
{
    __tsan_acquire(const_cast<void*>(key));
}

LookAway::LookAway()
{
    __tsan_ignore_thread_begin();
}

LookAway::~LookAway()
{
    __tsan_ignore_thread_end();
}

} // namespace vantrel::detail

// Posted events. Qt queues an event (a queued call, a queued signal, a deleteLater()) on the
// receiving thread's list under that thread's lock, and the receiving thread takes it under the
// same lock: a hand-over from each poster to that one thread, and to no other. Every post ends
// by waking the receiving thread's GLib main context (Qt's event dispatchers here are GLib's),
// and every event is delivered through Qt's notify hook: a release on the receiving thread's
// key at the first and an acquire of the delivering thread's own key at the second tell TSan of
// it. queueOnThreadOf() tells the same before it posts (keyed by the receiving QThread), since
// a receiver busy with its events may take the call before the poster wakes it.
struct _GMainContext;

namespace {

using MainContext = _GMainContext;

// GLib's own functions, looked up as the program starts (the program's definitions below come
// first). Not in function-local statics: the guard of such a static is a hand-over in TSan's
// eyes, from the thread that made it to every thread that later passes it, which could order
// the very races these hooks must leave to be seen.
template <class Function> Function glibs(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

using NoArguments = MainContext* (*)();
using OneContext = void (*)(MainContext*);

struct Glib {
    NoArguments newContext = glibs<NoArguments>("g_main_context_new");
    NoArguments defaultContext = glibs<NoArguments>("g_main_context_default");
    NoArguments threadDefault = glibs<NoArguments>("g_main_context_get_thread_default");
    OneContext wakeup = glibs<OneContext>("g_main_context_wakeup");
    OneContext unref = glibs<OneContext>("g_main_context_unref");
};

// Before the program's own start (a library's constructor), each is looked up at its call.
const Glib glibAtStart;

const Glib& glib()
{
    if (glibAtStart.wakeup)
        return glibAtStart;
    thread_local const Glib early;
    return early;
}

// The key of a context's posted events is the context; the key of its making (see
// g_main_context_new below) is the byte after it.
const void* postedEventsKey(const MainContext* context)
{
    return context;
}

const void* makingKey(const MainContext* context)
{
    return reinterpret_cast<const char*>(context) + 1;
}

// The main context of the calling thread's event dispatcher, or none: Qt makes one for each of
// its threads and makes it the thread's default there, and the GUI thread's is GLib's default.
const MainContext* ownMainContext()
{
    const Glib& functions = glib();
    if (!functions.threadDefault || !functions.defaultContext)
        return nullptr;
    if (const MainContext* own = functions.threadDefault())
        return own;
    const QCoreApplication* app = QCoreApplication::instance();
    return app && app->thread() == QThread::currentThread() ? functions.defaultContext() : nullptr;
}

bool takeOverPostedEvents(void**)
{
    __tsan_acquire(const_cast<QThread*>(QThread::currentThread()));
    if (const MainContext* context = ownMainContext())
        __tsan_acquire(const_cast<void*>(postedEventsKey(context)));
    return false; // the event goes on as usual
}

[[maybe_unused]] const bool postedEventsWatched = QInternal::registerCallback(QInternal::EventNotifyCallback,
                                                                              &takeOverPostedEvents);

// Between two of our tasks a pool thread runs Qt's own code: it files itself as idle and takes
// the next task from the pool's lists, under the pool's mutex (a futex of Qt's). ThreadSanitizer
// sees only the memmove and realloc Qt calls there, with no frame of ours, and takes two pool
// threads doing so for a race; it is told to look away from a pool thread outside our tasks.
// (Before the first task of a thread it still looks: no code of ours runs there yet. It looks
// again as the thread ends, since TSan wants no thread to end while it looks away.)
struct LookingAway {
    bool now = false;
    ~LookingAway()
    {
        if (now)
            __tsan_ignore_thread_end();
    }
};

thread_local LookingAway betweenTasks;
// See prctl() below.
thread_local LookingAway onQtsOwnThread;

} // namespace

void vantrel::detail::handOverPostedEvents(const QObject* receiver)
{
    if (receiver)
        __tsan_release(receiver->thread());
}

void vantrel::detail::poolTaskStarts()
{
    if (onQtsOwnThread.now)
        __tsan_ignore_thread_end();
    onQtsOwnThread.now = false;
    if (betweenTasks.now)
        __tsan_ignore_thread_end();
    betweenTasks.now = false;
}

void vantrel::detail::poolTaskEnds()
{
    if (!betweenTasks.now)
        __tsan_ignore_thread_begin();
    betweenTasks.now = true;
}

// A QThread's end. Qt starts its threads detached and ends them with no join TSan knows of:
// QThread::wait() learns of the end under Qt's own lock, and returns at once, with nothing TSan
// can see, on a thread that has already ended. So each QThread we start tells of its thread's
// work (everything up to its event dispatcher's going, the last of its end that runs code of
// ours or frees what its waiter may then free) as it lets go of a GLib main context, and
// wait() takes that over when it says the thread has ended. A wait that times out takes
// nothing.
namespace {

const void* endKey(const QThread* thread)
{
    return reinterpret_cast<const char*>(thread) + 1;
}

// The QThread whose thread this is, once it has started; none on any other thread.
thread_local const QThread* startedQThread = nullptr;

template <class Function> Function qts(const char* name)
{
    return reinterpret_cast<Function>(dlvsym(RTLD_NEXT, name, "Qt_6"));
}

using Start = void (*)(QThread*, QThread::Priority);
using Wait = bool (*)(QThread*, QDeadlineTimer);
// Looked up as the program starts, or at the call before that (see glibs() above).
const Start qtsStart = qts<Start>("_ZN7QThread5startENS_8PriorityE");
const Wait qtsWait = qts<Wait>("_ZN7QThread4waitE14QDeadlineTimer");

} // namespace

// Ours come first for every call of our code; Qt's own calls within its library go to Qt's.
void QThread::start(Priority priority)
{
    QObject::connect(
        this, &QThread::started, this, [this] { startedQThread = this; },
        Qt::ConnectionType(Qt::DirectConnection | Qt::SingleShotConnection));
    (qtsStart ? qtsStart : qts<Start>("_ZN7QThread5startENS_8PriorityE"))(this, priority);
}

bool QThread::wait(QDeadlineTimer deadline)
{
    const bool ended = (qtsWait ? qtsWait : qts<Wait>("_ZN7QThread4waitE14QDeadlineTimer"))(this, deadline);
    if (ended)
        __tsan_acquire(const_cast<void*>(endKey(this)));
    return ended;
}

// Qt calls GLib's functions through their dynamic symbols, so these, the program's own, come
// first. A context's making (its wake-up descriptor, made where Qt makes the thread's event
// dispatcher) is handed to every thread that later wakes it, which learnt of the context through
// Qt's lock; every wake-up is handed, before and after it, to the events the context's thread
// delivers and to the thread that lets go of the context last (it closes that descriptor).
extern "C" MainContext* g_main_context_new()
{
    MainContext* context = glib().newContext();
    __tsan_release(const_cast<void*>(makingKey(context)));
    return context;
}

namespace {
// Made by the first call; a relaxed flag orders nothing of its own.
std::atomic<bool> defaultContextTold = false;
} // namespace

extern "C" MainContext* g_main_context_default()
{
    MainContext* context = glib().defaultContext();
    if (!defaultContextTold.exchange(true, std::memory_order_relaxed))
        __tsan_release(const_cast<void*>(makingKey(context)));
    return context;
}

extern "C" void g_main_context_wakeup(MainContext* context)
{
    __tsan_acquire(const_cast<void*>(makingKey(context)));
    __tsan_release(const_cast<void*>(postedEventsKey(context)));
    glib().wakeup(context);
    __tsan_release(const_cast<void*>(postedEventsKey(context)));
}

extern "C" void g_main_context_unref(MainContext* context)
{
    __tsan_acquire(const_cast<void*>(postedEventsKey(context)));
    glib().unref(context);
    if (startedQThread)
        __tsan_release(const_cast<void*>(endKey(startedQThread)));
}

// Qt's own threads that run none of our code (the XCB event reader, the D-Bus connection's
// thread, the file dialog's gatherer, the network access manager's HTTP thread and its proxy
// lookup, the threads of Qt's global pool, across which QtGui splits
// a large picture's conversion or fill) take Qt's events and work, which other threads hand them
// through Qt's own code, and free them: an event such a thread takes before its poster wakes it
// is freed there unseen by the hand-over above, and two of them filing themselves in their pool
// move its lists, with no frame of ours nor a name of Qt's to suppress either by. TSan looks away
// from those threads' reads and writes (their locks still count) from the moment Qt names them
// until they end; a race between two threads of ours, or between ours and any other thread, is
// still reported. Qt names each QThread as it starts, on that thread. The threads of our pools
// are named like those of Qt's until they take their first task (poolTaskStarts() looks again).
namespace {

bool isQtsOwnThread(std::string_view name)
{
    constexpr std::string_view qtsOwn[] = {"QXcbEventQueue",        "QDBusConnection",  "QFileInfoGatherer",
                                           "QNetworkAccessManager", "QLibProxyWrapper", "Thread (pooled)"};
    return std::ranges::any_of(qtsOwn, [name](std::string_view own) { return name.starts_with(own); });
}

using Prctl = int (*)(int, ...);
const Prctl glibcsPrctl = reinterpret_cast<Prctl>(dlsym(RTLD_NEXT, "prctl"));

} // namespace

extern "C" int prctl(int option, ...)
{
    va_list rest;
    va_start(rest, option);
    const auto second = va_arg(rest, unsigned long);
    const auto third = va_arg(rest, unsigned long);
    const auto fourth = va_arg(rest, unsigned long);
    const auto fifth = va_arg(rest, unsigned long);
    va_end(rest);
    if (option == PR_SET_NAME && second != 0 && !onQtsOwnThread.now
        && isQtsOwnThread(reinterpret_cast<const char*>(second))) {
        __tsan_ignore_thread_begin();
        onQtsOwnThread.now = true;
    }
    const Prctl next = glibcsPrctl ? glibcsPrctl : reinterpret_cast<Prctl>(dlsym(RTLD_NEXT, "prctl"));
    return next(option, second, third, fourth, fifth);
}

namespace {
using Clone = int (*)(int (*)(void*), void*, int, void*, ...);
const Clone glibcsClone = reinterpret_cast<Clone>(dlsym(RTLD_NEXT, "clone"));
} // namespace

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
        return glibcsClone(run, stack, flags, argument, parentTid, tls, childTid);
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

// A race both of whose accesses libavcodec made itself, through calls into the C library from
// its internal functions (see scripts/sanitizers/tsan.supp), is FFmpeg's own business; any other
// race, one with an access of ours or of any other library among them, is still reported.
namespace {

struct CodeRange {
    uintptr_t begin = 0;
    uintptr_t end = 0;
    __attribute__((no_sanitize_thread)) bool holds(uintptr_t pc) const { return pc >= begin && pc < end; }
};

// The executable parts of libavcodec and of TSan's run-time library (the latter's frames, the
// interceptor's own, come first in an access's stack).
struct ReportRanges {
    CodeRange avcodec;
    CodeRange tsan;
};

ReportRanges findReportRanges()
{
    ReportRanges ranges;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto& found = *static_cast<ReportRanges*>(data);
            const char* name = info->dlpi_name ? info->dlpi_name : "";
            CodeRange* range = std::strstr(name, "libavcodec.so") ? &found.avcodec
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

// TSan's way to let a program look at a report before it is printed.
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
    if (suppressed || ranges.avcodec.begin == 0)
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
        if (!ranges.avcodec.holds(made))
            return false;
    }
    return true;
}
