// The recording road through the real application: the test starts the vantrel binary with
// a temporary home, presses its chords and clicks with xdotool, and reads the files it
// writes with ffprobe and ffmpeg, and the log lines it prints.
#include "recording/RecordingSettings.h"

#include <QDirIterator>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

using namespace vantrel;

namespace {

bool xdotool(const QStringList& args)
{
    return QProcess::execute(QStringLiteral("xdotool"), args) == 0;
}

struct Probe {
    QStringList videoCodecs;
    QStringList audioCodecs;
    int width = 0;
    int height = 0;
    qint64 frames = 0;
    double videoDurationSec = 0;
    double durationSec = 0;
};

Probe probe(const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("ffprobe"), {"-v", "error", "-count_packets", "-show_entries",
                                        "stream=codec_type,codec_name,width,height,duration,nb_read_packets:format=duration",
                                        "-of", "json", path});
    p.waitForFinished(20000);
    const QJsonObject root = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    Probe result;
    for (const QJsonValue& s : root.value("streams").toArray()) {
        const QJsonObject stream = s.toObject();
        if (stream.value("codec_type").toString() == "video") {
            result.videoCodecs << stream.value("codec_name").toString();
            result.width = stream.value("width").toInt();
            result.height = stream.value("height").toInt();
            result.frames = stream.value("nb_read_packets").toString().toLongLong();
            result.videoDurationSec = stream.value("duration").toString().toDouble();
        } else if (stream.value("codec_type").toString() == "audio") {
            result.audioCodecs << stream.value("codec_name").toString();
        }
    }
    result.durationSec = root.value("format").toObject().value("duration").toString().toDouble();
    return result;
}

// One frame of the file at `atSec`, decoded by ffmpeg.
QImage frameAt(const QString& path, double atSec, const QString& scratch)
{
    const QString png = scratch + QStringLiteral("/frame.png");
    QFile::remove(png);
    QProcess::execute(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-ss", QString::number(atSec), "-i", path,
                                                 "-frames:v", "1", png});
    return QImage(png);
}

class RecordingRoadTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(home.isValid()); }

    // Stores `values` (key → {"type", "value"}) as the application's user defaults.
    void storeDefaults(const nlohmann::ordered_json& values)
    {
        QDir().mkpath(home.filePath("config/Vantrel"));
        QFile file(home.filePath("config/Vantrel/defaults.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(values.dump(2)));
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
        QFile file(home.filePath("config/Vantrel/defaults.json"));
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        try {
            const auto root = nlohmann::ordered_json::parse(file.readAll().toStdString());
            const auto& entry = root.at("recording.settings");
            const QByteArray data = QByteArray::fromBase64(QByteArray::fromStdString(entry.at("value").get<std::string>()));
            RecordingSettings settings;
            from_json(nlohmann::ordered_json::parse(data.toStdString()), settings);
            return settings;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

    void launch()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("XDG_DATA_HOME", home.filePath("data"));
        env.insert("XDG_CACHE_HOME", home.filePath("cache"));
        env.insert("QT_LOGGING_RULES", "app.vantrel.recording.info=true");
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::SeparateChannels);
        app.start(QStringLiteral(VANTREL_BINARY), {});
        ASSERT_TRUE(app.waitForStarted(10000));
        // Ready once its chords are grabbed; give it the time to start.
        QTest::qWait(2500);
        xdotool({"mousemove", "600", "400"});
    }

    void TearDown() override
    {
        if (app.state() == QProcess::NotRunning)
            return;
        app.terminate();
        if (!app.waitForFinished(15000))
            app.kill();
        app.waitForFinished(2000);
    }

    QStringList recordings() const
    {
        QStringList files;
        QDirIterator it(home.path(), {"*.mp4"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        files.sort();
        return files;
    }
    QString log()
    {
        stderrText += QString::fromUtf8(app.readAllStandardError());
        return stderrText;
    }
    bool waitForLog(const QString& text, int ms)
    {
        return QTest::qWaitFor([&] { return log().contains(text); }, ms);
    }
    bool startedRecording(int ms = 10000) { return waitForLog(QStringLiteral("bắt đầu →"), ms); }
    bool savedRecording(int ms = 20000) { return waitForLog(QStringLiteral("đã lưu →"), ms); }


    // The control bar is found on screen by its red stop symbol: the rightmost red mark in
    // the top strip of the screen (the recording dot sits left of it). Returns the centre
    // of the red pixels within `span` of the rightmost one.
    static std::optional<QPoint> rightmostRed(int span)
    {
        // The bar sits at the top centre; the tray icon in the corner stays out of the search.
        const QImage strip = QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, -1, 120).toImage();
        int maxX = -1;
        for (int y = 0; y < strip.height(); ++y)
            for (int x = strip.width() / 4; x < strip.width() * 3 / 4; ++x) {
                const QColor c = strip.pixelColor(x, y);
                if (c.red() > 200 && c.green() < 110 && c.blue() < 110)
                    maxX = std::max(maxX, x);
            }
        if (maxX < 0)
            return std::nullopt;
        qint64 sx = 0, sy = 0, n = 0;
        for (int y = 0; y < strip.height(); ++y)
            for (int x = std::max(0, maxX - span); x <= maxX; ++x) {
                const QColor c = strip.pixelColor(x, y);
                if (c.red() > 200 && c.green() < 110 && c.blue() < 110) {
                    sx += x;
                    sy += y;
                    ++n;
                }
            }
        return QPoint(static_cast<int>(sx / n), static_cast<int>(sy / n));
    }
    static void clickAt(QPoint p)
    {
        xdotool({"mousemove", QString::number(p.x()), QString::number(p.y())});
        xdotool({"click", "1"});
        xdotool({"mousemove", "600", "500"});
    }
    // The bar's buttons are 30 wide, 10 apart: pause, (annotation,) stop, discard.
    bool clickPause(const QString& expectLog)
    {
        const auto stop = rightmostRed(14);
        if (!stop)
            return false;
        for (int offset : {80, 40}) {
            clickAt(*stop - QPoint(offset, 0));
            if (waitForLog(expectLog, 1500))
                return true;
        }
        return false;
    }
    bool clickDiscardTwice()
    {
        const auto stop = rightmostRed(14);
        if (!stop)
            return false;
        clickAt(*stop + QPoint(40, 0));
        QTest::qWait(400);
        // Asking, the button turns into a wider red question: click it.
        const auto question = rightmostRed(30);
        if (!question)
            return false;
        clickAt(*question);
        return true;
    }

    static QSize evenScreenSize()
    {
        const QSize s = QGuiApplication::primaryScreen()->geometry().size();
        return QSize(s.width() & ~1, s.height() & ~1);
    }

    QTemporaryDir home;
    QProcess app;
    QString stderrText;
};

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

} // namespace

TEST_F(RecordingRoadTest, RecordChordRecordsTheDisplayWithSystemAudioAtSixtyFramesASecond)
{
    launch();
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+r"}));
    ASSERT_TRUE(startedRecording()) << log().toStdString();
    // Three clicks in the middle of the screen, away from the control bar at the top.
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
    const Probe info = probe(files.first());
    EXPECT_EQ(info.videoCodecs, QStringList{"h264"});
    EXPECT_EQ(info.audioCodecs, QStringList{"aac"});
    EXPECT_EQ(QSize(info.width, info.height), evenScreenSize());
    ASSERT_GT(info.videoDurationSec, 3.0);
    const double fps = info.frames / info.videoDurationSec;
    EXPECT_NEAR(fps, 60.0, 6.0) << info.frames << " frames in " << info.videoDurationSec << " s";
}

TEST_F(RecordingRoadTest, PauseIsLeftOutOfTheFile)
{
    launch();
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+r"}));
    ASSERT_TRUE(startedRecording()) << log().toStdString();
    QTest::qWait(2000);
    ASSERT_TRUE(clickPause(QStringLiteral("Tạm dừng ghi"))) << log().toStdString();
    QTest::qWait(3000);
    ASSERT_TRUE(clickPause(QStringLiteral("Tiếp tục ghi"))) << log().toStdString();
    QTest::qWait(2000);
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+r"}));
    ASSERT_TRUE(savedRecording()) << log().toStdString();

    const QStringList files = recordings();
    ASSERT_EQ(files.size(), 1);
    const Probe info = probe(files.first());
    // About 4 s recorded around a 3 s pause.
    EXPECT_GT(info.videoDurationSec, 3.0);
    EXPECT_LT(info.videoDurationSec, 6.0) << "the pause was recorded";
}

TEST_F(RecordingRoadTest, EscapeDuringTheCountdownCancelsFromAnotherWindow)
{
    storeDefaults({{"prefs.countdownSeconds", {{"type", "integer"}, {"value", 3}}}});
    launch();
    ColourWindow other(Qt::darkCyan);
    other.setGeometry(200, 200, 400, 300);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    xdotool({"windowactivate", "--sync", QString::number(other.winId())});

    ASSERT_TRUE(xdotool({"key", "ctrl+alt+r"}));
    QTest::qWait(1200);
    ASSERT_TRUE(xdotool({"key", "Escape"}));
    QTest::qWait(4000);
    EXPECT_FALSE(log().contains(QStringLiteral("bắt đầu →"))) << log().toStdString();
    EXPECT_TRUE(recordings().isEmpty()) << recordings().join(' ').toStdString();
}

TEST_F(RecordingRoadTest, DiscardTwiceLeavesNoFile)
{
    launch();
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+r"}));
    ASSERT_TRUE(startedRecording()) << log().toStdString();
    QTest::qWait(1500);
    ASSERT_TRUE(clickDiscardTwice());
    ASSERT_TRUE(waitForLog(QStringLiteral("đã huỷ + xoá →"), 10000)) << log().toStdString();
    QTest::qWait(500);
    EXPECT_TRUE(recordings().isEmpty()) << recordings().join(' ').toStdString();
}

TEST_F(RecordingRoadTest, RegionDragRecordsItsSizeAndIsForgottenAfterStop)
{
    launch();
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+2"}));
    QTest::qWait(1000);
    xdotool({"mousemove", "100", "300"});
    xdotool({"mousedown", "1"});
    xdotool({"mousemove", "250", "380"});
    xdotool({"mousemove", "401", "451"});
    xdotool({"mouseup", "1"});
    ASSERT_TRUE(startedRecording()) << log().toStdString();
    QTest::qWait(2000);
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+r"}));
    ASSERT_TRUE(savedRecording()) << log().toStdString();

    const QStringList files = recordings();
    ASSERT_EQ(files.size(), 1);
    const Probe info = probe(files.first());
    EXPECT_EQ(QSize(info.width, info.height), QSize(300, 150));
    const auto stored = storedSettings();
    ASSERT_TRUE(stored.has_value());
    EXPECT_FALSE(stored->regionRect.has_value());
}

TEST_F(RecordingRoadTest, WindowModeRecordsTheChosenWindow)
{
    ColourWindow target(QColor(255, 0, 255));
    target.setGeometry(150, 150, 320, 240);
    target.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&target));
    QTest::qWait(300);

    RecordingSettings settings;
    settings.captureMode = CaptureMode::window;
    settings.windowID = static_cast<quint32>(target.winId());
    storeDefaults({{"recording.settings", settingsEntry(settings)}});
    launch();
    // The window mode's chord records the stored window.
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+3"}));
    ASSERT_TRUE(startedRecording()) << log().toStdString();
    QTest::qWait(2000);
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+3"}));
    ASSERT_TRUE(savedRecording()) << log().toStdString();

    const QStringList files = recordings();
    ASSERT_EQ(files.size(), 1);
    const Probe info = probe(files.first());
    // The window as the window manager frames it: its 320×240 plus the title bar and border.
    EXPECT_GE(info.width, 320);
    EXPECT_LE(info.width, 330);
    EXPECT_GE(info.height, 240);
    EXPECT_LE(info.height, 280);
    const QImage frame = frameAt(files.first(), 1.0, home.path());
    ASSERT_FALSE(frame.isNull());
    // Well inside the window's own area, away from the cursor drawn into the frame.
    const QColor centre = frame.pixelColor(frame.width() / 4, frame.height() * 3 / 4);
    EXPECT_GT(centre.red(), 200);
    EXPECT_LT(centre.green(), 60);
    EXPECT_GT(centre.blue(), 200);
}
