// The mouse tap against the session's real X server, driven by xdotool.
#include "capture/MouseEventMonitor.h"
#include "core/ThreadNames.h"
#include "support/ManualClock.h"
#include "support/XSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>

#include <string_view>

#include <algorithm>
#include <vector>

namespace vantrel {
namespace {

using Kind = MouseSample::Kind;

constexpr int tapWaitMs = 5000;

using test::xdotool;

::testing::AssertionResult movePointer(QPoint to)
{
    return xdotool({QStringLiteral("mousemove"), QString::number(to.x()), QString::number(to.y())});
}

::testing::AssertionResult click(int button)
{
    return xdotool({QStringLiteral("click"), QString::number(button)});
}

// How many threads of this process carry `name` (Linux keeps 15 bytes of it).
int threadsNamed(std::string_view name)
{
    int count = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed().toStdString() == name)
            ++count;
    }
    return count;
}

double uptimeNow()
{
    return Clock::system().uptime();
}

const char* kindName(Kind kind)
{
    switch (kind) {
    case Kind::move:
        return "move";
    case Kind::leftDown:
        return "leftDown";
    case Kind::leftUp:
        return "leftUp";
    case Kind::rightDown:
        return "rightDown";
    case Kind::scroll:
        return "scroll";
    }
    return "?";
}

// Collects the samples of one monitor and checks each arrives on the main thread.
struct SampleLog {
    std::vector<MouseSample> samples;
    int offMainThread = 0;

    void attach(MouseEventMonitor& monitor)
    {
        monitor.onSample = [this](const MouseSample& sample) {
            if (QThread::currentThread() != QCoreApplication::instance()->thread())
                ++offMainThread;
            samples.push_back(sample);
        };
    }

    // Everything but movement, in order of arrival.
    std::vector<MouseSample> presses() const
    {
        std::vector<MouseSample> out;
        std::copy_if(samples.begin(), samples.end(), std::back_inserter(out),
                     [](const MouseSample& s) { return s.kind != Kind::move; });
        return out;
    }

    std::vector<Kind> pressKinds() const
    {
        std::vector<Kind> out;
        for (const MouseSample& s : presses())
            out.push_back(s.kind);
        return out;
    }

    bool sawMoveTo(QPoint point) const
    {
        return std::any_of(samples.begin(), samples.end(), [point](const MouseSample& s) {
            return s.kind == Kind::move && s.location == QPointF(point);
        });
    }

    bool endsWith(Kind kind) const
    {
        const auto p = presses();
        return !p.empty() && p.back().kind == kind;
    }
};

// A window of ours under the pointer, so that clicks land on it and not on the window
// manager's desktop menus. It bypasses the window manager to sit exactly where it is put.
class MouseTapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        area.setWindowFlags(Qt::Window | Qt::X11BypassWindowManagerHint);
        area.setGeometry(200, 200, 600, 400);
        area.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
        log.attach(monitor);
    }

    void startAndWaitForTap(MouseEventMonitor& m)
    {
        m.start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return m.isTapActive(); }, tapWaitMs));
    }

    // Moves the pointer and waits until the monitor reports it there.
    void moveAndWait(QPoint to)
    {
        ASSERT_TRUE(movePointer(to));
        ASSERT_TRUE(QTest::qWaitFor([&] { return log.sawMoveTo(to); }, tapWaitMs))
            << "no move sample at " << to.x() << "," << to.y();
    }

    // A left click as the last thing: once its release is seen, every earlier press has been
    // seen too (the server reports them in order and the tap keeps that order).
    void clickMarkerAndWait(const std::vector<Kind>& before)
    {
        ASSERT_TRUE(click(1));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return log.presses().size() >= before.size() + 2 && log.endsWith(Kind::leftUp); }, tapWaitMs));
    }

    QWidget area;
    MouseEventMonitor monitor;
    SampleLog log;
};

struct ButtonCase {
    int button;
    std::vector<Kind> kinds;
};

