/*
 * Drives a RecordingCoordinator through whole recordings and checks what comes out: files, status
 * line, alerts and signals. The fixture writes the preferences to the store, then builds the
 * services and the recorder that read them. A typical test toggles the coordinator, turns the
 * event loop until the writer is made and frames have reached it, then stops and waits for the
 * finishing. Tests needing a special writer set a factory before the start. Whoever writes to the
 * store directly must call makeCoordinator afterwards, and set factories and signal spies only
 * after that, since it replaces the coordinator.
 */
#include "recording/RecordingCoordinator.h"

#include "recording/Recorder.h"
#include "app/AppPreferences.h"
#include "platform/Clock.h"
#include "media/VideoWriter.h"
#include "app/widgets/CountdownOverlay.h"
#include "support/AppServices.h"
#include "support/Ffprobe.h"
#include "support/ManualClock.h"
#include "support/SmallDisk.h"
#include "support/TempDefaults.h"
#include "support/WorkGate.h"
#include "support/XSession.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTimer>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stop_token>
#include <thread>

using namespace vantrel;

// Real recordings on the session's X server and sound server: each test records for a
// moment into a temporary videos folder.
namespace {

// One call of the alert presenter. The fixture keeps these in the order they came, so a test can
// check both the texts and that nothing else was shown.
struct Alert {
    QString title;
    QString message;
};

class RecordingSessionTest : public ::testing::Test {
protected:
    // The store is filled before makeCoordinator, because the services read it as they are built.
    // The editor switch is on by default and is turned off here, so a test that wants the
    // hand-over to the editor asks for it.
    RecordingSessionTest()
    {
        QDir().mkpath(videos());
        UserDefaults::standard().set(QString::fromLatin1(AppPreferences::videoDirectoryKey), videos());
        UserDefaults::standard().set(QString::fromLatin1(AppPreferences::openEditorAfterRecordingKey), false);
        makeCoordinator();
    }

    // The recorder as the application makes it, over services that read the store as it is
    // now; the countdown runs on countdownClock.
    void makeCoordinator()
    {
        // The old recorder goes first, while the services it was built over still exist. Assigning
        // the new services before this would destroy the old ones under it.
        recorder.reset();
        services = std::make_unique<test::AppServices>(countdownClock);
        recorder = std::make_unique<Recorder>(Clock::system(), services->preferences, services->telemetry,
                                              services->countdown);
        // Points into the recorder just made. A coordinator pointer or signal spy taken before a
        // rebuild belongs to the one that is gone.
        coordinator = &recorder->coordinator();
        coordinator->setAlertPresenter(
            [this](const QString& title, const QString& message, std::function<void()> done) {
                // Takes the place of a dialog: the text is kept, and done is called at once, as if
                // the user had closed the alert, so no test waits for a click.
                alerts.push_back({title, message});
                done();
            });
        // Changes the audio source alone and keeps the other settings as the coordinator has them.
        // Tests that need sound switch it on themselves or bring their own writer.
        RecordingSettings settings = coordinator->settings();
        settings.audioSource = AudioSource::none;
        coordinator->setSettings(settings);
    }

    QString videos() const { return temp.dir() + QStringLiteral("/videos"); }
    // Hidden files are not listed without QDir::Hidden, so a recording still being written under
    // its hidden name does not count here. It does in allFiles.
    QStringList files() const { return QDir(videos()).entryList({QStringLiteral("*.mp4")}, QDir::Files, QDir::Name); }

