// The flattening of annotations beside the plain Qt path, in one run:
// 1. AnnotationBaker::bake of a 3840 × 2160 screenshot on a 1920 × 1080 canvas (scale 2) with
//    40 items of every kind (straight and bent arrows, rectangles, ellipses, pen strokes,
//    highlighters, texts, emoji stickers and numbered badges, five of each) and 6 blur
//    rectangles covering a third of the canvas, beside the plain path on the same input: a
//    copy of the image painted with the same shapes through QPainter calls of its own, the
//    same rectangles pixelated by QImage::scaled down (smooth) and back up (fast).
// 2. AnnotationBaker::pixelatedPreview of the screenshot at the canvas size beside a smooth
//    QImage::scaled to the canvas size.
// Making the screenshot is not timed. Each measurement runs --rounds times (the two sides
// alternating which goes first); the median round is compared. Targets: bake at most 2× the
// plain path; the preview at most 2× the plain scale.
//
// Build (a build folder of its own, with the option on):
//   VANTREL_BUILD_DIR=$PWD/build-bench VANTREL_CMAKE_ARGS=-DVANTREL_BUILD_BENCH=ON scripts/build annotation_bench
// Run on one core (no display needed; Qt's offscreen platform is used unless one is set):
//   taskset -c 0 build-bench/bench/annotation_bench
// Options: --rounds N (default 7).
#include "annotation/model/AnnotationFlattening.h"
#include "annotation/model/AnnotationRendering.h"
#include "BenchScreenshot.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <vector>

using namespace vantrel;
using SteadyClock = std::chrono::steady_clock;

