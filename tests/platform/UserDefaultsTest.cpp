/*
 * Exercises the settings store through its file: one UserDefaults changes values, is flushed or
 * destroyed, and another opened on the same path shows what reached the disk. The file is read
 * while the store is constructed, so the cases about damaged or unreadable files prepare the path,
 * and start capturing the log, before they create it. A change shows in memory at once and reaches
 * the file later, which is why a test calls flush() or lets the store go before it looks at the
 * disk. The cases on the standard store share one process-wide file path, so those that set it
 * themselves put the default back at their end.
 */
#include "platform/UserDefaults.h"
#include "support/TempDefaults.h"
#include "support/WorkGate.h"
#include "helpers/TypedDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "support/LogCapture.h"

#include "support/FileBytes.h"
#include "support/UnreadableFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>

using namespace vantrel;

namespace {

using test::LogCapture;

// Gives names without their folder, sorted by name. QDir::Files leaves out pipes and devices, so
// the test of unreadable things makes its own listing.
QStringList damagedFiles(const QString& dir)
{
    return QDir(dir).entryList({QStringLiteral("defaults.json.damaged-*")}, QDir::Files, QDir::Name);
}

using test::sameValue;
using test::typedCases;

// Each test gets a folder of its own, and nothing stands at path() until the test or a store puts
// it there. Stores local to a test body are destroyed before dir_, so their last write still finds
// the folder.
class UserDefaultsTest : public ::testing::Test {
protected:
    QString path() const { return dir_.filePath(QStringLiteral("defaults.json")); }
    QTemporaryDir dir_;
};

TEST_F(UserDefaultsTest, EveryKindSurvivesARestartAsItsOwnKind)
{
    {
        // There is no flush here: the store's destructor has to bring pending changes to the file
        // before the scope ends.
        UserDefaults defaults(path());
        for (const auto& c : typedCases())
            defaults.set(QString::fromUtf8(c.key), c.value);
    }
    UserDefaults reopened(path());
    for (const auto& c : typedCases()) {
        SCOPED_TRACE(c.key);
        const auto stored = reopened.object(QString::fromUtf8(c.key));
        ASSERT_TRUE(stored.has_value());
        // The index tells which alternative the value holds, so a failure shows whether the kind
        // changed or only the value.
        EXPECT_TRUE(sameValue(*stored, c.value)) << "kind index " << stored->index() << " vs " << c.value.index();
    }
}

TEST_F(UserDefaultsTest, TypedReadersAnswerOnlyForTheirOwnKind)
{
    // The values are false, zero or the text "0" in each kind, which a converting reader would
    // gladly turn into one another. An answer from the wrong reader therefore shows up, and so
    // does a reader that takes false or zero for a missing value.
    UserDefaults defaults(path());
    defaults.set(QStringLiteral("b"), false);
    defaults.set(QStringLiteral("i"), qint64{0});
    defaults.set(QStringLiteral("d"), 0.0);
    defaults.set(QStringLiteral("s"), QStringLiteral("0"));
    defaults.set(QStringLiteral("x"), QByteArray("0"));

    struct Row {
        const char* key;
        bool isBool, isInt, isDouble, isString, isData;
    };
    // Each present key has exactly one true column. The row "absent" has none, so contains() must
    // be false for it below.
    const Row rows[] = {
        {"b", true, false, false, false, false}, {"i", false, true, false, false, false},
        {"d", false, false, true, false, false}, {"s", false, false, false, true, false},
        {"x", false, false, false, false, true}, {"absent", false, false, false, false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.key);
        const QString key = QString::fromLatin1(r.key);
        EXPECT_EQ(defaults.boolValue(key).has_value(), r.isBool);
        EXPECT_EQ(defaults.integer(key).has_value(), r.isInt);
        EXPECT_EQ(defaults.doubleValue(key).has_value(), r.isDouble);
        EXPECT_EQ(defaults.string(key).has_value(), r.isString);
        EXPECT_EQ(defaults.data(key).has_value(), r.isData);
        EXPECT_EQ(defaults.contains(key), r.isBool || r.isInt || r.isDouble || r.isString || r.isData);
    }
}

TEST_F(UserDefaultsTest, RemoveIsWrittenAtOnce)
{
    UserDefaults defaults(path());
    defaults.set(QStringLiteral("keep"), qint64{1});
    defaults.set(QStringLiteral("drop"), qint64{2});
    defaults.remove(QStringLiteral("drop"));
    // The removal shows in memory before any flush.
    EXPECT_FALSE(defaults.contains(QStringLiteral("drop")));
    defaults.flush();

    // The first store is still alive, so what this one reads got there through flush() and not
    // through a destructor.
    UserDefaults reopened(path());
    EXPECT_EQ(reopened.integer(QStringLiteral("keep")), 1);
    EXPECT_FALSE(reopened.contains(QStringLiteral("drop")));
}

TEST_F(UserDefaultsTest, EmptyStoreWritesNothingUntilAChange)
{
    UserDefaults defaults(path());
    EXPECT_FALSE(defaults.contains(QStringLiteral("anything")));
    // Opening a store on a missing file and asking it for a key must not create the file.
    EXPECT_FALSE(QFile::exists(path()));
    defaults.set(QStringLiteral("k"), true);
    defaults.flush();
    EXPECT_TRUE(QFile::exists(path()));
    // The atomic write leaves no temporary file behind.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList{QStringLiteral("defaults.json")});
}

// The settings file is replaced in one step by a file of this account's alone; a link at its
// name is replaced, never written through.
TEST_F(UserDefaultsTest, ALinkAtTheFileIsReplacedNeverFollowed)
{
    QTemporaryDir elsewhere;
    const QString victim = elsewhere.filePath(QStringLiteral("victim.json"));
    {
        // A real store writes the link's target, so it holds valid settings and the store opened
        // through the link has something to read.
        UserDefaults other(victim);
        other.set(QStringLiteral("other"), qint64{1});
    }
    const QByteArray before = test::readBytes(victim);
    ASSERT_FALSE(before.isEmpty());
    ASSERT_TRUE(QFile::link(victim, path()));

    UserDefaults defaults(path());
    defaults.set(QStringLiteral("k"), true);
    defaults.flush();

    // The bytes behind the link must be the same as before, which fails if the write went through
    // the link.
    EXPECT_EQ(test::readBytes(victim), before);
    EXPECT_FALSE(QFileInfo(path()).isSymLink());
    // Qt reports the owner's rights a second time as those of the current user, so a file of mode
    // 0600 reads back as these four flags. Any right for the group or others would break the
    // equality.
    EXPECT_EQ(QFile::permissions(path()),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
    UserDefaults reopened(path());
    EXPECT_EQ(reopened.boolValue(QStringLiteral("k")), true);
    // Reading does follow the link: the key from its target was loaded at the start and written
    // into the new file along with "k".
    EXPECT_EQ(reopened.integer(QStringLiteral("other")), 1);
}

TEST_F(UserDefaultsTest, ChangedIsEmittedOncePerSetAndRemove)
{
    UserDefaults defaults(path());
    QSignalSpy spy(&defaults, &UserDefaults::changed);
    defaults.set(QStringLiteral("a"), qint64{1});
    defaults.set(QStringLiteral("a"), qint64{1});
    defaults.remove(QStringLiteral("a"));
    defaults.set(QStringLiteral("b"), QStringLiteral("x"));
    // Setting an equal value again is still announced: two sets of "a", its removal and one set of
    // "b" make four signals.
    ASSERT_EQ(spy.count(), 4);
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("a"));
    EXPECT_EQ(spy.at(2).at(0).toString(), QStringLiteral("a"));
    EXPECT_EQ(spy.at(3).at(0).toString(), QStringLiteral("b"));
}

TEST_F(UserDefaultsTest, CreatesTheMissingFolder)
{
    // Neither "a" nor "a/b" exists yet, so the store has to make both levels before it can write.
    const QString nested = dir_.filePath(QStringLiteral("a/b/defaults.json"));
    {
        UserDefaults defaults(nested);
        defaults.set(QStringLiteral("k"), qint64{7});
    }
    EXPECT_EQ(UserDefaults(nested).integer(QStringLiteral("k")), 7);
}

// Each of these files is moved aside untouched, logged, and the store starts empty.
TEST_F(UserDefaultsTest, DamagedFileIsKeptAsideAndTheStoreStartsEmpty)
{
    // Apart from the empty entry, each one breaks a single rule of the format. The large number is
    // 2^64 - 1, while a signed 64-bit integer ends at 2^63 - 1, so it must be refused and not
    // wrapped or rounded.
    const QByteArray damaged[] = {
        "{\"k\": {\"type\": \"integer\", \"value\": 1}",                     // cut short
        "",                                                                  // empty
        "[1, 2, 3]",                                                         // not an object
        "{\"k\": 1}",                                                        // value without its kind
        "{\"k\": {\"type\": \"colour\", \"value\": \"red\"}}",               // unknown kind
        "{\"k\": {\"type\": \"integer\", \"value\": \"1\"}}",                // kind and value disagree
        "{\"k\": {\"type\": \"integer\", \"value\": 1.5}}",                  // not a whole number
        "{\"k\": {\"type\": \"integer\", \"value\": 18446744073709551615}}", // beyond 64-bit signed
        "{\"k\": {\"type\": \"data\", \"value\": \"***\"}}",                 // not base64
        "{\"k\": {\"type\": \"bool\", \"value\": true, \"extra\": 1}}",      // unexpected field
        "\xff\xfe{}",                                                        // not UTF-8
    };
    for (const QByteArray& bytes : damaged) {
        SCOPED_TRACE(bytes.toStdString());
        // A new folder for each entry keeps the count of files set aside at one per round.
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("defaults.json"));
        ASSERT_TRUE(test::writeBytes(file, bytes));

        // The capture has to stand before the store, because the damaged file is logged during
        // construction.
        LogCapture log("app.vantrel.defaults");
        UserDefaults defaults(file);

        // One bad entry rejects the whole file; no part of it is taken over.
        EXPECT_FALSE(defaults.contains(QStringLiteral("k")));
        EXPECT_FALSE(QFile::exists(file));
        const QStringList aside = damagedFiles(dir.path());
        ASSERT_EQ(aside.size(), 1);
        // The first copy gets the plain name, eight digits, a hyphen and six digits, with nothing
        // added after it.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^defaults\\.json\\.damaged-\\d{8}-\\d{6}$"))
                        .match(aside.first())
                        .hasMatch())
            << aside.first().toStdString();
        EXPECT_EQ(test::readBytes(dir.filePath(aside.first())), bytes);
        ASSERT_EQ(log.lines().size(), 1);
        EXPECT_TRUE(log.lines().first().contains(aside.first()));

