// The video editor through the real application: the test starts the vantrel binary with a
// temporary home and a session bus of its own, records the screen while a tone plays into the
// session's null sink, and works the editor that opens with the keyboard and the mouse as a user
// does. What the editor holds and does is read from its log lines; what it plays is read from the
// null sink's monitor. Every wait is for something the program shows, says or plays, with limits
// meant for a loaded machine.
#include "EditorRoad.h"
#include "support/MovieMaker.h"
#include "support/SinkMonitor.h"

#include "platform/Clock.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using vantrel::test::AccessibleElement;
using vantrel::test::EditorRoad;
using vantrel::test::loudest;
using vantrel::test::SinkMonitor;
using vantrel::test::TimelineLine;
using vantrel::test::timelineLines;
using vantrel::test::uiLimitMs;
using vantrel::test::xdotool;

constexpr int soundLimitMs = 30000;
// Louder than this is sound; the recorded tone plays back near its amplitude of 0.5.
constexpr float heardLevel = 0.1f;

double uptime()
{
    return vantrel::Clock::system().uptime();
}

std::vector<int> clipCounts(const std::vector<TimelineLine>& lines)
{
    std::vector<int> counts;
    for (const TimelineLine& l : lines)
        counts.push_back(l.clips);
    return counts;
}

const QRegularExpression& playStateLine()
{
    static const QRegularExpression line(QStringLiteral(R"(editor: (playing|paused) at ([\d.]+) s)"));
    return line;
}

// "playing" and "paused", in the order the editor logged them.
QStringList playStates(const QString& log)
{
    QStringList states;
    for (const QRegularExpressionMatch& m : playStateLine().globalMatch(log))
        states << m.captured(1);
    return states;
}

// Where the editor last said it paused; none before it did.
std::optional<double> lastPause(const QString& log)
{
    std::optional<double> at;
    for (const QRegularExpressionMatch& m : playStateLine().globalMatch(log))
        if (m.captured(1) == QStringLiteral("paused"))
            at = m.captured(2).toDouble();
    return at;
}

class EditorRoadTest : public EditorRoad {
protected:
    // Waits until the editor has logged more than `seen` play or pause lines.
    ::testing::AssertionResult waitForPlayState(qsizetype seen)
    {
        if (QTest::qWaitFor([&] { return playStates(log()).size() > seen; }, uiLimitMs))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "no play or pause line after the " << seen << " seen\n"
                                             << log().toStdString();
    }
};

} // namespace

// A recording made while a tone plays opens in the editor, titled with its file name; Space
// plays it and the tone comes out of the sink, and Space again pauses it into silence.
TEST_F(EditorRoadTest, ARecordingOfAToneOpensTitledWithItsFileAndSpacePlaysItWithSound)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    const QString name = recordToneAndOpen(6.0);
    ASSERT_FALSE(name.isEmpty());
    const std::vector<TimelineLine> opened = timelineLines(log());
    ASSERT_EQ(clipCounts(opened), std::vector<int>{1}) << log().toStdString();
    EXPECT_GT(opened[0].seconds, 5.0);

    SinkMonitor monitor;
    ASSERT_TRUE(monitor.started());
    // The tone of the recording is gone: nothing plays before Space.
    const double quiet = uptime();
    ASSERT_TRUE(QTest::qWaitFor([&] { return monitor.lastUptime() > quiet + 0.8; }, soundLimitMs));
    EXPECT_LT(loudest(monitor.heardSince(quiet + 0.3)), heardLevel) << "the sink plays before the editor does";

    const QString title = QStringLiteral("Editing — ") + name;
    ASSERT_TRUE(focusWindow(title));
    const double pressed = uptime();
    ASSERT_TRUE(xdotool({"key", "space"}));
    ASSERT_TRUE(waitForPlayState(0));
    EXPECT_EQ(playStates(log()), QStringList{"playing"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return loudest(monitor.heardSince(pressed)) > heardLevel; }, soundLimitMs))
        << "the sink stayed silent while the editor played; loudest " << loudest(monitor.heardSince(pressed));

    ASSERT_TRUE(xdotool({"key", "space"}));
    ASSERT_TRUE(waitForPlayState(1));
    // The movie is longer than it took to hear it: Space paused it, the end did not.
    EXPECT_EQ(playStates(log()), (QStringList{"playing", "paused"}));
    const std::optional<double> pausedAt = lastPause(log());
    ASSERT_TRUE(pausedAt);
    EXPECT_GT(*pausedAt, 0.0);
    EXPECT_LT(*pausedAt, opened[0].seconds);
    const double paused = uptime();
    ASSERT_TRUE(QTest::qWaitFor([&] { return monitor.lastUptime() > paused + 1.0; }, soundLimitMs));
    EXPECT_LT(loudest(monitor.heardSince(paused + 0.3)), 0.01f) << "the sink goes on playing after the pause";
    EXPECT_TRUE(waitForWindow(title)) << shownTree();
}