    void startAndWaitForFrames()
    {
        coordinator->toggle();
        waitUntilRecording();
        waitForFrames();
    }
    // The writer is made off the main thread: the recording runs once it is there.
    void waitUntilRecording()
    {
        // The wait also ends when the start is over without a recording, so a start that failed is
        // reported at once, with its status line, instead of after 20 seconds.
        ASSERT_TRUE(QTest::qWaitFor([&] { return coordinator->isRecording() || !coordinator->isStarting(); }, 20000));
        ASSERT_TRUE(coordinator->isRecording()) << coordinator->statusMessage().toStdString();
    }
    // Every file in the videos folder, the hidden one a recording writes into included.
    QStringList allFiles() const { return QDir(videos()).entryList(QDir::Files | QDir::Hidden); }
    // A writer that, once made (its hidden file on the disk), holds its start at `gate`.
    void useGatedWriter(test::WorkGate& gate, std::atomic<bool>& made)
    {
        // The gate and the flag are captured by reference and used off the main thread, so both
        // must live until the factory has returned. A test that opens the gate and ends its scope
        // has to wait for the flag or for the recording first.
        coordinator->setWriterFactory([&gate, &made](const QUrl& url, QSizeF size, AudioSource audio) {
            auto writer = VideoWriter::create(url, size, audio);
            // Marked only after create, so a test that sees the gate entered knows the hidden file
            // is already on the disk.
            gate.markEntered();
            // A default stop token never asks for a stop, so opening the gate is what lets the
            // factory go on.
            gate.wait(std::stop_token{});
            made = true;
            return writer;
        });
    }
    // Until a dozen frames have reached the writer (written or refused by it).
    void waitForFrames()
    {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // Asked for again on each turn of the wait, since it is null while there is no
                // writer.
                const VideoWriter* writer = coordinator->pipeline().writer();
                // Refused frames count too, so the wait also works with a writer that takes none:
                // 0 written and 12 refused is enough.
                return writer && writer->videoFramesWritten() + writer->videoAppendFailures() >= 12;
            },
            20000));
    }
    void waitUntilFinished()
    {
        // Returns at once when nothing is being finished, so it belongs after stop, which has set
        // isFinishing by the time it returns.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !coordinator->isFinishing(); }, 20000));
    }
    // Ignores the size and audio source the coordinator asks for. With 16 by 16 no screen frame
    // fits, and the writer refuses them all.
    void useWriterOf(QSizeF size, AudioSource audio)
    {
        coordinator->setWriterFactory(
            [size, audio](const QUrl& url, QSizeF, AudioSource) { return VideoWriter::create(url, size, audio); });
    }

    test::TempDefaults temp;
    test::ManualClock countdownClock;
    std::unique_ptr<test::AppServices> services;
    // Declared after the services, so it is destroyed before them, the same order makeCoordinator
    // keeps.
    std::unique_ptr<Recorder> recorder;
    RecordingCoordinator* coordinator = nullptr; // the recorder's
    std::vector<Alert> alerts;
};

// A window of fresh noise every frame: a picture no encoder can squeeze.
class NoiseWindow final : public QWidget {
public:
    NoiseWindow()
    {
        // The noise covers the whole window, so Qt need not clear the background before each
        // paint.
        setAttribute(Qt::WA_OpaquePaintEvent);
        // QWidget::update has several overloads, and the empty qOverload picks the one without
        // arguments. A 16 ms interval asks for about 60 fresh pictures a second.
        connect(&timer_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
        timer_.start(16);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // A quarter of the width and height, stretched over the window when drawn: at 400 by 300
        // the image is 100 by 75 and each random pixel covers 4 by 4 on the screen.
        QImage noise(size() / 4, QImage::Format_RGB32);
        for (int y = 0; y < noise.height(); ++y)
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(noise.scanLine(y)), noise.width());
        QPainter(this).drawImage(rect(), noise);
    }

private:
    QTimer timer_;
};

} // namespace