        // The next change starts a new file; the damaged one stays as it was.
        defaults.set(QStringLiteral("k"), qint64{2});
        defaults.flush();
        EXPECT_EQ(UserDefaults(file).integer(QStringLiteral("k")), 2);
        EXPECT_EQ(test::readBytes(dir.filePath(aside.first())), bytes);
    }
}

TEST_F(UserDefaultsTest, RepeatedDamageNeverOverwritesAnEarlierCopy)
{
    ASSERT_TRUE(test::writeBytes(path(), "first"));
    // Each store moves the file aside as it is constructed, which frees the path for the next
    // damaged file. The two follow each other closely, so their copies may ask for the same name,
    // and the second must then take another one.
    UserDefaults one(path());
    ASSERT_TRUE(test::writeBytes(path(), "second"));
    UserDefaults two(path());
    const QStringList aside = damagedFiles(dir_.path());
    ASSERT_EQ(aside.size(), 2);
    QList<QByteArray> contents{test::readBytes(dir_.filePath(aside[0])), test::readBytes(dir_.filePath(aside[1]))};
    // Sorting the contents keeps the check independent of how the two names happen to sort.
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(contents, (QList<QByteArray>{"first", "second"}));
}

// Something at the settings file's name that cannot be read whole (a pipe nobody writes to, a
// link to an endless device, a file past the bound) holds up neither the store nor its
// caller: it is moved aside as a damaged file is, untouched and under a free name, the store
// starts empty, and the next change writes a new file.
class UserDefaultsUnreadable : public testing::TestWithParam<test::Unreadable> {};

