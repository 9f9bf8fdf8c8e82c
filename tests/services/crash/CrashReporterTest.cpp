/*
 * Follows a crash from the signal to the report. One group of tests starts a separate crasher
 * program, lets it die and checks the record file it leaves under XDG_STATE_HOME; a real crash
 * would end the test process itself. The other group puts whole, damaged or unreadable records in
 * a folder, runs reportPendingCrashes as the next launch does, and checks the events sent, the log
 * lines and the files left. CrashRecord links the two sides: the same text form is written by the
 * crash and parsed at launch.
 */
#include "services/CrashReporter.h"

#include "app/AppPreferences.h"
#include "platform/CrashRecord.h"
#include "platform/CrashSignals.h"
#include "platform/UserDefaults.h"
#include "services/engine/BundleInfo.h"
#include "support/FileBytes.h"
#include "support/LogCapture.h"
#include "support/TempDefaults.h"
#include "support/UnreadableFiles.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace vantrel;

namespace {

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's own handler takes the faults it handles (SIGSEGV, SIGBUS) after ours: it
// reports them and exits with its exit code instead of dying by the signal.
constexpr bool sanitizerTakesFaults = true;
#else
// In a plain build the crasher has to die by the signal itself, and the tests check exactly that.
constexpr bool sanitizerTakesFaults = false;
#endif

// How one run of the crasher ended.
struct CrasherRun {
    // Empty if it printed nothing in time.
    QString recordPath;    // what it printed after installing the reporter
    bool finished = false; // it ended within the time limit
    bool signaled = false;
    // Means something only when signaled is true; 0 otherwise.
    int signal = 0;
    // Stays -1 unless the process exited by itself.
    int exitCode = -1;
    QByteArray errors; // its stderr
};

// Runs the crasher with `mode` and XDG_STATE_HOME set to `stateHome`. `whenReady` runs once the
// crasher has installed the reporter, with its process id.
CrasherRun runCrasher(const char* mode, const QString& stateHome, const std::function<void(pid_t)>& whenReady = {})
{
    // The defaults describe a run that never finished, so the early returns below make the
    // caller's check of finished fail.
    CrasherRun run;
    QTemporaryDir scratch;
    const QByteArray errorsPath = QFile::encodeName(scratch.filePath(QStringLiteral("stderr")));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_STATE_HOME"), stateHome);
    // Owns the bytes that envp points into. It is filled completely before any pointer is taken
    // and has to live until the spawn.
    QList<QByteArray> envStrings;
    for (const QString& entry : environment.toStringList())
        envStrings.append(entry.toLocal8Bit());
    std::vector<char*> envp;
    for (QByteArray& entry : envStrings)
        envp.push_back(entry.data());
    // posix_spawn finds the end of the environment by this null pointer.
    envp.push_back(nullptr);

    int output[2];
    // Close-on-exec keeps both pipe ends out of the crasher; the dup2 action below makes a copy
    // without the flag, so its stdout is its only hold on the pipe.
    if (::pipe2(output, O_CLOEXEC) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    // Stderr goes to a file, since nobody reads it while the crasher runs: a long sanitizer report
    // could fill a pipe and block the process for good.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorsPath.constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    QByteArray program(VANTREL_CRASHER);
    QByteArray modeArgument(mode);
    char* argv[] = {program.data(), modeArgument.data(), nullptr};
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, program.constData(), &actions, nullptr, argv, envp.data());
    // Once spawned, the crasher has its own copy of the write end. Ours is closed next, or the
    // read below would never see the end of the stream if the crasher died before printing its
    // path.
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    if (spawned != 0) {
        ::close(output[0]);
        return run;
    }

    using Clock = std::chrono::steady_clock;
    // One deadline covers both the wait for the path and the wait for the end, so a run takes
    // about 60 s at most.
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    const auto msLeft = [&] {
        // Clamped at 0 because poll takes a negative timeout as no limit at all.
        return int(std::max<qint64>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()));
    };
    QByteArray line;
    // The path may arrive in pieces, so reading goes on until a newline. A timeout, an error or
    // the end of the stream leaves the line without one, which below means that the crasher never
    // got ready.
    while (!line.endsWith('\n')) {
        pollfd readable{output[0], POLLIN, 0};
        if (::poll(&readable, 1, msLeft()) <= 0)
            break;
        char buffer[512];
        const ssize_t got = ::read(output[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        line.append(buffer, got);
    }
    ::close(output[0]);
    run.recordPath = QString::fromLocal8Bit(line.trimmed());
    // A signal sent before the newline could arrive before the handlers are installed and would
    // then leave no record.
    if (whenReady && line.endsWith('\n'))
        whenReady(pid);

    int status = 0;
    for (;;) {
        // Asks without blocking and sleeps 10 ms between tries, so a crasher that hangs meets the
        // deadline instead of holding up the test run.
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid) {
            run.finished = true;
            break;
        }
        if (msLeft() == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The signal and the exit code are each defined for one way of ending only, so each is read
    // after its own test.
    run.signaled = WIFSIGNALED(status);
    run.signal = run.signaled ? WTERMSIG(status) : 0;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Read only after the process has ended, when the file is complete, and before the scratch
    // folder is deleted on return.
    QFile errors(QFile::decodeName(errorsPath));
    if (errors.open(QIODevice::ReadOnly))
        run.errors = errors.readAll();
    return run;
}

// The folder the crasher is expected to use when its XDG_STATE_HOME is this directory.
QString crashFolder(const QTemporaryDir& stateHome)
{
    return stateHome.filePath(QStringLiteral("Vantrel/crashes"));
}

// Hidden and System bring in dot files, pipes and broken links, so nothing left behind goes
// unseen. A folder that does not exist gives an empty list, the same as an empty one.
QStringList recordsIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The record this machine's build leaves for `signal` and `code`.
CrashRecord expectedRecord(int signal, int code)
{
    // The model can be empty on some machines; the record then says "unknown", as it does for any
    // empty text.
    const QString machine = SystemInfo::machineModel();
    return CrashRecord{BundleInfo::shortVersion().value_or(QStringLiteral("0")),
                       SystemInfo::osVersion(),
                       SystemInfo::buildArchitecture(),
                       machine.isEmpty() ? QStringLiteral("unknown") : machine,
                       signal,
                       code};
}

// Fixed values that do not depend on the machine. The damaged-record test edits the serialized
// text by searching for "ThinkPad" and "code=1", so changing these values would turn its edits
// into no-ops.
CrashRecord sampleRecord(int signal = SIGSEGV, int code = 1)
{
    return CrashRecord{QStringLiteral("1.4.0"),
                       QStringLiteral("debian 12"),
                       QStringLiteral("x86_64"),
                       QStringLiteral("ThinkPad X1 Carbon"),
                       signal,
                       code};
}

// Stands in for the usage-metrics sender: keeps every event handed to it.
struct SentEvents {
    std::vector<std::pair<QString, TelemetryParams>> events;
    // The returned function points back to this object, which therefore has to outlive every use
    // of it.
    CrashReporter::Send sender()
    {
        return [this](const QString& name, const TelemetryParams& params) { events.emplace_back(name, params); };
    }
};

} // namespace

TEST(CrashSignalsTest, FormatsDecimalsWithoutAllocating)
{
    // INT_MIN is the hard case: its positive value does not fit in an int, so simply negating it
    // would overflow. It is also the longest text, 11 characters in a buffer of 12.
    const std::pair<int, const char*> cases[] = {
        {0, "0"}, {7, "7"}, {11, "11"}, {-6, "-6"}, {INT_MAX, "2147483647"}, {INT_MIN, "-2147483648"}};
    for (const auto& [value, text] : cases) {
        char out[12];
        const std::size_t length = CrashSignals::formatDecimal(value, out);
        // The text is taken by the returned length; no terminating zero is relied on.
        EXPECT_EQ(QByteArray(out, qsizetype(length)), QByteArray(text)) << value;
    }
}

TEST(CrashRecordTest, PreparedTextsAreOneCleanLineEach)
{
    const QString longModel = QString(150, u'M');
    // Each text takes one line of the record, so a line break inside it would break the format.
    // The four arguments cover a trailing newline, a carriage return in the middle, an empty text
    // and one longer than the limit.
    const QByteArray header = CrashRecord::header(QStringLiteral("1.0\n"), QStringLiteral("debian\r12"), QString(),
                                                  longModel);
    const auto record = CrashRecord::parse(header + "signal=6\ncode=-6\nend\n");
    ASSERT_TRUE(record.has_value()) << CrashRecord::describe(record.error()).toStdString();
    EXPECT_EQ(record->appVersion, "1.0");
    EXPECT_EQ(record->osVersion, "debian 12");
    EXPECT_EQ(record->architecture, "unknown");
    EXPECT_EQ(record->machineModel, QString(CrashRecord::maxTextLength, u'M'));
    EXPECT_EQ(record->signal, SIGABRT);
    EXPECT_EQ(record->code, -6);

    // A character outside the Basic Multilingual Plane is never cut in half.
    const QString emoji = QString(CrashRecord::maxTextLength - 1, u'a') + QString::fromUtf8("\xF0\x9F\x92\xA5");
    const auto cut = CrashRecord::parse(CrashRecord::header(emoji, emoji, emoji, emoji) + "signal=11\ncode=1\nend\n");
    ASSERT_TRUE(cut.has_value());
    // The emoji takes two UTF-16 units, so the text is one unit over the limit. Cutting exactly at
    // the limit would leave half of the pair; the whole character goes instead, which leaves one
    // unit less than the limit.
    EXPECT_EQ(cut->appVersion, QString(CrashRecord::maxTextLength - 1, u'a'));

    // A record has to survive being written and parsed again without any change.
    EXPECT_EQ(CrashRecord::parse(sampleRecord().serialized()), sampleRecord());
}

TEST(SystemInfoTest, OsVersionIsTheReleaseIdAndVersionId)
{
    // Values may stand in double quotes, in single quotes or bare, and commented lines do not
    // count. A missing ID becomes "linux" and a missing VERSION_ID is left out: the commented ID
    // with VERSION_ID=1 gives "linux 1", and BUILD_ID does not stand in for a version.
    const std::pair<QByteArray, QString> cases[] = {
        {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n"
         "VERSION=\"12 (bookworm)\"\nID=debian\n",
         QStringLiteral("debian 12")},
        {"ID='ubuntu'\nVERSION_ID='24.04'\n", QStringLiteral("ubuntu 24.04")},
        {"# comment\nID='ubuntu'\nVERSION_ID='24.04'\n", QStringLiteral("ubuntu 24.04")},
        {"ID=arch\nBUILD_ID=rolling\n", QStringLiteral("arch")},
        {"# ID=commented\nVERSION_ID=1\n", QStringLiteral("linux 1")},
        {"", QStringLiteral("linux")},
    };
    for (const auto& [release, expected] : cases)
        EXPECT_EQ(SystemInfo::osVersionFromRelease(release), expected) << release.constData();
    // The real value differs between machines, so only its presence can be checked.
    EXPECT_FALSE(SystemInfo::osVersion().isEmpty());
}

// Each way of crashing ends the process by its signal and leaves exactly one record, at the
// path prepared at start, that names the signal and its si_code.
TEST(CrashReporterTest, ACrashDiesByItsSignalAndLeavesOneRecord)
{
    struct Case {
        const char* mode;
        int signal;
        std::optional<int> code; // none: the kernel's choice
        int sendSignal;          // sent from here once the crasher is ready, 0 for none
        bool sanitizerHandles;   // the sanitizer's handler reports it after ours
    };
    // The expected code tells where the signal came from: SEGV_MAPERR is a fault at an unmapped
    // address, SI_TKILL is what abort yields by signalling its own thread, and SI_USER is a kill
    // from another process. For the overflow the kernel picks the code, so none is fixed.
    const Case cases[] = {
        {"segv", SIGSEGV, SEGV_MAPERR, 0, true},      {"abort", SIGABRT, SI_TKILL, 0, false},
        {"overflow", SIGSEGV, std::nullopt, 0, true}, {"threads", SIGSEGV, SEGV_MAPERR, 0, true},
        {"wait", SIGBUS, SI_USER, SIGBUS, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        QTemporaryDir stateHome;
        const CrasherRun run = runCrasher(c.mode, stateHome.path(), [&c](pid_t pid) {
            if (c.sendSignal)
                ::kill(pid, c.sendSignal);
        });
        ASSERT_TRUE(run.finished);
        // Only the way of ending differs under the sanitizer. The record checks further down hold
        // in both cases, because our handler runs first.
        if (sanitizerTakesFaults && c.sanitizerHandles) {
            EXPECT_FALSE(run.signaled);
            EXPECT_NE(run.exitCode, 0);
            EXPECT_TRUE(run.errors.contains("AddressSanitizer")) << run.errors.constData();
        } else {
            EXPECT_TRUE(run.signaled) << "exit code " << run.exitCode << ": " << run.errors.constData();
            EXPECT_EQ(run.signal, c.signal);
        }

        const QString folder = crashFolder(stateHome);
        // Comparing the whole listing also rules out a second record or a temporary file left
        // behind.
        ASSERT_EQ(recordsIn(folder), QStringList{QFileInfo(run.recordPath).fileName()});
        EXPECT_EQ(QFileInfo(run.recordPath).absolutePath(), folder);
        // Neither the group nor other users may read the record.
        EXPECT_FALSE(QFile(run.recordPath).permissions().testAnyFlags(QFile::ReadOther | QFile::ReadGroup));
        QFile file(run.recordPath);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const auto record = CrashRecord::parse(file.readAll());
        ASSERT_TRUE(record.has_value()) << CrashRecord::describe(record.error()).toStdString();
        // Where no code is fixed, the record's own is put in, so that the comparison still covers
        // the other fields; the code is then checked on its own below.
        CrashRecord expected = expectedRecord(c.signal, c.code.value_or(record->code));
        EXPECT_EQ(*record, expected);
        if (!c.code) {
            // Linux gives positive codes to faults raised by the kernel, while kill and tgkill
            // give 0 or less.
            EXPECT_GT(record->code, 0) << "a fault, not a sent signal";
        }
    }
}

// When the record cannot be written the process still dies by its signal.
TEST(CrashReporterTest, ACrashWithoutItsFolderStillDiesByItsSignal)
{
    QTemporaryDir stateHome;
    const QString folder = crashFolder(stateHome);
    // The folder is removed after the reporter has prepared its path and before the signal is
    // sent, so the handler meets a path it cannot create.
    const CrasherRun run = runCrasher("wait", stateHome.path(), [&folder](pid_t pid) {
        QDir(folder).removeRecursively();
        ::kill(pid, SIGABRT);
    });
    ASSERT_TRUE(run.finished);
    EXPECT_TRUE(run.signaled) << run.errors.constData();
    EXPECT_EQ(run.signal, SIGABRT);
    // The handler must not have made the folder again either.
    EXPECT_FALSE(QFileInfo::exists(folder));
}

// The signals that ask the program to end are not crashes: they keep their own road.
TEST(CrashReporterTest, TerminationSignalsLeaveNoRecord)
{
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        QTemporaryDir stateHome;
        const CrasherRun run = runCrasher("wait", stateHome.path(), [signal](pid_t pid) { ::kill(pid, signal); });
        ASSERT_TRUE(run.finished);
        // Dying by the signal, not by an exit code, lets the parent process see why the program
        // ended.
        EXPECT_TRUE(run.signaled);
        EXPECT_EQ(run.signal, signal);
        EXPECT_TRUE(recordsIn(crashFolder(stateHome)).isEmpty());
    }
}

// The next launch turns each record into one "app_crash" event and deletes it; files that are
// not records stay.
TEST(CrashReporterTest, TheNextLaunchReportsEachRecordOnceAndDeletesIt)
{
    QTemporaryDir stateHome;
    // Both crashers share one state folder, so the second must not overwrite the first one's
    // record.
    const CrasherRun segv = runCrasher("segv", stateHome.path());
    const CrasherRun abort = runCrasher("abort", stateHome.path());
    ASSERT_TRUE(segv.finished && abort.finished);
    const QString folder = crashFolder(stateHome);
    ASSERT_EQ(recordsIn(folder).size(), 2);
    // This text would not parse as a record, and under a record's name it would be deleted. That
    // it stays shows that files are chosen by name.
    ASSERT_TRUE(test::writeBytes(QDir(folder).filePath(QStringLiteral("notes.txt")), "not a record\n"));

    test::TempDefaults defaults;
    test::LogCapture log("app.vantrel.crash");
    SentEvents sent;
    // The events are checked right after this call, so everything has to be sent before it
    // returns.
    CrashReporter(folder).reportPendingCrashes(defaults.defaults(), sent.sender());

    EXPECT_EQ(recordsIn(folder), QStringList{QStringLiteral("notes.txt")});
    ASSERT_EQ(sent.events.size(), 2u);
    std::vector<TelemetryParams> expected;
    // Built from this machine's real values, because these records came from real crashes and not
    // from the fixed sample.
    for (const auto& [signal, code] :
         {std::pair<int, int>{SIGSEGV, SEGV_MAPERR}, std::pair<int, int>{SIGABRT, SI_TKILL}}) {
        const CrashRecord record = expectedRecord(signal, code);
        expected.push_back(TelemetryParams{
            {QStringLiteral("crashed_app_version"), record.appVersion},
            {QStringLiteral("crash_os_version"), record.osVersion},
            {QStringLiteral("crash_arch"), record.architecture},
            {QStringLiteral("crash_device"), record.machineModel},
            {QStringLiteral("signal"), qint64(signal)},
            {QStringLiteral("exception_code"), qint64(code)},
            {QStringLiteral("termination_reason"), CrashRecord::signalName(signal)},
        });
    }
    std::vector<TelemetryParams> params;
    for (const auto& [name, eventParams] : sent.events) {
        EXPECT_EQ(name, "app_crash");
        params.push_back(eventParams);
    }
    // Records are read in name order; which run's name sorts first is not fixed.
    if (params.size() == 2 && params[0] != expected[0])
        std::swap(params[0], params[1]);
    EXPECT_EQ(params, expected);
    // The whole list is compared: one summary line counting both records, and not a word about
    // notes.txt.
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("bản ghi crash giao 2 crash diagnostic")});

