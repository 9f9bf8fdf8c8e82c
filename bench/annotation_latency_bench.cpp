// Input-to-pixel latency of the live pen, beside a bare window, in one run on one X server.
//
// The screen (1920×1080) holds a desktop-like picture in a plain window, and the drawing
// holds 60 pen strokes of other colours spread over it. Then XTest (xcb-xtest) presses the
// left button and moves the pointer 500 times in one drag, along most of a circle in the
// middle of the screen (steps of about 4.5 px, so each end is a pixel no earlier segment
// covered; more moves spiral inwards). Each move is timed from the XTest request until the
// pixel at the new segment's end has the pen's colour in an MIT-SHM grab of the root
// (xcb_shm_get_image), polled while this process runs the application's event loop:
// processEvents, grab, check. Each move is sent as soon as the last one shows (--interval
// paces them instead).
//
// Subjects, in this order:
//   (c)  a bare window: a plain top-level QWidget covering the screen that draws the same
//        stroke with QPainter into its image on each mouse move and repaints that segment;
//   (a)  the annotation mode (AnnotationController, pen tool) in the shaped form: no
//        compositing manager, canvas shaped to what it draws, presses through the input
//        window under it;
//   (b)  the same under xcompmgr (started here; the mode opens once _NET_WM_CM_S0 has an
//        owner): translucent panels;
//   (c') the bare window again under xcompmgr, for reading (b).
// After each drag its stroke is undone, so every subject draws over the same 60 strokes. The
// run goes through the subjects three times in turn (rounds; xcompmgr stops after each), so
// a change in the machine's load lands on all of them; each subject's moves are pooled.
// Reported: median and 99th percentile per subject in ms, moves that timed out (2 s), and the
// ratios (a)/(c) and (b)/(c). Targets: median at most 1.5×, 99th percentile at most 2× the
// bare window's.
//
// Build (a build folder of its own, with the option on; needs libxcb-xtest0-dev):
//   VANTREL_BUILD_DIR=$PWD/build-bench VANTREL_CMAKE_ARGS=-DVANTREL_BUILD_BENCH=ON
//     scripts/build annotation_latency_bench   (one command line)
// Run on two cores in a session of its own (Xvfb 1920×1080×24, openbox):
//   taskset -c 0,1 scripts/with-session build-bench/bench/annotation_latency_bench
// Options: --moves N (500), --rounds N (3), --strokes N (60), --interval MS (default 0;
// otherwise at most one move every MS, as from a mouse: 8 for one of 125 Hz), --full-grab
// (grab the whole root at every poll, as the recorder does, instead of the segment's
// rectangle), --only SUBJECTS (some of a, b and c, as "ac"; c' comes with b).
//
// Profile (Xvfb, two cores of a busy machine): the bare window takes about 0.45 ms a move; the composited
// canvas about 0.65 ms, of which xcompmgr's pass is most (the bare window under xcompmgr takes
// about 0.6 ms). In the shaped form every move changes the canvas's bounding shape, and the X
// server then revalidates the clips of the canvas and of every window below it (miSetShape,
// miValidateTree: the clips appended and sorted, RegionValidate), at a cost that grows with the
// rectangles of the shape: with 1 stroke (1 500 rectangles) 0.6 ms of the server a move, 20
// strokes (5 400) 2.4 ms, 60 (13 200) 6.4 ms, 120 (22 900) 12 ms, against 0.1 ms for the bare
// window. Drawing the stroke in progress in a window of its own above the canvas saves little
// (5.6 ms at 60): that window's extents meet the canvas's shape, so the canvas is revalidated
// all the same. The application's own part, once 1.5 ms a move mostly in region arithmetic over
// the whole shape, is about 0.8 ms since the shaped surface keeps its shape in strips of rows.
#include "annotation/model/AnnotationColor.h"
#include "annotation/model/AnnotationItem.h"
#include "annotation/screen/AnnotationController.h"
#include "annotation/screen/AnnotationPanels.h"
#include "annotation/screen/AnnotationTool.h"
#include "app/widgets/ShapedSurface.h"
#include "BenchScreenshot.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>

