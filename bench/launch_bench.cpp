// Launch of the real vantrel binary under Xvfb with a tray host: the time from starting the
// program to its icon docked in the tray, then its resident memory and CPU at rest.
//
// Two configurations in one run, launched in turn (on, off, on, off, ...), each on a fresh
// home whose walkthrough is already finished (a usual launch):
//   on   every service set up against a local HTTP server on 127.0.0.1: usage metrics (the
//        launch events and the crash go there), an update feed signed with a key made for the
//        run (one release, not newer than the running program) and a pending crash record;
//   off  none set up (a plain build: nothing is sent, update checks not set up).
// Each launch is timed from the start of the process to its tray icon docked (a mapped window
// of the process, at most 48x48, in the tray host's strip at the screen's top right); then the
// program rests for the idle time: its CPU is read over the last 25 s of it (the first 5 s
// hold the services' start-up work: the feed check, the launch events, the crash report) and
// its resident memory (VmRSS) at its end.
// Targets: services add at most 10 % to the median time to icon and no idle CPU; with them on
// the icon within 0.5 s and idle RSS below 87 MB.
//
// Build (a build folder with the option on):
//   VANTREL_BUILD_DIR=$PWD/build VANTREL_CMAKE_ARGS=-DVANTREL_BUILD_BENCH=ON scripts/build vantrel launch_bench
// Run (inside a headless session with a tray host):
//   scripts/with-session build/bench/launch_bench [--launches N] [--idle SECONDS] [--binary PATH]
// One launch to its icon and out (to time as a whole process from outside):
//   scripts/with-session build/bench/launch_bench --once on|off
#include "platform/CrashRecord.h"
#include "services/update/support/SignedFeed.h"
#include "support/LocalHttpServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <xcb/xcb.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <csignal>
#include <optional>
#include <vector>

using namespace vantrel;
using vantrel::test::LocalHttpServer;

namespace {

constexpr int settleSeconds = 5;
constexpr int iconLimitMs = 30000;

// Whether a mapped window of process `pid` sits docked in the tray: small, in the strip the
// tray host keeps at the screen's top right.
class TrayWatch {
public:
    TrayWatch()
    {
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_))
            return;
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, 11, "_NET_WM_PID"), nullptr);
        if (atom)
            pidAtom_ = atom->atom;
        std::free(atom);
    }
    ~TrayWatch() { xcb_disconnect(connection_); }
    TrayWatch(const TrayWatch&) = delete;
    TrayWatch& operator=(const TrayWatch&) = delete;

    bool isValid() const { return screen_ && pidAtom_ != XCB_NONE; }

    bool docked(qint64 pid) const
    {
        // Every window, level by level, each level's questions sent together.
        std::vector<xcb_window_t> level{screen_->root};
        std::vector<xcb_window_t> all;
        while (!level.empty()) {
            std::vector<xcb_query_tree_cookie_t> cookies;
            for (xcb_window_t w : level)
                cookies.push_back(xcb_query_tree(connection_, w));
            std::vector<xcb_window_t> next;
            for (auto cookie : cookies) {
                xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection_, cookie, nullptr);
                if (!tree)
                    continue;
                const xcb_window_t* children = xcb_query_tree_children(tree);
                next.insert(next.end(), children, children + xcb_query_tree_children_length(tree));
                std::free(tree);
            }
            all.insert(all.end(), next.begin(), next.end());
            level = std::move(next);
        }
        std::vector<xcb_get_property_cookie_t> pids;
        for (xcb_window_t w : all)
            pids.push_back(xcb_get_property(connection_, 0, w, pidAtom_, XCB_ATOM_CARDINAL, 0, 1));
        std::vector<xcb_window_t> own;
        for (std::size_t i = 0; i < all.size(); ++i) {
            xcb_get_property_reply_t* reply = xcb_get_property_reply(connection_, pids[i], nullptr);
            if (reply && xcb_get_property_value_length(reply) == 4
                && *static_cast<const uint32_t*>(xcb_get_property_value(reply)) == uint32_t(pid))
                own.push_back(all[i]);
            std::free(reply);
        }
        for (xcb_window_t w : own) {
            xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
                connection_, xcb_get_window_attributes(connection_, w), nullptr);
            const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(attributes);
            if (!viewable)
                continue;
            xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, w),
                                                                        nullptr);
            xcb_translate_coordinates_reply_t* place = xcb_translate_coordinates_reply(
                connection_, xcb_translate_coordinates(connection_, w, screen_->root, 0, 0), nullptr);
            const bool inTray = geometry && place && geometry->width <= 48 && geometry->height <= 48
                                && place->dst_y < 30 && place->dst_x > screen_->width_in_pixels / 2;
            std::free(geometry);
            std::free(place);
            if (inTray)
                return true;
        }
        return false;
    }