TEST_F(RecordingSessionTest, StopSavesAPlayableFileInTheVideosFolder)
{
    RecordingSettings settings = coordinator->settings();
    settings.audioSource = AudioSource::system;
    coordinator->setSettings(settings);
    // Both spies exist before the start, so a signal sent while the recording begins is counted as
    // well.
    QSignalSpy started(coordinator, &RecordingCoordinator::recordingFileStarted);
    QSignalSpy ended(coordinator, &RecordingCoordinator::recordingEnded);
    // Something plays, so the default output's monitor carries sound.
    QProcess player;
    // Random bytes played as raw samples are noise, so the monitor has something other than
    // silence to record.
    player.setStandardInputFile(QStringLiteral("/dev/urandom"));
    player.start(QStringLiteral("pacat"), {QStringLiteral("--playback"), QStringLiteral("--raw")});
    ASSERT_TRUE(player.waitForStarted());
    startAndWaitForFrames();
    // An idle null sink can take a while to deliver its first sound, and a track that never
    // received a sample is left out of the file: wait until the writer has taken some.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const VideoWriter* writer = coordinator->pipeline().writer();
            return writer && writer->systemAudioBlocksTaken() > 0;
        },
        30000));
    // Then record for longer than the one second of picture checked below.
    QTest::qWait(1500);
    EXPECT_TRUE(coordinator->statusMessage().startsWith(QStringLiteral("Recording… ")))
        << coordinator->statusMessage().toStdString();
    // The multiplication sign stands between width and height, so this shows that the status line
    // names the size of the recording.
    EXPECT_TRUE(coordinator->statusMessage().contains(QChar(0x00D7)));
    ASSERT_EQ(started.count(), 1);
    const QUrl url = started.first().first().toUrl();
    EXPECT_EQ(coordinator->lastOutputURL(), url);
    EXPECT_TRUE(QFileInfo(url.toLocalFile()).fileName().startsWith(QStringLiteral("recording-")));

    coordinator->stop();
    player.kill();
    player.waitForFinished();
    EXPECT_FALSE(coordinator->isRecording());
    // stop returns before the file is finished: the recording is over and the status says so,
    // while the rest happens as the event loop turns.
    EXPECT_EQ(coordinator->statusMessage(), QStringLiteral("Saving…"));
    coordinator->stop(); // a second stop while finishing does nothing
    waitUntilFinished();
    const QString name = QFileInfo(url.toLocalFile()).fileName();
    // The last digit of the length is left open, so 00:00 to 00:09 all match.
    EXPECT_TRUE(coordinator->statusMessage().startsWith(QStringLiteral("Saved: ") + name + QStringLiteral(" — 00:0")))
        << coordinator->statusMessage().toStdString();
    EXPECT_EQ(files(), QStringList{name});
    EXPECT_GT(QFileInfo(url.toLocalFile()).size(), 0);
    EXPECT_EQ(coordinator->lastOutputURL(), url);
    ASSERT_EQ(ended.count(), 1);
    // After a save the signal carries an empty URL. Only a discard hands over the URL of its file,
    // as DiscardDeletesTheFile checks.
    EXPECT_TRUE(ended.first().first().toUrl().isEmpty());
    EXPECT_TRUE(alerts.empty());

    const QJsonArray streams = test::probeStreams(url.toLocalFile()).value(QStringLiteral("streams")).toArray();
    ASSERT_EQ(streams.size(), 2) << QJsonDocument(streams).toJson().toStdString();
    // Streams are looked up by index: the picture must come first and the sound second.
    const auto codec = [&](int i) { return streams[i].toObject().value(QStringLiteral("codec_name")).toString(); };
    EXPECT_EQ(codec(0), QStringLiteral("h264"));
    EXPECT_EQ(codec(1), QStringLiteral("aac"));
    EXPECT_GT(streams[0].toObject().value(QStringLiteral("duration")).toString().toDouble(), 1.0);
}

TEST_F(RecordingSessionTest, FramesAllRefusedButAudioKeptIsSavedWithoutPicture)
{
    // A writer whose frame size fits no screen frame (every frame is refused) and that has
    // taken one second of sound.
    coordinator->setWriterFactory([](const QUrl& url, QSizeF, AudioSource) {
        auto writer = VideoWriter::create(url, QSizeF(16, 16), AudioSource::system);
        if (writer) {
            AudioBlock block;
            // 48,000 times 2 is 96,000 floats: one second of 48 kHz sound with two channels
            // interleaved.
            block.samples.assign(48000 * 2, 0.1f);
            // Taken from the same system clock the recorder is built with, so the sound falls into
            // the time of this recording.
            block.uptime = Clock::system().uptime();
            (*writer)->appendSystemAudio(block);
        }
        return writer;
    });
    startAndWaitForFrames();
    coordinator->stop();
    waitUntilFinished();
    ASSERT_EQ(files().size(), 1) << coordinator->statusMessage().toStdString();
    EXPECT_EQ(coordinator->statusMessage(),
              QStringLiteral("No picture arrived — the recording has audio only: ") + files().first());
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, QStringLiteral("The recording has no picture"));
    EXPECT_TRUE(alerts[0].message.startsWith(QStringLiteral("No video frames were recorded (")));
    // The number of refused frames differs from run to run, so only the text around it is fixed.
    // It cannot be 0, because the test has waited for a dozen refusals.
    EXPECT_FALSE(alerts[0].message.startsWith(QStringLiteral("No video frames were recorded (0 ")));
    // The alert gives the full path, while the status line above gives the name alone.
    EXPECT_TRUE(alerts[0].message.endsWith(QStringLiteral("The file was still saved at:\n") + videos() + '/'
                                           + files().first()));
    EXPECT_FALSE(coordinator->lastOutputURL().isEmpty());
}

