/*
 * Prepares a crash record for this run and turns the records of earlier runs into usage events.
 * install() hands a path and a ready-made header to the signal handler and remembers the path in
 * recordPath_. reportPendingCrashes() lists the folder, reads and deletes what it finds, and only
 * then sends the whole records. It uses recordPath_ to tell this run's own file from the old ones,
 * so install() should come first if a record of this run may already be in the folder.
 */
#include "services/CrashReporter.h"

#include "app/AppPreferences.h"
#include "platform/CrashRecord.h"
#include "platform/CrashSignals.h"
#include "platform/RegularFile.h"
#include "platform/StateFolder.h"
#include "services/engine/BundleInfo.h"
#include "services/engine/ServicesLog.h"
#include "services/engine/ServicesLogLines.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <vector>

namespace vantrel {

CrashReporter& CrashReporter::shared()
{
    static CrashReporter instance(defaultFolder());
    return instance;
}

CrashReporter::CrashReporter(QString folder) : folder_(std::move(folder)) {}

QString CrashReporter::defaultFolder()
{
    return stateFolder() + QStringLiteral("/crashes");
}

bool CrashReporter::install()
{
    // A path is stored only after full success, so a failed install may be tried again while a
    // successful one is not repeated.
    if (!recordPath_.isEmpty())
        return true;
    if (!QDir().mkpath(folder_)) {
        qCWarning(lcCrash) << "cannot create the crash record folder" << folder_;
        return false;
    }
    // Records say which machine crashed: only the user reads them.
    QFile::setPermissions(folder_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // Time, process id and a random number together keep names apart. The number is padded to
    // eight hex digits, so 255 becomes 000000ff; the UTC time comes first, so names sort by age.
    const QString name = QStringLiteral("crash-%1-%2-%3.crash")
                             .arg(QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss")))
                             .arg(QCoreApplication::applicationPid())
                             .arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
    const QString path = QDir(folder_).filePath(name);
    // Gathered now, while the process is healthy: a signal handler may call very little, so it
    // could not look these up during a crash.
    const QByteArray header = CrashRecord::header(BundleInfo::shortVersion().value_or(QStringLiteral("0")),
                                                  SystemInfo::osVersion(), SystemInfo::buildArchitecture(),
                                                  SystemInfo::machineModel());
    if (const auto installed = CrashSignals::install(path, header); !installed) {
        qCWarning(lcCrash) << "crash reports are off:" << CrashSignals::describe(installed.error());
        return false;
    }
    recordPath_ = path;
    return true;
}

void CrashReporter::reportPendingCrashes(const UserDefaults& defaults, const Send& send) const
{
    // System and Hidden make the listing include broken links and special files, so these get
    // cleared away too. Sorting by name puts the oldest record first.
    const QFileInfoList entries = QDir(folder_).entryInfoList(
        {QStringLiteral("crash-*.crash")}, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDir::Name);
    std::vector<CrashRecord> records;
    for (const QFileInfo& entry : entries) {
        const QString path = entry.filePath();
        // A plain text comparison works because both paths are made from folder_ by QDir. Before a
        // successful install() recordPath_ is empty and matches nothing.
        if (path == recordPath_)
            continue;
        // QFile::remove cannot delete a directory, so real ones are left alone. isDir() follows
        // links, hence the second test: a link to a directory goes on to be removed as a link.
        if (entry.isDir() && !entry.isSymLink())
            continue;
        // Starts as a failure, so an entry that is not a plain file skips the read below and is
        // still deleted and logged as damaged.
        std::expected<CrashRecord, QString> record = std::unexpected(QStringLiteral("not a regular file"));
        // Links and special files are never opened: a FIFO would block the read. The open
        // neither follows a link nor waits, should one have been put there since the listing.
        if (entry.isFile() && !entry.isSymLink()) {
            const auto bytes = RegularFile::read(path, CrashRecord::maxFileSize, RegularFile::Links::refuse);
            if (!bytes) {
                record = std::unexpected(bytes.error().message());
            } else if (auto parsed = CrashRecord::parse(*bytes); parsed) {
                record = *parsed;
            } else {
                record = std::unexpected(CrashRecord::describe(parsed.error()));
            }
        }
        // Deleted before anything is sent: a record that stayed would be reported again at
        // every launch, so one that cannot be deleted is not sent at all.
        if (!QFile::remove(path)) {
            qCWarning(lcCrash).noquote()
                << QStringLiteral("cannot delete the crash record %1; it is not reported").arg(entry.fileName());
            continue;
        }
        // Checked only after the deletion, so a damaged record does not come back at the next
        // launch.
        if (!record) {
            qCWarning(lcCrash).noquote()
                << QStringLiteral("deleted the damaged crash record %1 (%2)").arg(entry.fileName(), record.error());
            continue;
        }
        records.push_back(*record);
    }
    if (records.empty())
        return;
    // Counts the whole records that were deleted, and is logged even when usage statistics are
    // off.
    qCInfo(lcCrash, ServicesLogLines::crashesDelivered, long(records.size()));
    // Asked only now, after the files are gone: with statistics off the records are discarded, not
    // kept until the user turns them on.
    if (!AppPreferences::usageStatisticsEnabled(defaults))
        return;
    // A separate pass, so that every file has been dealt with before the first call to send.
    for (const CrashRecord& record : records)
        send(QStringLiteral("app_crash"), params(record));
}

// Both numbers are widened to qint64 for the event; the signal goes out twice, as its number and
// as its name.
TelemetryParams CrashReporter::params(const CrashRecord& record)
{
    return {
        {QStringLiteral("crashed_app_version"), record.appVersion},
        {QStringLiteral("crash_os_version"), record.osVersion},
        {QStringLiteral("crash_arch"), record.architecture},
        {QStringLiteral("crash_device"), record.machineModel},
        {QStringLiteral("signal"), qint64(record.signal)},
        {QStringLiteral("exception_code"), qint64(record.code)},
        {QStringLiteral("termination_reason"), CrashRecord::signalName(record.signal)},
    };
}

} // namespace vantrel