    // Nothing is left to report a second time.
    CrashReporter(folder).reportPendingCrashes(defaults.defaults(), sent.sender());
    // The count is still 2, so the second pass sent nothing.
    EXPECT_EQ(sent.events.size(), 2u);
}

// A damaged record is deleted and logged, never sent; a whole record beside it still is.
TEST(CrashReporterTest, DamagedRecordsAreDeletedUnsentAndLogged)
{
    // The cases below start from this valid text where they can and spoil one thing, so that a
    // refusal has one cause.
    const QByteArray whole = sampleRecord().serialized();
    QByteArray controlCharacter = whole;
    controlCharacter.replace("ThinkPad", "Think\x07Pad");
    QByteArray badCode = whole;
    badCode.replace("code=1\n", "code=1x\n");
    QByteArray outOfRange = whole;
    // One more than the largest int, so the digits are fine and only the range is wrong.
    outOfRange.replace("code=1\n", "code=2147483648\n");
    QByteArray reordered = whole;
    reordered.replace("app_version=", "os_versiox=").replace("os_version=", "app_version=");
    struct Case {
        const char* name;
        QByteArray bytes;
        CrashRecord::ParseError error;
    };
    // The expected error also shows which check comes first. Dropping the last 4 bytes removes the
    // "end" line, and cutting three characters into "signal=" leaves "sig"; both count as
    // truncated, not malformed. The oversized case is a whole record with newlines added, so its
    // size decides before its content. SIGKILL cannot be caught, so no handler could have written
    // a record for it. The binary case gives its length, 10, because a zero byte inside it would
    // otherwise end the text early.
    const Case cases[] = {
        {"empty", {}, CrashRecord::ParseError::empty},
        {"truncated", whole.left(whole.size() - 4), CrashRecord::ParseError::truncated},
        {"cut mid-line", whole.left(whole.indexOf("signal=") + 3), CrashRecord::ParseError::truncated},
        {"garbage",
         QByteArray("\x7f"
                    "ELF\x02\x01\x01\x00\xff\xfe",
                    10),
         CrashRecord::ParseError::malformed},
        {"text", "hello, world", CrashRecord::ParseError::malformed},
        {"too large", whole + QByteArray(CrashRecord::maxFileSize, '\n'), CrashRecord::ParseError::tooLarge},
        {"unknown signal", sampleRecord(SIGKILL).serialized(), CrashRecord::ParseError::unknownSignal},
        {"line after end", whole + "signal=11\n", CrashRecord::ParseError::malformed},
        {"control character", controlCharacter, CrashRecord::ParseError::malformed},
        {"code not a number", badCode, CrashRecord::ParseError::malformed},
        {"code out of range", outOfRange, CrashRecord::ParseError::malformed},
        {"keys out of order", reordered, CrashRecord::ParseError::malformed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Parsing is checked alone first, so a failure below points to the reporter and not to the
        // parser.
        EXPECT_EQ(CrashRecord::parse(c.bytes), std::unexpected(c.error));

        QTemporaryDir folder;
        const QString damagedName = QStringLiteral("crash-damaged.crash");
        ASSERT_TRUE(test::writeBytes(folder.filePath(damagedName), c.bytes));
        ASSERT_TRUE(test::writeBytes(folder.filePath(QStringLiteral("crash-whole.crash")), whole));
        test::TempDefaults defaults;
        test::LogCapture log("app.vantrel.crash");
        SentEvents sent;
        CrashReporter(folder.path()).reportPendingCrashes(defaults.defaults(), sent.sender());

        EXPECT_TRUE(recordsIn(folder.path()).isEmpty());
        // The one event is from the whole record: the damaged file sorts before it and must not
        // stop the pass.
        ASSERT_EQ(sent.events.size(), 1u);
        EXPECT_EQ(sent.events[0].second, CrashReporter::params(sampleRecord()));
        // The line names the file and the reason, which is all that remains of a damaged record
        // once it is deleted.
        const QString expectedLine =
            QStringLiteral("deleted the damaged crash record %1 (%2)").arg(damagedName, CrashRecord::describe(c.error));
        EXPECT_TRUE(log.lines().contains(expectedLine)) << log.lines().join(u'\n').toStdString();
    }
}

// A link or a special file named like a record is removed without being followed or read.
TEST(CrashReporterTest, LinksAndSpecialFilesAreRemovedUnread)
{
    QTemporaryDir outside;
    const QString target = outside.filePath(QStringLiteral("crash-real.crash"));
    // The target is a valid record on purpose: if the link were followed, an event would be sent
    // and the test would notice.
    ASSERT_TRUE(test::writeBytes(target, sampleRecord().serialized()));
    QTemporaryDir folder;
    ASSERT_TRUE(QFile::link(target, folder.filePath(QStringLiteral("crash-link.crash"))));
    // Opening a pipe for reading normally waits for a writer, and this one has none, so a reporter
    // that simply opened it would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder.filePath(QStringLiteral("crash-fifo.crash"))).constData(), 0600), 0);

    test::TempDefaults defaults;
    SentEvents sent;
    CrashReporter(folder.path()).reportPendingCrashes(defaults.defaults(), sent.sender());

    EXPECT_TRUE(sent.events.empty());
    EXPECT_TRUE(recordsIn(folder.path()).isEmpty());
    // Removing the link must leave the file it points to alone.
    EXPECT_TRUE(QFileInfo::exists(target));
}

// Something under a record's name that cannot be read whole (a pipe nobody writes to, a link to
// an endless device, a file past the bound with a whole record at its start) holds up no
// launch: it is deleted unsent and logged as a damaged record is, and the record beside it is
// still reported.
class CrashRecordUnreadable : public testing::TestWithParam<test::Unreadable> {};

TEST_P(CrashRecordUnreadable, IsDeletedUnsentAndTheOthersAreReported)
{
    QTemporaryDir folder;
    const QString odd = folder.filePath(QStringLiteral("crash-odd.crash"));
    // The bytes handed over form a valid record with another signal and code than the one beside
    // it, so an event sent from this file would not match the check below.
    ASSERT_TRUE(
        test::makeUnreadable(GetParam(), odd, CrashRecord::maxFileSize, sampleRecord(SIGABRT, -6).serialized()));
    ASSERT_TRUE(test::writeBytes(folder.filePath(QStringLiteral("crash-whole.crash")), sampleRecord().serialized()));
    test::TempDefaults defaults;
    test::LogCapture log("app.vantrel.crash");
    SentEvents sent;

    EXPECT_TRUE(test::returnsPromptly(
        [&] { CrashReporter(folder.path()).reportPendingCrashes(defaults.defaults(), sent.sender()); },
        test::pipeWaker(odd)));

    EXPECT_TRUE(recordsIn(folder.path()).isEmpty()) << recordsIn(folder.path()).join(u' ').toStdString();
    ASSERT_EQ(sent.events.size(), 1u);
    EXPECT_EQ(sent.events[0].second, CrashReporter::params(sampleRecord()));
    // Only the start of the line is fixed; the reason in the brackets is left open for the
    // different kinds.
    EXPECT_TRUE(std::ranges::any_of(log.lines(), [](const QString& line) {
        return line.startsWith(QStringLiteral("deleted the damaged crash record crash-odd.crash ("));
    })) << log.lines().join(u'\n').toStdString();
}

// Each kind runs as a test of its own under its own name, so a failure tells which one it was. The
// names have to be unique and valid in a test name.
INSTANTIATE_TEST_SUITE_P(Kinds, CrashRecordUnreadable, testing::ValuesIn(test::everyUnreadable),
                         [](const auto& info) { return std::string(test::nameOf(info.param)); });

// A whole record whose plain open would wait (a lease held on it, as a file server may hold
// one) holds up no launch either: it is deleted unsent and logged as a record that cannot be
// opened is, and the record beside it is still reported.
TEST(CrashReporterTest, ARecordWhoseOpenWouldWaitIsDeletedWithoutWaiting)
{
    QTemporaryDir folder;
    const QString held = folder.filePath(QStringLiteral("crash-held.crash"));
    // The content is valid, so only the blocked open can be the reason for its deletion.
    ASSERT_TRUE(test::writeBytes(held, sampleRecord(SIGABRT, -6).serialized()));
    ASSERT_TRUE(test::writeBytes(folder.filePath(QStringLiteral("crash-whole.crash")), sampleRecord().serialized()));
    // Taken after the file is written, since writing it opens the file too.
    test::FileLease lease(held);
    // Without a lease the open would not wait and the test would prove nothing, so it is skipped.
    if (!lease.held())
        GTEST_SKIP() << "no leases on this file system";
    test::TempDefaults defaults;
    test::LogCapture log("app.vantrel.crash");
    SentEvents sent;

    EXPECT_TRUE(test::returnsPromptly(
        [&] { CrashReporter(folder.path()).reportPendingCrashes(defaults.defaults(), sent.sender()); },
        [&] { lease.release(); }));

    EXPECT_TRUE(recordsIn(folder.path()).isEmpty()) << recordsIn(folder.path()).join(u' ').toStdString();
    // One event, not two: the held record is lost, which is the price of a launch that does not
    // wait.
    ASSERT_EQ(sent.events.size(), 1u);
    EXPECT_EQ(sent.events[0].second, CrashReporter::params(sampleRecord()));
    EXPECT_TRUE(std::ranges::any_of(log.lines(), [](const QString& line) {
        return line.startsWith(QStringLiteral("deleted the damaged crash record crash-held.crash ("));
    })) << log.lines().join(u'\n').toStdString();
}

// With usage statistics off every record goes, whole or damaged, and nothing is sent.
TEST(CrashReporterTest, WithUsageStatisticsOffEveryRecordIsDeletedUnsent)
{
    QTemporaryDir folder;
    ASSERT_TRUE(
        test::writeBytes(folder.filePath(QStringLiteral("crash-a.crash")), sampleRecord(SIGSEGV, 1).serialized()));
    ASSERT_TRUE(
        test::writeBytes(folder.filePath(QStringLiteral("crash-b.crash")), sampleRecord(SIGABRT, -6).serialized()));
    ASSERT_TRUE(test::writeBytes(folder.filePath(QStringLiteral("crash-c.crash")), "damaged"));
    test::TempDefaults defaults;
    // The other tests leave this key unset and their records are sent, so an absent value counts
    // as on; only the stored false stops the sending.
    defaults.defaults().set(QString::fromLatin1(AppPreferences::sendUsageStatisticsKey), false);

    SentEvents sent;
    CrashReporter(folder.path()).reportPendingCrashes(defaults.defaults(), sent.sender());

    EXPECT_TRUE(sent.events.empty());
    // Records are deleted even though nothing is sent, so turning the statistics on later does not
    // report old crashes.
    EXPECT_TRUE(recordsIn(folder.path()).isEmpty());
}

TEST(CrashReporterTest, TheFolderFollowsXdgStateHome)
{
    const QByteArray saved = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", "/var/tmp/state");
    EXPECT_EQ(CrashReporter::defaultFolder(), "/var/tmp/state/Vantrel/crashes");
    // The XDG rules accept absolute paths only, so a relative value is treated like a missing one
    // and the default under the home folder is used.
    qputenv("XDG_STATE_HOME", "relative/state");
    EXPECT_EQ(CrashReporter::defaultFolder(), QDir::homePath() + "/.local/state/Vantrel/crashes");
    qunsetenv("XDG_STATE_HOME");
    // The result changes with the variable within one process, so the folder is worked out on each
    // call and not remembered.
    EXPECT_EQ(CrashReporter::defaultFolder(), QDir::homePath() + "/.local/state/Vantrel/crashes");
    qputenv("XDG_STATE_HOME", saved);
}
