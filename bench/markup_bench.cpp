// The edit canvas's repaint after a pointer move beside a plain image draw, in one run:
// a 2560 × 1440 screenshot on a canvas of the same size with 100 items covering every kind
// (straight and bent arrows, rectangles, ellipses, pen strokes, highlighters, texts, emoji
// stickers and numbered badges) and 10 blur rectangles, a selected arrow whose handles the
// pointer moves over, seen through a 1200 × 800 viewport in the middle of the zoomed canvas at
// zoom 1, 4 and 8. One sample of the canvas is a hover move sent to the canvas followed by the
// repaint that follows; one sample of the plain side is QPainter::drawImage of
// the same part of the screenshot at the same zoom (smooth) into a viewport-sized image. The two
// sides alternate sample by sample. The canvas sits in a scroll area of the viewport's size, as
// in the markup window, so a move repaints what the canvas marks changed (the handles under the
// pointer); a second line, for comparison, repaints the whole viewport after each move.
// Reported: median and 99th percentile in ms per side, their ratios and the pixels repainted per
// move. Targets, at each zoom: median at most 3×, 99th percentile at most 5× the plain draw.
//
// Build (a build folder of its own, with the option on):
//   VANTREL_BUILD_DIR=$PWD/build-bench VANTREL_CMAKE_ARGS=-DVANTREL_BUILD_BENCH=ON scripts/build markup_bench
// Run on one core (no display needed; Qt's offscreen platform is used unless one is set):
//   taskset -c 0 build-bench/bench/markup_bench
// Options: --samples N (default 300 per zoom and side).
#include "annotation/markup/AnnotationEditCanvas.h"
#include "annotation/markup/AnnotationEditingState.h"
#include "annotation/model/AnnotationDocument.h"
#include "annotation/model/AnnotationRendering.h"
#include "app/widgets/ReducedMotion.h"
#include "BenchScreenshot.h"

#include "platform/UserDefaults.h"
#include <QApplication>
#include <QImage>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

using namespace vantrel;
using SteadyClock = std::chrono::steady_clock;

