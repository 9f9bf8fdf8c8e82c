// Drawing over the live screen through the real application. Every test runs twice: on the
// bare X server, where the annotation panels are shaped windows with a window of input only
// under the canvas, and under a compositing manager (xcompmgr), where they are translucent
// windows. The test starts the vantrel binary with a temporary home and a session bus of its
// own, drives the pointer and keys with xdotool, finds toolbar buttons in the program's
// accessibility tree, and checks what the X server shows (root grabs), what the program logs
// and the files it writes. Under the panels lies a window of the test's own, one flat colour
// that counts the presses it gets. Every wait is for something the program shows or says,
// with limits meant for a loaded machine.
#include "platform/WindowState.h"
#include "recording/settings/RecordingSettings.h"
#include "support/AppProcess.h"
#include "support/ControlBarOnScreen.h"
#include "support/Ffprobe.h"
#include "support/XSession.h"
#include "support/desktop/AccessibleApp.h"

#include <algorithm>

#include <QByteArray>
#include <QCursor>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QJsonObject>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

using namespace vantrel;

namespace {

using test::AccessibilityTree;
using test::AccessibleApp;
using test::AccessibleElement;
using test::AccessibleNode;
using test::AppProcess;
using test::xdotool;

// Limits for a broken run, not timing checks.
constexpr int uiLimitMs = 30000;
constexpr int recordingLimitMs = 60000;

// The quick colours' red, the colour of a new stroke.
const QRgb red = qRgb(235, 59, 51);
// The test's own window under the panels.
const QRgb padColour = qRgb(40, 150, 90);

enum class Desktop {
    shaped,     // no compositing manager
    composited, // xcompmgr runs
};

void PrintTo(Desktop desktop, std::ostream* out)
{
    *out << (desktop == Desktop::shaped ? "no compositing manager" : "xcompmgr");
}

// The recorder's settings without the automatic zoom, so a movie's frames map one to one onto
// the screen (a click that reaches the window below would zoom in).
QJsonObject unzoomedRecording()
{
    RecordingSettings settings;
    settings.zoom.zoomFactor = 1.0;
    nlohmann::ordered_json record;
    to_json(record, settings);
    const QByteArray data = QByteArray::fromStdString(record.dump());
    return {{"recording.settings", QJsonObject{{"type", "data"}, {"value", QString::fromLatin1(data.toBase64())}}},
            {"prefs.openEditorAfterRecording", false}};
}

// How far a colour is from another: the largest of its channel differences.
int distance(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

QString describe(const QRect& r)
{
    return QStringLiteral("%1,%2 %3×%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// What the X server shows in `area` of the root window (global coordinates).
QImage grabScreen(const QRect& area)
{
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// The pixels of `image` inside `box` (image coordinates) within `tolerance` of `colour`.
int countNear(const QImage& image, const QRect& box, QRgb colour, int tolerance)
{
    int count = 0;
    const QRect inside = box.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            count += distance(image.pixel(x, y), colour) <= tolerance ? 1 : 0;
    return count;
}

// The pixels of `image` inside `box` that are further than `tolerance` from `colour`,
// leaving out those inside any of `skipped`; a few of them described in `where`.
int countOff(const QImage& image, const QRect& box, QRgb colour, int tolerance, const std::vector<QRect>& skipped,
             std::string* where = nullptr)
{
    int count = 0;
    const QRect inside = box.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QPoint p(x, y);
            if (std::any_of(skipped.begin(), skipped.end(), [&](const QRect& r) { return r.contains(p); }))
                continue;
            const QRgb pixel = image.pixel(p);
            if (distance(pixel, colour) <= tolerance)
                continue;
            if (where && count < 5)
                *where += QStringLiteral(" (%1,%2)=#%3")
                              .arg(x)
                              .arg(y)
                              .arg(pixel & 0xffffff, 6, 16, QChar(u'0'))
                              .toStdString();
            ++count;
        }
    return count;
}

// A straight drag with the left button, in steps, as a hand would make it.
struct Stroke {
    QPoint from;
    QPoint to;

    QPoint middle() const { return (from + to) / 2; }
    // The stroke's bounding box grown by `margin` on every side.
    QRect box(int margin) const { return QRect(from, to).normalized().adjusted(-margin, -margin, margin, margin); }
    // Small boxes on the stroke's shaft, away from the ends and the middle, where the selected
    // arrow's handles lie.
    std::vector<QRect> probes() const
    {
        std::vector<QRect> boxes;
        for (const int percent : {25, 35, 65, 75}) {
            const QPoint at = from + (to - from) * percent / 100;
            boxes.emplace_back(at - QPoint(6, 6), QSize(13, 13));
        }
        return boxes;
    }
};

// Moves the real pointer to `at` and waits until it is there. (xdotool's --sync waits for a
// move, in vain when the pointer is there already.)
::testing::AssertionResult pointTo(QPoint at)
{
    if (QCursor::pos() == at)
        return ::testing::AssertionSuccess();
    return xdotool({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y())});
}

::testing::AssertionResult drag(const Stroke& stroke)
{
    if (auto moved = pointTo(stroke.from); !moved)
        return moved;
    if (auto down = xdotool({"mousedown", "1"}); !down)
        return down;
    for (int step = 1; step <= 8; ++step)
        if (auto moved = pointTo(stroke.from + (stroke.to - stroke.from) * step / 8); !moved)
            return moved;
    return xdotool({"mouseup", "1"});
}

// Whether every probe along `stroke` in `image` (whose top left is `origin` on screen) holds
// pixels within `tolerance` of `colour`.
bool strokeShows(const QImage& image, QPoint origin, const Stroke& stroke, QRgb colour, int tolerance = 40)
{
    const std::vector<QRect> probes = stroke.probes();
    return !image.isNull() && std::all_of(probes.begin(), probes.end(), [&](const QRect& probe) {
        return countNear(image, probe.translated(-origin), colour, tolerance) >= 4;
    });
}

bool waitForStrokeOnScreen(const Stroke& stroke, QRgb colour)
{
    const QRect area = stroke.box(10);
    return QTest::qWaitFor([&] { return strokeShows(grabScreen(area), area.topLeft(), stroke, colour, 3); }, uiLimitMs);
}

// The arrow most tests draw: over the pad, away from the toolbar.
const Stroke arrowOverThePad{QPoint(400, 350), QPoint(760, 560)};

// A window of the test's own under the annotation panels: one flat colour, counting the
// presses it gets.
class Pad final : public QWidget {
public:
    Pad()
    {
        setWindowTitle(QStringLiteral("Annotation road pad"));
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    int presses = 0;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(padColour)); }
    void mousePressEvent(QMouseEvent* event) override
    {
        ++presses;
        event->accept();
    }
};

// xcompmgr on the test's display, as a user's desktop would run one. It counts as running
// once it owns the screen's compositing selection.
class CompositingManager {
public:
    ~CompositingManager() { stop(); }

    ::testing::AssertionResult start()
    {
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(QStringLiteral("xcompmgr"), {});
        if (!process_.waitForStarted(uiLimitMs))
            return ::testing::AssertionFailure() << "xcompmgr did not start: " << process_.errorString().toStdString();
        if (!QTest::qWaitFor([] { return WindowState::compositorRunning(); }, uiLimitMs))
            return ::testing::AssertionFailure()
                   << "xcompmgr never took the compositing selection: " << process_.readAll().toStdString();
        return ::testing::AssertionSuccess();
    }

    void stop()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate();
        if (!process_.waitForFinished(15000))
            process_.kill();
        process_.waitForFinished(5000);
    }

private:
    QProcess process_;
};

// Splits the test's X screen into two monitors side by side, LEFT (the output's) and RIGHT.
const QRect leftMonitor(0, 0, 960, 1080);
const QRect rightMonitor(960, 0, 960, 1080);

::testing::AssertionResult xrandr(const QStringList& args)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("xrandr"), args);
    if (process.waitForFinished(uiLimitMs) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "xrandr " << args.join(u' ').toStdString() << ": "
                                         << process.readAll().trimmed().toStdString();
}