TEST_P(UserDefaultsUnreadable, IsKeptAsideAsADamagedFileAndTheStoreStartsEmpty)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("defaults.json"));
    // A whole settings file at its start: only the size is wrong with the one past the bound.
    ASSERT_TRUE(test::makeUnreadable(GetParam(), file, UserDefaults::maxFileBytes,
                                     R"({"k": {"type": "integer", "value": 1}})"));
    // Taken before the store touches the path, so the thing found aside can be compared with the
    // one that stood here. Reading its contents instead could block or never end.
    const auto before = test::identityOf(file);
    ASSERT_TRUE(before);

    LogCapture log("app.vantrel.defaults");
    // Stays empty if the store's constructor never gets done, which the comparison with false
    // below tells apart from a real answer.
    std::optional<bool> startedWithK;
    EXPECT_TRUE(test::returnsPromptly(
        [&] {
            // The store is constructed inside the timed call because opening a pipe for reading
            // can wait for a writer that never comes.
            UserDefaults defaults(file);
            startedWithK = defaults.contains(QStringLiteral("k"));
            defaults.set(QStringLiteral("k"), qint64{2});
            defaults.flush();
        },
        test::pipeWaker(file)));

    EXPECT_EQ(startedWithK, false);
    // Pipes and devices too.
    const QStringList aside = QDir(dir.path())
                                  .entryList({QStringLiteral("defaults.json.damaged-*")},
                                             QDir::AllEntries | QDir::System | QDir::Hidden);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(test::identityOf(dir.filePath(aside.first())), before) << "not the very thing that stood there";
    // The message must name the copy, but other lines may be logged beside it.
    EXPECT_TRUE(std::ranges::any_of(log.lines(), [&](const QString& line) { return line.contains(aside.first()); }))
        << log.lines().join(u'\n').toStdString();
    // isFile() looks through a link, so the link has to be ruled out separately.
    EXPECT_TRUE(QFileInfo(file).isFile() && !QFileInfo(file).isSymLink());
    EXPECT_EQ(UserDefaults(file).integer(QStringLiteral("k")), 2);
}

