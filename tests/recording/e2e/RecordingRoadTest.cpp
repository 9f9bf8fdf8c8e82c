// The recording road through the real application: the test starts the vantrel binary with
// a temporary home, presses its chords and clicks with xdotool, and reads the files it
// writes with ffprobe and ffmpeg, and the log lines it prints. Every wait is for something
// the application shows or says, with limits meant for a loaded machine.
#include "annotation/screen/AnnotationController.h"
#include "recording/settings/RecordingSettings.h"
#include "support/AppProcess.h"
#include "support/ControlBarOnScreen.h"
#include "support/Ffprobe.h"
#include "support/XSession.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QPainter>
#include <QPalette>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

using namespace vantrel;

namespace {

using test::AppProcess;
using test::xdotool;

class RecordingRoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(app.isValid());
        app.setLoggingRules(QStringLiteral("app.vantrel.recording.info=true"));
        clock.start();
    }

    // Stores `values` (key → {"type", "value"}) as the application's user defaults.
    void storeDefaults(const nlohmann::ordered_json& values)
    {
        ASSERT_TRUE(app.storeDefaults(QByteArray::fromStdString(values.dump(2))));
    }
    static nlohmann::ordered_json settingsEntry(const RecordingSettings& settings)
    {
        nlohmann::ordered_json record;
        to_json(record, settings);
        const QByteArray data = QByteArray::fromStdString(record.dump());
        return {{"type", "data"}, {"value", data.toBase64().toStdString()}};
    }
    std::optional<RecordingSettings> storedSettings() const
    {
        QFile file(app.defaultsFile());
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        try {
            const auto root = nlohmann::ordered_json::parse(file.readAll().toStdString());
            const auto& entry = root.at("recording.settings");
            const QByteArray data = QByteArray::fromBase64(
                QByteArray::fromStdString(entry.at("value").get<std::string>()));
            RecordingSettings settings;
            from_json(nlohmann::ordered_json::parse(data.toStdString()), settings);
            return settings;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

    // Starts the application and returns once it says its hot keys are grabbed.
    void launch()
    {
        ASSERT_TRUE(app.start()) << app.log().toStdString();
        xdotool({"mousemove", "600", "400"});
    }

    QStringList recordings() const { return app.files(QStringLiteral("*.mp4")); }
    QString log() { return app.log(); }
    // Limits for a broken run, not timing checks.
    bool waitForLog(const QString& text, int ms = 30000) { return app.waitForLog(text, ms); }
    bool startedRecording() { return waitForLog(QStringLiteral("bắt đầu →")); }
    bool savedRecording() { return waitForLog(QStringLiteral("đã lưu →"), 60000); }
    // Seconds since the test began, on the steady clock.
    double now() const { return static_cast<double>(clock.nsecsElapsed()) / 1e9; }

    static void clickAt(QPoint p)
    {
        xdotool({"mousemove", "--sync", QString::number(p.x()), QString::number(p.y())});
        xdotool({"click", "1"});
        xdotool({"mousemove", "600", "500"});
    }
    // Pause lies two buttons left of stop (see ControlBarOnScreen.h).
    static bool clickPause()
    {
        const auto stop = test::waitForStopSymbol();
        if (!stop)
            return false;
        clickAt(*stop - QPoint(2 * test::controlBarButtonPitch, 0));
        return true;
    }
    static bool clickDiscardTwice()
    {
        const auto stop = test::waitForStopSymbol();
        if (!stop)
            return false;
        clickAt(*stop + QPoint(test::controlBarButtonPitch, 0));
        // Asking, the button turns into a wider red question right of the stop symbol.
        std::optional<QPoint> question;
        const bool asking = QTest::qWaitFor(
            [&] {
                question = test::rightmostRedInTopStrip(30);
                return question && question->x() > stop->x() + 20;
            },
            20000);
        if (!asking)
            return false;
        clickAt(*question);
        return true;
    }

    static QSize evenScreenSize()
    {
        const QSize s = QGuiApplication::primaryScreen()->geometry().size();
        return QSize(s.width() & ~1, s.height() & ~1);
    }

    AppProcess app{QStringLiteral(VANTREL_BINARY)};
    QElapsedTimer clock;
};

// The frame accounting the application logs at every stop.
struct StopStats {
    qint64 ticks = 0;
    qint64 written = 0;
    qint64 lost = 0;
    qint64 withoutFrame = 0;
    qint64 lostByKind = 0;         // the lost frames' categories added up
    qint64 withoutFrameByKind = 0; // the same for the ticks without a frame
};

std::optional<StopStats> stopStats(const QString& log)
{
    static const QRegularExpression line(
        QStringLiteral(R"(recording stats: (\d+) ticks = (\d+) \([\d.]+%\) written \+ (\d+) \([\d.]+%\) lost \+ (\d+) )"
                       R"(\([\d.]+%\) without frame; lost: ([^;]*); without frame: ([^;]*);)"));
    const QRegularExpressionMatch match = line.match(log);
    if (!match.hasMatch())
        return std::nullopt;
    static const QRegularExpression count(QStringLiteral(R"((\d+) \([\d.]+%\))"));
    const auto sum = [](const QString& list) {
        qint64 total = 0;
        for (const QRegularExpressionMatch& m : count.globalMatch(list))
            total += m.captured(1).toLongLong();
        return total;
    };
    return StopStats{match.captured(1).toLongLong(), match.captured(2).toLongLong(), match.captured(3).toLongLong(),
                     match.captured(4).toLongLong(), sum(match.captured(5)),         sum(match.captured(6))};
}

// A window of one flat colour for the window-mode and focus cases.
class ColourWindow final : public QWidget {
public:
    explicit ColourWindow(QColor colour) : colour_(colour)
    {
        setWindowTitle(QStringLiteral("Recording road target"));
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), colour_); }