TEST_F(MouseTapTest, EachButtonGivesItsSampleKindsAtThePointer)
{
    startAndWaitForTap(monitor);
    const std::vector<ButtonCase> cases = {
        {1, {Kind::leftDown, Kind::leftUp}},
        {3, {Kind::rightDown}}, // a right release gives nothing
        {4, {Kind::scroll}},    // one step, one sample (the release gives nothing)
        {5, {Kind::scroll}},
        {6, {Kind::scroll}},
        {7, {Kind::scroll}},
        {2, {}}, // the middle button gives nothing
        {8, {}}, // nor does any other button
    };
    int row = 0;
    for (const ButtonCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "button " << c.button);
        const QPoint at(260 + 40 * row, 250 + 30 * row);
        ++row;
        moveAndWait(at);
        log.samples.clear();

        const double before = uptimeNow();
        ASSERT_TRUE(click(c.button));
        if (!c.kinds.empty()) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return log.presses().size() >= c.kinds.size(); }, tapWaitMs));
        }
        const double after = uptimeNow();
        for (const MouseSample& s : log.presses()) {
            EXPECT_EQ(s.location, QPointF(at)) << kindName(s.kind);
            EXPECT_GE(s.timestamp, before);
            EXPECT_LE(s.timestamp, after);
        }

        clickMarkerAndWait(c.kinds);
        std::vector<Kind> expected = c.kinds;
        expected.push_back(Kind::leftDown);
        expected.push_back(Kind::leftUp);
        EXPECT_EQ(log.pressKinds(), expected);
    }
    EXPECT_EQ(log.offMainThread, 0);
}

TEST_F(MouseTapTest, AWarpedPointerIsSeenAsMovement)
{
    startAndWaitForTap(monitor);
    // An absolute move warps the pointer: no raw motion, only the position changes.
    for (const QPoint to : {QPoint(640, 360), QPoint(300, 500), QPoint(301, 500)}) {
        const double before = uptimeNow();
        moveAndWait(to);
        const auto it = std::find_if(log.samples.begin(), log.samples.end(), [to](const MouseSample& s) {
            return s.kind == Kind::move && s.location == QPointF(to);
        });
        ASSERT_NE(it, log.samples.end());
        EXPECT_GE(it->timestamp, before);
        EXPECT_LE(it->timestamp, uptimeNow());
    }
    // A position that did not change gives no new sample.
    log.samples.clear();
    ASSERT_TRUE(movePointer(QPoint(301, 500)));
    clickMarkerAndWait({});
    for (const MouseSample& s : log.samples)
        EXPECT_NE(s.kind, Kind::move);
}

TEST_F(MouseTapTest, ADragArrivesAsMovesBetweenPressAndRelease)
{
    startAndWaitForTap(monitor);
    moveAndWait(QPoint(300, 300));
    log.samples.clear();
    ASSERT_TRUE(xdotool({"mousedown", "1"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.endsWith(Kind::leftDown); }, tapWaitMs));
    moveAndWait(QPoint(420, 380));
    ASSERT_TRUE(xdotool({"mouseup", "1"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.endsWith(Kind::leftUp); }, tapWaitMs));

    ASSERT_EQ(log.samples.front().kind, Kind::leftDown);
    EXPECT_EQ(log.samples.front().location, QPointF(300, 300));
    const MouseSample& last = log.samples.back();
    EXPECT_EQ(last.kind, Kind::leftUp);
    EXPECT_EQ(last.location, QPointF(420, 380));
    EXPECT_TRUE(log.sawMoveTo(QPoint(420, 380)));
}

TEST_F(MouseTapTest, ASecondStartStartsNoSecondTap)
{
    startAndWaitForTap(monitor);
    monitor.start();
    EXPECT_EQ(threadsNamed(ThreadNames::mouseTap), 1);
    moveAndWait(QPoint(500, 450));
    log.samples.clear();
    ASSERT_TRUE(click(3));
    clickMarkerAndWait({Kind::rightDown});
    // Two taps would report every press twice.
    EXPECT_EQ(log.pressKinds(), (std::vector<Kind>{Kind::rightDown, Kind::leftDown, Kind::leftUp}));
}

TEST_F(MouseTapTest, NothingArrivesAfterStop)
{
    // A second monitor keeps running and shows when the clicks have been delivered.
    MouseEventMonitor witness;
    SampleLog witnessLog;
    witnessLog.attach(witness);
    startAndWaitForTap(witness);
    startAndWaitForTap(monitor);

    moveAndWait(QPoint(350, 350));
    monitor.stop();
    EXPECT_FALSE(monitor.isTapActive());
    EXPECT_EQ(threadsNamed(ThreadNames::mouseTap), 1); // only the witness's
    log.samples.clear();

    ASSERT_TRUE(movePointer(QPoint(360, 360)));
    ASSERT_TRUE(click(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return witnessLog.endsWith(Kind::leftUp); }, tapWaitMs));
    QCoreApplication::processEvents();
    EXPECT_TRUE(log.samples.empty());
}