TEST_F(RecordingSessionTest, NothingWrittenIsAFailureWithoutFile)
{
    // Differs from the test before in having no sound: with neither picture nor audio there is
    // nothing to keep, so the result is a failure and not a save without picture.
    useWriterOf(QSizeF(16, 16), AudioSource::none); // no frame fits and there is no audio
    QSignalSpy ended(coordinator, &RecordingCoordinator::recordingEnded);
    startAndWaitForFrames();
    coordinator->stop();
    waitUntilFinished();
    const QString reason = errorDescription(WriterError::nothingRecorded());
    EXPECT_EQ(coordinator->statusMessage(), QStringLiteral("Recording failed — ") + reason);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, QStringLiteral("The recording failed"));
    EXPECT_EQ(alerts[0].message, reason);
    // Already set while recording, so it must be cleared again when no file came of it.
    EXPECT_TRUE(coordinator->lastOutputURL().isEmpty());
    EXPECT_TRUE(files().isEmpty());
    // The library still stops hiding whatever the recording left.
    EXPECT_EQ(ended.count(), 1);
}

TEST_F(RecordingSessionTest, AWriterThatCannotStartEndsTheStart)
{
    coordinator->setWriterFactory([](const QUrl&, QSizeF, AudioSource) {
        // The full type is spelled out because std::unexpected alone would give the lambda another
        // return type than a factory that hands back a writer.
        return std::expected<std::unique_ptr<VideoWriter>, WriterError>(
            std::unexpected(WriterError::cannotStartWriting(QStringLiteral("read-only"))));
    });
    coordinator->toggle();
    // Waits for the end of the start and not for a recording, which never comes here.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !coordinator->isStarting(); }, 20000));
    EXPECT_FALSE(coordinator->isRecording());
    EXPECT_EQ(coordinator->statusMessage(),
              QStringLiteral("Could not start: ")
                  + errorDescription(WriterError::cannotStartWriting(QStringLiteral("read-only"))));
    EXPECT_EQ(coordinator->elapsedText(), QStringLiteral("00:00"));
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(RecordingSessionTest, DiscardDeletesTheFile)
{
    QSignalSpy ended(coordinator, &RecordingCoordinator::recordingEnded);
    startAndWaitForFrames();
    // Copied before the discard, which clears lastOutputURL.
    const QUrl url = coordinator->lastOutputURL();
    coordinator->discard();
    EXPECT_FALSE(coordinator->isRecording());
    // Checked without waiting: unlike stop, discard has changed the status, sent its signal and
    // removed the file by the time it returns.
    EXPECT_EQ(coordinator->statusMessage(), QStringLiteral("Recording discarded"));
    EXPECT_TRUE(coordinator->lastOutputURL().isEmpty());
    ASSERT_EQ(ended.count(), 1);
    EXPECT_EQ(ended.first().first().toUrl(), url);
    EXPECT_TRUE(files().isEmpty());
    coordinator->discard(); // nothing runs: nothing happens
    EXPECT_EQ(ended.count(), 1);
}

TEST_F(RecordingSessionTest, PauseAndResumeIgnoreRepeats)
{
    startAndWaitForFrames();
    coordinator->resume(); // not paused: ignored
    EXPECT_FALSE(coordinator->isPaused());
    coordinator->pause();
    EXPECT_TRUE(coordinator->isPaused());
    EXPECT_EQ(coordinator->statusMessage(), QStringLiteral("Paused · ") + coordinator->elapsedText());
    // Kept so that the second pause is compared with the text of the first, and a pause taken
    // twice cannot move the time shown.
    const QString pausedText = coordinator->elapsedText();
    coordinator->pause(); // already paused: ignored
    EXPECT_EQ(coordinator->statusMessage(), QStringLiteral("Paused · ") + pausedText);
    coordinator->resume();
    EXPECT_FALSE(coordinator->isPaused());
    EXPECT_EQ(coordinator->statusMessage(), QStringLiteral("Recording…"));
    coordinator->discard();
}

TEST_F(RecordingSessionTest, AStartDuringFinishingWaitsAndLeavesTwoFiles)
{
    startAndWaitForFrames();
    coordinator->stop();
    ASSERT_TRUE(coordinator->isFinishing());
    // The start is neither refused nor lost: it is held back until the first file is done, and
    // then runs without another call.
    coordinator->start(); // waits for the finishing file
    EXPECT_FALSE(coordinator->isRecording());
    // Asks for isRecording alone. waitUntilRecording would also give up whenever isStarting is
    // false, which need not mean here that the start has failed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return coordinator->isRecording(); }, 20000));
    waitForFrames();
    coordinator->stop();
    waitUntilFinished();
    // Two files show that the second recording neither replaced the first nor cut its finishing
    // short.
    EXPECT_EQ(files().size(), 2) << files().join(' ').toStdString();
}

TEST_F(RecordingSessionTest, StopForQuitFinishesTheFileBeforeQuitting)
{
    startAndWaitForFrames();
    bool quit = false;
    coordinator->stopForQuit([&] { quit = true; });
    // The callback must not run inside stopForQuit while a file is open. Quitting at that point
    // would come before the file is finished.
    EXPECT_FALSE(quit);
    ASSERT_TRUE(QTest::qWaitFor([&] { return quit; }, 20000));
    ASSERT_EQ(files().size(), 1);
    EXPECT_TRUE(coordinator->statusMessage().startsWith(QStringLiteral("Saved: ")));

    bool idleQuit = false;
    coordinator->stopForQuit([&] { idleQuit = true; });
    EXPECT_TRUE(idleQuit); // nothing under way: at once
}

TEST_F(RecordingSessionTest, ClicksAreCountedFromTheRealPointer)
{
    QWidget pad;
    // Puts the pointer over a window of the test's own, so the clicks below do not land on
    // something else on the session's screen.
    ASSERT_TRUE(test::pointerOnOwnWindow(pad));
    startAndWaitForFrames();
    // The tap can become active later than the recording, and clicks sent before that would not be
    // counted.
    ASSERT_TRUE(QTest::qWaitFor([&] { return coordinator->pipeline().isMouseTapActive(); }, 10000));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(test::xdotool({QStringLiteral("click"), QStringLiteral("1")}));
    // Button 3 is the right one. With the three left clicks it makes 4, so both buttons must
    // count.
    ASSERT_TRUE(test::xdotool({QStringLiteral("click"), QStringLiteral("3")}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return coordinator->clickCount() == 4; }, 5000)) << coordinator->clickCount();
    coordinator->discard();
}