private:
    QColor colour_;
};

// Shows `window` and waits until the window manager has framed it.
bool showFramed(QWidget& window)
{
    window.show();
    return QTest::qWaitForWindowExposed(&window, 20000)
           && QTest::qWaitFor([&] { return window.frameGeometry() != window.geometry(); }, 20000);
}

} // namespace

TEST_F(RecordingRoadTest, RecordChordRecordsTheDisplayWithSystemAudioAtSixtyFramesASecond)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+r"}));
    ASSERT_TRUE(startedRecording()) << log().toStdString();
    // Three clicks in the middle of the screen, away from the control bar at the top; the
    // waits are the recording's length, not readiness.
    for (int i = 0; i < 3; ++i) {
        xdotool({"mousemove", QString::number(300 + 100 * i), "500"});
        xdotool({"click", "1"});
        QTest::qWait(300);
    }
    QTest::qWait(2500);
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+r"}));
    ASSERT_TRUE(savedRecording()) << log().toStdString();

    const QStringList files = recordings();
    ASSERT_EQ(files.size(), 1) << files.join(' ').toStdString();
    EXPECT_TRUE(QRegularExpression("/recording-\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2}(-\\d+)?\\.mp4$")
                    .match(files.first())
                    .hasMatch())
        << files.first().toStdString();
    const test::MovieInfo info = test::probeMovie(files.first());
    EXPECT_EQ(info.videoCodecs, QStringList{"h264"});
    EXPECT_EQ(info.audioCodecs, QStringList{"aac"});
    EXPECT_EQ(QSize(info.width, info.height), evenScreenSize());
    ASSERT_GT(info.videoDurationSec, 3.0);

    // Sixty frames a second at most; a loaded machine may deliver far fewer (the recorder drops
    // what it cannot render in time, and the whole suite's end-to-end roads run beside this
    // one), so the lower bound only catches a broken pacer.
    const double fps = static_cast<double>(info.videoFrames) / info.videoDurationSec;
    EXPECT_LE(fps, 62.0) << info.videoFrames << " frames in " << info.videoDurationSec << " s";
    EXPECT_GE(fps, 10.0) << info.videoFrames << " frames in " << info.videoDurationSec << " s\n" << log().toStdString();

    // Every tick of the recording is accounted for: written, lost or rightly without a frame.
    ASSERT_TRUE(waitForLog(QStringLiteral("recording stats:"))) << log().toStdString();
    const std::optional<StopStats> stats = stopStats(log());
    ASSERT_TRUE(stats.has_value()) << log().toStdString();
    EXPECT_EQ(stats->written, info.videoFrames);
    EXPECT_EQ(stats->written + stats->lost + stats->withoutFrame, stats->ticks);
    EXPECT_EQ(stats->lostByKind, stats->lost);
    EXPECT_EQ(stats->withoutFrameByKind, stats->withoutFrame);
    // About 3.4 s of recording at 60 ticks a second; the bounds only catch a broken count.
    EXPECT_GE(stats->ticks, info.videoFrames);
    EXPECT_LE(stats->ticks, qint64((info.videoDurationSec + 30.0) * 60));
}

