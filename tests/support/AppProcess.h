#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <optional>

namespace vantrel::test {

// The vantrel program started as a user would, with a temporary home: HOME and the XDG
// folders point into a fresh folder that goes with this object, and the program runs on
// this test process's X server. start() returns once the program says it is ready (its
// hot keys are grabbed), so the test's first key press reaches it. The program is asked to
// quit, and killed if it does not, when the object goes.
// Whether `window` (global coordinates) is an icon docked in the session's tray, which sits
// along the top at the right. On the way there the tray grows to fit the icon and moves in,
// partly off the screen for a moment: only an icon wholly on the screen is where it stays.
bool isDockedTrayIcon(const QRect& window);

class AppProcess {
public:
    // The line the program logs once its hot keys are grabbed and its event loop runs.
    static constexpr const char* readyLine = "[Vantrel] ready";

    // `binary` is the program's path (the suite's VANTREL_BINARY).
    explicit AppProcess(QString binary);
    ~AppProcess();
    AppProcess(const AppProcess&) = delete;
    AppProcess& operator=(const AppProcess&) = delete;

    bool isValid() const { return home_.isValid(); }
    QString home() const { return home_.path(); }
    QString homeFile(const QString& relative) const { return home_.filePath(relative); }

    // QT_LOGGING_RULES for the program, e.g. "app.vantrel.recording.info=true".
    void setLoggingRules(const QString& rules) { loggingRules_ = rules; }
    // Sets one more environment variable for the program (before start()), e.g. the address
    // of a session bus of the test's own.
    void setEnvironment(const QString& name, const QString& value) { extraEnvironment_.insert(name, value); }
    // Limits the size of any file the program writes to `bytes` (RLIMIT_FSIZE, as `ulimit -f`
    // does), from the next start on; 0 leaves the limit as it is. The program starts with SIGXFSZ at its
    // default action, as from a shell, whatever this test process does with it.
    void setFileSizeLimit(qint64 bytes) { fileSizeLimit_ = bytes; }
    // Runs the program on `other`'s home instead of its own (before start()): the same
    // configuration, data and cache folders, as a second launch by the same user.
    void useHomeOf(const AppProcess& other);
    // Stores `json` as the program's user defaults file before it starts.
    bool storeDefaults(const QByteArray& json) const;
    QString defaultsFile() const { return homeFile(QStringLiteral("config/Vantrel/defaults.json")); }
    // What the program has stored in its defaults file so far; empty when there is none yet.
    QJsonObject storedDefaults() const;
    // The value stored under `key` in `defaults` (entries carry their kind: {"type": ...,
    // "value": ...}); undefined when there is none.
    static QJsonValue storedValue(const QJsonObject& defaults, const QString& key);
    // The defaults file as it is once `key` stores `value`; nothing when that does not happen
    // within `limitMs`. The program writes the file on its settings store's own thread, so a
    // change reaches it a little after the program shows it, and in the order changes were made.
    std::optional<QJsonObject> waitForStoredValue(const QString& key, const QJsonValue& value, int limitMs) const;

    // Starts the program and waits until it logs its ready line (at most `limitMs`); false,
    // with the reason in log(), when it does not start, exits or stays silent. Once a run has
    // ended, start() launches the program again on the same home; log() keeps every run's lines.
    bool start(int limitMs = 60000);
    // Starts the program without waiting for its ready line, for a launch that is meant to
    // end at once or to wait (a second copy); false, with the reason in log(), when it does
    // not start.
    bool launch(int limitMs = 60000);
    // Lets the event loop run until the program, since its last launch, has logged its ready
    // line; false after `limitMs` or once it has ended.
    bool waitForReady(int limitMs);
    // Asks the program to quit and waits for it (killing it after `limitMs`).
    void stop(int limitMs = 15000);
    bool isRunning() const { return process_.state() != QProcess::NotRunning; }
    // The running program's process id (0 when it does not run).
    qint64 processId() const { return process_.processId(); }
    // Sends `signal` to the program (SIGTERM as a logout or `kill` does, SIGKILL as a crash).
    void sendSignal(int signal) const;
    // Lets the event loop run until the program has ended; false after `limitMs`.
    bool waitForExit(int limitMs);
    // How the program ended: a normal exit and its code, or the signal that ended it.
    QProcess::ExitStatus exitStatus() const { return process_.exitStatus(); }
    int exitCode() const { return process_.exitCode(); }

    // Everything the program wrote to stderr so far (its log).
    QString log();
    // Lets the event loop run until the log contains `text`; false after `limitMs`.
    bool waitForLog(const QString& text, int limitMs);
    // The program's top-level windows that are mapped now, in global coordinates (their
    // client areas), as the X server lists them for the program's process id.
    QList<QRect> visibleWindows() const;
    // Lets the event loop run until one of the program's visible windows satisfies `match`;
    // false after `limitMs`.
    template <class Match> bool waitForWindow(Match match, int limitMs);

    // The files under the home folder matching `nameFilter` ("*.mp4"), sorted; hidden ones
    // (a leading dot) only when asked for.
    QStringList files(const QString& nameFilter, bool withHidden = false) const;

private:
    static bool waitForCondition(const std::function<bool()>& condition, int limitMs);

    QString binary_;
    QTemporaryDir home_;
    QString loggingRules_;
    QProcessEnvironment extraEnvironment_;
    qint64 fileSizeLimit_ = 0;
    QProcess process_;
    QString stderr_;
    // Where the log of the current run begins.
    qsizetype runLogStart_ = 0;
};

template <class Match> bool AppProcess::waitForWindow(Match match, int limitMs)
{
    return waitForCondition(
        [&] {
            for (const QRect& window : visibleWindows())
                if (match(window))
                    return true;
            return false;
        },
        limitMs);
}

} // namespace vantrel::test
