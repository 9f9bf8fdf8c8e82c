#pragma once

// What the end-to-end tests of the editor share: the real vantrel binary started with a
// temporary home and a session bus of its own, a recording made with the record chord, and the
// editor that opens on it, found by its window title and read from its log lines. Every wait is
// for something the program shows or says, with limits meant for a loaded machine.

#include "support/desktop/AccessibleApp.h"
#include "support/AppProcess.h"
#include "support/SoundServer.h"
#include "support/XSession.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace vantrel::test {

// Limits for a broken run, not timing checks.
inline constexpr int uiLimitMs = 30000;
inline constexpr int recordingLimitMs = 60000;

// One "timeline has …" line of the editor's log.
struct TimelineLine {
    int clips = 0;
    double seconds = 0.0;
};

inline std::vector<TimelineLine> timelineLines(const QString& log)
{
    static const QRegularExpression line(
        QStringLiteral(R"(editor: timeline (?:has (\d+) clips? \(([\d.]+) s\)|is empty))"));
    std::vector<TimelineLine> found;
    for (const QRegularExpressionMatch& m : line.globalMatch(log))
        found.push_back({m.captured(1).toInt(), m.captured(2).toDouble()});
    return found;
}

class EditorRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        VANTREL_REQUIRE_X();
        ASSERT_TRUE(session.startBus());
        app.setLoggingRules(QStringLiteral("app.vantrel.editor.info=true;app.vantrel.recording.info=true"));
    }
    void TearDown() override
    {
        xdotool({"key", "Escape"});
        app.stop();
    }

    QString videosFolder() const { return QDir::cleanPath(app.homeFile(QStringLiteral("Videos/Vantrel"))); }
    QString log() { return app.log(); }

    // Starts the program, which opens the editor when a recording ends.
    void launch() { ASSERT_TRUE(session.launch({{"prefs.openEditorAfterRecording", true}}, uiLimitMs)); }

    // Records the display for `seconds` with the record chord (the program records what the
    // null sink plays, besides the screen) and returns the saved movie's file name.
    QString record(double seconds)
    {
        if (!xdotool({"key", "ctrl+alt+r"}) || !app.waitForLog(QStringLiteral("bắt đầu →"), uiLimitMs)) {
            ADD_FAILURE() << "the recording did not start\n" << log().toStdString();
            return {};
        }
        QTest::qWait(int(seconds * 1000)); // the recording's length
        if (!xdotool({"key", "ctrl+alt+r"}) || !app.waitForLog(QStringLiteral("đã lưu →"), recordingLimitMs)) {
            ADD_FAILURE() << "the recording was not saved\n" << log().toStdString();
            return {};
        }
        const QRegularExpressionMatch saved = QRegularExpression(QStringLiteral("(?m)đã lưu → (.*)$")).match(log());
        return saved.hasMatch() ? QFileInfo(saved.captured(1).trimmed()).fileName() : QString();
    }

    // The showing top-level window titled `title`.
    std::optional<AccessibleElement> waitForWindow(const QString& title)
    {
        return tree.waitFor(
            root, [&](const AccessibleElement& e) { return e.depth == 0 && e.name == title; }, uiLimitMs);
    }

    std::string shownTree() const { return session.showingTree(); }

    // Gives the keyboard to the window titled `title`, found by its X window name, and waits
    // until the program sees it active.
    ::testing::AssertionResult focusWindow(const QString& title)
    {
        const auto window = waitForWindow(title);
        if (!window)
            return ::testing::AssertionFailure() << "no window is titled " << title.toStdString() << shownTree();
        if (auto activated = session.activateWindowNamed("^" + QRegularExpression::escape(title) + "$", uiLimitMs);
            !activated)
            return activated;
        if (!QTest::qWaitFor([&] { return tree.isActive(window->node); }, uiLimitMs))
            return ::testing::AssertionFailure() << "the window " << title.toStdString() << " did not become active";
        return ::testing::AssertionSuccess();
    }

    // Waits until the editor has logged more than `seen` timeline lines.
    ::testing::AssertionResult waitForTimelineLine(size_t seen)
    {
        if (QTest::qWaitFor([&] { return timelineLines(log()).size() > seen; }, uiLimitMs))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "no timeline line after the " << seen << " seen\n"
                                             << log().toStdString();
    }

    // Records for `seconds` and waits for the editor that opens on the movie, with its one clip
    // ready to play; returns the movie's file name.
    QString recordAndOpen(double seconds)
    {
        const QString name = record(seconds);
        if (name.isEmpty())
            return {};
        const QString title = QStringLiteral("Editing — ") + name;
        EXPECT_TRUE(waitForWindow(title)) << title.toStdString() << shownTree() << "\n" << log().toStdString();
        EXPECT_TRUE(app.waitForLog(QStringLiteral("editor: opened \"%1\"").arg(name), uiLimitMs))
            << log().toStdString();
        if (!waitForTimelineLine(0))
            return {};
        return name;
    }

    // The same while a tone plays into the null sink, so that the movie has sound.
    QString recordToneAndOpen(double seconds)
    {
        TonePlayer tone(440, 0.5f, 120);
        if (!tone.started()) {
            ADD_FAILURE() << "the tone did not play";
            return {};
        }
        return recordAndOpen(seconds);
    }

    AccessibleApp session{QStringLiteral(VANTREL_BINARY)};
    PrivateSessionBus& bus = session.bus;
    AppProcess& app = session.app;
    AccessibilityTree& tree = session.tree;
    AccessibleNode& root = session.root;
};

} // namespace vantrel::test
