/*
 * Checks that permission reads run on a worker thread and that their answers come back in the
 * right order. A test gives the prober a read function, a lambda or the shared FakeReads, calls
 * probe(), and then watches the answered signal, isProbing() or the read counts. The waits also
 * turn the event loop, which lets an answer from another thread reach this one. Where order
 * matters, a read is held back until the test lets it go, so nothing depends on timing.
 */
#include "FakeReads.h"

#include "services/onboarding/PermissionProber.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

using namespace vantrel;

namespace {

// Upper bound for a broken run; the waits return as soon as their condition holds.
constexpr int proberLimitMs = 20000;
const auto mic = OnboardingPermission::microphone;

TEST(PermissionProberTest, ReadsRunOffTheGuiThreadAndAnswerOnIt)
{
    // Starts as true, so the check below passes only if the read ran and saw another thread.
    std::atomic<bool> readOnGuiThread{true};
    QByteArray threadName;
    QThread* gui = QThread::currentThread();
    PermissionProber prober([&](OnboardingPermission) {
        readOnGuiThread = QThread::currentThread() == gui;
        // On Linux this file holds the calling thread's name and a newline, hence the trim. If it
        // can't be opened, the name stays empty and the comparison below fails.
        QFile comm(QStringLiteral("/proc/thread-self/comm"));
        if (comm.open(QIODevice::ReadOnly))
            threadName = comm.readAll().trimmed();
        return PermissionAnswer{PermissionStatus::denied, QStringLiteral("no")};
    });
    QSignalSpy answered(&prober, &PermissionProber::answered);
    prober.probe(OnboardingPermission::camera);
    ASSERT_TRUE(answered.wait(proberLimitMs));
    EXPECT_FALSE(readOnGuiThread);
    EXPECT_EQ(threadName, "vt-probe");
    EXPECT_EQ(answered.at(0).at(0).value<OnboardingPermission>(), OnboardingPermission::camera);
    EXPECT_EQ(answered.at(0).at(1).value<PermissionAnswer>(),
              (PermissionAnswer{PermissionStatus::denied, QStringLiteral("no")}));
    EXPECT_FALSE(prober.isProbing(OnboardingPermission::camera));
}

TEST(PermissionProberTest, APollWhileAReadRunsStartsNothingButAPressReadsAgain)
{
    auto reads = std::make_shared<test::FakeReads>();
    auto prober = test::FakeReads::prober(reads);
    reads->hold(mic);
    prober->probe(mic);
    // The first read must be running before the poll, or the poll would not meet a read in flight.
    ASSERT_TRUE(QTest::qWaitFor([&] { return reads->calls(mic) == 1; }, proberLimitMs));
    prober->probe(mic);
    EXPECT_TRUE(prober->isProbing(mic));
    prober->probe(mic, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reads->calls(mic) == 2; }, proberLimitMs));
    reads->release(mic);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !prober->isProbing(mic); }, proberLimitMs));
    // One read from the first probe, none from the poll, one from the press; a poll that read
    // would make it three.
    EXPECT_EQ(reads->calls(mic), 2);
}

TEST(PermissionProberTest, AnOlderReadAnsweringAfterANewerOneIsDropped)
{
    // Two reads in flight; the newer answers first, the older one afterwards.
    std::atomic<int> started{0};
    std::mutex gate;
    gate.lock(); // held by the test: the first read waits on it
    PermissionProber prober([&](OnboardingPermission) {
        // fetch_add returns the count before adding: the first read gets 0 and blocks, the second
        // gets 1 and answers at once.
        if (started.fetch_add(1) == 0) {
            std::lock_guard wait(gate);
            return PermissionAnswer{PermissionStatus::denied, QStringLiteral("stale")};
        }
        return PermissionAnswer{PermissionStatus::granted, {}};
    });
    QSignalSpy answered(&prober, &PermissionProber::answered);

    prober.probe(mic);
    // Without this wait the second read could be the one to get 0, and the roles would swap.
    ASSERT_TRUE(QTest::qWaitFor([&] { return started == 1; }, proberLimitMs));
    prober.probe(mic, true);
    ASSERT_TRUE(answered.wait(proberLimitMs));
    ASSERT_EQ(answered.size(), 1);
    EXPECT_EQ(answered.at(0).at(1).value<PermissionAnswer>().status, PermissionStatus::granted);
    EXPECT_TRUE(prober.isProbing(mic));

    gate.unlock();
    // A dropped answer emits no signal, so the end of the older read shows only in isProbing().
    ASSERT_TRUE(QTest::qWaitFor([&] { return !prober.isProbing(mic); }, proberLimitMs));
    QTest::qWait(0);
    EXPECT_EQ(answered.size(), 1); // the stale "denied" never shows
}

TEST(PermissionProberTest, EachPermissionKeepsItsOwnOrder)
{
    auto reads = std::make_shared<test::FakeReads>();
    auto prober = test::FakeReads::prober(reads);
    QSignalSpy answered(prober.get(), &PermissionProber::answered);
    // The camera is asked second but answers first: a held read of one permission must not delay
    // another's.
    reads->hold(mic);
    prober->probe(mic);
    prober->probe(OnboardingPermission::camera);
    ASSERT_TRUE(answered.wait(proberLimitMs));
    EXPECT_EQ(answered.at(0).at(0).value<OnboardingPermission>(), OnboardingPermission::camera);
    reads->release(mic);
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered.size() == 2; }, proberLimitMs));
    EXPECT_EQ(answered.at(1).at(0).value<OnboardingPermission>(), mic);
}

TEST(PermissionProberTest, AnswersForAProberThatIsGoneAreDropped)
{
    // Shared, because the read goes on using it after the prober is destroyed.
    auto reads = std::make_shared<test::FakeReads>();
    reads->hold(mic);
    auto prober = test::FakeReads::prober(reads);
    prober->probe(mic);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reads->calls(mic) == 1; }, proberLimitMs));
    prober.reset();
    reads->release(mic);
    // The read finishes on its thread; nothing is delivered to the dead prober.
    ASSERT_TRUE(QTest::qWaitFor([&] { return reads->finished(mic) == 1; }, proberLimitMs));
    QCoreApplication::processEvents();
}

} // namespace