INSTANTIATE_TEST_SUITE_P(Kinds, UserDefaultsUnreadable, testing::ValuesIn(test::everyUnreadable),
                         [](const auto& info) { return std::string(test::nameOf(info.param)); });

// A file of exactly the bound is still read whole.
TEST_F(UserDefaultsTest, AFileOfExactlyTheBoundIsRead)
{
    ASSERT_TRUE(test::makeSparse(path(), R"({"k": {"type": "integer", "value": 1}})", UserDefaults::maxFileBytes));
    UserDefaults defaults(path());
    // Together with the empty list of damaged files, this shows that the bound itself is still
    // within the allowed size.
    EXPECT_EQ(defaults.integer(QStringLiteral("k")), 1);
    EXPECT_TRUE(damagedFiles(dir_.path()).isEmpty());
}

// A path that cannot be read as a file (here a folder) is neither replaced nor moved:
// changes stay in memory and every skipped write is logged.
TEST_F(UserDefaultsTest, UnreadableFileIsNeverReplaced)
{
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("defaults.json")));
    // A file inside the folder would reveal it if the folder were emptied, moved or made anew.
    ASSERT_TRUE(test::writeBytes(dir_.filePath(QStringLiteral("defaults.json/inside")), "keep me"));

    LogCapture log("app.vantrel.defaults");
    UserDefaults defaults(path());
    QSignalSpy spy(&defaults, &UserDefaults::changed);
    defaults.set(QStringLiteral("k"), true);
    defaults.flush();

    EXPECT_EQ(defaults.boolValue(QStringLiteral("k")), true);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(QFileInfo(path()).isDir());
    EXPECT_EQ(test::readBytes(dir_.filePath(QStringLiteral("defaults.json/inside"))), "keep me");
    EXPECT_GE(log.lines().size(), 2); // the unreadable file, then the skipped write
}