::testing::AssertionResult splitIntoTwoMonitors()
{
    if (auto left = xrandr({"--setmonitor", "LEFT", "960/254x1080/286+0+0", "screen"}); !left)
        return left;
    if (auto right = xrandr({"--setmonitor", "RIGHT", "960/254x1080/286+960+0", "none"}); !right)
        return right;
    // The test's own Qt learns of them too, a sign the server has them.
    if (!QTest::qWaitFor([] { return QGuiApplication::screens().size() == 2; }, uiLimitMs))
        return ::testing::AssertionFailure() << "the two monitors never showed";
    return ::testing::AssertionSuccess();
}

void joinMonitors()
{
    xrandr({"--delmonitor", "RIGHT"});
    xrandr({"--delmonitor", "LEFT"});
}

// The last "screen annotation: on <screen> (<form>)" line of the log.
struct Opened {
    QString screen;
    QString form;
    qsizetype count = 0; // how many such lines there are
};

Opened lastOpened(const QString& log)
{
    static const QRegularExpression line(QStringLiteral(R"re(screen annotation: on "?([^"\s]+)"? \((\w+)\))re"));
    Opened opened;
    for (const QRegularExpressionMatch& m : line.globalMatch(log)) {
        opened.screen = m.captured(1);
        opened.form = m.captured(2);
        ++opened.count;
    }
    return opened;
}

class AnnotationRoadTest : public ::testing::TestWithParam<Desktop> {
protected:
    void SetUp() override
    {
        VANTREL_REQUIRE_X();
        if (GetParam() == Desktop::composited)
            ASSERT_TRUE(compositor.start());
        else
            ASSERT_FALSE(WindowState::compositorRunning()) << "a compositing manager runs on the bare server";
        ASSERT_TRUE(session.startBus());
        app.setLoggingRules(QStringLiteral(
            "app.vantrel.annotation.info=true;app.vantrel.recording.info=true;app.vantrel.screenshot.info=true"));
    }
    void TearDown() override
    {
        app.stop();
        pad.hide();
        if (split)
            joinMonitors();
        compositor.stop();
    }

    QString expectedForm() const
    {
        return GetParam() == Desktop::shaped ? QStringLiteral("shaped") : QStringLiteral("composited");
    }

    // Starts the program with `defaults` (key → value) besides a finished first-run guide.
    void launch(const QJsonObject& defaults = {}) { ASSERT_TRUE(session.launch(defaults, uiLimitMs)); }
    QString log() { return app.log(); }
    std::string logText() { return log().toStdString(); }

    // Shows the pad over most of the screen, below the tray's strip, and waits until the
    // screen shows it.
    void showPad(const QRect& area = QRect(60, 110, 1800, 950))
    {
        pad.setGeometry(area);
        pad.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&pad, uiLimitMs));
        ASSERT_TRUE(QTest::qWaitFor([&] { return pad.frameGeometry() != pad.geometry(); }, uiLimitMs))
            << "the window manager never framed the pad";
        ASSERT_TRUE(test::waitUntilShownOnScreen(&pad, uiLimitMs));
        ASSERT_TRUE(test::fillFromTheServer(&pad, QColor(padColour)));
        padArea = QRect(pad.mapToGlobal(QPoint(0, 0)), pad.size());
    }

    // Starts the program, shows the pad and opens the mode over it.
    void annotateOverThePad()
    {
        ASSERT_NO_FATAL_FAILURE(launch());
        ASSERT_NO_FATAL_FAILURE(showPad());
        ASSERT_TRUE(pointTo(QPoint(900, 500)));
        ASSERT_TRUE(annotate());
    }
    // Draws `stroke` with the default tool and colour, and waits until the screen shows it.
    void drawInRed(const Stroke& stroke)
    {
        ASSERT_TRUE(drag(stroke));
        ASSERT_TRUE(waitForStrokeOnScreen(stroke, red)) << "no red stroke on screen\n" << logText();
    }

    // The toolbar's window, found around its close button.
    std::optional<QRect> toolbarFrame()
    {
        const auto close = tree.find(root, [](const AccessibleElement& e) {
            return e.role == "push button" && e.name == QStringLiteral("Close annotation");
        });
        if (!close)
            return std::nullopt;
        const QPoint centre = tree.extents(close->node).center();
        std::optional<QRect> smallest;
        for (const QRect& window : app.visibleWindows())
            if (window.contains(centre)
                && (!smallest
                    || qint64(window.width()) * window.height() < qint64(smallest->width()) * smallest->height()))
                smallest = window;
        return smallest;
    }
    std::optional<QRect> waitForToolbar()
    {
        std::optional<QRect> frame;
        (void)QTest::qWaitFor([&] { return (frame = toolbarFrame()).has_value(); }, uiLimitMs);
        return frame;
    }

    // Turns the mode on with its chord, with the pointer where it is, and waits until the
    // program says so and its toolbar shows. Checks the form the desktop allows.
    ::testing::AssertionResult annotate()
    {
        const qsizetype before = lastOpened(log()).count;
        if (auto pressed = xdotool({"key", "ctrl+alt+a"}); !pressed)
            return pressed;
        if (!QTest::qWaitFor([&] { return lastOpened(log()).count > before; }, uiLimitMs))
            return ::testing::AssertionFailure() << "the mode never opened:\n" << logText();
        const Opened opened = lastOpened(log());
        if (opened.form != expectedForm())
            return ::testing::AssertionFailure()
                   << "opened " << opened.form.toStdString() << ", not " << expectedForm().toStdString();
        toolbar = waitForToolbar();
        if (!toolbar)
            return ::testing::AssertionFailure() << "the toolbar never showed";
        return ::testing::AssertionSuccess();
    }

    std::optional<AccessibleElement> button(const QString& name)
    {
        // An action is a push button; a tool, which says whether it is on, a check box.
        return tree.waitFor(
            root,
            [&](const AccessibleElement& e) {
                return (e.role == "push button" || e.role == "check box") && e.name == name;
            },
            uiLimitMs);
    }
    // Clicks the toolbar's button `name`, then takes the pointer away from the toolbar, so no
    // tooltip stays over what the test looks at.
    ::testing::AssertionResult clickToolbarButton(const QString& name)
    {
        const auto found = button(name);
        if (!found)
            return ::testing::AssertionFailure() << "no button " << name.toStdString() << " shows";
        if (auto clicked = session.clickOn(*found); !clicked)
            return clicked;
        return pointTo(QPoint(1700, 300));
    }

    // The screen's pixels of the toolbar button `name`.
    QImage buttonPixels(const QString& name)
    {
        const auto found = button(name);
        return found ? grabScreen(tree.extents(found->node)) : QImage();
    }

    // A right click on the canvas hands the mouse to the windows below; the toolbar then
    // shows the hand tool chosen. The canvas stops taking clicks before the toolbar repaints.
    ::testing::AssertionResult rightClickToPassThrough(QPoint at)
    {
        const QString hand = QStringLiteral("Let clicks pass through to the app underneath");
        const QImage before = buttonPixels(hand);
        if (before.isNull())
            return ::testing::AssertionFailure() << "the toolbar shows no hand tool";
        if (auto clicked = test::clickAt(at, 3); !clicked)
            return clicked;
        if (!QTest::qWaitFor([&] { return buttonPixels(hand) != before; }, uiLimitMs))
            return ::testing::AssertionFailure() << "the toolbar never showed the hand tool chosen\n" << logText();
        return ::testing::AssertionSuccess();
    }

    bool startedRecording() { return app.waitForLog(QStringLiteral("bắt đầu →"), uiLimitMs); }
    bool savedRecording() { return app.waitForLog(QStringLiteral("đã lưu →"), recordingLimitMs); }
    QStringList recordings() const { return app.files(QStringLiteral("*.mp4")); }

    // Starts a display recording with its chord, then the mode over the pad.
    void annotateADisplayRecording(QJsonObject defaults)
    {
        defaults.insert("panel.tab", "record");
        ASSERT_NO_FATAL_FAILURE(launch(defaults));
        ASSERT_NO_FATAL_FAILURE(showPad());
        ASSERT_TRUE(pointTo(QPoint(900, 500)));
        ASSERT_TRUE(xdotool({"key", "ctrl+alt+r"}));
        ASSERT_TRUE(startedRecording()) << logText();
        ASSERT_TRUE(annotate());
    }
    // Stops the recording with its chord; the movie's last frame (null when there is none).
    QImage stopAndTakeTheLastFrame()
    {
        if (!xdotool({"key", "ctrl+alt+r"}) || !savedRecording())
            return {};
        const QStringList files = recordings();
        return files.size() == 1 ? test::lastFrame(files.first(), app.home()).convertToFormat(QImage::Format_RGB32)
                                 : QImage();
    }
    // The clicks the saved status counts, as the control panel shows it; -1 when it shows
    // none, with the reason in `whyNoClicks`. The mode is closed first, so the panel's tray
    // icon takes the click that opens it.
    int savedClicks()
    {
        const auto none = [&](std::string why) {
            whyNoClicks = std::move(why);
            return -1;
        };
        if (!xdotool({"key", "ctrl+alt+a"}))
            return none("the chord could not be typed");
        // The canvas covers the tray until the mode has closed its windows.
        const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
        const bool closed = QTest::qWaitFor(
            [&] {
                const QList<QRect> windows = app.visibleWindows();
                return std::none_of(windows.begin(), windows.end(), [&](const QRect& w) { return w.size() == screen; });
            },
            uiLimitMs);
        if (!closed)
            return none("the mode's windows stayed on screen");
        if (auto opened = openPanel(); !opened)
            return none(opened.message());
        const auto status = tree.waitFor(
            root, [](const AccessibleElement& e) { return e.name.startsWith(QStringLiteral("Saved: ")); }, uiLimitMs);
        if (!status)
            return none("the panel shows no saved status");
        const QRegularExpressionMatch clicks =
            QRegularExpression(QStringLiteral(R"((\d+) clicks$)")).match(status->name);
        return clicks.hasMatch() ? clicks.captured(1).toInt() : none("the status reads " + status->name.toStdString());
    }
    std::string whyNoClicks;

    ::testing::AssertionResult openPanel() { return session.openControlPanel(uiLimitMs); }

    CompositingManager compositor;
    AccessibleApp session{QStringLiteral(VANTREL_BINARY)};
    AppProcess& app = session.app;
    AccessibilityTree& tree = session.tree;
    AccessibleNode& root = session.root;
    Pad pad;
    QRect padArea;
    std::optional<QRect> toolbar;
    bool split = false;
};

} // namespace

