/*
 * Runs a program as a child process on a temporary home and lets a test follow it through its
 * stderr, its files and its windows. launch() builds the environment and notes where the new run's
 * log begins, and waitForReady() searches from there. stderr is drained into stderr_ by log(), so
 * the log waits go through it. The waits built on qWaitFor keep the test's event loop turning,
 * while stop() blocks.
 */
#include "support/AppProcess.h"

#include "support/XSession.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

namespace vantrel::test {

AppProcess::AppProcess(QString binary) : binary_(std::move(binary)) {}

AppProcess::~AppProcess()
{
    stop();
}

// Works through extraEnvironment_, which launch() inserts after this object's own folders, so
// these values win. home(), files() and storedDefaults() still look in this object's own home.
// `other` must outlive the run, since its folder is removed with it.
void AppProcess::useHomeOf(const AppProcess& other)
{
    setEnvironment(QStringLiteral("HOME"), other.home());
    setEnvironment(QStringLiteral("XDG_CONFIG_HOME"), other.homeFile(QStringLiteral("config")));
    setEnvironment(QStringLiteral("XDG_DATA_HOME"), other.homeFile(QStringLiteral("data")));
    setEnvironment(QStringLiteral("XDG_CACHE_HOME"), other.homeFile(QStringLiteral("cache")));
    setEnvironment(QStringLiteral("XDG_STATE_HOME"), other.homeFile(QStringLiteral("state")));
}

bool AppProcess::storeDefaults(const QByteArray& json) const
{
    QDir().mkpath(QFileInfo(defaultsFile()).path());
    QFile file(defaultsFile());
    return file.open(QIODevice::WriteOnly) && file.write(json) == json.size();
}

bool AppProcess::start(int limitMs)
{
    return launch(limitMs) && waitForReady(limitMs);
}

bool AppProcess::launch(int limitMs)
{
    if (!home_.isValid())
        return false;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home_.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home_.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home_.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_STATE_HOME"), home_.filePath(QStringLiteral("state")));
    // The ready line is a plain info line: whatever else the rules say, it stays on.
    QStringList rules{QStringLiteral("default.info=true")};
    if (!loggingRules_.isEmpty())
        rules << loggingRules_;
    env.insert(QStringLiteral("QT_LOGGING_RULES"), rules.join(u';'));
    env.insert(extraEnvironment_);
    process_.setProcessEnvironment(env);
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    // Only a run under a file-size limit gets a child modifier: with one, Qt 6.4 starts the
    // program in another way, which loses the crash status the other tests read.
    if (const qint64 sizeLimit = fileSizeLimit_; sizeLimit > 0) {
        process_.setChildProcessModifier([sizeLimit] {
            // Between fork and exec: only async-signal-safe calls.
            ::signal(SIGXFSZ, SIG_DFL);
            const rlimit limit{static_cast<rlim_t>(sizeLimit), static_cast<rlim_t>(sizeLimit)};
            (void)::setrlimit(RLIMIT_FSIZE, &limit);
        });
    } else {
        // Clears the modifier of an earlier launch, so a limit set back to 0 does not carry over.
        process_.setChildProcessModifier({});
    }
    // A relaunch waits for its own ready line, not the one of the run before.
    runLogStart_ = log().size();
    // Started only after the offset is taken: a line of the new run read before that would fall
    // outside the search.
    process_.start(binary_, {});
    if (!process_.waitForStarted(limitMs)) {
        stderr_ += QStringLiteral("[test] %1 did not start: %2\n").arg(binary_, process_.errorString());
        return false;
    }
    return true;
}

// The wait ends on the ready line or on the program's end, whichever comes first, so an early exit
// does not use up the whole limit. Both are checked again afterwards: a program that logs the line
// and then ends counts as not ready.
bool AppProcess::waitForReady(int limitMs)
{
    const QString readyText = QString::fromLatin1(readyLine);
    const auto ready = [&] { return log().indexOf(readyText, runLogStart_) >= 0; };
    (void)QTest::qWaitFor([&] { return ready() || !isRunning(); }, limitMs);
    return ready() && isRunning();
}

void AppProcess::stop(int limitMs)
{
    if (!isRunning())
        return;
    process_.terminate();
    if (!process_.waitForFinished(limitMs))
        process_.kill();
    // After a kill this reaps the process; when it has already finished, it returns at once.
    process_.waitForFinished(5000);
    // Collects what the program wrote while it was quitting.
    log();
}

QString AppProcess::log()
{
    // Before the first start there is nothing to read.
    if (process_.isOpen())
        stderr_ += QString::fromUtf8(process_.readAllStandardError());
    return stderr_;
}

bool AppProcess::waitForLog(const QString& text, int limitMs)
{
    return QTest::qWaitFor([&] { return log().contains(text); }, limitMs);
}

// The bounds fit a screen 1920 wide. A 24 pixel icon at x 1890 ends at 1913 and passes; at x 1900
// it would end at 1923, past the edge, and fails.
bool isDockedTrayIcon(const QRect& window)
{
    return window.top() >= 0 && window.top() < 30 && window.width() <= 48 && window.height() <= 48
           && window.left() > 1500 && window.right() < 1920;
}

QList<QRect> AppProcess::visibleWindows() const
{
    QList<QRect> windows;
    if (!isRunning())
        return windows;
    QProcess search;
    search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                             QStringLiteral("--pid"), QString::number(process_.processId())});
    // A search that takes too long gives an empty list, the same as no windows, so a polling
    // caller just tries again.
    if (!search.waitForFinished(20000))
        return windows;
    for (const QByteArray& id : search.readAllStandardOutput().split('\n')) {
        if (id.trimmed().isEmpty())
            continue;
        const QRect rect = serverGeometry(id.trimmed().toULongLong());
        if (rect.isValid())
            windows << rect;
    }
    return windows;
}

bool AppProcess::waitForCondition(const std::function<bool()>& condition, int limitMs)
{
    return QTest::qWaitFor(condition, limitMs);
}

void AppProcess::sendSignal(int signal) const
{
    // Without a running program the id is 0, and kill() with 0 would signal the test's own process
    // group.
    if (isRunning())
        ::kill(static_cast<pid_t>(process_.processId()), signal);
}

bool AppProcess::waitForExit(int limitMs)
{
    const bool ended = QTest::qWaitFor([&] { return !isRunning(); }, limitMs);
    log();
    return ended;
}

QStringList AppProcess::files(const QString& nameFilter, bool withHidden) const
{
    QStringList found;
    QDirIterator it(home_.path(), {nameFilter}, withHidden ? QDir::Files | QDir::Hidden : QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    // QDirIterator promises no order, so sorting keeps results comparable between calls.
    found.sort();
    return found;
}

// A missing file or one that does not parse gives an empty object, so a poll that meets a
// half-written file finds no value and reads again.
QJsonObject AppProcess::storedDefaults() const
{
    QFile file(defaultsFile());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

QJsonValue AppProcess::storedValue(const QJsonObject& defaults, const QString& key)
{
    // A missing key passes through as an empty object and comes out undefined, so no step needs
    // its own check.
    return defaults.value(key).toObject().value(QStringLiteral("value"));
}

std::optional<QJsonObject> AppProcess::waitForStoredValue(const QString& key, const QJsonValue& value,
                                                          int limitMs) const
{
    QJsonObject stored;
    if (!waitForCondition(
            [&] {
                // Kept outside the lambda so that the caller gets the very snapshot that matched,
                // not a later read.
                stored = storedDefaults();
                return storedValue(stored, key) == value;
            },
            limitMs))
        return std::nullopt;
    return stored;
}

} // namespace vantrel::test