namespace {

constexpr int shotWidth = 2560;
constexpr int shotHeight = 1440;
const QSize viewport(1200, 800);

double percentile(std::vector<double> values, double p)
{
    std::ranges::sort(values);
    const double rank = p * static_cast<double>(values.size() - 1);
    const auto low = static_cast<std::size_t>(std::floor(rank));
    const auto high = std::min(low + 1, values.size() - 1);
    return values[low] + (values[high] - values[low]) * (rank - static_cast<double>(low));
}

QImage makeScreenshot()
{
    return bench::makeDesktopScreenshot(shotWidth, shotHeight);
}

// 100 items, every kind in turn, spread over the canvas; the first is the arrow the pointer hovers.
void fill(AnnotationDocument& document, QUuid& hoveredArrow)
{
    QRandomGenerator random(7);
    const auto at = [&](int margin) {
        return QPointF(margin + random.bounded(shotWidth - 2 * margin),
                       margin + random.bounded(shotHeight - 2 * margin));
    };
    const QList<AnnotationColor> colours{AnnotationColor::fromQColor(QColor(255, 59, 48)),
                                         AnnotationColor::fromQColor(QColor(0, 122, 255)),
                                         AnnotationColor::fromQColor(QColor(255, 204, 0))};
    for (int i = 0; i < 100; ++i) {
        AnnotationItem item;
        item.color = colours.at(i % colours.size());
        item.lineWidth = 4 + i % 5;
        item.lineStyle = i % 4 == 3 ? AnnotationLineStyle::dashed : AnnotationLineStyle::solid;
        item.fontSize = 30;
        item.width = 260;
        const QPointF p = at(120);
        const QPointF q = p + QPointF(random.bounded(200) - 100, random.bounded(160) - 80);
        switch (i % 9) {
        case 0:
            item.kind = AnnotationKind::arrow;
            item.points = {p, q};
            break;
        case 1:
            item.kind = AnnotationKind::arrow;
            item.points = {p, q, (p + q) / 2 + QPointF(30, -40)};
            break;
        case 2:
            item.kind = AnnotationKind::rectangle;
            item.points = {p, q};
            break;
        case 3:
            item.kind = AnnotationKind::ellipse;
            item.points = {p, q};
            break;
        case 4:
            item.kind = AnnotationKind::pen;
            for (int k = 0; k < 40; ++k)
                item.points.append(p + QPointF(k * 4, 30 * std::sin(k / 4.0)));
            break;
        case 5:
            item.kind = AnnotationKind::highlighter;
            item.points = {p, p + QPointF(220, 0)};
            break;
        case 6:
            item.kind = AnnotationKind::text;
            item.points = {p};
            item.text = QStringLiteral("Look here %1").arg(i);
            break;
        case 7:
            item.kind = AnnotationKind::sticker;
            item.points = {p};
            item.emoji = QStringLiteral("🔥");
            item.fontSize = 64;
            break;
        default:
            item.kind = AnnotationKind::sticker;
            item.points = {p};
            item.text = QString::number(i);
            item.fontSize = 40;
            break;
        }
        if (i == 0) {
            // The hovered arrow lies in the middle of the canvas, inside every viewport.
            item.points = {QPointF(shotWidth / 2.0 - 40, shotHeight / 2.0),
                           QPointF(shotWidth / 2.0 + 40, shotHeight / 2.0)};
            hoveredArrow = item.id;
        }
        document.add(item);
    }
    for (int i = 0; i < 10; ++i) {
        const QPointF p = at(200);
        document.addRedaction(QRectF(p, QSizeF(120 + random.bounded(200), 60 + random.bounded(120))));
    }
}

struct Sides {
    std::vector<double> canvas;
    std::vector<double> plain;
};

// Counts the canvas's paint events and the pixels they cover.
class PaintCounter final : public QObject {
public:
    int paints = 0;
    qint64 pixels = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
            for (const QRect& rect : static_cast<QPaintEvent*>(event)->region())
                pixels += qint64(rect.width()) * rect.height();
        }
        return false;
    }
};