// The chord opens the mode on the monitor under the pointer: the canvas covers that monitor
// exactly and nothing of the mode lies on the other; the chord again closes it.
TEST_P(AnnotationRoadTest, TheChordOpensOnTheMonitorUnderThePointerOnly)
{
    ASSERT_TRUE(splitIntoTwoMonitors());
    split = true;
    ASSERT_NO_FATAL_FAILURE(launch());
    struct Case {
        QPoint pointer;
        QString monitor;
        QRect frame;
        QRect other;
    };
    const Case cases[] = {
        {QPoint(1500, 500), QStringLiteral("RIGHT"), rightMonitor, leftMonitor},
        {QPoint(400, 600), QStringLiteral("LEFT"), leftMonitor, rightMonitor},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.monitor.toStdString());
        ASSERT_TRUE(pointTo(c.pointer));
        ASSERT_TRUE(annotate());
        EXPECT_EQ(lastOpened(log()).screen, c.monitor);
        EXPECT_TRUE(app.waitForWindow([&](const QRect& w) { return w == c.frame; }, uiLimitMs))
            << "no window covers " << describe(c.frame).toStdString();
        EXPECT_TRUE(c.frame.contains(*toolbar)) << describe(*toolbar).toStdString();
        // The tray icon (top right) is the program's only other window.
        for (const QRect& w : app.visibleWindows())
            EXPECT_FALSE(w.intersects(c.other) && w.width() > 64)
                << describe(w).toStdString() << " lies on the other monitor";

        ASSERT_TRUE(xdotool({"key", "ctrl+alt+a"}));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const QList<QRect> windows = app.visibleWindows();
                return std::none_of(windows.begin(), windows.end(), [&](const QRect& w) { return w == c.frame; });
            },
            uiLimitMs))
            << "the chord did not close the mode";
    }
}