TEST_F(UserDefaultsTest, FailedWriteIsLoggedAndTheValueStillChanges)
{
    ASSERT_TRUE(test::writeBytes(dir_.filePath(QStringLiteral("plainfile")), "x"));
    // A plain file stands where the path needs a folder, so the folder cannot be made and the
    // write must fail.
    const QString blocked = dir_.filePath(QStringLiteral("plainfile/defaults.json"));

    LogCapture log("app.vantrel.defaults");
    UserDefaults defaults(blocked);
    QSignalSpy spy(&defaults, &UserDefaults::changed);
    defaults.set(QStringLiteral("k"), QStringLiteral("v"));
    defaults.flush();

    EXPECT_EQ(defaults.string(QStringLiteral("k")), QStringLiteral("v"));
    EXPECT_EQ(spy.count(), 1);
    // Only the failed write is logged. Opening the store adds no line here, unlike the case above
    // where a folder stands at the path itself.
    EXPECT_EQ(log.lines().size(), 1);
    EXPECT_EQ(test::readBytes(dir_.filePath(QStringLiteral("plainfile"))), "x");
}

TEST_F(UserDefaultsTest, ConcurrentWritersLoseNothing)
{
    constexpr int threads = 4;
    constexpr int perThread = 25;
    {
        UserDefaults defaults(path());
        std::vector<std::thread> workers;
        // Each worker takes its own copy of t, since the loop goes on changing the variable while
        // the threads run. The store is shared by reference.
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&defaults, t] {
                for (int i = 0; i < perThread; ++i) {
                    const QString key = QStringLiteral("t%1.k%2").arg(t).arg(i);
                    // Key and value both follow from t and i: thread 3 at step 24 sets "t3.k24" to
                    // 3024. With fewer than 1000 steps per thread no two values are equal, so a
                    // value stored under the wrong key is noticed.
                    defaults.set(key, qint64{t * 1000 + i});
                    (void)defaults.integer(key);
                }
            });
        // The threads must end before the scope does, because leaving it destroys the store they
        // use.
        for (auto& w : workers)
            w.join();
    }
    UserDefaults reopened(path());
    for (int t = 0; t < threads; ++t)
        for (int i = 0; i < perThread; ++i)
            EXPECT_EQ(reopened.integer(QStringLiteral("t%1.k%2").arg(t).arg(i)), t * 1000 + i);
}

TEST(UserDefaultsStandard, SetStandardFilePathSwapsTheInstanceAndKeepsOldReferencesValid)
{
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("one.json"));
    const QString second = dir.filePath(QStringLiteral("two.json"));

    UserDefaults::setStandardFilePath(first);
    // This reference is kept across the next change of path; the replaced store must stay alive
    // behind it.
    UserDefaults& a = UserDefaults::standard();
    EXPECT_EQ(a.filePath(), first);
    a.set(QStringLiteral("k"), qint64{1});

    UserDefaults::setStandardFilePath(second);
    UserDefaults& b = UserDefaults::standard();
    EXPECT_EQ(b.filePath(), second);
    // The new store reads its own file and takes over nothing from the one before.
    EXPECT_FALSE(b.contains(QStringLiteral("k")));
    EXPECT_EQ(a.integer(QStringLiteral("k")), 1); // still usable

    // A null path brings back the default location, which also undoes the change for whatever runs
    // next in this process.
    UserDefaults::setStandardFilePath(QString());
    EXPECT_TRUE(UserDefaults::standard().filePath().endsWith(QStringLiteral("/Vantrel/defaults.json")));
}