double millisecondsSince(SteadyClock::time_point start)
{
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int samples = 300;
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--samples") && i + 1 < args.size()) {
            samples = std::max(5, args[++i].toInt());
        } else {
            std::fprintf(stderr, "usage: markup_bench [--samples N]\n");
            return 2;
        }
    }

    // A hover change then repaints at once, in the measured sample; with motion each eased
    // frame repaints the same handle area later, from the event loop.
    ReducedMotion::setOverride(true);
    const QImage screenshot = makeScreenshot();
    AnnotationDocument document;
    QUuid arrow;
    fill(document, arrow);
    // Tool choices go to a scratch store, never the user's own.
    QTemporaryDir home;
    UserDefaults defaults(home.filePath(QStringLiteral("defaults.json")));
    AnnotationEditingState state(defaults);
    state.setTool(AnnotationEditTool::select);
    state.setSelectedID(arrow);
    auto* canvas = new AnnotationEditCanvas(screenshot, QSizeF(shotWidth, shotHeight), document, state);
    // The window the markup editor shows it in: a scroll area whose viewport is the viewport.
    QScrollArea area;
    area.setFrameShape(QFrame::NoFrame);
    area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area.setWidget(canvas);
    area.resize(viewport);
    area.show();
    PaintCounter counter;
    canvas->installEventFilter(&counter);
    std::printf("screenshot  %dx%d, %lld items, %lld blur rectangles, viewport %dx%d, %d samples per side\n", shotWidth,
                shotHeight, static_cast<long long>(document.items().size()),
                static_cast<long long>(document.redactions().size()), viewport.width(), viewport.height(), samples);
    std::printf("%-5s %-14s %10s %10s %10s %10s %7s %7s %12s\n", "zoom", "canvas", "med ms", "p99 ms", "plain med",
                "plain p99", "med ×", "p99 ×", "px painted");

    QImage target(viewport, QImage::Format_ARGB32_Premultiplied);
    bool allMet = true;
    const auto report = [&](qreal zoom, const char* what, const Sides& sides, qint64 pixels, bool counts) {
        const double canvasMedian = percentile(sides.canvas, 0.5);
        const double canvasP99 = percentile(sides.canvas, 0.99);
        const double plainMedian = percentile(sides.plain, 0.5);
        const double plainP99 = percentile(sides.plain, 0.99);
        const double medianRatio = canvasMedian / plainMedian;
        const double p99Ratio = canvasP99 / plainP99;
        const bool met = medianRatio <= 3 && p99Ratio <= 5;
        if (counts)
            allMet = allMet && met;
        std::printf("%-5g %-14s %10.3f %10.3f %10.3f %10.3f %7.2f %7.2f %12lld %s\n", zoom, what, canvasMedian,
                    canvasP99, plainMedian, plainP99, medianRatio, p99Ratio, static_cast<long long>(pixels),
                    counts ? (met ? "met" : "MISSED") : "");
        std::fflush(stdout);
    };
    const auto plainDraw = [&](const QRectF& source) {
        const auto start = SteadyClock::now();
        QPainter painter(&target);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(QPointF(0, 0), QSizeF(viewport)), screenshot, source);
        painter.end();
        return millisecondsSince(start);
    };
    for (const qreal zoom : {1.0, 4.0, 8.0}) {
        canvas->setCanvasZoom(zoom);
        // The viewport in the middle of the zoomed canvas.
        const QPoint origin((canvas->width() - viewport.width()) / 2, (canvas->height() - viewport.height()) / 2);
        area.horizontalScrollBar()->setValue(origin.x());
        area.verticalScrollBar()->setValue(origin.y());
        QApplication::processEvents();
        const QRect shown(origin, viewport);
        const QRectF source(QPointF(origin) / zoom, QSizeF(viewport) / zoom);
        // The pointer goes back and forth between the arrow's end handle and off it.
        const QPointF end = canvas->mapFromDocument(QPointF(shotWidth / 2.0 + 40, shotHeight / 2.0));
        const QPointF off = canvas->mapFromDocument(QPointF(shotWidth / 2.0, shotHeight / 2.0 + 60));
        const auto moveTo = [&](int i) {
            const QPointF at = i % 2 ? end : off;
            QMouseEvent move(QEvent::MouseMove, at, canvas->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                             Qt::NoModifier);
            QApplication::sendEvent(canvas, &move);
        };

        // 1. What a pointer move costs in the window: the move, then the repaint Qt asks of the
        // canvas for what it marked changed.
        Sides moves;
        counter.pixels = 0;
        for (int i = -3; i < samples; ++i) {
            const auto start = SteadyClock::now();
            const int paintsBefore = counter.paints;
            moveTo(i);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
            if (counter.paints == paintsBefore)
                QApplication::processEvents();
            const double canvasTime = millisecondsSince(start);
            const double plainTime = plainDraw(source);
            if (i >= 0) {
                moves.canvas.push_back(canvasTime);
                moves.plain.push_back(plainTime);
            }
        }
        report(zoom, "pointer move", moves, counter.pixels / std::max(1, samples + 3), true);

        // 2. For comparison, the whole viewport repainted after each move.
        Sides whole;
        for (int i = -3; i < samples; ++i) {
            const auto start = SteadyClock::now();
            moveTo(i);
            canvas->render(&target, QPoint(), QRegion(shown), QWidget::DrawChildren);
            const double canvasTime = millisecondsSince(start);
            const double plainTime = plainDraw(source);
            if (i >= 0) {
                whole.canvas.push_back(canvasTime);
                whole.plain.push_back(plainTime);
            }
        }
        QApplication::processEvents();
        report(zoom, "whole viewport", whole, qint64(viewport.width()) * viewport.height(), false);
    }
    std::printf("targets (pointer move): median ≤ 3×, 99th percentile ≤ 5× the plain draw: %s\n",
                allMet ? "met" : "missed");
    return 0;
}
