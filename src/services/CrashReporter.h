#pragma once

#include "services/engine/Telemetry.h"

#include <QString>

#include <functional>

namespace vantrel {

struct CrashRecord;
class UserDefaults;

// Crash reports: a crashed run leaves a record, and the next launch reports it as one
// "app_crash" usage event.
//
// install() prepares this run's record (a uniquely named file in the crashes folder, written
// only if the run crashes) and sets the fatal-signal handler (CrashSignals). At the next launch,
// after the launch events, reportPendingCrashes() turns each record left by earlier runs into
// an event and deletes it, sent or not. A record stays on disk only from the crash to that
// launch; nothing else is kept.
class CrashReporter {
public:
    // Where events go: the usage-metrics sender's log(name, params).
    using Send = std::function<void(const QString& name, const TelemetryParams& params)>;

    // The process-wide reporter, over defaultFolder().
    static CrashReporter& shared();

    explicit CrashReporter(QString folder);
    CrashReporter(const CrashReporter&) = delete;
    CrashReporter& operator=(const CrashReporter&) = delete;

    // "$XDG_STATE_HOME/Vantrel/crashes", with ~/.local/state when XDG_STATE_HOME is unset or
    // not an absolute path.
    static QString defaultFolder();
    const QString& folder() const { return folder_; }
    // This run's record, empty until install() has succeeded.
    const QString& recordPath() const { return recordPath_; }

    // Creates the folder, prepares this run's record with the version, the system, the
    // architecture and the machine model, and sets the handler; later calls change nothing.
    // False (with a log line) when the folder cannot be made or the handler cannot be set
    // (another reporter of this process has set it).
    bool install();

    // Every record of an earlier run in the folder: a whole one is reported through `send` as
    // "app_crash" when usage statistics are on in `defaults`, and deleted either way; a damaged
    // one is deleted and logged, never sent. This run's own record is left alone.
    void reportPendingCrashes(const UserDefaults& defaults, const Send& send) const;

    // The event's parameters: the four texts, "signal", "exception_code" (the si_code) and
    // "termination_reason" (the signal's name).
    static TelemetryParams params(const CrashRecord& record);

private:
    QString folder_;
    QString recordPath_;
};

} // namespace vantrel
