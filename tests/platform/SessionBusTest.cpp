// The session bus's probe at launch: a bus that takes a connection and never answers is told
// apart, within its limit, from one that answers and from one that cannot be reached, over
// the address forms the desktop hands out; and only a silent bus is set aside, for this
// process alone.
#include "platform/SessionBus.h"

#include "core/BackgroundWork.h"
#include "core/ThreadNames.h"
#include "platform/posix/FileDescriptor.h"
#include "support/desktop/DesktopBus.h"
#include "support/desktop/SilentBus.h"

#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

using namespace vantrel;
using vantrel::test::PrivateSessionBus;
using vantrel::test::SilentBus;

namespace {

using namespace std::chrono_literals;

// The probe's limit in these tests: a silent bus costs it whole, a live one a moment.
constexpr auto limit = 1500ms;

QString addressWithoutPath(const QString& address)
{
    return address.section(QLatin1Char('='), 1);
}

// A bus on a socket of its own whose answers come late: it takes no connection for
// `takesAfter`, then takes each one and answers it `answersAfter` later. With `fullQueue`,
// its queue of connections waiting to be taken is full before the probe comes.
class LateBus {
public:
    LateBus(std::chrono::milliseconds takesAfter, std::chrono::milliseconds answersAfter, bool fullQueue = false)
    {
        const QByteArray path = QFile::encodeName(folder_.filePath(QStringLiteral("bus")));
        address_ = QStringLiteral("unix:path=") + QFile::decodeName(path);
        sockaddr_un where{};
        where.sun_family = AF_UNIX;
        std::memcpy(where.sun_path, path.constData(), std::size_t(path.size()));
        int stop[2];
        if (::pipe2(stop, O_CLOEXEC) != 0)
            return;
        stopRead_ = FileDescriptor(stop[0]);
        stopWrite_ = FileDescriptor(stop[1]);
        listening_ = FileDescriptor(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        // The smallest queue: it is full after a connection or two.
        if (!listening_ || ::bind(listening_.get(), reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0
            || ::listen(listening_.get(), 0) != 0)
            return;
        while (fullQueue) {
            FileDescriptor caller(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
            if (::connect(caller.get(), reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0) {
                full_ = errno == EAGAIN;
                break;
            }
            waiting_.push_back(std::move(caller));
        }
        thread_ = std::thread([this, takesAfter, answersAfter] { serve(takesAfter, answersAfter); });
    }
    ~LateBus()
    {
        if (stopWrite_)
            (void)::write(stopWrite_.get(), "x", 1);
        if (thread_.joinable())
            thread_.join();
    }
    LateBus(const LateBus&) = delete;
    LateBus& operator=(const LateBus&) = delete;

    QString address() const { return address_; }
    // Whether the queue was filled (a connection was refused with EAGAIN).
    bool full() const { return full_; }

private:
    // Waits `time` for the stop; true when stopped.
    bool stopped(std::chrono::milliseconds time) const
    {
        pollfd stop{stopRead_.get(), POLLIN, 0};
        return ::poll(&stop, 1, int(time.count())) != 0;
    }

    void serve(std::chrono::milliseconds takesAfter, std::chrono::milliseconds answersAfter)
    {
        if (stopped(takesAfter))
            return;
        std::vector<FileDescriptor> taken;
        for (;;) {
            pollfd ready[2] = {{stopRead_.get(), POLLIN, 0}, {listening_.get(), POLLIN, 0}};
            if (::poll(ready, 2, -1) < 0 || ready[0].revents != 0)
                return;
            FileDescriptor caller(::accept4(listening_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!caller)
                continue;
            if (stopped(answersAfter))
                return;
            (void)::send(caller.get(), "REJECTED EXTERNAL\r\n", 19, MSG_NOSIGNAL);
            taken.push_back(std::move(caller));
        }
    }

    QTemporaryDir folder_;
    QString address_;
    FileDescriptor stopRead_;
    FileDescriptor stopWrite_;
    FileDescriptor listening_;
    std::vector<FileDescriptor> waiting_;
    bool full_ = false;
    std::thread thread_;
};

// A TCP port on this machine that nothing listens on.
int closedPort()
{
    FileDescriptor fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof where;
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0
        || ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&where), &length) != 0)
        return 0;
    return ntohs(where.sin_port);
}

// One address given to the probe, and the answer it must come back with.
struct ProbeCase {
    const char* what;
    QString address;
    SessionBus::Answer answer;
};

} // namespace

TEST(SessionBusProbe, TellsALiveBusASilentOneAndNoneApart)
{
    PrivateSessionBus live;
    ASSERT_TRUE(live.start()) << live.error().toStdString();
    SilentBus silent;
    ASSERT_TRUE(silent.isListening());
    QTemporaryDir empty;
    const QString livePath = addressWithoutPath(live.address().section(QLatin1Char(','), 0, 0));
    // The live bus's socket path with its slashes escaped, as some desktops write it.
    QString escaped = livePath;
    escaped.replace(QLatin1Char('/'), QStringLiteral("%2f"));

    const ProbeCase cases[] = {
        {"a live bus", live.address(), SessionBus::Answer::answers},
        {"a live bus, escaped path", QStringLiteral("unix:path=") + escaped, SessionBus::Answer::answers},
        {"a live bus after a dead one", QStringLiteral("unix:path=") + livePath + QStringLiteral(";unix:path=/nowhere"),
         SessionBus::Answer::answers},
        {"a silent bus", silent.address(), SessionBus::Answer::silent},
        {"no socket there", QStringLiteral("unix:path=") + empty.filePath(QStringLiteral("bus")),
         SessionBus::Answer::unreached},
        {"an unknown transport", QStringLiteral("launchd:env=X"), SessionBus::Answer::unreached},
        {"no transport", QStringLiteral("path=/x"), SessionBus::Answer::unreached},
        {"a unix address without a path", QStringLiteral("unix:guid=1234"), SessionBus::Answer::unreached},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SessionBus::probe(c.address, limit), c.answer) << c.what;
}

// A full queue of connections is a bus still coming to the probe, not a silent one: the
// probe tries again until its limit. An address list is tried entry by entry until one takes
// the connection, and that one's answer, or silence, decides. An answer counts within the
// limit only.
TEST(SessionBusProbe, WaitsForAFullQueueAndTriesEachEntryOfAList)
{
    PrivateSessionBus live;
    ASSERT_TRUE(live.start()) << live.error().toStdString();
    SilentBus silent;
    ASSERT_TRUE(silent.isListening());
    LateBus freed(400ms, 0ms, true);
    ASSERT_TRUE(freed.full());
    LateBus neverFreed(1h, 0ms, true);
    ASSERT_TRUE(neverFreed.full());
    LateBus soonAnswering(0ms, 300ms);
    LateBus lateAnswering(0ms, 3 * limit);
    const QString closedTcp = QStringLiteral("tcp:host=127.0.0.1,port=%1").arg(closedPort());

    const ProbeCase cases[] = {
        {"a full queue, taken within the limit", freed.address(), SessionBus::Answer::answers},
        {"a full queue, never taken", neverFreed.address(), SessionBus::Answer::silent},
        {"a dead entry, then a live bus", QStringLiteral("unix:path=/nonexistent/bus;") + live.address(),
         SessionBus::Answer::answers},
        {"a closed port, then a live bus", closedTcp + QLatin1Char(';') + live.address(), SessionBus::Answer::answers},
        {"an unknown transport, then a live bus", QStringLiteral("launchd:env=X;") + live.address(),
         SessionBus::Answer::answers},
        {"a silent bus, then a live one", silent.address() + QLatin1Char(';') + live.address(),
         SessionBus::Answer::silent},
        {"dead entries only", QStringLiteral("unix:path=/nonexistent/bus;") + closedTcp, SessionBus::Answer::unreached},
        {"an answer within the limit", soonAnswering.address(), SessionBus::Answer::answers},
        {"an answer past the limit", lateAnswering.address(), SessionBus::Answer::silent},
    };
    for (const auto& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(SessionBus::probe(c.address, limit), c.answer) << c.what;
        // Silence is only ever told at the limit.
        if (c.answer == SessionBus::Answer::silent) {
            EXPECT_GE(std::chrono::steady_clock::now() - start, limit) << c.what;
        }
    }
}

TEST(SessionBusProbe, OnlyASilentBusIsSetAsideAndThenNoConnectionWaits)
{
    const QByteArray before = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const auto restore = qScopeGuard([&] { qputenv("DBUS_SESSION_BUS_ADDRESS", before); });

    PrivateSessionBus live;
    ASSERT_TRUE(live.start()) << live.error().toStdString();
    qputenv("DBUS_SESSION_BUS_ADDRESS", live.address().toUtf8());
    EXPECT_FALSE(SessionBus::setAsideIfSilent(limit).has_value());
    EXPECT_EQ(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), live.address());
    EXPECT_EQ(SessionBus::childEnvironment().value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")), live.address());

    SilentBus silent;
    qputenv("DBUS_SESSION_BUS_ADDRESS", silent.address().toUtf8());
    EXPECT_EQ(SessionBus::setAsideIfSilent(limit), silent.address());
    const QString setAside = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    EXPECT_NE(setAside, silent.address());
    // What the process's bus address now says reaches no bus, at once.
    EXPECT_EQ(SessionBus::probe(setAside, limit), SessionBus::Answer::unreached);
    // The programs this process starts get the address the session gave, and probe it themselves.
    const QProcessEnvironment children = SessionBus::childEnvironment();
    EXPECT_EQ(children.value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")), silent.address());
    EXPECT_EQ(children.value(QStringLiteral("PATH")), qEnvironmentVariable("PATH"));
}

namespace {

// The child of the test below: each check that fails ends it with its own code and says why.
[[noreturn]] void failWith(int code, const char* why)
{
    std::fprintf(stderr, "%s\n", why);
    std::fflush(stderr);
    ::_exit(code);
}

void probeWithALookUpThatHangsAndEnd()
{
    // An exit handler that runs tells the end of main() went through exit().
    std::atexit([] { failWith(9, "the exit handlers ran while the look-up was still under way"); });
    // A look-up that ends within the limit leaves nothing behind.
    const QString nothingListens = QStringLiteral("tcp:host=localhost,port=%1").arg(closedPort());
    if (SessionBus::probe(nothingListens, limit) != SessionBus::Answer::unreached)
        failWith(2, "a host looked up in time, with nothing listening, was not told unreached");
    if (BackgroundPool::quitGaveUp())
        failWith(3, "a look-up that ended in time was taken as given up");

    // One that never ends is given up at the limit.
    static std::atomic<bool> entered = false;
    SessionBus::setBeforeLookupForTesting([] {
        entered = true;
        for (;;)
            ::pause();
    });
    const auto start = std::chrono::steady_clock::now();
    if (SessionBus::probe(QStringLiteral("tcp:host=bus.invalid,port=1"), limit) != SessionBus::Answer::silent)
        failWith(4, "a look-up past the limit was not told silent");
    if (std::chrono::steady_clock::now() - start > limit + 20s)
        failWith(5, "the probe waited for the look-up past its limit");
    for (const auto until = std::chrono::steady_clock::now() + 30s; !entered;) {
        if (std::chrono::steady_clock::now() > until)
            failWith(6, "the look-up never began");
        std::this_thread::sleep_for(10ms);
    }
    const auto threads = ThreadNames::live();
    if (std::ranges::none_of(threads, [](const ThreadNames::Live& t) { return t.name == ThreadNames::lookup; }))
        failWith(7, "the look-up runs on a thread without a name of ours");
    if (!BackgroundPool::quitGaveUp())
        failWith(8, "the end of main() does not know of the look-up still under way");
    std::exit(endOfMain(0));
}

} // namespace

// getaddrinfo() cannot be bounded, so a host name's look-up that outlasts the probe's limit is
// given up rather than waited for. It goes on on a named thread of ours that the end of main()
// knows of: the process then ends without running its exit handlers, which would tear down
// what that thread may still use.
TEST(SessionBusProbeDeathTest, ALookUpPastTheLimitIsGivenUpAndTheEndOfMainKnowsOfIt)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(probeWithALookUpThatHangsAndEnd(), testing::ExitedWithCode(0), "");
}
