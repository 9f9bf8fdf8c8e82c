// An export killed halfway (SIGKILL, as a crash or the session's end) leaves nothing behind
// once the next launch has swept: its file has no name while it is written, or, on a file
// system without nameless files, it is recorded and the sweep removes it.
#include "platform/UnfinishedFiles.h"
#include "support/MovieMaker.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

namespace vantrel {
namespace {

struct KilledCase {
    const char* name;
    const char* fileSystem; // what the runner is told: "nameless" or "named"
    bool hiddenWhileWriting;
};

class KilledExportTest : public testing::TestWithParam<KilledCase> {
protected:
    QStringList files() const { return QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
    static QStringList records()
    {
        return QDir(UnfinishedFiles::folder()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    QTemporaryDir dir_;
};

TEST_P(KilledExportTest, LeavesNothingAfterTheNextSweep)
{
    const KilledCase& c = GetParam();
    ASSERT_TRUE(dir_.isValid());
    const QString source = dir_.filePath(QStringLiteral("source.mp4"));
    test::MovieSpec spec;
    spec.width = 320;
    spec.height = 240;
    spec.seconds = 4.0;
    ASSERT_TRUE(test::writeMovie(source, spec));

    QProcess runner;
    runner.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    runner.start(QStringLiteral(VANTREL_EXPORT_RUNNER),
                 {source, dir_.filePath(QStringLiteral("out.mp4")), QString::fromLatin1(c.fileSystem)});
    ASSERT_TRUE(runner.waitForStarted(60000));
    QByteArray said;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            said += runner.readAllStandardOutput();
            return said.contains("exporting") || runner.state() != QProcess::Running;
        },
        120000));
    ASSERT_EQ(runner.state(), QProcess::Running) << said.toStdString();

    // Halfway: the movie is written, under a hidden name only where it cannot be nameless.
    const QStringList writing = files();
    if (c.hiddenWhileWriting) {
        EXPECT_EQ(writing, QStringList({".out.mp4.part", "source.mp4"}));
        EXPECT_EQ(records().size(), 1);
    } else {
        EXPECT_EQ(writing, QStringList{"source.mp4"});
        EXPECT_TRUE(records().isEmpty());
    }

    ::kill(static_cast<pid_t>(runner.processId()), SIGKILL);
    ASSERT_TRUE(runner.waitForFinished(60000));
    EXPECT_EQ(runner.exitStatus(), QProcess::CrashExit);

    const UnfinishedFiles::Swept swept = UnfinishedFiles::sweep();
    EXPECT_EQ(files(), QStringList{"source.mp4"});
    EXPECT_TRUE(records().isEmpty());
    EXPECT_EQ(swept.removed.size(), c.hiddenWhileWriting ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(FileSystems, KilledExportTest,
                         testing::Values(KilledCase{"nameless", "nameless", false},
                                         KilledCase{"withoutNamelessFiles", "named", true}),
                         [](const testing::TestParamInfo<KilledCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace vantrel