// A test points the store at a file in a folder it removes as soon as it is done with it:
// the store that is replaced has written every change before setStandardFilePath returns,
// so no write lands later in a removed folder (making it again) or runs while the process
// exits.
TEST(UserDefaultsStandard, TheReplacedStoreHasWrittenItsChangesWhenThePathChanges)
{
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("one.json"));
    UserDefaults::setStandardFilePath(first);
    UserDefaults& replaced = UserDefaults::standard();
    test::WorkGate gate;
    // The hook stops the store just before it writes and keeps it there until gate.open(), so the
    // path can be changed while the new value is known not to be on disk.
    replaced.setBeforeWriteForTesting([&](const QStringList&) {
        gate.markEntered();
        // A default-made stop token can never ask for a stop, so only opening the gate ends this
        // wait.
        gate.wait(std::stop_token{});
    });
    replaced.set(QStringLiteral("k"), qint64{1});
    // The path may change only once the write is being held; otherwise it could finish early and
    // the test would prove nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.entered(); }, 30000));

    std::mutex mutex;
    std::condition_variable wake;
    bool returned = false;
    bool writtenOnReturn = false;
    // setStandardFilePath has to wait for the held write, and this test's own thread has to
    // release it. Calling it here directly would leave both waiting for each other.
    std::thread switcher([&] {
        UserDefaults::setStandardFilePath(dir.filePath(QStringLiteral("two.json")));
        // Looks at the file right after the return. Had the call not waited, the write would still
        // be held at the gate and "k" would be missing.
        const bool written = UserDefaults(first).integer(QStringLiteral("k")) == 1;
        {
            std::lock_guard lock(mutex);
            returned = true;
            writtenOnReturn = written;
        }
        wake.notify_all();
    });
    // The held write is let go once the path has changed, or after a while when the change
    // waits for it (as it should).
    {
        std::unique_lock lock(mutex);
        // In the expected case this runs out after two seconds with returned still false, which is
        // no failure, so the result is ignored. The predicate is checked before sleeping, so a
        // notification sent earlier is not missed.
        wake.wait_for(lock, std::chrono::seconds(2), [&] { return returned; });
    }
    gate.open();
    // After the join nobody else writes writtenOnReturn, so it can be read below without the
    // mutex.
    switcher.join();
    // The hook refers to the local gate while the replaced store lives on, so it must be taken out
    // before the gate is destroyed.
    replaced.setBeforeWriteForTesting({});
    EXPECT_TRUE(writtenOnReturn) << "the path changed before the replaced store's write reached its file";
    // The standard store still points into dir, which is removed when the test ends.
    UserDefaults::setStandardFilePath(QString());
}

TEST(UserDefaultsStandard, TempDefaultsPointsTheStandardStoreAtItsFile)
{
    test::TempDefaults temp;
    EXPECT_EQ(UserDefaults::standard().filePath(), temp.filePath());
}

TEST(UserDefaultsRestart, ValuesWrittenByAnotherProcessKeepTheirKinds)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("defaults.json"));

    // The writer is a program of its own (helpers/DefaultsWriterMain.cpp).
    QProcess child;
    // Joins the child's error output to its normal output, so that readAll() below shows both when
    // the writer fails.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral(VANTREL_DEFAULTS_WRITER), {file});
    ASSERT_TRUE(child.waitForFinished(30000));
    // Checked before the exit code, which means nothing after a crash.
    ASSERT_EQ(child.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(child.exitCode(), 0) << child.readAll().toStdString();

    UserDefaults defaults(file);
    // The same table serves the restart test within one process; here the values have to match
    // although a separate program wrote them.
    for (const auto& c : typedCases()) {
        SCOPED_TRACE(c.key);
        const auto stored = defaults.object(QString::fromUtf8(c.key));
        ASSERT_TRUE(stored.has_value());
        EXPECT_TRUE(sameValue(*stored, c.value));
    }
}

} // namespace