TEST_F(RecordingRoadTest, PauseIsLeftOutOfTheFile)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    // Each moment is bracketed by what the test did (key, click) and when it saw the log
    // line, so the bounds below hold however slowly a loaded machine answers.
    const double startKey = now();
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+r"}));
    ASSERT_TRUE(startedRecording()) << log().toStdString();
    const double startSeen = now();
    QTest::qWait(2000); // recording
    const double pauseClick = now();
    ASSERT_TRUE(clickPause()) << log().toStdString();
    ASSERT_TRUE(waitForLog(QStringLiteral("Tạm dừng ghi"))) << log().toStdString();
    const double pauseSeen = now();
    QTest::qWait(3000); // paused
    const double resumeClick = now();
    ASSERT_TRUE(clickPause()) << log().toStdString();
    ASSERT_TRUE(waitForLog(QStringLiteral("Tiếp tục ghi"))) << log().toStdString();
    const double resumeSeen = now();
    QTest::qWait(2000); // recording
    const double stopKey = now();
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+r"}));
    ASSERT_TRUE(savedRecording()) << log().toStdString();
    const double savedSeen = now();

    const QStringList files = recordings();
    ASSERT_EQ(files.size(), 1);
    const test::MovieInfo info = test::probeMovie(files.first());
    // What was recorded lies between the shortest and the longest the two stretches can
    // have been; with the 3 s pause in the file it would be far above the longest.
    const double shortest = (pauseClick - startSeen) + (stopKey - resumeSeen);
    const double longest = (pauseSeen - startKey) + (savedSeen - resumeClick);
    const std::string moments = "start " + std::to_string(startKey) + "–" + std::to_string(startSeen) + ", pause "
                                + std::to_string(pauseClick) + "–" + std::to_string(pauseSeen) + ", resume "
                                + std::to_string(resumeClick) + "–" + std::to_string(resumeSeen) + ", stop "
                                + std::to_string(stopKey) + "–" + std::to_string(savedSeen);
    EXPECT_GT(info.videoDurationSec, shortest - 1.0) << moments;
    EXPECT_LT(info.videoDurationSec, longest + 0.25) << "the pause was recorded; " << moments;
}

TEST_F(RecordingRoadTest, EscapeDuringTheCountdownCancelsFromAnotherWindow)
{
    storeDefaults({{"prefs.countdownSeconds", {{"type", "integer"}, {"value", 3}}}});
    ASSERT_NO_FATAL_FAILURE(launch());
    ColourWindow other(Qt::darkCyan);
    other.setGeometry(200, 200, 400, 300);
    ASSERT_TRUE(showFramed(other));
    xdotool({"windowactivate", "--sync", QString::number(other.winId())});

    ASSERT_TRUE(xdotool({"key", "ctrl+alt+r"}));
    // The countdown shows its disc in the middle of the screen.
    const QPoint centre = QGuiApplication::primaryScreen()->geometry().center();
    ASSERT_TRUE(app.waitForWindow([&](const QRect& w) { return (w.center() - centre).manhattanLength() < 8; }, 20000))
        << log().toStdString();
    ASSERT_TRUE(xdotool({"key", "Escape"}));
    // The countdown window goes; then the time the countdown would have run passes without
    // a start (a deliberate wait: nothing may happen in it).
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const QList<QRect> windows = app.visibleWindows();
            return std::none_of(windows.begin(), windows.end(),
                                [&](const QRect& w) { return (w.center() - centre).manhattanLength() < 8; });
        },
        20000));
    QTest::qWait(4000);
    EXPECT_FALSE(log().contains(QStringLiteral("bắt đầu →"))) << log().toStdString();
    EXPECT_TRUE(recordings().isEmpty()) << recordings().join(' ').toStdString();
}

TEST_F(RecordingRoadTest, DiscardTwiceLeavesNoFile)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+r"}));
    ASSERT_TRUE(startedRecording()) << log().toStdString();
    QTest::qWait(1500); // recording
    ASSERT_TRUE(clickDiscardTwice()) << log().toStdString();
    // The file is deleted before the line is written.
    ASSERT_TRUE(waitForLog(QStringLiteral("đã huỷ + xoá →"))) << log().toStdString();
    EXPECT_TRUE(recordings().isEmpty()) << recordings().join(' ').toStdString();
}