// A monitor that goes away while the mode is on it ends the mode, and the drawing stays: the
// chord, with no screen under the pointer, opens on the primary screen and shows the drawing at
// the same place on that screen.
TEST_P(AnnotationRoadTest, AMonitorThatGoesAwayEndsTheModeAndTheDrawingStays)
{
    ASSERT_TRUE(splitIntoTwoMonitors());
    split = true;
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(pointTo(QPoint(1500, 500)));
    ASSERT_TRUE(annotate());
    ASSERT_EQ(lastOpened(log()).screen, QStringLiteral("RIGHT"));
    const Stroke stroke{QPoint(1200, 350), QPoint(1560, 560)};
    ASSERT_NO_FATAL_FAILURE(drawInRed(stroke));

    ASSERT_TRUE(xrandr({"--delmonitor", "RIGHT"}));
    EXPECT_TRUE(app.waitForLog(QStringLiteral("screen annotation: its screen went away"), uiLimitMs)) << logText();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const QList<QRect> windows = app.visibleWindows();
            return std::none_of(windows.begin(), windows.end(), [](const QRect& w) { return w == rightMonitor; });
        },
        uiLimitMs))
        << "the canvas stayed";

    // The pointer still rests where the monitor was: the chord opens on the primary screen.
    ASSERT_TRUE(annotate());
    EXPECT_EQ(lastOpened(log()).screen, QStringLiteral("LEFT"));
    const QPoint shift = leftMonitor.topLeft() - rightMonitor.topLeft();
    EXPECT_TRUE(waitForStrokeOnScreen({stroke.from + shift, stroke.to + shift}, red)) << "the drawing did not stay";
}

