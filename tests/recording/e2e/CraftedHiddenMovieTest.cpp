// A crafted hidden movie in the recordings folder, the real application launched over it: a
// file of tiny boxes named like an interrupted recording costs the launch's recovery no more
// memory than a launch without it, the program comes up, and the file is left alone as no
// recording (so no launch after it pays more either).
#include "BoxFloods.h"
#include "support/AppProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace vantrel;

namespace {

using test::AppProcess;

// The peak resident size (kB) of the running program; -1 when it cannot be read.
qint64 peakResidentKb(const AppProcess& app)
{
    std::ifstream status("/proc/" + std::to_string(app.processId()) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stoll(line.substr(6));
    return -1;
}

// How many times the program's log says its recovery is done with a file, whatever became of
// it: left alone, removed, or not finished.
qsizetype recoveryOutcomes(AppProcess& app)
{
    const QString log = app.log();
    return log.count(QStringLiteral("left alone: ")) + log.count(QStringLiteral("held nothing: "))
           + log.count(QStringLiteral("could not finish the interrupted recording"));
}

} // namespace

TEST(CraftedHiddenMovieTest, ALaunchOverAFileOfTinyBoxesComesUpWithinItsMemoryAndLeavesItAlone)
{
    // The same program on the same kind of home, once without the file: what a launch costs.
    AppProcess plain{QStringLiteral(VANTREL_BINARY)};
    ASSERT_TRUE(plain.isValid());
    ASSERT_TRUE(plain.start()) << plain.log().toStdString();
    const qint64 plainPeak = peakResidentKb(plain);
    plain.stop();
    ASSERT_GT(plainPeak, 0);

    AppProcess app{QStringLiteral(VANTREL_BINARY)};
    ASSERT_TRUE(app.isValid());
    app.setLoggingRules(QStringLiteral("app.vantrel.recording.info=true"));
    const QString folder = app.homeFile(QStringLiteral("Videos/Vantrel"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString hidden = QDir(folder).filePath(QStringLiteral(".x.mp4.part"));
    {
        const int fd = ::open(QFile::encodeName(hidden).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        const bool written = fuzz::writeBoxFlood(fd, fuzz::BoxFlood::tinyBoxes, qint64{64} << 20);
        ASSERT_EQ(::close(fd), 0);
        ASSERT_TRUE(written);
    }
    const qint64 size = QFileInfo(hidden).size();

    // Twice: the file stays, and the next launch is the same.
    for (int launch = 1; launch <= 2; ++launch) {
        SCOPED_TRACE("launch " + std::to_string(launch));
        ASSERT_TRUE(app.start()) << app.log().toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return recoveryOutcomes(app) >= launch; }, 120000))
            << app.log().toStdString();
        const qint64 peak = peakResidentKb(app);
        app.stop();
        EXPECT_EQ(app.log().count(QStringLiteral("left alone: %1").arg(hidden)), launch) << app.log().toStdString();
        RecordProperty("peak_kb_" + std::to_string(launch), std::to_string(peak));
        // A walk that kept the boxes took hundreds of megabytes more (some ten bytes for each
        // byte of the file); the bound leaves a generous margin for a busy machine.
        EXPECT_LE(peak, plainPeak + 128 * 1024) << "without the file: " << plainPeak << " kB";
        EXPECT_EQ(QFileInfo(hidden).size(), size);
    }
}