TEST_F(MouseTapTest, StopRightAfterStartLeavesNothingRunningAndAStartAfterItWorks)
{
    monitor.start();
    monitor.stop();
    EXPECT_FALSE(monitor.isTapActive());
    QCoreApplication::processEvents();
    EXPECT_FALSE(monitor.isTapActive());
    EXPECT_FALSE(monitor.isFallbackActive());

    startAndWaitForTap(monitor);
    moveAndWait(QPoint(450, 300));
    log.samples.clear();
    clickMarkerAndWait({});
    EXPECT_EQ(log.pressKinds(), (std::vector<Kind>{Kind::leftDown, Kind::leftUp}));
}

TEST_F(MouseTapTest, PermissionIsReportedOncePerStartOnTheMainThreadAfterStartReturns)
{
    std::vector<bool> reports;
    bool offMain = false;
    monitor.onPermissionStatus = [&](bool granted) {
        offMain = offMain || QThread::currentThread() != QCoreApplication::instance()->thread();
        reports.push_back(granted);
    };
    monitor.start();
    EXPECT_TRUE(reports.empty()); // reported later, from the event loop
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reports.empty(); }, tapWaitMs));
    monitor.stop();
    monitor.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports.size() == 2; }, tapWaitMs));
    EXPECT_EQ(reports, (std::vector<bool>{true, true})); // Xvfb has XInput 2.2
    EXPECT_FALSE(offMain);
}

// --- Fallback: no tap could be made ---------------------------------------------------

QStringList capturedLines;

void captureMessages(QtMsgType, const QMessageLogContext&, const QString& message)
{
    capturedLines.append(message);
}

TEST_F(MouseTapTest, WithoutATapTheMonitorFallsBackToQtsEventsAndSaysSo)
{
    test::ManualClock clock;
    MouseEventMonitor fallback(clock);
    SampleLog fallbackLog;
    fallbackLog.attach(fallback);
    fallback.setDisplayName(":4242"); // no X server there: the tap cannot begin

    capturedLines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureMessages);
    fallback.start();
    const bool fellBack = QTest::qWaitFor([&] { return fallback.isFallbackActive(); }, tapWaitMs);
    qInstallMessageHandler(previous);
    ASSERT_TRUE(fellBack);
    EXPECT_FALSE(fallback.isTapActive());
    EXPECT_TRUE(std::any_of(capturedLines.begin(), capturedLines.end(), [](const QString& line) {
        return line.startsWith(QStringLiteral("[MouseEventMonitor]"));
    })) << capturedLines.join('\n').toStdString();

    // A click in one of our own windows is seen, at the pointer's position.
    const QPoint inside = area.mapToGlobal(QPoint(100, 100));
    ASSERT_TRUE(movePointer(inside));
    fallbackLog.samples.clear();
    ASSERT_TRUE(click(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return fallbackLog.endsWith(Kind::leftUp); }, tapWaitMs));
    EXPECT_EQ(fallbackLog.pressKinds(), (std::vector<Kind>{Kind::leftDown, Kind::leftUp}));
    for (const MouseSample& s : fallbackLog.presses()) {
        EXPECT_EQ(s.location, QPointF(inside));
        EXPECT_EQ(s.timestamp, clock.uptime());
    }

    // Movement outside our windows is read from the pointer at the frame rate.
    const QPoint outside(1500, 900);
    ASSERT_TRUE(movePointer(outside));
    QCoreApplication::processEvents();
    EXPECT_FALSE(fallbackLog.sawMoveTo(outside));
    clock.advance(MouseEventMonitor::pointerPollIntervalSec);
    EXPECT_TRUE(fallbackLog.sawMoveTo(outside));

    // Stopping removes the fallback: nothing more arrives.
    fallback.stop();
    EXPECT_FALSE(fallback.isFallbackActive());
    fallbackLog.samples.clear();
    ASSERT_TRUE(movePointer(inside));
    ASSERT_TRUE(click(1));
    clock.advance(1.0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(fallbackLog.samples.empty());
    EXPECT_EQ(fallbackLog.offMainThread, 0);
}

TEST_F(MouseTapTest, AFallbackThatWasDueAfterAStopIsNotInstalled)
{
    MouseEventMonitor fallback;
    fallback.setDisplayName(":4242");
    fallback.start();
    fallback.stop(); // before the failed tap's report reaches the main thread
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(fallback.isFallbackActive());
    EXPECT_FALSE(fallback.isTapActive());
}

} // namespace
} // namespace vantrel