// A drag draws a red arrow; everywhere else the screen shows the window below, never black.
TEST_P(AnnotationRoadTest, ADragDrawsAndTheWindowBelowShowsEverywhereElse)
{
    ASSERT_NO_FATAL_FAILURE(annotateOverThePad());
    // Before any drawing the panels leave the pad as it is, but for the toolbar.
    std::string where;
    const QImage empty = grabScreen(padArea);
    EXPECT_EQ(countOff(empty, empty.rect(), padColour, 3, {toolbar->translated(-padArea.topLeft())}, &where), 0)
        << where;

    const Stroke stroke = arrowOverThePad;
    ASSERT_NO_FATAL_FAILURE(drawInRed(stroke));
    const QImage shown = grabScreen(padArea);
    const std::vector<QRect> skipped{toolbar->translated(-padArea.topLeft()),
                                     stroke.box(40).translated(-padArea.topLeft())};
    where.clear();
    EXPECT_EQ(countOff(shown, shown.rect(), padColour, 3, skipped, &where), 0) << where;
    // Near the stroke, what is not the stroke is the pad too: nothing dark around it.
    const QRect near = stroke.box(40).translated(-padArea.topLeft());
    int black = 0;
    for (int y = near.top(); y <= near.bottom(); ++y)
        for (int x = near.left(); x <= near.right(); ++x)
            black += qGray(shown.pixel(x, y)) < 24 ? 1 : 0;
    EXPECT_EQ(black, 0) << "black pixels around the stroke";
    EXPECT_EQ(pad.presses, 0) << "the drag reached the window below";
}

// The chord, the toolbar's close and cancel-all each end the mode and take the drawing off the
// screen; the next time the mode opens it shows the same drawing.
TEST_P(AnnotationRoadTest, EveryWayOutKeepsTheDrawingForTheNextTime)
{
    ASSERT_NO_FATAL_FAILURE(annotateOverThePad());
    const Stroke stroke = arrowOverThePad;
    ASSERT_NO_FATAL_FAILURE(drawInRed(stroke));

    struct WayOut {
        const char* name;
        std::function<::testing::AssertionResult()> take;
    };
    const WayOut waysOut[] = {
        {"the chord",
         [] {
             return xdotool({"key", "ctrl+alt+a"});
         }},
        {"the toolbar's close", [&] { return clickToolbarButton(QStringLiteral("Close annotation")); }},
        {"cancel-all",
         [] {
             return xdotool({"key", "ctrl+alt+0"});
         }},
    };
    for (const WayOut& way : waysOut) {
        SCOPED_TRACE(way.name);
        ASSERT_TRUE(way.take());
        const QRect area = stroke.box(10);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const QImage image = grabScreen(area);
                return countOff(image, image.rect(), padColour, 3, {}) == 0;
            },
            uiLimitMs))
            << "the drawing stayed on the screen";
        EXPECT_TRUE(QTest::qWaitFor([&] { return !toolbarFrame(); }, uiLimitMs)) << "the toolbar stayed";

        ASSERT_TRUE(pointTo(QPoint(900, 500)));
        ASSERT_TRUE(annotate());
        EXPECT_TRUE(waitForStrokeOnScreen(stroke, red)) << "the drawing did not come back";
    }
}