TEST_F(RecordingSessionTest, ModesWithoutTargetSaySo)
{
    RecordingSettings settings = coordinator->settings();
    settings.captureMode = CaptureMode::region;
    coordinator->setSettings(settings);
    // A mode without its target is turned down inside start, so the status can be read at once
    // without waiting.
    coordinator->start();
    EXPECT_EQ(coordinator->statusMessage(), QStringLiteral("No capture region selected yet."));
    settings.captureMode = CaptureMode::window;
    coordinator->setSettings(settings);
    coordinator->start();
    EXPECT_EQ(coordinator->statusMessage(), QStringLiteral("No window selected yet."));
    EXPECT_FALSE(coordinator->isRecording());
    EXPECT_FALSE(coordinator->isStarting());
}

TEST_F(RecordingSessionTest, ACancelledCountdownStartsNothing)
{
    // Set through the services the coordinator was built with, so no rebuild is needed, unlike
    // after a direct write to the store.
    services->preferences.setCountdownSeconds(3);
    coordinator->toggle();
    EXPECT_EQ(coordinator->statusMessage(), QStringLiteral("Counting down 3s…"));
    EXPECT_TRUE(coordinator->isStarting());
    coordinator->toggle(); // a toggle during the countdown cancels it
    // A countdown still alive would tick here and overwrite the status. That it still reads
    // "Cancelled" shows that nothing is left running.
    countdownClock.advance(1.0);
    EXPECT_EQ(coordinator->statusMessage(), QStringLiteral("Cancelled"));
    EXPECT_FALSE(coordinator->isStarting());
    EXPECT_FALSE(coordinator->isRecording());
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(RecordingSessionTest, ACountdownThatRunsOutStartsTheRecording)
{
    services->preferences.setCountdownSeconds(2);
    coordinator->toggle();
    countdownClock.advance(1.0);
    // One of the two seconds has passed, so nothing may record yet. The second advance ends the
    // countdown, and the recording then follows once its writer is made.
    EXPECT_FALSE(coordinator->isRecording());
    countdownClock.advance(1.0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return coordinator->isRecording(); }, 20000));
    coordinator->discard();
}