namespace {

constexpr int shotWidth = 3840;
constexpr int shotHeight = 2160;
const QSizeF canvasSize(1920, 1080);
constexpr qreal scale = 2;

double median(std::vector<double> values)
{
    std::ranges::sort(values);
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

QImage makeScreenshot()
{
    return bench::makeDesktopScreenshot(shotWidth, shotHeight);
}

AnnotationItem item(AnnotationKind kind, QList<QPointF> points, AnnotationColor color, qreal lineWidth)
{
    AnnotationItem result;
    result.kind = kind;
    result.points = std::move(points);
    result.color = color;
    result.lineWidth = lineWidth;
    return result;
}

// Five of each of eight kinds, spread over the canvas.
QList<AnnotationItem> makeItems()
{
    const AnnotationColor colours[] = {{1, 0.23, 0.19, 1}, {0, 0.48, 1, 1}, {0.2, 0.78, 0.35, 1}, {1, 0.8, 0, 1}};
    QList<AnnotationItem> items;
    for (int i = 0; i < 5; ++i) {
        const qreal x = 80 + i * 360;
        const AnnotationColor colour = colours[i % 4];
        items.append(item(AnnotationKind::arrow, {{x, 60}, {x + 250, 160}}, colour, 4));
        AnnotationItem bent = item(AnnotationKind::arrow, {{x, 200}, {x + 250, 260}, {x + 100, 120}}, colour, 6);
        bent.lineStyle = AnnotationLineStyle::dashed;
        items.append(bent);
        items.append(item(AnnotationKind::rectangle, {{x, 300}, {x + 260, 420}}, colour, 4));
        AnnotationItem ellipse = item(AnnotationKind::ellipse, {{x, 440}, {x + 260, 560}}, colour, 3);
        ellipse.lineStyle = AnnotationLineStyle::dotted;
        items.append(ellipse);
        QList<QPointF> stroke;
        for (int p = 0; p < 40; ++p)
            stroke.append({x + p * 6.5, 620 + 30 * std::sin(p / 4.0)});
        items.append(item(AnnotationKind::pen, stroke, colour, 5));
        items.append(item(AnnotationKind::highlighter, {{x, 700}, {x + 260, 700}}, {1, 0.9, 0, 1}, 4));
        AnnotationItem text = item(AnnotationKind::text, {{x + 130, 790}}, colour, 0);
        text.text = QStringLiteral("Look here\nsecond line");
        text.fontSize = 32;
        items.append(text);
        AnnotationItem sticker = item(AnnotationKind::sticker, {{x + 60, 920}}, colour, 0);
        sticker.emoji = QString::fromUtf8(i % 2 ? "\u2764\uFE0F" : "\U0001F449");
        sticker.fontSize = 64;
        items.append(sticker);
        AnnotationItem badge = item(AnnotationKind::sticker, {{x + 200, 920}}, colour, 0);
        badge.text = QString::number(i + 1);
        badge.fontSize = 40;
        items.append(badge);
    }
    return items.mid(0, 40);
}

// Six rectangles of 480 × 240 points: a third of the 1920 × 1080 canvas.
QList<RedactionRect> makeRedactions()
{
    QList<RedactionRect> redactions;
    for (int i = 0; i < 6; ++i)
        redactions.append({QUuid::createUuid(), QRectF(60 + (i % 3) * 620, 100 + (i / 3) * 560, 480, 240), {}});
    return redactions;
}

QPen plainPen(const AnnotationItem& item, qreal width)
{
    QPen pen(item.color.toQColor(), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    if (item.lineStyle == AnnotationLineStyle::dashed)
        pen.setDashPattern({2.4, 2.4});
    else if (item.lineStyle == AnnotationLineStyle::dotted)
        pen.setDashPattern({0.02, 2});
    return pen;
}

// The plain path: the same pixels by QImage::scaled and QPainter's own primitives.
QImage plainFlatten(const QImage& image, const QList<AnnotationItem>& items, const QList<RedactionRect>& redactions)
{
    QImage out = image.copy();
    QPainter painter(&out);
    for (const RedactionRect& redaction : redactions) {
        const QRect rect(qFloor(redaction.rect.x() * scale), qFloor(redaction.rect.y() * scale),
                         qCeil(redaction.rect.width() * scale), qCeil(redaction.rect.height() * scale));
        const int block = 20;
        const QImage small = image.copy(rect).scaled((rect.width() + block - 1) / block,
                                                     (rect.height() + block - 1) / block, Qt::IgnoreAspectRatio,
                                                     Qt::SmoothTransformation);
        painter.drawImage(rect.topLeft(), small.scaled(rect.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation));
    }
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    painter.scale(scale, scale);
    QFont textFont = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    textFont.setWeight(QFont::DemiBold);
    textFont.setPixelSize(32);
    QFont emojiFont;
    emojiFont.setFamilies({QStringLiteral("Noto Color Emoji")});
    emojiFont.setPixelSize(64);
    QFont badgeFont = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    badgeFont.setBold(true);
    badgeFont.setPixelSize(23);
    painter.setBrush(Qt::NoBrush);
    for (const AnnotationItem& item : items) {
        const QList<QPointF>& p = item.points;
        switch (item.kind) {
        case AnnotationKind::arrow: {
            QPainterPath path(p[0]);
            if (p.size() > 2)
                path.quadTo(p[2], p[1]);
            else
                path.lineTo(p[1]);
            painter.setPen(plainPen(item, item.lineWidth));
            painter.drawPath(path);
            painter.setPen(QPen(item.color.toQColor(), item.lineWidth, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(p[1], p[1] - QPointF(12, 7));
            painter.drawLine(p[1], p[1] - QPointF(7, 12));
            break;
        }
        case AnnotationKind::rectangle:
            painter.setPen(plainPen(item, item.lineWidth));
            painter.drawRoundedRect(QRectF(p[0], p[1]).normalized(), 6, 6);
            break;
        case AnnotationKind::ellipse:
            painter.setPen(plainPen(item, item.lineWidth));
            painter.drawEllipse(QRectF(p[0], p[1]).normalized());
            break;
        case AnnotationKind::pen:
            painter.setPen(plainPen(item, item.lineWidth));
            painter.drawPolyline(p.constData(), static_cast<int>(p.size()));
            break;
        case AnnotationKind::highlighter: {
            QColor colour = item.color.toQColor();
            colour.setAlphaF(0.32);
            painter.setPen(QPen(colour, 18, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(p[0], p[1]);
            break;
        }
        case AnnotationKind::text:
            painter.setPen(item.color.toQColor());
            painter.setFont(textFont);
            painter.drawText(QRectF(p[0] - QPointF(200, 50), QSizeF(400, 100)), Qt::AlignCenter, item.text);
            break;
        case AnnotationKind::sticker:
            if (!item.emoji.isEmpty()) {
                painter.setFont(emojiFont);
                painter.drawText(p[0] + QPointF(-34, 20), item.emoji);
            } else {
                const QRectF circle(p[0] - QPointF(20, 20), QSizeF(40, 40));
                painter.setPen(QPen(Qt::white, 2.4));
                painter.setBrush(item.color.toQColor());
                painter.drawEllipse(circle);
                painter.setBrush(Qt::NoBrush);
                painter.setFont(badgeFont);
                painter.drawText(circle, Qt::AlignCenter, item.text);
            }
            break;
        }
    }
    painter.end();
    return out;
}

// The median wall time in milliseconds of each side over `rounds`, alternating which side goes first.
std::pair<double, double> timeSides(int rounds, const std::function<void()>& ours, const std::function<void()>& plain)
{
    std::vector<double> oursTimes, plainTimes;
    const auto timed = [](const std::function<void()>& run) {
        const auto start = SteadyClock::now();
        run();
        return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
    };
    for (int round = 0; round < rounds; ++round) {
        if (round % 2) {
            plainTimes.push_back(timed(plain));
            oursTimes.push_back(timed(ours));
        } else {
            oursTimes.push_back(timed(ours));
            plainTimes.push_back(timed(plain));
        }
    }
    return {median(oursTimes), median(plainTimes)};
}

void report(const char* name, double ours, double plain, double target)
{
    const double ratio = ours / plain;
    std::printf("%-16s %8.1f ms   plain %8.1f ms   ratio %.2f (target at most %.0f×) %s\n", name, ours, plain, ratio,
                target, ratio <= target ? "met" : "MISSED");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    int rounds = 7;
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--rounds") && i + 1 < args.size()) {
            rounds = std::max(1, args[++i].toInt());
        } else {
            std::fprintf(stderr, "usage: annotation_bench [--rounds N]\n");
            return 2;
        }
    }

    const QImage screenshot = makeScreenshot();
    const QList<AnnotationItem> items = makeItems();
    const QList<RedactionRect> redactions = makeRedactions();
    std::printf("screenshot       %dx%d on a %gx%g canvas, %lld items, %lld blur rectangles\n", shotWidth, shotHeight,
                canvasSize.width(), canvasSize.height(), static_cast<long long>(items.size()),
                static_cast<long long>(redactions.size()));
    std::printf("rounds           %d (the median round is compared)\n", rounds);
    std::fflush(stdout);

    // One untimed pass of each warms the font caches.
    if (!AnnotationBaker::bake(screenshot, items, redactions, std::nullopt, canvasSize)) {
        std::fprintf(stderr, "bake gave no image\n");
        return 1;
    }
    plainFlatten(screenshot, items, redactions);

    QImage sink;
    const auto [bake, plainBake] = timeSides(
        rounds, [&] { sink = *AnnotationBaker::bake(screenshot, items, redactions, std::nullopt, canvasSize); },
        [&] { sink = plainFlatten(screenshot, items, redactions); });
    report("bake", bake, plainBake, 2);

    const QSize canvasPixels = canvasSize.toSize();
    const auto [preview, plainScale] = timeSides(
        rounds, [&] { sink = *AnnotationBaker::pixelatedPreview(screenshot, canvasSize); },
        [&] { sink = screenshot.scaled(canvasPixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation); });
    report("preview", preview, plainScale, 2);
    return 0;
}