#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

using namespace vantrel;
using SteadyClock = std::chrono::steady_clock;

namespace {

constexpr int screenWidth = 1920;
constexpr int screenHeight = 1080;
constexpr qreal penWidth = 5;
// A move whose pixel has not shown by then counts as timed out.
constexpr double timeoutMs = 2000;
// The colour of the measured drag; no stroke of the drawing and nothing of the backdrop has it.
const QColor penColour(230, 0, 230);
const QList<QColor> drawingColours{QColor(0, 122, 255), QColor(255, 204, 0), QColor(52, 199, 89)};

double millisecondsSince(SteadyClock::time_point start)
{
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return std::nan("");
    std::ranges::sort(values);
    const double rank = p * static_cast<double>(values.size() - 1);
    const auto low = static_cast<std::size_t>(std::floor(rank));
    const auto high = std::min(low + 1, values.size() - 1);
    return values[low] + (values[high] - values[low]) * (rank - static_cast<double>(low));
}

bool sameColour(QRgb pixel, const QColor& colour)
{
    constexpr int tolerance = 8;
    return std::abs(qRed(pixel) - colour.red()) <= tolerance && std::abs(qGreen(pixel) - colour.green()) <= tolerance
           && std::abs(qBlue(pixel) - colour.blue()) <= tolerance;
}

// The CPU time a process has used so far (user and system), in ms; NaN when unknown.
double cpuMs(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !file.open(QIODevice::ReadOnly))
        return std::nan("");
    const QByteArray stat = file.readAll();
    // The fields after the name in parentheses: state is the third, utime and stime the 14th and 15th.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return std::nan("");
    const double ticks = fields[11].toDouble() + fields[12].toDouble();
    return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The processes whose CPU time a drag reports: this one (the application, and the polling),
// the X server and the compositing manager while one runs.
struct Processes {
    qint64 server = 0;
    qint64 compositor = 0;
};

// The bench's own connection to the X server: XTest input and MIT-SHM grabs of the root.
class XProbe {
public:
    XProbe()
    {
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_))
            fail("no X server");
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(connection_, &xcb_test_id);
        const xcb_query_extension_reply_t* shm = xcb_get_extension_data(connection_, &xcb_shm_id);
        if (!xtest || !xtest->present || !shm || !shm->present)
            fail("the X server lacks XTEST or MIT-SHM");
        const std::size_t bytes = std::size_t(screenWidth) * screenHeight * 4;
        shmId_ = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (shmId_ < 0)
            fail("no shared memory");
        pixels_ = static_cast<const uint8_t*>(shmat(shmId_, nullptr, SHM_RDONLY));
        segment_ = xcb_generate_id(connection_);
        xcb_generic_error_t* error = xcb_request_check(
            connection_, xcb_shm_attach_checked(connection_, segment_, static_cast<uint32_t>(shmId_), 0));
        // Marked for removal now: it goes when both sides have let go, also after a crash.
        shmctl(shmId_, IPC_RMID, nullptr);
        if (error) {
            std::free(error);
            fail("the X server could not attach the shared memory");
        }
    }

    ~XProbe()
    {
        xcb_shm_detach(connection_, segment_);
        xcb_flush(connection_);
        shmdt(pixels_);
        xcb_disconnect(connection_);
    }

    XProbe(const XProbe&) = delete;
    XProbe& operator=(const XProbe&) = delete;

    void moveTo(QPoint point)
    {
        xcb_test_fake_input(connection_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, static_cast<int16_t>(point.x()),
                            static_cast<int16_t>(point.y()), 0);
        xcb_flush(connection_);
    }

    void button(bool down)
    {
        xcb_test_fake_input(connection_, down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, root_, 0, 0,
                            0);
        xcb_flush(connection_);
    }

    // Grabs `rect` of the root into the shared memory.
    bool grab(const QRect& rect)
    {
        const QRect area = rect & QRect(0, 0, screenWidth, screenHeight);
        if (area.isEmpty())
            return false;
        xcb_shm_get_image_cookie_t cookie = xcb_shm_get_image(
            connection_, root_, static_cast<int16_t>(area.x()), static_cast<int16_t>(area.y()),
            static_cast<uint16_t>(area.width()), static_cast<uint16_t>(area.height()), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
            segment_, 0);
        xcb_generic_error_t* error = nullptr;
        std::free(xcb_shm_get_image_reply(connection_, cookie, &error));
        if (error) {
            std::free(error);
            return false;
        }
        grabbed_ = area;
        return true;
    }

    // A pixel of the last grab (BGRX in memory); black outside it.
    QRgb pixel(QPoint point) const
    {
        if (!grabbed_.contains(point))
            return qRgb(0, 0, 0);
        const uint8_t* px = pixels_
                            + (std::size_t(point.y() - grabbed_.y()) * grabbed_.width()
                               + std::size_t(point.x() - grabbed_.x()))
                                  * 4;
        return qRgb(px[2], px[1], px[0]);
    }

    // The X server's process: the peer of the connection's socket (0 over TCP or unknown).
    qint64 serverPid() const
    {
        ucred peer{};
        socklen_t size = sizeof(peer);
        if (getsockopt(xcb_get_file_descriptor(connection_), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
            return 0;
        return peer.pid;
    }

    bool selectionOwned(const char* name)
    {
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        if (!atom)
            return false;
        xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
            connection_, xcb_get_selection_owner(connection_, atom->atom), nullptr);
        const bool owned = owner && owner->owner != XCB_NONE;
        std::free(owner);
        std::free(atom);
        return owned;
    }

private:
    [[noreturn]] static void fail(const char* why)
    {
        std::fprintf(stderr, "annotation_latency_bench: %s\n", why);
        std::exit(1);
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = XCB_NONE;
    int shmId_ = -1;
    const uint8_t* pixels_ = nullptr;
    xcb_shm_seg_t segment_ = 0;
    QRect grabbed_;
};

// Runs the event loop until `done` holds or `ms` have passed; true when it held.
template <typename Predicate> bool spinUntil(Predicate done, double ms)
{
    const auto start = SteadyClock::now();
    while (!done()) {
        if (millisecondsSince(start) > ms)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

void spinFor(double ms)
{
    spinUntil([] { return false; }, ms);
}

// 60 pen strokes of random walks over the whole screen, in the drawing's colours.
QList<AnnotationItem> makeDrawing(int count)
{
    QRandomGenerator random(14);
    QList<AnnotationItem> strokes;
    for (int i = 0; i < count; ++i) {
        AnnotationItem item;
        item.kind = AnnotationKind::pen;
        item.color = AnnotationColor::fromQColor(drawingColours.at(i % drawingColours.size()));
        item.lineWidth = penWidth;
        QPointF at(60 + random.bounded(screenWidth - 120), 60 + random.bounded(screenHeight - 120));
        double heading = random.bounded(2 * M_PI);
        const int points = 30 + random.bounded(50);
        for (int p = 0; p < points; ++p) {
            item.points.append(at);
            heading += (random.generateDouble() - 0.5) * 0.6;
            at += QPointF(std::cos(heading), std::sin(heading)) * 6;
            at.setX(std::clamp<qreal>(at.x(), 10, screenWidth - 10));
            at.setY(std::clamp<qreal>(at.y(), 10, screenHeight - 10));
        }
        strokes.append(item);
    }
    return strokes;
}

// The drag: a spiral inwards from a circle around the middle of the screen, whole pixels about
// 4.5 apart, its turns 12 apart, so every end is a pixel no earlier segment covered. 500 moves
// make most of the first turn.
QList<QPoint> makePath(int moves)
{
    const QPointF centre(screenWidth / 2.0, screenHeight / 2.0);
    const qreal step = 4.5;
    const qreal turnGap = 12;
    qreal angle = -M_PI / 2 + 0.3;
    qreal radius = 400;
    QList<QPoint> path;
    for (int i = 0; i <= moves && radius > 40; ++i) {
        path.append((centre + QPointF(std::cos(angle), std::sin(angle)) * radius).toPoint());
        const qreal turn = step / radius;
        angle += turn;
        radius -= turnGap * turn / (2 * M_PI);
    }
    return path;
}

// A desktop under the annotation panels.
class Backdrop : public QWidget {
public:
    Backdrop()
        : QWidget(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint),
          picture_(bench::makeDesktopScreenshot(screenWidth, screenHeight))
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setGeometry(0, 0, screenWidth, screenHeight);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        painter.drawImage(event->rect(), picture_, event->rect());
    }

private:
    QImage picture_;
};

// The bare window: the drawing in an image; each move draws its segment into the image with
// QPainter and repaints that segment's rectangle.
class BareWindow : public QWidget {
public:
    explicit BareWindow(const QList<AnnotationItem>& drawing)
        : QWidget(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint), drawing_(drawing)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setGeometry(0, 0, screenWidth, screenHeight);
        reset();
    }

    // The drawing alone, as before any drag.
    void reset()
    {
        image_ = QImage(screenWidth, screenHeight, QImage::Format_RGB32);
        image_.fill(Qt::white);
        QPainter painter(&image_);
        painter.setRenderHint(QPainter::Antialiasing);
        for (const AnnotationItem& stroke : drawing_) {
            painter.setPen(pen(stroke.color.toQColor()));
            painter.drawPolyline(QPolygonF(stroke.points));
        }
        update();
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        down_ = true;
        last_ = event->position();
        drawSegment(last_, last_);
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (!down_)
            return;
        drawSegment(last_, event->position());
        last_ = event->position();
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton)
            down_ = false;
    }

    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        painter.drawImage(event->rect(), image_, event->rect());
    }

