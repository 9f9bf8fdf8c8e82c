// A recording into a videos folder whose disk fills up, through the real application: the
// recording stops as soon as the file can no longer be written, the user is told at once why
// and where the file is, and what was written before is kept as the movie (or, where even
// that cannot be done, left for the next launch, which finishes it). The folder is a small
// file system of its own; a window of moving noise fills it within seconds.
#include "support/AppProcess.h"
#include "support/Ffprobe.h"
#include "support/SmallDisk.h"
#include "support/XSession.h"

#include <QDir>
#include <QPainter>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

using test::AppProcess;
using test::xdotool;

// A window of fresh noise every frame: a picture no encoder can squeeze.
class NoiseWindow final : public QWidget {
public:
    NoiseWindow()
    {
        setWindowTitle(QStringLiteral("Full disk noise"));
        setAttribute(Qt::WA_OpaquePaintEvent);
        connect(&timer_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
        timer_.start(16);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QImage noise(size() / 4, QImage::Format_RGB32);
        for (int y = 0; y < noise.height(); ++y) {
            auto* row = reinterpret_cast<quint32*>(noise.scanLine(y));
            QRandomGenerator::global()->fillRange(row, noise.width());
        }
        QPainter(this).drawImage(rect(), noise);
    }

private:
    QTimer timer_;
};

const QRegularExpression recordingName(
    QStringLiteral("^recording-\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2}(-\\d+)?\\.mp4$"));

// The application recording the display, noise and all, into a videos folder until writing
// fails.
class RecordingUntilItFails : public ::testing::Test {
protected:
    // Points the application's videos folder at `folder` and shows the noise.
    void prepare(const QString& folder)
    {
        ASSERT_TRUE(app.isValid());
        ASSERT_TRUE(app.storeDefaults(R"({"prefs.videoDirectory": {"type": "string", "value": ")" + folder.toUtf8()
                                      + R"("}, "prefs.openEditorAfterRecording": {"type": "bool", "value": false}})"));
        app.setLoggingRules(QStringLiteral("app.vantrel.recording.info=true"));
        noise.setGeometry(100, 150, 400, 300);
        noise.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&noise, 20000));
    }
    // Starts the application and a recording of the display.
    void record()
    {
        ASSERT_TRUE(app.start()) << log();
        xdotool({"mousemove", "600", "400"});
        ASSERT_TRUE(xdotool({"key", "ctrl+alt+r"}));
        ASSERT_TRUE(app.waitForLog(QStringLiteral("bắt đầu →"), 30000)) << log();
    }
    // The recording stops at the failure, by itself, and the alert follows.
    void waitForTheFailure()
    {
        ASSERT_TRUE(app.waitForLog(QStringLiteral("writing the recording failed, stopping:"), 180000)) << log();
        ASSERT_TRUE(app.waitForLog(QStringLiteral("alert: The recording failed — "), 60000)) << log();
        EXPECT_TRUE(app.isRunning());
    }
    // What was written before the failure is saved as the one movie `files` lists in
    // `folder`, and the alert says why (`reason`) and where it is.
    template <class Files> void expectSavedAfterTheFailure(const QString& folder, Files files, const QString& reason)
    {
        ASSERT_TRUE(app.waitForLog(QStringLiteral("[Recording] đã lưu →"), 60000)) << log();
        const QStringList names = files();
        ASSERT_EQ(names.size(), 1) << names.join(' ').toStdString();
        EXPECT_TRUE(recordingName.match(names.first()).hasMatch()) << names.first().toStdString();
        const QString path = QDir(folder).filePath(names.first());
        const QString text = app.log();
        EXPECT_TRUE(text.contains(reason)) << log();
        EXPECT_TRUE(text.contains(QStringLiteral("What was recorded until then was still saved at:\n") + path))
            << log();
        const test::MovieInfo info = test::probeMovie(path);
        EXPECT_EQ(info.videoCodecs, QStringList{"h264"});
        EXPECT_GT(info.videoFrames, 0);
    }
    std::string log() { return app.log().toStdString(); }

    AppProcess app{QStringLiteral(VANTREL_BINARY)};
    NoiseWindow noise;
};