// A compositing manager that starts (or stops) while the mode is on brings the panels back in
// the other form, with the drawing; the screen shows the window below around it, never black.
TEST_P(AnnotationRoadTest, TheCompositingManagerComingOrGoingRebuildsThePanelsWithTheDrawing)
{
    ASSERT_NO_FATAL_FAILURE(annotateOverThePad());
    const Stroke stroke = arrowOverThePad;
    ASSERT_NO_FATAL_FAILURE(drawInRed(stroke));

    const qsizetype opened = lastOpened(log()).count;
    QString other;
    if (GetParam() == Desktop::shaped) {
        ASSERT_TRUE(compositor.start());
        other = QStringLiteral("composited");
    } else {
        compositor.stop();
        ASSERT_TRUE(QTest::qWaitFor([] { return !WindowState::compositorRunning(); }, uiLimitMs));
        other = QStringLiteral("shaped");
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return lastOpened(log()).count > opened; }, uiLimitMs))
        << "the panels were not made again\n"
        << logText();
    EXPECT_EQ(lastOpened(log()).form, other);
    toolbar = waitForToolbar();
    ASSERT_TRUE(toolbar) << "the toolbar did not come back";
    EXPECT_TRUE(waitForStrokeOnScreen(stroke, red)) << "the drawing did not come back";
    const std::vector<QRect> skipped{toolbar->translated(-padArea.topLeft()),
                                     stroke.box(40).translated(-padArea.topLeft())};
    std::string where;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const QImage shown = grabScreen(padArea);
            where.clear();
            return countOff(shown, shown.rect(), padColour, 3, skipped, &where) == 0;
        },
        uiLimitMs))
        << where;
}

// Besides the chord, the record tab's button opens the mode, and during a recording the control
// bar's pencil turns it on and off.
TEST_P(AnnotationRoadTest, TheRecordTabButtonAndTheControlBarPencilOpenTheMode)
{
    QJsonObject defaults = unzoomedRecording();
    defaults.insert("panel.tab", "record");
    ASSERT_NO_FATAL_FAILURE(launch(defaults));
    ASSERT_NO_FATAL_FAILURE(showPad());
    ASSERT_TRUE(openPanel()) << logText();
    qsizetype opened = lastOpened(log()).count;
    ASSERT_TRUE(session.clickButton(QStringLiteral("Annotate  Ctrl+Alt+A"), uiLimitMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return lastOpened(log()).count > opened; }, uiLimitMs))
        << "the record tab's button did not open the mode\n"
        << logText();
    ASSERT_TRUE(waitForToolbar());
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+a"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !toolbarFrame(); }, uiLimitMs));

    ASSERT_TRUE(xdotool({"key", "ctrl+alt+r"}));
    ASSERT_TRUE(startedRecording()) << logText();
    const auto stop = test::waitForStopSymbol();
    ASSERT_TRUE(stop) << "the control bar never showed";
    // The pencil lies left of the stop button.
    const QPoint pencil = *stop - QPoint(test::controlBarButtonPitch, 0);
    opened = lastOpened(log()).count;
    ASSERT_TRUE(test::clickAt(pencil));
    EXPECT_TRUE(QTest::qWaitFor([&] { return lastOpened(log()).count > opened; }, uiLimitMs))
        << "the pencil did not open the mode\n"
        << logText();
    ASSERT_TRUE(waitForToolbar());
    // The bar stays clickable above the canvas: the pencil again ends the mode.
    ASSERT_TRUE(test::clickAt(pencil));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !toolbarFrame(); }, uiLimitMs)) << "the pencil did not end the mode";
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+r"}));
    ASSERT_TRUE(savedRecording()) << logText();
}

// After a right click the canvas lets clicks through: a click reaches the window below, and
// the right click itself did not.
TEST_P(AnnotationRoadTest, AfterARightClickAClickReachesTheWindowBelow)
{
    ASSERT_NO_FATAL_FAILURE(annotateOverThePad());
    ASSERT_TRUE(test::clickAt(QPoint(500, 400)));
    ASSERT_TRUE(rightClickToPassThrough(QPoint(1200, 400)));
    EXPECT_EQ(pad.presses, 0) << "a click went through before the right click";
    ASSERT_TRUE(test::clickAt(QPoint(1250, 600)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return pad.presses == 1; }, uiLimitMs)) << pad.presses << " presses";
}

// The text tool places a live text where it is clicked, and typed keys fill it in the current
// colour.
TEST_P(AnnotationRoadTest, TheTextToolAndTypedKeysFillALiveText)
{
    ASSERT_NO_FATAL_FAILURE(annotateOverThePad());
    ASSERT_TRUE(clickToolbarButton(QStringLiteral("Text")));
    const QPoint at(400, 400);
    ASSERT_TRUE(test::clickAt(at));
    const QRect band(at - QPoint(20, 40), QSize(520, 100));
    // The editor shows at the click before anything is typed.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QImage image = grabScreen(band);
            return countOff(image, image.rect(), padColour, 3, {}) > 0;
        },
        uiLimitMs))
        << "nothing shows where the text tool clicked\n"
        << logText();
    const int redBefore = [&] {
        const QImage image = grabScreen(band);
        return countNear(image, image.rect(), red, 40);
    }();
    ASSERT_TRUE(xdotool({"type", "--delay", "40", "Vantrel draws live"}));
    // The typed text shows in red, wider than any placeholder.
    int redAfter = 0;
    int span = 0;
    const bool filled = QTest::qWaitFor(
        [&] {
            const QImage image = grabScreen(band);
            redAfter = countNear(image, image.rect(), red, 40);
            int left = image.width();
            int right = -1;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (distance(image.pixel(x, y), red) <= 40) {
                        left = std::min(left, x);
                        right = std::max(right, x);
                    }
            span = right - left;
            return redAfter > redBefore + 150 && span > 120;
        },
        uiLimitMs);
    EXPECT_TRUE(filled) << "red pixels " << redBefore << " → " << redAfter << ", spanning " << span << " px";
}