// The stored countdown is read through the preferences, which refuse a number an int
// cannot hold instead of cutting it down to one (2^32 + 3 would otherwise count down 3 s).
TEST_F(RecordingSessionTest, AStoredCountdownOutsideTheIntRangeStartsAtOnce)
{
    // Both values leave 3 when cut to 32 bits: 4294967299 is 2^32 + 3, and -4294967293 is 3 -
    // 2^32. A cut would therefore show a countdown in either round.
    for (const qint64 stored : {(qint64(1) << 32) + 3, -((qint64(1) << 32) - 3)}) {
        SCOPED_TRACE(stored);
        // Written straight to the store, past the setter that takes an int, so the coordinator has
        // to be rebuilt to read it.
        UserDefaults::standard().set(QString::fromLatin1(AppPreferences::countdownSecondsKey), stored);
        makeCoordinator();
        coordinator->toggle();
        EXPECT_FALSE(services->countdown.isShowing());
        waitUntilRecording();
        coordinator->discard();
    }
}

// The stored "open the editor after a recording" switch is read through the preferences:
// on (the default) a saved recording goes to the editor, off it does not.
TEST_F(RecordingSessionTest, ASavedRecordingGoesToTheEditorOnlyWhenThePreferenceSaysSo)
{
    for (const bool opens : {true, false}) {
        SCOPED_TRACE(opens);
        services->preferences.setOpenEditorAfterRecording(opens);
        // A new spy for each round, so the counts 1 and 0 are not added up.
        QSignalSpy ready(coordinator, &RecordingCoordinator::recordingReadyForEditor);
        startAndWaitForFrames();
        coordinator->stop();
        waitUntilFinished();
        ASSERT_TRUE(coordinator->statusMessage().startsWith(QStringLiteral("Saved: ")))
            << coordinator->statusMessage().toStdString();
        ASSERT_EQ(ready.count(), opens ? 1 : 0);
        if (opens) {
            EXPECT_EQ(ready.first().first().toUrl(), coordinator->lastOutputURL());
        }
    }
}