class FullDiskRecordingTest : public RecordingUntilItFails {
protected:
    void SetUp() override
    {
        if (!disk.mounted())
            GTEST_SKIP() << disk.reason().toStdString();
        // Room for a few seconds of noise, never for a copy beside them.
        ASSERT_TRUE(disk.fillUntil(6 << 20));
        ASSERT_NO_FATAL_FAILURE(prepare(disk.path()));
    }
    // The files in the videos folder besides the test's filler, hidden ones too.
    QStringList files() const
    {
        QStringList names = QDir(disk.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        names.removeAll(QStringLiteral("filler"));
        return names;
    }

    test::SmallDisk disk{24 << 20};
};

// The same road under a file size limit (`ulimit -f`): a write past it fails with EFBIG,
// which takes the road of a full disk, instead of the signal ending the program.
class FileSizeLimitTest : public RecordingUntilItFails {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(videos));
        ASSERT_NO_FATAL_FAILURE(prepare(videos));
    }

    const QString videos = app.homeFile(QStringLiteral("videos"));
};

} // namespace

TEST_F(FullDiskRecordingTest, TheRecordingStopsAtTheFailureAndWhatWasWrittenIsSaved)
{
    ASSERT_NO_FATAL_FAILURE(record());
    ASSERT_NO_FATAL_FAILURE(waitForTheFailure());
    expectSavedAfterTheFailure(
        disk.path(), [this] { return files(); }, QStringLiteral("No space left on device"));
}

TEST_F(FullDiskRecordingTest, WhereTheMovieCannotBeFinishedTheNextLaunchFinishesIt)
{
    ASSERT_NO_FATAL_FAILURE(record());
    // The folder takes no new name from now on: the movie cannot be finished beside it.
    if (!disk.setFolderFrozen(true))
        GTEST_SKIP() << "the folder's immutable attribute cannot be set here";
    ASSERT_NO_FATAL_FAILURE(waitForTheFailure());
    const QStringList kept = files();
    ASSERT_EQ(kept.size(), 1) << kept.join(' ').toStdString();
    EXPECT_TRUE(kept.first().startsWith(QLatin1Char('.')) && kept.first().endsWith(QStringLiteral(".mp4.part")))
        << kept.first().toStdString();
    EXPECT_TRUE(app.log().contains(QStringLiteral("A file was left at:\n") + disk.filePath(kept.first()))) << log();

    app.stop(60000);
    ASSERT_TRUE(disk.setFolderFrozen(false));
    ASSERT_TRUE(app.start()) << log();
    ASSERT_TRUE(app.waitForLog(QStringLiteral("[Recording] recovered an interrupted recording →"), 60000)) << log();
    const QStringList names = files();
    ASSERT_EQ(names.size(), 1) << names.join(' ').toStdString();
    EXPECT_EQ(QLatin1Char('.') + names.first() + QStringLiteral(".part"), kept.first());
    EXPECT_GT(test::probeMovie(disk.filePath(names.first())).videoFrames, 0);
}

TEST_F(FileSizeLimitTest, ARecordingReachingTheLimitStopsAndKeepsWhatWasWritten)
{
    app.setFileSizeLimit(3 << 20);
    ASSERT_NO_FATAL_FAILURE(record());
    ASSERT_NO_FATAL_FAILURE(waitForTheFailure());
    expectSavedAfterTheFailure(
        videos, [this] { return QDir(videos).entryList(QDir::Files | QDir::Hidden, QDir::Name); },
        QStringLiteral("File too large"));
}

// A limit below what the program writes as it starts (its settings, its caches): it starts
// all the same and keeps running.
TEST_F(FileSizeLimitTest, TheProgramStartsUnderALimitBelowItsOwnFiles)
{
    app.setFileSizeLimit(1024);
    ASSERT_TRUE(app.start()) << log();
    EXPECT_TRUE(app.isRunning()) << log();
    app.stop(30000);
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << log();
}