// The colour well opens its dialog above the panels; a click on one of its basic colours
// takes, and the next stroke has that colour.
TEST_P(AnnotationRoadTest, TheColourDialogTakesAClickAndTheNextStrokeHasItsColour)
{
    ASSERT_NO_FATAL_FAILURE(annotateOverThePad());
    ASSERT_TRUE(clickToolbarButton(QStringLiteral("Colour")));
    const auto dialog = tree.waitFor(
        root, [](const AccessibleElement& e) { return e.depth == 0 && e.name == QStringLiteral("Colour"); }, uiLimitMs);
    ASSERT_TRUE(dialog) << "the colour dialog never showed";
    const QRect frame = tree.extents(dialog->node);
    ASSERT_FALSE(frame.isEmpty());
    EXPECT_LE(frame.bottom(), toolbar->top() + 20)
        << describe(frame).toStdString() << " is not above the toolbar " << describe(*toolbar).toStdString();

    // The basic colours are the dialog's top left grid: a blue cell there, found on screen,
    // shows that the dialog is above the panels.
    std::optional<QPoint> cell;
    QRgb picked = 0;
    (void)QTest::qWaitFor(
        [&] {
            const QRect grid(frame.topLeft(), QSize(frame.width() / 2, frame.height() / 2));
            const QImage image = grabScreen(grid);
            for (int y = 5; y < image.height() - 5 && !cell; ++y)
                for (int x = 5; x < image.width() - 5 && !cell; ++x) {
                    const QRgb c = image.pixel(x, y);
                    if (!(qBlue(c) > 150 && qRed(c) < 60 && qGreen(c) < 60))
                        continue;
                    // The middle of a cell: the same colour all around.
                    if (countNear(image, QRect(x - 3, y - 3, 7, 7), c, 0) == 49) {
                        cell = grid.topLeft() + QPoint(x, y);
                        picked = c;
                    }
                }
            return cell.has_value();
        },
        uiLimitMs);
    ASSERT_TRUE(cell) << "no blue basic colour shows in " << describe(frame).toStdString();
    ASSERT_TRUE(test::clickAt(*cell));
    ASSERT_TRUE(pointTo(QPoint(1700, 300)));

    const Stroke stroke{QPoint(250, 250), QPoint(560, 420)};
    ASSERT_FALSE(stroke.box(20).intersects(frame));
    ASSERT_TRUE(drag(stroke));
    EXPECT_TRUE(waitForStrokeOnScreen(stroke, picked))
        << "the stroke is not #" << QString::number(picked & 0xffffff, 16).toStdString() << "\n"
        << logText();
}

// During a display recording the stroke is in the file's last frame, and the saved status
// counts the click that went through to the window below but none spent drawing.
TEST_P(AnnotationRoadTest, ADisplayRecordingHoldsTheStrokeAndCountsOnlyThePassedClick)
{
    ASSERT_NO_FATAL_FAILURE(annotateADisplayRecording(unzoomedRecording()));
    const Stroke stroke = arrowOverThePad;
    ASSERT_NO_FATAL_FAILURE(drawInRed(stroke));
    ASSERT_TRUE(rightClickToPassThrough(QPoint(1200, 400)));
    ASSERT_TRUE(test::clickAt(QPoint(1250, 600)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pad.presses == 1; }, uiLimitMs));
    // The pointer rests away from the stroke for the last frames.
    ASSERT_TRUE(pointTo(QPoint(1600, 900)));
    QTest::qWait(1000); // recording
    const QImage last = stopAndTakeTheLastFrame();
    ASSERT_EQ(last.size(), QSize(1920, 1080));
    // The movie's colours are near the screen's, not the same.
    EXPECT_TRUE(strokeShows(last, QPoint(0, 0), stroke, red, 60)) << "the last frame holds no stroke";
    const QRect away(QPoint(1000, 700), QSize(100, 100));
    EXPECT_EQ(countOff(last, away, padColour, 30, {}), 0);

    EXPECT_EQ(savedClicks(), 1) << whyNoClicks << "\n" << logText();
}