// The disk under the videos folder fills up while recording: the recording stops by itself
// at once, the alert says why and where what was recorded until then is, and that file goes
// the way of every saved recording (the library, the editor).
TEST_F(RecordingSessionTest, AFullDiskStopsTheRecordingAndWhatWasWrittenIsSaved)
{
    test::SmallDisk disk(24 << 20);
    // Where the small disk cannot be mounted the test is skipped with the reason, since it needs a
    // file system it can really fill.
    if (!disk.mounted())
        GTEST_SKIP() << disk.reason().toStdString();
    ASSERT_TRUE(disk.fillUntil(6 << 20));
    UserDefaults::standard().set(QString::fromLatin1(AppPreferences::videoDirectoryKey), disk.path());
    UserDefaults::standard().set(QString::fromLatin1(AppPreferences::openEditorAfterRecordingKey), true);
    // Rebuilt after both preferences are written, and before the spies below are attached to the
    // new coordinator.
    makeCoordinator();
    NoiseWindow noise;
    noise.setGeometry(100, 150, 400, 300);
    noise.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&noise, 20000));
    QSignalSpy ended(coordinator, &RecordingCoordinator::recordingEnded);
    QSignalSpy ready(coordinator, &RecordingCoordinator::recordingReadyForEditor);

    coordinator->toggle();
    waitUntilRecording();
    // Read while recording, because lastOutputURL already gives the final name although the data
    // still goes to the hidden file.
    const QString path = coordinator->lastOutputURL().toLocalFile();
    // Nobody calls stop. The recording has to end by itself once the disk is full, and the long
    // limit leaves the noise time to fill it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !coordinator->isRecording(); }, 180000));
    waitUntilFinished();

    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, QStringLiteral("The recording failed"));
    EXPECT_TRUE(alerts[0].message.contains(QStringLiteral("No space left on device")))
        << alerts[0].message.toStdString();
    EXPECT_TRUE(alerts[0].message.endsWith(QStringLiteral("What was recorded until then was still saved at:\n") + path))
        << alerts[0].message.toStdString();
    EXPECT_TRUE(coordinator->statusMessage().startsWith(QStringLiteral("Recording failed — ")))
        << coordinator->statusMessage().toStdString();
    EXPECT_EQ(coordinator->lastOutputURL(), QUrl::fromLocalFile(path));
    ASSERT_EQ(ended.count(), 1);
    // Empty as after any save: what was written is kept, so this does not count as a discard.
    EXPECT_EQ(ended.first().first().toUrl(), QUrl());
    ASSERT_EQ(ready.count(), 1);
    EXPECT_EQ(ready.first().first().toUrl(), QUrl::fromLocalFile(path));
    QStringList names = QDir(disk.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    // The file that took up the space beforehand is set aside. The one name left must be the
    // movie's, with no hidden file next to it.
    names.removeAll(QStringLiteral("filler"));
    EXPECT_EQ(names, QStringList{QFileInfo(path).fileName()});
    EXPECT_GT(test::probeMovie(path).videoFrames, 0);
}

// A recorder that goes while it records (the application ends without quitting) keeps the
// recording: it is finished as at a stop.
TEST_F(RecordingSessionTest, ARecorderThatGoesWhileRecordingKeepsTheRecording)
{
    startAndWaitForFrames();
    // Read before the reset, after which the coordinator pointer may no longer be used.
    const QString path = coordinator->lastOutputURL().toLocalFile();
    recorder.reset();
    // Checked right after the reset, with no turn of the event loop: the destructor itself has to
    // finish the file before it returns.
    ASSERT_EQ(files(), QStringList{QFileInfo(path).fileName()});
    EXPECT_GT(test::probeMovie(path).videoFrames, 0);
    // Hidden files included, there is one file, so the hidden name has become the final one and
    // was not copied beside it.
    EXPECT_EQ(QDir(videos()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST_F(RecordingSessionTest, TheGuiThreadTurnsWhileTheWriterOfAStartIsMade)
{
    test::WorkGate gate;
    std::atomic<bool> made = false;
    useGatedWriter(gate, made);
    // Opens the gate after a while should the start hold the main thread itself, so that the
    // test fails instead of hanging.
    std::atomic<bool> released = false;
    // Gives up after 500 naps of 10 ms, about 5 seconds. It is declared after the gate and the
    // flag it uses, so at the end of the test it is stopped and joined before they go.
    std::jthread rescue([&](std::stop_token stop) {
        for (int i = 0; i < 500 && !stop.stop_requested(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Set before the gate opens, so ticks that come after the rescue are not taken for turns
        // made while the writer was held.
        released = true;
        gate.open();
    });
    int turnsWhileHeld = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        // Counts only turns made while the factory stands at the gate. Ticks before or after would
        // say nothing about the main thread waiting for it.
        if (gate.entered() && !released)
            ++turnsWhileHeld;
    });
    ticker.start();

    coordinator->toggle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.entered(); }, 20000));
    // Also ends when the rescue has opened the gate, and the count below then decides whether the
    // test passes.
    EXPECT_TRUE(QTest::qWaitFor([&] { return turnsWhileHeld >= 5 || released; }, 20000));
    EXPECT_GE(turnsWhileHeld, 5) << "the main thread waited for the writer";
    EXPECT_TRUE(coordinator->isStarting());
    EXPECT_FALSE(coordinator->isRecording());

    released = true;
    gate.open();
    waitUntilRecording();
    waitForFrames();
    coordinator->stop();
    waitUntilFinished();
    EXPECT_EQ(files().size(), 1) << coordinator->statusMessage().toStdString();
}

