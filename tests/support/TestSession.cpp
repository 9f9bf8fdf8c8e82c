/*
 * Builds a private desktop for one test process and takes it down again. start() first makes the
 * temporary folder and points the environment into it, then brings up the X server, the window
 * manager and the tray in that order, as far as the kind asks, since the later ones are clients of
 * the server. Services go through spawn(), which records their process ids for stop() and writes
 * their logs into root_, so root_ must be set before a service starts.
 */
#include "support/TestSession.h"

#include <QDir>
#include <QFile>

#include <xcb/xcb.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vantrel::test {

namespace {

// Limits for a service to come up: generous, since a loaded two-core machine can take
// seconds where an idle one takes a tenth.
constexpr auto serviceLimit = std::chrono::seconds(30);

// The condition is tried before the deadline is looked at, so one that already holds succeeds
// without sleeping. The limit is checked only between calls and cannot cut short a condition that
// blocks.
template <class Condition> bool pollUntil(Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + serviceLimit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool alive(pid_t pid)
{
    // waitpid() gives 0 only while the child runs. The call that finds it ended also reaps it;
    // later calls then get -1, so the answer stays false.
    return pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == 0;
}

void setEnv(const char* name, const QByteArray& value)
{
    ::setenv(name, value.constData(), 1);
}

// A connection used only to watch the root window while the services come up.
struct Connection {
    // xcb_connect() returns a connection object even when it fails, so ok() has to be asked, and
    // the destructor disconnects in both cases.
    explicit Connection(const QString& display) : c(xcb_connect(display.toLocal8Bit().constData(), nullptr)) {}
    ~Connection() { xcb_disconnect(c); }
    bool ok() const { return xcb_connection_has_error(c) == 0; }
    xcb_window_t root() const { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }
    xcb_atom_t atom(const char* name) const
    {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
        // A failed connection gives no reply, which becomes XCB_ATOM_NONE here.
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return atom;
    }
    xcb_connection_t* c;
};

} // namespace

TestSession::~TestSession()
{
    // Does nothing after an explicit stop(), which leaves both pids_ and root_ empty.
    stop();
}

bool TestSession::start(SessionKind kind)
{
    QByteArray pattern = QDir::tempPath().toLocal8Bit() + "/vantrel-test.XXXXXX";
    // mkdtemp() replaces the X's in place, so from here on pattern holds the real folder name.
    if (!::mkdtemp(pattern.data())) {
        std::fprintf(stderr, "[test session] no temporary folder: %s\n", std::strerror(errno));
        return false;
    }
    root_ = pattern;
    // Tests never touch the user's files, and parallel test processes never share theirs.
    for (const char* sub : {"home", "config", "data", "cache"})
        QDir().mkpath(QString::fromLocal8Bit(root_ + '/' + sub));
    setEnv("HOME", root_ + "/home");
    setEnv("XDG_CONFIG_HOME", root_ + "/config");
    setEnv("XDG_DATA_HOME", root_ + "/data");
    setEnv("XDG_CACHE_HOME", root_ + "/cache");
    setEnv("XDG_STATE_HOME", root_ + "/state");

    // Without DISPLAY, nothing that connects to the default display can reach the desktop the
    // tests were started from.
    if (kind == SessionKind::headless) {
        ::unsetenv("DISPLAY");
        setEnv("QT_QPA_PLATFORM", "offscreen");
        return true;
    }
    // When a later step fails, services already started stay in pids_ until stop() or the
    // destructor ends them.
    if (!startXvfb())
        return false;
    setEnv("QT_QPA_PLATFORM", "xcb");
    if (kind == SessionKind::xserver)
        return true;
    if (!startWindowManager())
        return false;
    return kind == SessionKind::windowManager || startTray();
}

// Returns the child's id, or -1 when the fork fails, which is not recorded. A program that cannot
// be run is not reported here: the child exits with 127, and the caller notices when it waits for
// the service.
pid_t TestSession::spawn(const std::vector<QByteArray>& argv, const QString& logName, int keepFd)
{
    const QByteArray log = root_ + '/' + logName.toLocal8Bit();
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid != 0) {
        if (pid > 0)
            pids_.push_back(pid);
        return pid;
    }
    // Child: ends with the test process even when that one is killed.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The death signal covers only a parent that dies after prctl(). If it died before that, the
    // child already has another parent and must leave by itself.
    if (::getppid() != parent)
        ::_exit(127);
    const int out = ::open(log.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int in = ::open("/dev/null", O_RDONLY);
    if (out >= 0) {
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
    }
    if (in >= 0)
        ::dup2(in, STDIN_FILENO);
    // Descriptors inherited from the test process are closed so that the service does not hold
    // them open. The default keepFd of -1 matches none, so all from 3 to 1023 go.
    for (int fd = 3; fd < 1024; ++fd)
        if (fd != keepFd)
            ::close(fd);
    std::vector<char*> args;
    for (const QByteArray& a : argv)
        args.push_back(const_cast<char*>(a.constData()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    // stderr already points at the service's log, so this message appears when printLog() shows
    // it.
    std::fprintf(stderr, "cannot run %s: %s\n", args[0], std::strerror(errno));
    ::_exit(127);
}

void TestSession::printLog(const QString& logName) const
{
    QFile file(QString::fromLocal8Bit(root_) + u'/' + logName);
    // Shows only the last 4000 bytes, where the reason for a failed start is likely to be.
    if (file.open(QIODevice::ReadOnly))
        std::fprintf(stderr, "%s\n", file.readAll().right(4000).constData());
}

bool TestSession::startXvfb()
{
    // The server writes the display number it picked to the pipe once it takes clients.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    // Asking for 3 or above keeps the descriptor clear of the standard streams, which the child
    // replaces in spawn().
    const int writeEnd = ::fcntl(fds[1], F_DUPFD, 3); // without close-on-exec for the server
    ::close(fds[1]);
    const pid_t pid = spawn({"Xvfb", "-displayfd", QByteArray::number(writeEnd), "-screen", "0", "1920x1080x24",
                             "+extension", "RANDR", "+extension", "Composite", "-nolisten", "tcp"},
                            QStringLiteral("xvfb.log"), writeEnd);
    ::close(writeEnd);
    QByteArray number;
    const auto deadline = std::chrono::steady_clock::now() + serviceLimit;
    // The number may arrive in pieces, and the newline marks it as complete: "1" alone could still
    // become "12".
    while (pid > 0 && !number.contains('\n') && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        // A timeout or an interrupted poll goes back to the loop's test, so the deadline is looked
        // at about every 100 ms.
        if (::poll(&p, 1, 100) <= 0)
            continue;
        char buffer[32];
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        // Both write ends are closed in this process, so when the server exits the pipe has no
        // writer left and read() returns 0. That ends the wait at once instead of at the limit.
        if (n <= 0)
            break;
        number.append(buffer, n);
    }
    ::close(fds[0]);
    if (!number.contains('\n')) {
        std::fprintf(stderr, "[test session] Xvfb did not start:\n");
        printLog(QStringLiteral("xvfb.log"));
        return false;
    }
    // "7\n" from the server becomes ":7".
    display_ = u':' + QString::fromLatin1(number.trimmed());
    setEnv("DISPLAY", display_.toLocal8Bit());
    return true;
}

bool TestSession::startWindowManager()
{
    // openbox runs its start-up command once it has finished starting: windows mapped before
    // that are managed but never given the focus.
    const QByteArray ready = root_ + "/openbox.ready";
    const pid_t pid = spawn({"openbox", "--sm-disable", "--startup", "touch " + ready}, QStringLiteral("openbox.log"));
    // Polling also ends when the process dies, so a failed start is noticed early; the second
    // alive() tells that case from success. The ready file cannot be a leftover, as the folder is
    // new.
    const bool up = pollUntil([&] { return !alive(pid) || ::access(ready.constData(), F_OK) == 0; }) && alive(pid);
    if (!up) {
        std::fprintf(stderr, "[test session] openbox did not start:\n");
        printLog(QStringLiteral("openbox.log"));
    }
    return up;
}

bool TestSession::startTray()
{
    const pid_t pid = spawn({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24",
                             "--SetDockType", "true", "--transparent", "false"},
                            QStringLiteral("trayer.log"));
    Connection x(display_);
    const xcb_atom_t selection = x.atom("_NET_SYSTEM_TRAY_S0");
    // The tray is there once it owns the screen's tray selection.
    const bool up = x.ok() && pollUntil([&] {
                        // A dead tray ends the polling, and the alive() after it turns that into a
                        // failure.
                        if (!alive(pid))
                            return true;
                        xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(
                            x.c, xcb_get_selection_owner(x.c, selection), nullptr);
                        const bool owned = reply && reply->owner != XCB_NONE;
                        std::free(reply);
                        return owned;
                    })
                    && alive(pid);
    if (!up) {
        std::fprintf(stderr, "[test session] trayer did not start:\n");
        printLog(QStringLiteral("trayer.log"));
    }
    return up;
}

void TestSession::stop()
{
    // Each service is asked to end before the first is waited for, so their shutdowns overlap. The
    // newest is asked first, and the X server last.
    for (auto it = pids_.rbegin(); it != pids_.rend(); ++it)
        ::kill(*it, SIGTERM);
    for (auto it = pids_.rbegin(); it != pids_.rend(); ++it) {
        // A service that ignores the request within a few seconds is killed.
        bool done = false;
        // 300 rounds of 10 ms give each service about 3 seconds.
        for (int i = 0; i < 300 && !done; ++i) {
            const pid_t r = ::waitpid(*it, nullptr, WNOHANG);
            // ECHILD means that alive() has already reaped this child, so there is nothing left to
            // wait for.
            done = r == *it || (r < 0 && errno == ECHILD);
            if (!done)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!done) {
            ::kill(*it, SIGKILL);
            ::waitpid(*it, nullptr, 0);
        }
    }
    pids_.clear();
    // An empty path would make QDir stand for the current folder, so the recursive removal must
    // not run without a root_.
    if (!root_.isEmpty()) {
        QDir(QString::fromLocal8Bit(root_)).removeRecursively();
        root_.clear();
    }
}

} // namespace vantrel::test