TEST_F(RecordingRoadTest, RegionDragRecordsItsSizeAndIsForgottenAfterStop)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+2"}));
    // The selection covers the whole screen.
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    ASSERT_TRUE(app.waitForWindow([&](const QRect& w) { return w.size() == screen; }, 20000)) << log().toStdString();
    xdotool({"mousemove", "--sync", "100", "300"});
    xdotool({"mousedown", "1"});
    xdotool({"mousemove", "--sync", "250", "380"});
    xdotool({"mousemove", "--sync", "401", "451"});
    xdotool({"mouseup", "1"});
    ASSERT_TRUE(startedRecording()) << log().toStdString();
    QTest::qWait(2000); // recording
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+r"}));
    ASSERT_TRUE(savedRecording()) << log().toStdString();

    const QStringList files = recordings();
    ASSERT_EQ(files.size(), 1);
    const test::MovieInfo info = test::probeMovie(files.first());
    EXPECT_EQ(QSize(info.width, info.height), QSize(300, 150));
    // The settings reach their file on the store's own writer thread, which may still be
    // writing when the saved line is logged.
    std::optional<RecordingSettings> stored;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            stored = storedSettings();
            return stored && !stored->regionRect;
        },
        20000))
        << (stored ? "the region is still stored" : "no readable settings");
}

TEST_F(RecordingRoadTest, WindowModeRecordsTheChosenWindow)
{
    ColourWindow target(QColor(255, 0, 255));
    target.setGeometry(150, 150, 320, 240);
    ASSERT_TRUE(showFramed(target));

    RecordingSettings settings;
    settings.captureMode = CaptureMode::window;
    settings.windowID = static_cast<quint32>(target.winId());
    storeDefaults({{"recording.settings", settingsEntry(settings)}});
    ASSERT_NO_FATAL_FAILURE(launch());
    // The window mode's chord records the stored window.
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+3"}));
    ASSERT_TRUE(startedRecording()) << log().toStdString();
    QTest::qWait(2000); // recording
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+3"}));
    ASSERT_TRUE(savedRecording()) << log().toStdString();

    const QStringList files = recordings();
    ASSERT_EQ(files.size(), 1);
    const test::MovieInfo info = test::probeMovie(files.first());
    // The window as the window manager frames it: its 320×240 plus the title bar and border.
    EXPECT_GE(info.width, 320);
    EXPECT_LE(info.width, 330);
    EXPECT_GE(info.height, 240);
    EXPECT_LE(info.height, 280);
    const QImage frame = test::frameAt(files.first(), 1.0, app.home());
    ASSERT_FALSE(frame.isNull());
    // Well inside the window's own area, away from the cursor drawn into the frame.
    const QColor centre = frame.pixelColor(frame.width() / 4, frame.height() * 3 / 4);
    EXPECT_GT(centre.red(), 200);
    EXPECT_LT(centre.green(), 60);
    EXPECT_GT(centre.blue(), 200);
}

namespace {

// The largest and the smallest luma of each frame inside `crop` ("w:h:x:y"), in frame order.
struct FrameLuma {
    double time;
    double min;
    double max;
};
std::vector<FrameLuma> lumaRange(const QString& path, const QString& crop)
{
    QString quoted = path;
    quoted.replace(u'\\', QStringLiteral("\\\\"))
        .replace(u'\'', QStringLiteral("\\'"))
        .replace(u':', QStringLiteral("\\:"));
    const QJsonObject json = test::ffprobe(
        {"-f", "lavfi", "-i", QStringLiteral("movie='%1',crop=%2,signalstats").arg(quoted, crop), "-show_entries",
         "frame=pts_time:frame_tags=lavfi.signalstats.YMIN,lavfi.signalstats.YMAX"},
        QString());
    std::vector<FrameLuma> frames;
    for (const QJsonValue& entry : json.value(QStringLiteral("frames")).toArray()) {
        const QJsonObject frame = entry.toObject();
        const QJsonObject tags = frame.value(QStringLiteral("tags")).toObject();
        frames.push_back({frame.value(QStringLiteral("pts_time")).toString().toDouble(),
                          tags.value(QStringLiteral("lavfi.signalstats.YMIN")).toString().toDouble(),
                          tags.value(QStringLiteral("lavfi.signalstats.YMAX")).toString().toDouble()});
    }
    std::sort(frames.begin(), frames.end(), [](const FrameLuma& a, const FrameLuma& b) { return a.time < b.time; });
    return frames;
}

} // namespace

