// Every writer of the program killed in the middle of its file (SIGKILL, as a crash or the
// session's end) leaves nothing once the next launch has swept: the file it writes has no
// name, or, on a file system without nameless files, it is recorded before its first byte and
// the sweep removes it; so is the empty placeholder that holds a final name where the file
// system has neither a no-replace rename nor hard links. A file the writer did not make stays,
// a user's own of the same hidden shape too.
#include "platform/UnfinishedFiles.h"
#include "support/FileBytes.h"
#include "support/MovieMaker.h"
#include "support/NoLinkMount.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <ostream>

namespace vantrel {
namespace {

struct KilledWriter {
    const char* writer;     // what the runner writes (see KilledWriterMain.cpp)
    const char* fileSystem; // what it is told of the file system, or "noLinkMount" for a real one
    const char* holdAt = "written";
};

void PrintTo(const KilledWriter& c, std::ostream* out)
{
    *out << c.writer << " on " << c.fileSystem << ", held once " << c.holdAt;
}

std::string joined(const QStringList& names)
{
    return names.join(QStringLiteral(", ")).toStdString();
}

std::string caseName(const testing::TestParamInfo<KilledWriter>& info)
{
    return std::string(info.param.writer) + "_" + info.param.fileSystem
           + (std::string(info.param.holdAt) == "written" ? "" : std::string("_") + info.param.holdAt);
}

std::vector<KilledWriter> everyWriter()
{
    std::vector<KilledWriter> cases;
    for (const char* writer :
         {"screenshot", "trayImage", "trayDocument", "settings", "autostart", "mp4Export", "gifExport"}) {
        for (const char* fileSystem : {"nameless", "named", "namedWithoutLinks", "noLinkMount"})
            cases.push_back({writer, fileSystem});
    }
    // Killed while the placeholder holds the final name, before the rename replaces it.
    cases.push_back({"screenshot", "namedWithoutLinks", "nameReserved"});
    cases.push_back({"screenshot", "noLinkMount", "nameReserved"});
    return cases;
}

class KilledWriterTest : public testing::TestWithParam<KilledWriter> {
protected:
    // Every entry under `folder`, hidden ones and those in subfolders too, relative to it.
    static QStringList entriesIn(const QString& folder)
    {
        QStringList names;
        QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            names << QDir(folder).relativeFilePath(it.next());
        names.sort();
        return names;
    }
    static QStringList records() { return entriesIn(UnfinishedFiles::folder()); }
    // The files under `folder` that are not in `before`.
    static QStringList filesAddedTo(const QString& folder, const QStringList& before)
    {
        QStringList added;
        for (const QString& name : entriesIn(folder)) {
            if (!before.contains(name) && !QFileInfo(folder + u'/' + name).isDir())
                added << name;
        }
        return added;
    }
};

TEST_P(KilledWriterTest, LeavesNothingAfterTheNextSweep)
{
    const KilledWriter& c = GetParam();
    const bool isExport = QByteArray(c.writer).endsWith("Export");
    QTemporaryDir sources;
    ASSERT_TRUE(sources.isValid());
    std::optional<test::NoLinkMount> mount;
    QTemporaryDir plain;
    QString folder = plain.path();
    if (QByteArray(c.fileSystem) == "noLinkMount") {
        mount.emplace();
        if (!mount->mounted())
            GTEST_SKIP() << mount->why().toStdString();
        folder = mount->path();
    }
    QDir(UnfinishedFiles::folder()).removeRecursively();
    // A user's own file of the shape of a hidden file being written, and a recorded name that
    // another file has taken since: neither is the sweep's to remove.
    ASSERT_TRUE(test::writeBytes(folder + "/.tray.json.Ab12Cd", "the user's"));
    QStringList args{QString::fromLatin1(c.writer), folder,
                     QByteArray(c.fileSystem) == "noLinkMount" ? QStringLiteral("nameless")
                                                               : QString::fromLatin1(c.fileSystem),
                     QString::fromLatin1(c.holdAt)};
    if (isExport) {
        const QString source = sources.filePath(QStringLiteral("source.mp4"));
        test::MovieSpec spec;
        spec.width = 320;
        spec.height = 240;
        spec.seconds = 4.0;
        ASSERT_TRUE(test::writeMovie(source, spec));
        args << source;
    }
    const QStringList before = entriesIn(folder);

    QProcess runner;
    runner.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    runner.start(QStringLiteral(VANTREL_KILLED_WRITER), args);
    ASSERT_TRUE(runner.waitForStarted(60000));
    QByteArray said;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            said += runner.readAllStandardOutput();
            return said.contains("writing") || runner.state() != QProcess::Running;
        },
        120000));
    ASSERT_EQ(runner.state(), QProcess::Running) << said.toStdString();

    // Halfway: the file being written shows, hidden and recorded, only where it cannot be
    // nameless; held at the naming, the final name holds an empty placeholder. The tray's
    // document is written after its image, which has its name by then.
    const bool named = QByteArray(c.fileSystem) != "nameless";
    const bool atNaming = QByteArray(c.holdAt) == "nameReserved";
    const bool afterAWholeFile = QByteArray(c.writer) == "trayDocument";
    const auto hidden = [](const QStringList& names) {
        return names.filter(QRegularExpression(QStringLiteral("(^|/)\\.[^/]*$")));
    };
    const auto shown = [](const QStringList& names) {
        return names.filter(QRegularExpression(QStringLiteral("(^|/)[^./][^/]*$")));
    };
    const QStringList writing = filesAddedTo(folder, before);
    EXPECT_EQ(hidden(writing).isEmpty(), !named) << joined(writing);
    EXPECT_EQ(records().isEmpty(), !named) << joined(records());
    EXPECT_EQ(shown(writing).size(), atNaming || afterAWholeFile ? 1 : 0) << joined(writing);
    for (const QString& name : shown(writing))
        EXPECT_EQ(QFileInfo(folder + u'/' + name).size() == 0, atNaming) << name.toStdString();

    ::kill(static_cast<pid_t>(runner.processId()), SIGKILL);
    ASSERT_TRUE(runner.waitForFinished(60000));
    EXPECT_EQ(runner.exitStatus(), QProcess::CrashExit);

    // The next launch's sweep: nothing is left but what was whole and named before the kill,
    // and nothing else is touched.
    const UnfinishedFiles::Swept swept = UnfinishedFiles::sweep();
    const QStringList after = filesAddedTo(folder, before);
    EXPECT_TRUE(hidden(after).isEmpty()) << joined(after);
    EXPECT_EQ(shown(after).size(), afterAWholeFile ? 1 : 0) << joined(after);
    for (const QString& name : after)
        EXPECT_GT(QFileInfo(folder + u'/' + name).size(), 0) << name.toStdString();
    EXPECT_EQ(test::readBytes(folder + "/.tray.json.Ab12Cd"), "the user's");
    EXPECT_TRUE(records().isEmpty()) << joined(records());
    EXPECT_TRUE(swept.held.isEmpty()) << joined(swept.held);
    if (!named) {
        EXPECT_TRUE(swept.removed.isEmpty()) << joined(swept.removed);
    }
}

INSTANTIATE_TEST_SUITE_P(Writers, KilledWriterTest, testing::ValuesIn(everyWriter()), caseName);

} // namespace
} // namespace vantrel
