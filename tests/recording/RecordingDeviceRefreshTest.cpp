#include "recording/RecordingDevices.h"

#include "recording/Recorder.h"
#include "recording/RecordingCoordinator.h"

#include "app/SettingsStore.h"
#include "support/AppServices.h"
#include "support/TempDefaults.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

using namespace vantrel;

namespace {

// A microphone listing whose next answer waits until the test lets it go.
struct HeldListing {
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = true;
    bool waiting = false;
    QList<AudioDeviceInfo> answer;
    QThread* thread = nullptr;

    QList<AudioDeviceInfo> read()
    {
        std::unique_lock lock(mutex);
        thread = QThread::currentThread();
        waiting = true;
        changed.notify_all();
        changed.wait(lock, [this] { return !holding; });
        waiting = false;
        return answer;
    }
    bool waitUntilReading()
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), [this] { return waiting; });
    }
    void release(QList<AudioDeviceInfo> list)
    {
        std::lock_guard lock(mutex);
        answer = std::move(list);
        holding = false;
        changed.notify_all();
    }
};

const AudioDeviceInfo micA{QStringLiteral("mic-a"), QStringLiteral("A")};
const AudioDeviceInfo micB{QStringLiteral("mic-b"), QStringLiteral("B")};

class RecordingDeviceRefreshTest : public ::testing::Test {
protected:
    // The recorder over a catalog whose microphones come from `listing` and whose cameras
    // are read on the calling thread.
    std::unique_ptr<Recorder> make(std::function<QList<AudioDeviceInfo>()> listing)
    {
        DeviceCatalog catalog;
        catalog.microphones = std::move(listing);
        catalog.cameras = [this] {
            cameraThread = QThread::currentThread();
            return QList<CameraInfo>{{QStringLiteral("cam-1"), QStringLiteral("Camera")}};
        };
        return std::make_unique<Recorder>(Clock::system(), services.preferences, services.telemetry, services.countdown,
                                          std::move(catalog));
    }

    test::TempDefaults temp;
    test::AppServices services;
    QThread* cameraThread = nullptr;
};

} // namespace

TEST_F(RecordingDeviceRefreshTest, TheMicrophonesAreReadOnAWorkerAndPublishedOnTheMainThread)
{
    auto held = std::make_shared<HeldListing>();
    RecordingSettings stale;
    stale.microphoneDeviceID = QStringLiteral("gone");
    SettingsStore::save(stale, RecordingCoordinator::settingsKey(), UserDefaults::standard());
    auto recorder = make([held] { return held->read(); });

    QSignalSpy published(&recorder->devices(), &RecordingDevices::availableMicrophonesChanged);
    recorder->devices().refreshInputDevicesInBackground();
    // The cameras are there at once; the call returned while the sound server is still asked.
    EXPECT_EQ(cameraThread, QThread::currentThread());
    EXPECT_EQ(recorder->devices().availableCameras().size(), 1);
    ASSERT_TRUE(held->waitUntilReading());
    EXPECT_NE(held->thread, QThread::currentThread());
    EXPECT_EQ(published.count(), 0);
    EXPECT_EQ(recorder->coordinator().settings().microphoneDeviceID, QStringLiteral("gone"));

    held->release({micA, micB});
    ASSERT_TRUE(published.wait(20000));
    EXPECT_EQ(recorder->devices().availableMicrophones(), (QList<AudioDeviceInfo>{micA, micB}));
    // The stale id was mended, and stored, by the owner.
    EXPECT_EQ(recorder->coordinator().settings().microphoneDeviceID, std::nullopt);
    EXPECT_EQ(
        SettingsStore::load(RecordingCoordinator::settingsKey(), stale, UserDefaults::standard()).microphoneDeviceID,
        std::nullopt);
}

// A refresh asked for while an earlier one still waits on the sound server: the earlier
// answer, when it comes, never replaces the later list; the list read last stays published.
TEST_F(RecordingDeviceRefreshTest, TheListReadLastIsTheOneLeftPublished)
{
    auto held = std::make_shared<HeldListing>();
    std::atomic<bool> holdNext = true;
    auto recorder = make([held, &holdNext]() -> QList<AudioDeviceInfo> {
        if (holdNext.exchange(false))
            return held->read();
        return {micB};
    });

    QList<QList<AudioDeviceInfo>> lists;
    QObject::connect(&recorder->devices(), &RecordingDevices::availableMicrophonesChanged, &recorder->devices(),
                     [&] { lists.append(recorder->devices().availableMicrophones()); });
    recorder->devices().refreshInputDevicesInBackground();
    ASSERT_TRUE(held->waitUntilReading());
    recorder->devices().refreshDevicesInBackground(); // the later read answers at once
    held->release({micA});
    ASSERT_TRUE(QTest::qWaitFor([&] { return lists.contains(QList{micB}); }, 20000))
        << "the later read was never published";
    // One more read, answered after both: once it is published the earlier answer has come
    // and gone, and it never followed the later one.
    recorder->devices().refreshInputDevicesInBackground();
    ASSERT_TRUE(QTest::qWaitFor([&] { return lists.count(QList{micB}) == 2; }, 20000));
    EXPECT_EQ(lists.mid(lists.indexOf(QList{micB})), (QList<QList<AudioDeviceInfo>>{{micB}, {micB}}));
    EXPECT_EQ(recorder->devices().availableMicrophones(), QList<AudioDeviceInfo>{micB});
}

TEST_F(RecordingDeviceRefreshTest, AnAnswerForACoordinatorThatIsGoneIsDropped)
{
    auto held = std::make_shared<HeldListing>();
    auto recorder = make([held] { return held->read(); });
    recorder->devices().refreshInputDevicesInBackground();
    ASSERT_TRUE(held->waitUntilReading());
    recorder.reset();
    held->release({micA});
    // The worker finishes and nothing reaches the coordinator that was.
    auto next = make([] { return QList<AudioDeviceInfo>{micB}; });
    QSignalSpy published(&next->devices(), &RecordingDevices::availableMicrophonesChanged);
    next->devices().refreshInputDevicesInBackground();
    ASSERT_TRUE(published.wait(20000));
    EXPECT_EQ(next->devices().availableMicrophones(), QList<AudioDeviceInfo>{micB});
}