// With the keystroke pill on and the pointer resting before the start: the first frame has
// the cursor where the pointer rests (not the stand-in arrow in the middle), a typed key shows
// in the pill, and the chord that stops the recording does not, so the last frames carry no
// pill.
TEST_F(RecordingRoadTest, TheRestingPointerIsInTheFirstFrameAndTheStopChordNeverInThePill)
{
    RecordingSettings settings;
    settings.compositor.keystrokesEnabled = true;
    storeDefaults({{"recording.settings", settingsEntry(settings)}});
    ASSERT_NO_FATAL_FAILURE(launch());
    // One flat grey below the top strip, where the control bar sits, and the pointer on it.
    QWidget pad;
    pad.setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    pad.setAutoFillBackground(true);
    QPalette palette = pad.palette();
    palette.setColor(QPalette::Window, QColor(128, 128, 128));
    pad.setPalette(palette);
    pad.setGeometry(0, 150, 1920, 930);
    ASSERT_TRUE(test::showAndWait(&pad));
    ASSERT_TRUE(test::waitUntilShownOnScreen(&pad));
    const QPoint rest(700, 600);
    ASSERT_TRUE(xdotool({"mousemove", "--sync", QString::number(rest.x()), QString::number(rest.y())}));

    ASSERT_TRUE(xdotool({"key", "ctrl+alt+r"}));
    ASSERT_TRUE(startedRecording()) << log().toStdString();
    QTest::qWait(1000); // recording
    ASSERT_TRUE(xdotool({"type", "x"}));
    QTest::qWait(3500); // the pill of the typed key is gone 1.55 s after it
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+r"}));
    ASSERT_TRUE(savedRecording()) << log().toStdString();

    const QStringList files = recordings();
    ASSERT_EQ(files.size(), 1);
    const QImage first = test::frameAt(files.first(), 0.0, app.home());
    ASSERT_EQ(first.size(), evenScreenSize());
    const auto offGrey = [&first](const QRect& box) {
        int count = 0;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                count += std::abs(qGray(first.pixel(x, y)) - 128) > 40 ? 1 : 0;
        return count;
    };
    EXPECT_GT(offGrey(QRect(rest, QSize(40, 50))), 20) << "no cursor at the resting pointer";
    EXPECT_EQ(offGrey(QRect(first.rect().center(), QSize(40, 60))), 0) << "an arrow in the middle";

    // The pill sits at the bottom centre: a dark capsule with white text on the grey.
    const int w = first.width();
    const int h = first.height();
    const std::vector<FrameLuma> bottom = lumaRange(
        files.first(), QStringLiteral("%1:%2:%3:%4").arg(w / 2).arg(h / 4).arg(w / 4).arg(h - h / 4));
    ASSERT_FALSE(bottom.empty());
    const auto hasPill = [](const FrameLuma& f) { return f.min < 90 || f.max > 180; };
    EXPECT_TRUE(std::any_of(bottom.begin(), bottom.end(), hasPill)) << "the typed key never showed";
    const double end = bottom.back().time;
    for (const FrameLuma& frame : bottom) {
        if (frame.time > end - 0.75) {
            EXPECT_FALSE(hasPill(frame)) << "a pill at " << frame.time << " s of " << end << " s";
        }
    }
}

// A pan spring of 1e9 per second in the stored settings made the zoom centre NaN within a few
// seconds of the first click, and the compositor then read outside the screen frame: every
// recording crashed. The stored value now reads as the default and the recording is saved.
TEST_F(RecordingRoadTest, AStoredPanSpringOfABillionRecordsThroughClicks)
{
    RecordingSettings settings;
    settings.zoom.panOmega = 1e9;
    settings.zoom.zoomOmega = 1e4;
    storeDefaults({{"recording.settings", settingsEntry(settings)}});
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+r"}));
    ASSERT_TRUE(startedRecording()) << log().toStdString();
    // Clicks far apart for five seconds, away from the control bar; the waits are the
    // recording's length, not readiness.
    const QPoint places[] = {{150, 600}, {900, 250}, {300, 300}, {1000, 650}, {600, 450}};
    for (int i = 0; i < 10; ++i) {
        const QPoint p = places[i % 5];
        xdotool({"mousemove", QString::number(p.x()), QString::number(p.y())});
        xdotool({"click", "1"});
        QTest::qWait(500);
        ASSERT_TRUE(app.isRunning()) << "after click " << i << "\n" << log().toStdString();
    }
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+r"}));
    ASSERT_TRUE(savedRecording()) << log().toStdString();
    EXPECT_TRUE(app.isRunning()) << log().toStdString();

    const QStringList files = recordings();
    ASSERT_EQ(files.size(), 1) << files.join(' ').toStdString();
    const test::MovieInfo info = test::probeMovie(files.first());
    EXPECT_EQ(info.videoCodecs, QStringList{"h264"});
    EXPECT_EQ(QSize(info.width, info.height), evenScreenSize());
    EXPECT_GT(info.videoFrames, 0);
    EXPECT_GT(info.videoDurationSec, 3.0);
}