// The record key pressed again once the countdown is over (a double press of the chord) does
// not end the start: the recording starts as the first press asked.
TEST_F(RecordingSessionTest, TheRecordKeyWhileTheWriterOfAStartIsMadeLetsTheRecordingStart)
{
    // Reaches the making of the writer in two ways: straight from the first press, and after a
    // countdown of one second.
    for (const int countdown : {0, 1}) {
        SCOPED_TRACE(countdown);
        // Also drops the factory of the round before, which refers to a gate and a flag that no
        // longer exist.
        makeCoordinator();
        services->preferences.setCountdownSeconds(countdown);
        // Files of earlier rounds stay in the folder, so each round checks for one more than it
        // found.
        const qsizetype before = files().size();
        test::WorkGate gate;
        std::atomic<bool> made = false;
        useGatedWriter(gate, made);
        coordinator->toggle();
        if (countdown > 0) {
            ASSERT_TRUE(services->countdown.isShowing());
            countdownClock.advance(countdown);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return gate.entered(); }, 20000));

        // The same call during the countdown would cancel the start, as
        // ACancelledCountdownStartsNothing shows. Once the writer is being made it must change
        // nothing.
        coordinator->toggle(); // the second press of a double press
        EXPECT_TRUE(coordinator->isStarting()) << coordinator->statusMessage().toStdString();
        gate.open();
        waitUntilRecording();
        waitForFrames();
        coordinator->stop();
        waitUntilFinished();
        EXPECT_EQ(files().size(), before + 1) << coordinator->statusMessage().toStdString();
        EXPECT_TRUE(alerts.empty());
    }
}

TEST_F(RecordingSessionTest, EndingAStartWhileItsWriterIsMadeLeavesNoFile)
{
    // One way to end a start. The four below must leave the same state behind, so they share one
    // loop body.
    struct Ending {
        const char* name;
        std::function<void(RecordingCoordinator&)> end;
    };
    bool quitDone = false;
    const Ending endings[] = {
        {"stop", [](RecordingCoordinator& c) { c.stop(); }},
        {"discard", [](RecordingCoordinator& c) { c.discard(); }},
        {"cancel-all", [](RecordingCoordinator& c) { c.cancelActiveModes(); }},
        {"quit", [&quitDone](RecordingCoordinator& c) { c.stopForQuit([&quitDone] { quitDone = true; }); }},
    };
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.name);
        makeCoordinator();
        test::WorkGate gate;
        std::atomic<bool> made = false;
        useGatedWriter(gate, made);
        coordinator->toggle();
        ASSERT_TRUE(QTest::qWaitFor([&] { return gate.entered(); }, 20000));
        EXPECT_FALSE(allFiles().isEmpty()) << "the writer's hidden file is there while it starts";

        ending.end(*coordinator);
        // The start is over at once, although the factory still stands at the gate. Nothing was
        // recorded, so there is nothing to finish either.
        EXPECT_FALSE(coordinator->isStarting());
        EXPECT_FALSE(coordinator->isRecording());
        EXPECT_FALSE(coordinator->isFinishing());
        gate.open();
        // Waits until the factory is past its last use of the gate and the flag, which both end
        // with this round.
        ASSERT_TRUE(QTest::qWaitFor([&] { return made.load(); }, 20000));
        // The writer arrives after its start has ended and must be thrown away together with its
        // hidden file. That happens some time after the flag is set, hence another wait.
        EXPECT_TRUE(QTest::qWaitFor([&] { return allFiles().isEmpty(); }, 20000)) << allFiles().join(' ').toStdString();
        EXPECT_EQ(coordinator->pipeline().writer(), nullptr);
        EXPECT_FALSE(coordinator->isRecording()) << "nothing records once the writer is there";
        EXPECT_TRUE(alerts.empty());
    }
    // The quit callback has to run although no recording came of the start, or the application
    // would wait for it without end.
    EXPECT_TRUE(quitDone);
}