// Presses spent drawing during a recording neither count as clicks nor steer the automatic
// zoom: right after two strokes the movie still shows the whole screen, one to one.
TEST_P(AnnotationRoadTest, StrokesDrawnDuringARecordingNeitherCountNorSteerTheZoom)
{
    ASSERT_NO_FATAL_FAILURE(annotateADisplayRecording({{"prefs.openEditorAfterRecording", false}}));
    const Stroke second{QPoint(1000, 300), QPoint(1300, 460)};
    ASSERT_NO_FATAL_FAILURE(drawInRed(arrowOverThePad));
    ASSERT_NO_FATAL_FAILURE(drawInRed(second));
    // A zoom a press had aimed at would still be on: it lets go after a second of rest.
    QTest::qWait(300); // recording
    const QImage last = stopAndTakeTheLastFrame();
    ASSERT_EQ(last.size(), QSize(1920, 1080));
    for (const Stroke& stroke : {arrowOverThePad, second})
        EXPECT_TRUE(strokeShows(last, QPoint(0, 0), stroke, red, 60))
            << "the stroke from " << stroke.from.x() << "," << stroke.from.y() << " is not where the screen had it";

    EXPECT_EQ(savedClicks(), 0) << whyNoClicks << "\n" << logText();
}

// In a region recording the toolbar keeps out of the region, so the file shows the stroke
// and the window below, never the toolbar.
TEST_P(AnnotationRoadTest, ARegionRecordingKeepsTheToolbarOutOfTheRegionAndTheFile)
{
    ASSERT_NO_FATAL_FAILURE(launch(unzoomedRecording()));
    ASSERT_NO_FATAL_FAILURE(showPad());
    // The region takes in the toolbar's usual place at the bottom centre.
    const QRect region(300, 400, 1300, 640);
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+2"}));
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    ASSERT_TRUE(app.waitForWindow([&](const QRect& w) { return w.size() == screen; }, uiLimitMs)) << logText();
    ASSERT_TRUE(drag({region.topLeft(), region.topLeft() + QPoint(region.width(), region.height())}));
    ASSERT_TRUE(startedRecording()) << logText();
    ASSERT_TRUE(pointTo(QPoint(900, 700)));
    ASSERT_TRUE(annotate());
    // The recorder tells the mode its region once it runs; the toolbar moves out of it.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            toolbar = toolbarFrame();
            return toolbar && !toolbar->intersects(region);
        },
        uiLimitMs))
        << "the toolbar at " << (toolbar ? describe(*toolbar).toStdString() : "nowhere") << " overlaps the region";

    const Stroke stroke{QPoint(500, 500), QPoint(860, 700)};
    ASSERT_NO_FATAL_FAILURE(drawInRed(stroke));
    // The movie draws the cursor where the pointer rests (at the region's edge when outside it).
    const QPoint rest(1500, 950);
    ASSERT_TRUE(pointTo(rest));
    QTest::qWait(1000); // recording
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+r"}));
    ASSERT_TRUE(savedRecording()) << logText();

    const QStringList files = recordings();
    ASSERT_EQ(files.size(), 1);
    const QImage last = test::lastFrame(files.first(), app.home()).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(last.isNull());
    EXPECT_LE(std::abs(last.width() - region.width()), 2) << last.width();
    EXPECT_LE(std::abs(last.height() - region.height()), 2) << last.height();
    EXPECT_TRUE(strokeShows(last, region.topLeft(), stroke, red, 60)) << "the last frame holds no stroke";
    // Everything else is the pad: no toolbar, nothing dark. A movie's colours wander a little
    // at sharp edges; a toolbar would be thousands of pixels.
    std::string where;
    const QRect cursor = QRect(rest - QPoint(6, 6), QSize(40, 48)).translated(-region.topLeft());
    const int foreign = countOff(last, last.rect(), padColour, 40,
                                 {stroke.box(24).translated(-region.topLeft()), cursor}, &where);
    EXPECT_LT(foreign, 200) << where;
}

// A full-screen screenshot taken while annotating holds the stroke but not the toolbar; the
// toolbar shows again afterwards.
TEST_P(AnnotationRoadTest, AScreenshotHoldsTheStrokeButNotTheToolbar)
{
    ASSERT_NO_FATAL_FAILURE(annotateOverThePad());
    const Stroke stroke = arrowOverThePad;
    ASSERT_NO_FATAL_FAILURE(drawInRed(stroke));
    const QRect bar = *toolbar;

    ASSERT_TRUE(xdotool({"key", "ctrl+alt+4"}));
    const QDir shots(app.homeFile(QStringLiteral("Pictures/Vantrel")));
    QImage shot;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QStringList names = shots.entryList({"*.png"}, QDir::Files);
            if (!names.isEmpty())
                shot = QImage(shots.filePath(names.first()));
            return !shot.isNull();
        },
        uiLimitMs))
        << "no screenshot was saved\n"
        << logText();
    shot = shot.convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shot.size(), QSize(1920, 1080));
    EXPECT_TRUE(strokeShows(shot, QPoint(0, 0), stroke, red, 3)) << "the screenshot holds no stroke";
    // Where the toolbar was, the screenshot shows the pad.
    std::string where;
    EXPECT_EQ(countOff(shot, bar.intersected(padArea), padColour, 3, {}, &where), 0) << where;
    // The toolbar shows again.
    EXPECT_TRUE(app.waitForWindow([&](const QRect& w) { return w == bar; }, uiLimitMs));
}

INSTANTIATE_TEST_SUITE_P(Desktops, AnnotationRoadTest, ::testing::Values(Desktop::shaped, Desktop::composited),
                         [](const ::testing::TestParamInfo<Desktop>& info) {
                             return info.param == Desktop::shaped ? std::string("Shaped") : std::string("Composited");
                         });