// S splits the clip under the playhead, Ctrl+Z undoes the split and Ctrl+Shift+Z redoes it;
// the timeline's length never changes.
TEST_F(EditorRoadTest, SplitUndoAndRedoByKeys)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    const QString name = recordAndOpen(2.0);
    ASSERT_FALSE(name.isEmpty());
    ASSERT_TRUE(focusWindow(QStringLiteral("Editing — ") + name));

    // The playhead leaves the clip's start a few frames at a time.
    ASSERT_TRUE(xdotool({"key", "--delay", "40", "Right", "Right", "Right", "Right", "Right", "Right", "Right", "Right",
                         "Right", "Right", "Right", "Right"}));
    ASSERT_TRUE(xdotool({"key", "s"}));
    ASSERT_TRUE(waitForTimelineLine(1));
    ASSERT_TRUE(xdotool({"key", "ctrl+z"}));
    ASSERT_TRUE(waitForTimelineLine(2));
    ASSERT_TRUE(xdotool({"key", "ctrl+shift+z"}));
    ASSERT_TRUE(waitForTimelineLine(3));

    const std::vector<TimelineLine> lines = timelineLines(log());
    EXPECT_EQ(clipCounts(lines), (std::vector<int>{1, 2, 1, 2})) << log().toStdString();
    for (const TimelineLine& l : lines)
        EXPECT_DOUBLE_EQ(l.seconds, lines.front().seconds);
}

// With the editor open on the library, a click on a movie in the rail puts it on the timeline,
// and a click on another appends that one after it.
TEST_F(EditorRoadTest, AClickOnALibraryEntryAppendsItsClip)
{
    const QDateTime now = QDateTime::currentDateTime();
    for (const auto& [file, seconds, age] : {std::tuple{"first.mp4", 2.0, 120}, std::tuple{"second.mp4", 1.0, 60}}) {
        const QString path = videosFolder() + "/" + file;
        vantrel::test::MovieSpec spec;
        spec.seconds = seconds;
        spec.tones = {440};
        ASSERT_TRUE(QDir().mkpath(videosFolder()));
        ASSERT_TRUE(vantrel::test::writeMovie(path, spec));
        QFile movie(path);
        ASSERT_TRUE(movie.open(QIODevice::ReadWrite)
                    && movie.setFileTime(now.addSecs(-age), QFileDevice::FileModificationTime));
    }
    ASSERT_TRUE(session.launch({{"panel.tab", "record"}}, uiLimitMs));
    ASSERT_TRUE(session.openControlPanel(uiLimitMs)) << log().toStdString();
    ASSERT_TRUE(session.clickButton(QStringLiteral("Edit video"), uiLimitMs));
    ASSERT_TRUE(waitForWindow(QStringLiteral("Video editor"))) << shownTree() << "\n" << log().toStdString();

    const auto clickCell = [&](const QString& file) {
        const auto cell = tree.waitFor(
            root, [&](const AccessibleElement& e) { return e.depth > 0 && e.name == file; }, uiLimitMs);
        if (!cell)
            return ::testing::AssertionFailure() << "no cell names " << file.toStdString() << shownTree();
        return session.clickOn(*cell);
    };
    ASSERT_TRUE(clickCell(QStringLiteral("first.mp4")));
    ASSERT_TRUE(waitForTimelineLine(0));
    ASSERT_TRUE(waitForWindow(QStringLiteral("Editing — first.mp4"))) << shownTree();
    ASSERT_TRUE(clickCell(QStringLiteral("second.mp4")));
    ASSERT_TRUE(waitForTimelineLine(1));

    const std::vector<TimelineLine> lines = timelineLines(log());
    ASSERT_EQ(clipCounts(lines), (std::vector<int>{1, 2})) << log().toStdString();
    EXPECT_NEAR(lines[0].seconds, 2.0, 0.1);
    EXPECT_NEAR(lines[1].seconds, 3.0, 0.1);
    // The first movie stays first: the second came after it.
    EXPECT_TRUE(waitForWindow(QStringLiteral("Editing — first.mp4 +1"))) << shownTree();
}
