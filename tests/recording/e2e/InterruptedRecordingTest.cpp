// A recording interrupted the hard ways, through the real application: `kill` (SIGTERM, as a
// logout sends) saves it and ends the app cleanly; `kill -9` (as a crash) leaves it in its
// hidden file, which the next launch turns into the movie. Every wait is for something the
// application says, with limits meant for a loaded machine.
#include "support/AppProcess.h"
#include "support/Ffprobe.h"
#include "support/XSession.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

using namespace vantrel;

namespace {

using test::AppProcess;
using test::xdotool;

class InterruptedRecordingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(app.isValid());
        app.setLoggingRules(QStringLiteral("app.vantrel.recording.info=true"));
        clock.start();
    }

    void launch()
    {
        ASSERT_TRUE(app.start()) << app.log().toStdString();
        xdotool({"mousemove", "600", "400"});
    }
    QStringList recordings() const { return app.files(QStringLiteral("*.mp4")); }
    QStringList hiddenFiles() const { return app.files(QStringLiteral(".*"), true); }
    std::string log() { return app.log().toStdString(); }
    double now() const { return static_cast<double>(clock.nsecsElapsed()) / 1e9; }

    AppProcess app{QStringLiteral(VANTREL_BINARY)};
    QElapsedTimer clock;
};

} // namespace

TEST_F(InterruptedRecordingTest, SigtermSavesTheRecordingAndEndsTheAppCleanly)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+r"}));
    ASSERT_TRUE(app.waitForLog(QStringLiteral("bắt đầu →"), 30000)) << log();
    QTest::qWait(3000); // the recording's length, not a readiness wait
    app.sendSignal(SIGTERM);
    ASSERT_TRUE(app.waitForExit(90000)) << log();
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << log();
    EXPECT_EQ(app.exitCode(), 0) << log();
    EXPECT_TRUE(app.log().contains(QStringLiteral("SIGTERM received"))) << log();
    EXPECT_TRUE(app.log().contains(QStringLiteral("[Recording] đã lưu →"))) << log();

    const QStringList files = recordings();
    ASSERT_EQ(files.size(), 1) << files.join(' ').toStdString();
    EXPECT_TRUE(hiddenFiles().isEmpty()) << hiddenFiles().join(' ').toStdString();
    const test::MovieInfo info = test::probeMovie(files.first());
    EXPECT_EQ(info.videoCodecs, QStringList{"h264"});
    EXPECT_EQ(info.audioCodecs, QStringList{"aac"});
    EXPECT_GT(info.videoDurationSec, 2.0) << log();
    EXPECT_GT(info.videoFrames, 0);
    const QStringList boxes = test::topLevelBoxes(files.first());
    EXPECT_LT(boxes.indexOf(QStringLiteral("moov")), boxes.indexOf(QStringLiteral("mdat")));
}

TEST_F(InterruptedRecordingTest, AfterKillNineTheNextLaunchRecoversTheRecording)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    const double startKey = now();
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+r"}));
    ASSERT_TRUE(app.waitForLog(QStringLiteral("bắt đầu →"), 30000)) << log();
    const double startSeen = now();
    QTest::qWait(5000); // the recording's length, not a readiness wait
    // On a loaded machine the encoder runs behind the clock (it yields to the threads that
    // cannot wait): kill once a copy of the hidden file, taken just before, holds three
    // seconds of pictures.
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString onDisk = scratch.filePath(QStringLiteral("on-disk.mp4"));
    double written = 0.0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QStringList hidden = hiddenFiles();
            QFile::remove(onDisk);
            if (hidden.size() != 1 || !QFile::copy(hidden.first(), onDisk))
                return false;
            // Read packet by packet: the stated duration of a file still being written says
            // nothing of what it holds.
            const std::vector<double> pictures = test::videoPacketTimes(onDisk);
            written = pictures.empty() ? 0.0 : pictures.back() - pictures.front();
            return written >= 3.0;
        },
        90000))
        << "on disk " << written << " s; " << hiddenFiles().join(' ').toStdString() << "\n"
        << log();
    const double killed = now();
    app.sendSignal(SIGKILL);
    ASSERT_TRUE(app.waitForExit(30000));
    EXPECT_EQ(app.exitStatus(), QProcess::CrashExit);
    EXPECT_TRUE(recordings().isEmpty()) << "a killed recording has no movie yet";
    ASSERT_EQ(hiddenFiles().size(), 1) << hiddenFiles().join(' ').toStdString();

    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(app.waitForLog(QStringLiteral("[Recording] recovered an interrupted recording →"), 60000)) << log();
    const QStringList files = recordings();
    ASSERT_EQ(files.size(), 1) << files.join(' ').toStdString();
    EXPECT_TRUE(hiddenFiles().isEmpty()) << hiddenFiles().join(' ').toStdString();
    EXPECT_TRUE(app.log().contains(files.first())) << log();

    const test::MovieInfo info = test::probeMovie(files.first());
    EXPECT_EQ(info.videoCodecs, QStringList{"h264"});
    EXPECT_EQ(info.audioCodecs, QStringList{"aac"});
    // The recording ran at least from the moment the app said it started until the kill, at
    // most from the key press. Of what was on disk a moment before the kill, at most the
    // fragments being written then are lost (each is at most half a second long).
    const double shortest = killed - startSeen;
    const double longest = killed - startKey;
    RecordProperty("recorded_sec", std::to_string(shortest) + "–" + std::to_string(longest));
    RecordProperty("on_disk_sec", std::to_string(written));
    RecordProperty("recovered_sec", std::to_string(info.videoDurationSec));
    EXPECT_GE(info.videoDurationSec, written - 1.5) << "on disk " << written << " s\n" << log();
    EXPECT_GE(info.videoDurationSec, 2.0) << "recorded " << shortest << "–" << longest << " s";
    EXPECT_LE(info.videoDurationSec, longest + 0.1) << "recorded " << shortest << "–" << longest << " s";
}