private:
    xcb_connection_t* connection_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
    xcb_atom_t pidAtom_ = XCB_NONE;
};

// The process's user + system CPU time in seconds.
double cpuSeconds(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = file.readAll();
    // The fields after the command name (which may hold spaces), from the third on.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

double rssMB(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/status").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toDouble() / 1024.0;
    return 0;
}

struct Figures {
    double toIconMs = 0;
    double rssMB = 0;
    double cpuPercent = 0;
    std::size_t requests = 0;
};

class Bench {
public:
    Bench(QString binary) : binary_(std::move(binary))
    {
        server_.respond("/mp/collect", LocalHttpServer::Response(204));
        // One release, not newer than the running program: the check finds no update.
        test::serveSignedFeed(server_, key_,
                              test::rssFeed({{QStringLiteral("0.0.1"), false, server_.url(QStringLiteral("/vantrel")),
                                              9, key_.sign("#!/bin/sh")}}));
    }

    bool isValid() const { return watch_.isValid(); }

    // One launch to the icon, then `idleSeconds` at rest (none: out at once).
    std::optional<Figures> launch(bool services, int idleSeconds)
    {
        QTemporaryDir home;
        if (!home.isValid() || !prepareHome(home, services))
            return std::nullopt;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        for (const char* dir : {"config", "data", "cache", "state"})
            env.insert(QStringLiteral("XDG_%1_HOME").arg(QString::fromLatin1(dir).toUpper()),
                       home.filePath(QString::fromLatin1(dir)));
        for (const QString& name : env.keys())
            if (name.startsWith(QLatin1String("VANTREL_")))
                env.remove(name);
        if (services) {
            env.insert(QStringLiteral("VANTREL_GA_MEASUREMENT_ID"), QStringLiteral("G-BENCH"));
            env.insert(QStringLiteral("VANTREL_GA_API_SECRET"), QStringLiteral("bench-secret"));
            env.insert(QStringLiteral("VANTREL_METRICS_BASE_URL"), server_.url().toString());
            env.insert(QStringLiteral("VANTREL_UPDATE_FEED_URL"), server_.url(QStringLiteral("/feed.xml")).toString());
            env.insert(QStringLiteral("VANTREL_UPDATE_PUBLIC_KEY"), QString::fromLatin1(key_.publicKey().toBase64()));
        }
        const std::size_t requestsBefore = server_.requests().size();

        QProcess app;
        app.setProcessEnvironment(env);
        app.setStandardOutputFile(home.filePath(QStringLiteral("vantrel.log")));
        app.setStandardErrorFile(home.filePath(QStringLiteral("vantrel.log")), QIODevice::Append);
        QElapsedTimer sinceStart;
        sinceStart.start();
        app.start(binary_, {});
        if (!app.waitForStarted(10000)) {
            std::fprintf(stderr, "vantrel did not start: %s\n", qPrintable(app.errorString()));
            return std::nullopt;
        }
        const qint64 pid = app.processId();
        Figures figures;
        while (!watch_.docked(pid)) {
            if (app.state() == QProcess::NotRunning || sinceStart.elapsed() > iconLimitMs) {
                std::fprintf(stderr, "no icon docked within %d ms; the log:\n", iconLimitMs);
                QFile log(home.filePath(QStringLiteral("vantrel.log")));
                if (log.open(QIODevice::ReadOnly))
                    std::fprintf(stderr, "%s\n", log.readAll().constData());
                return std::nullopt;
            }
            QThread::usleep(2000);
        }
        figures.toIconMs = double(sinceStart.nsecsElapsed()) / 1e6;

        if (idleSeconds > settleSeconds) {
            QThread::sleep(settleSeconds);
            const double cpuBefore = cpuSeconds(pid);
            QThread::sleep(idleSeconds - settleSeconds);
            figures.cpuPercent = (cpuSeconds(pid) - cpuBefore) / (idleSeconds - settleSeconds) * 100.0;
            figures.rssMB = rssMB(pid);
        }
        figures.requests = server_.requests().size() - requestsBefore;

        app.terminate();
        if (!app.waitForFinished(15000)) {
            app.kill();
            app.waitForFinished(5000);
        }
        return figures;
    }

private:
    bool prepareHome(const QTemporaryDir& home, bool services) const
    {
        const QByteArray defaults = R"({"onboarding.completed": {"type": "bool", "value": true}})";
        if (!write(home.filePath(QStringLiteral("config/Vantrel/defaults.json")), defaults))
            return false;
        if (!services)
            return true;
        const CrashRecord record{QStringLiteral("0.0.1"),
                                 SystemInfo::osVersion(),
                                 SystemInfo::buildArchitecture(),
                                 QStringLiteral("Bench Machine"),
                                 SIGSEGV,
                                 1};
        return write(home.filePath(QStringLiteral("state/Vantrel/crashes/crash-bench.crash")), record.serialized());
    }

    static bool write(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

    QString binary_;
    TrayWatch watch_;
    LocalHttpServer server_;
    test::SigningKey key_;
};

double median(std::vector<double> values)
{
    std::ranges::sort(values);
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Column {
    std::vector<double> toIcon, rss, cpu;
    std::size_t requests = 0;
};

void printRow(const char* label, const std::vector<double>& values, const char* unit)
{
    std::printf("  %-16s median %8.1f  min %8.1f  max %8.1f %s\n", label, median(values),
                *std::ranges::min_element(values), *std::ranges::max_element(values), unit);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QString binary = QStringLiteral(VANTREL_BINARY);
    int launches = 10;
    int idle = 30;
    std::optional<bool> once;
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString& arg = args[i];
        const QString value = i + 1 < args.size() ? args[i + 1] : QString();
        if (arg == QLatin1String("--launches") && value.toInt() > 0) {
            launches = value.toInt();
            ++i;
        } else if (arg == QLatin1String("--idle") && value.toInt() > settleSeconds) {
            idle = value.toInt();
            ++i;
        } else if (arg == QLatin1String("--binary") && !value.isEmpty()) {
            binary = value;
            ++i;
        } else if (arg == QLatin1String("--once") && (value == QLatin1String("on") || value == QLatin1String("off"))) {
            once = value == QLatin1String("on");
            ++i;
        } else {
            std::fprintf(stderr,
                         "usage: launch_bench [--launches N] [--idle SECONDS > %d] [--binary PATH] "
                         "| --once on|off\n",
                         settleSeconds);
            return 2;
        }
    }

    Bench bench(binary);
    if (!bench.isValid()) {
        std::fprintf(stderr, "no X server (run inside scripts/with-session)\n");
        return 1;
    }
    if (once) {
        const auto figures = bench.launch(*once, 0);
        if (!figures)
            return 1;
        std::printf("time to icon %.1f ms\n", figures->toIconMs);
        return 0;
    }

    Column on, off;
    for (int i = 0; i < launches; ++i) {
        for (bool services : {true, false}) {
            const auto figures = bench.launch(services, idle);
            if (!figures)
                return 1;
            Column& column = services ? on : off;
            column.toIcon.push_back(figures->toIconMs);
            column.rss.push_back(figures->rssMB);
            column.cpu.push_back(figures->cpuPercent);
            column.requests += figures->requests;
            std::fprintf(stderr, "launch %d, services %s: icon %.1f ms, RSS %.1f MB, CPU %.2f %%\n", i + 1,
                         services ? "on" : "off", figures->toIconMs, figures->rssMB, figures->cpuPercent);
        }
    }

    std::printf("launch benchmark: %d launches each, in turn; CPU over the last %d s of %d s at rest\n", launches,
                idle - settleSeconds, idle);
    for (const auto& [label, column] : {std::pair<const char*, const Column&>{"services on", on},
                                        std::pair<const char*, const Column&>{"services off", off}}) {
        std::printf("%s (%.1f requests to the local server per launch)\n", label, double(column.requests) / launches);
        printRow("time to icon", column.toIcon, "ms");
        printRow("idle RSS", column.rss, "MB");
        printRow("idle CPU", column.cpu, "% of a core");
    }
    const double added = (median(on.toIcon) / median(off.toIcon) - 1.0) * 100.0;
    std::printf("services add %+.1f %% to the median time to icon (target: at most +10 %%)\n", added);
    std::printf("with services: icon %.1f ms (target: within 500 ms), idle RSS %.1f MB (target: below 87 MB), "
                "idle CPU %.2f %% (target: none)\n",
                median(on.toIcon), median(on.rss), median(on.cpu));
    return 0;
}