private:
    static QPen pen(const QColor& colour) { return QPen(colour, penWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

    void drawSegment(QPointF from, QPointF to)
    {
        QPainter painter(&image_);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(pen(penColour));
        painter.drawLine(from, to);
        const qreal reach = penWidth / 2 + 2;
        update(QRectF(from, to).normalized().adjusted(-reach, -reach, reach, reach).toAlignedRect());
    }

    QList<AnnotationItem> drawing_;
    QImage image_;
    bool down_ = false;
    QPointF last_;
};

struct Options {
    int moves = 500;
    int strokes = 60;
    int rounds = 3;
    double intervalMs = 0;
    bool fullGrab = false;
    QString only;
};

struct Result {
    std::vector<double> latencies;
    int timeouts = 0;
    // The canvas's shape in the shaped form: changes by union and whole sets during the drag,
    // and its rectangles at the end.
    int shapeUnions = 0;
    int shapeSets = 0;
    int shapeRects = 0;
    // CPU time spent during the drags, in ms: this process, the X server, the compositing manager.
    double appCpuMs = 0;
    double serverCpuMs = 0;
    double compositorCpuMs = 0;
    // Each round's median.
    std::vector<double> roundMedians;

    void append(const Result& round)
    {
        latencies.insert(latencies.end(), round.latencies.begin(), round.latencies.end());
        timeouts += round.timeouts;
        shapeUnions += round.shapeUnions;
        shapeSets += round.shapeSets;
        shapeRects = round.shapeRects;
        appCpuMs += round.appCpuMs;
        serverCpuMs += round.serverCpuMs;
        compositorCpuMs += round.compositorCpuMs;
        roundMedians.push_back(percentile(round.latencies, 0.5));
    }
};

// Presses at the path's start and moves along it, timing each move until its end pixel has
// the pen colour in a grab of the root; releases at the end.
Result measureDrag(XProbe& probe, const QList<QPoint>& path, const Options& options, const Processes& processes)
{
    Result result;
    probe.moveTo(path.first());
    spinFor(100);
    probe.button(true);
    spinFor(100);
    const qint64 self = QCoreApplication::applicationPid();
    const double appStart = cpuMs(self);
    const double serverStart = cpuMs(processes.server);
    const double compositorStart = processes.compositor ? cpuMs(processes.compositor) : 0;
    auto lastSend = SteadyClock::now();
    for (qsizetype i = 1; i < path.size(); ++i) {
        while (millisecondsSince(lastSend) < options.intervalMs) {
            QApplication::processEvents(QEventLoop::AllEvents);
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        const QPoint end = path[i];
        const QRect area = options.fullGrab ? QRect(0, 0, screenWidth, screenHeight)
                                            : QRect(path[i - 1], end).normalized().adjusted(-1, -1, 1, 1);
        lastSend = SteadyClock::now();
        probe.moveTo(end);
        for (;;) {
            QApplication::processEvents(QEventLoop::AllEvents);
            if (probe.grab(area) && sameColour(probe.pixel(end), penColour)) {
                result.latencies.push_back(millisecondsSince(lastSend));
                break;
            }
            if (millisecondsSince(lastSend) > timeoutMs) {
                ++result.timeouts;
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    }
    result.appCpuMs = cpuMs(self) - appStart;
    result.serverCpuMs = cpuMs(processes.server) - serverStart;
    result.compositorCpuMs = processes.compositor ? cpuMs(processes.compositor) - compositorStart : 0;
    probe.button(false);
    spinFor(100);
    return result;
}

// True when no point of `path` already shows the pen colour (a clean start).
bool pathIsClear(XProbe& probe, const QList<QPoint>& path)
{
    probe.grab(QRect(0, 0, screenWidth, screenHeight));
    return std::ranges::none_of(path, [&](QPoint p) { return sameColour(probe.pixel(p), penColour); });
}

// Waits until the drawing is on screen: the topmost stroke's middle point shows its colour.
bool drawingShows(XProbe& probe, const QList<AnnotationItem>& drawing)
{
    const AnnotationItem& top = drawing.constLast();
    const QPoint at = top.points.at(top.points.size() / 2).toPoint();
    const QColor colour = top.color.toQColor();
    const bool ok = spinUntil(
        [&] {
            probe.grab(QRect(at, QSize(1, 1)));
            return sameColour(probe.pixel(at), colour);
        },
        10000);
    if (!ok) {
        const QRgb seen = probe.pixel(at);
        std::fprintf(
            stderr, "annotation_latency_bench: at %d,%d the screen shows %d,%d,%d, not the drawing's %d,%d,%d\n",
            at.x(), at.y(), qRed(seen), qGreen(seen), qBlue(seen), colour.red(), colour.green(), colour.blue());
    }
    return ok;
}

void report(const char* label, const Result& result)
{
    std::printf("  %-28s median %7.3f ms  p99 %7.3f ms  (%zu moves, %d timed out)\n", label,
                percentile(result.latencies, 0.5), percentile(result.latencies, 0.99), result.latencies.size(),
                result.timeouts);
    if (result.roundMedians.size() > 1) {
        QString medians;
        for (const double median : result.roundMedians)
            medians += QStringLiteral(" %1").arg(median, 0, 'f', 3);
        std::printf("  %-28s medians of the rounds:%s ms\n", "", qPrintable(medians));
    }
    const double moves = static_cast<double>(result.latencies.size() + static_cast<std::size_t>(result.timeouts));
    std::printf("  %-28s CPU per move: %.3f ms here (drawing and polling), %.3f ms X server", "",
                result.appCpuMs / moves, result.serverCpuMs / moves);
    if (result.compositorCpuMs > 0)
        std::printf(", %.3f ms xcompmgr", result.compositorCpuMs / moves);
    std::printf("\n");
    if (result.shapeUnions + result.shapeSets > 0)
        std::printf("  %-28s canvas shape: %d unions, %d whole sets, %d rectangles at the end\n", "",
                    result.shapeUnions, result.shapeSets, result.shapeRects);
}

void reportRatio(const char* label, const Result& subject, const Result& bare)
{
    const double median = percentile(subject.latencies, 0.5) / percentile(bare.latencies, 0.5);
    const double p99 = percentile(subject.latencies, 0.99) / percentile(bare.latencies, 0.99);
    std::printf("  %-10s median %.2fx (target <= 1.5x: %s)  p99 %.2fx (target <= 2x: %s)\n", label, median,
                median <= 1.5 ? "met" : "MISSED", p99, p99 <= 2.0 ? "met" : "MISSED");
}

Options parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        const bool hasValue = i + 1 < argc;
        if (arg == "--moves" && hasValue)
            options.moves = std::clamp(std::atoi(argv[++i]), 10, 8000);
        else if (arg == "--rounds" && hasValue)
            options.rounds = std::clamp(std::atoi(argv[++i]), 1, 100);
        else if (arg == "--strokes" && hasValue)
            options.strokes = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--interval" && hasValue)
            options.intervalMs = std::max(0.0, std::atof(argv[++i]));
        else if (arg == "--full-grab")
            options.fullGrab = true;
        else if (arg == "--only" && hasValue)
            options.only = QString::fromLatin1(argv[++i]);
        else {
            std::fprintf(
                stderr,
                "usage: annotation_latency_bench [--moves N] [--rounds N] [--strokes N] [--interval MS] [--full-grab] "
                "[--only SUBJECTS, e.g. ac]\n");
            std::exit(2);
        }
    }
    return options;
}

} // namespace

int main(int argc, char** argv)
{
    const Options options = parse(argc, argv);
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "annotation_latency_bench: run it inside an X session (scripts/with-session)\n");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QTemporaryDir home;
    UserDefaults::setStandardFilePath(home.filePath(QStringLiteral("defaults.json")));
    QApplication app(argc, argv);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || screen->geometry() != QRect(0, 0, screenWidth, screenHeight)) {
        std::fprintf(stderr, "annotation_latency_bench: needs one screen of %dx%d\n", screenWidth, screenHeight);
        return 1;
    }

    XProbe probe;
    Processes processes;
    processes.server = probe.serverPid();
    const QList<AnnotationItem> drawing = makeDrawing(options.strokes);
    const QList<QPoint> path = makePath(options.moves);
    const auto wants = [&](const char* subject) {
        return options.only.isEmpty() || options.only.contains(QLatin1String(subject));
    };

    Backdrop backdrop;
    backdrop.show();
    spinFor(300);

    std::optional<Result> bare, shaped, composited, bareComposited;
    BareWindow bareWindow(drawing);

    const auto runBare = [&]() -> std::optional<Result> {
        bareWindow.reset();
        bareWindow.show();
        bareWindow.raise();
        if (!drawingShows(probe, drawing) || !pathIsClear(probe, path)) {
            std::fprintf(stderr, "annotation_latency_bench: the bare window did not show its drawing\n");
            return std::nullopt;
        }
        Result result = measureDrag(probe, path, options, processes);
        bareWindow.hide();
        spinFor(200);
        return result;
    };

    AnnotationController controller(UserDefaults::standard());
    for (const AnnotationItem& stroke : drawing)
        controller.store().add(stroke);
    controller.setTool(AnnotationTool::pen);
    controller.setColor(AnnotationColor::fromQColor(penColour));
    controller.setStrokeWidth(penWidth);

    const auto runAnnotation = [&](bool wantShaped) -> std::optional<Result> {
        probe.moveTo(path.first());
        spinFor(100);
        controller.activate();
        if (!controller.isActive() || controller.isShapedForm() != wantShaped) {
            std::fprintf(stderr, "annotation_latency_bench: the annotation mode did not open in the %s form\n",
                         wantShaped ? "shaped" : "composited");
            controller.deactivate();
            return std::nullopt;
        }
        controller.setTool(AnnotationTool::pen);
        const QRectF deadZone = controller.toolbarDeadZone();
        if (std::ranges::any_of(path, [&](QPoint p) { return deadZone.contains(p); })) {
            std::fprintf(stderr, "annotation_latency_bench: the drag would cross the toolbar\n");
            controller.deactivate();
            return std::nullopt;
        }
        if (!drawingShows(probe, drawing) || !pathIsClear(probe, path)) {
            std::fprintf(stderr, "annotation_latency_bench: the canvas did not show the drawing\n");
            controller.deactivate();
            return std::nullopt;
        }
        const qsizetype before = controller.store().items().size();
        ShapedSurface* surface = controller.panels()->canvasPanel()->findChild<ShapedSurface*>();
        const ShapedSurface::UpdateCounts countsBefore = surface ? surface->updateCounts()
                                                                 : ShapedSurface::UpdateCounts{};
        Result result = measureDrag(probe, path, options, processes);
        if (surface) {
            result.shapeUnions = surface->updateCounts().united - countsBefore.united;
            result.shapeSets = surface->updateCounts().set - countsBefore.set;
            result.shapeRects = surface->shape().rectCount();
        }
        controller.deactivate();
        // The next subject draws over the same drawing.
        if (controller.store().items().size() == before + 1)
            controller.store().undo();
        spinFor(200);
        return result;
    };

    // Rounds take turns through the subjects, so a change in the machine's load lands on all of
    // them alike; each subject's moves are pooled over the rounds.
    const auto add = [](std::optional<Result>& total, const std::optional<Result>& round) {
        if (!round)
            return false;
        if (!total)
            total = Result{};
        total->append(*round);
        return true;
    };
    bool complete = true;
    QProcess compositor;
    for (int round = 0; round < options.rounds && complete; ++round) {
        if (wants("c"))
            complete &= add(bare, runBare());
        if (wants("a"))
            complete &= add(shaped, runAnnotation(true));
        if (!wants("b"))
            continue;
        compositor.start(QStringLiteral("xcompmgr"), {});
        if (!compositor.waitForStarted(5000)
            || !spinUntil([&] { return probe.selectionOwned("_NET_WM_CM_S0"); }, 10000)) {
            std::fprintf(stderr, "annotation_latency_bench: xcompmgr did not start\n");
            complete = false;
            break;
        }
        processes.compositor = compositor.processId();
        // The mode's watch learns of the compositing manager from the event loop.
        spinFor(300);
        complete &= add(composited, runAnnotation(false));
        complete &= add(bareComposited, runBare());
        processes.compositor = 0;
        compositor.terminate();
        if (!compositor.waitForFinished(3000))
            compositor.kill();
        compositor.waitForFinished(3000);
        if (!spinUntil([&] { return !probe.selectionOwned("_NET_WM_CM_S0"); }, 10000)) {
            std::fprintf(stderr, "annotation_latency_bench: xcompmgr did not stop\n");
            complete = false;
        }
        spinFor(300);
    }

    const QString pace = options.intervalMs > 0 ? QStringLiteral("a move every %1 ms at most").arg(options.intervalMs)
                                                : QStringLiteral("each move once the last shows");
    std::printf(
        "annotation_latency_bench: %d rounds of %lld moves in one pen drag over %d strokes, %dx%d, %s, %s grab\n",
        options.rounds, static_cast<long long>(path.size() - 1), options.strokes, screenWidth, screenHeight,
        qPrintable(pace), options.fullGrab ? "whole-root" : "segment");
    if (shaped)
        report("(a) annotation, shaped", *shaped);
    if (composited)
        report("(b) annotation, xcompmgr", *composited);
    if (bare)
        report("(c) bare window", *bare);
    if (bareComposited)
        report("(c') bare window, xcompmgr", *bareComposited);
    if (bare && shaped)
        reportRatio("(a)/(c)", *shaped, *bare);
    if (bare && composited)
        reportRatio("(b)/(c)", *composited, *bare);

    if (compositor.state() != QProcess::NotRunning) {
        compositor.kill();
        compositor.waitForFinished(3000);
    }
    return complete ? 0 : 1;
}
