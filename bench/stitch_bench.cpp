// The stitch tray at 4K: six 3840x2160 screenshot-like PNGs (window frames, side bars, text,
// gradients; the same pixels every run) stitched into one vertical PNG with the default style.
//
// End to end: a child process imports the files through the tray's capped decoder, adds them
// to the tray model (which composes them at once) and quick-saves the stitched PNG; beside it
// `convert-im6.q16 shot*.png -append out.png` (Debian's imagemagick) in the same run, the two
// in turn. Each side runs in a process of its own; wall time, CPU time (user + system) and
// peak memory (maxrss) come from wait4. Target: no slower than convert, no more memory.
//
// Compose alone: the tray's composer beside a plain QPainter::drawImage of the same decoded
// shots into their frames on a new transparent canvas of the same size (the canvas made and
// cleared on both sides), alternated in one child process; median milliseconds (wall and CPU)
// per call. Target: compose at most 3x the plain draw.
//
// Build (a build folder of its own, with the option on):
//   VANTREL_BUILD_DIR=$PWD/build-bench VANTREL_CMAKE_ARGS=-DVANTREL_BUILD_BENCH=ON scripts/build stitch_bench
// Run (no X server needed; the shots go to a temporary folder, removed at the end):
//   build-bench/bench/stitch_bench [--runs N]
// Parts, to time from outside:
//   stitch_bench generate DIR      writes DIR/shot1.png … shot6.png
//   stitch_bench tray DIR OUT      import, compose and quick save of DIR's shots into OUT
//   stitch_bench compose DIR [N]   compose beside the plain draw, N times each
#include "BenchProcess.h"
#include "screenshots/ImageFormat.h"
#include "tray/ShotTrayModel.h"
#include "tray/TrayOutputs.h"
#include "tray/engine/ImageImport.h"
#include "tray/engine/StitchComposer.h"
#include "tray/engine/StitchLayout.h"

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

using namespace vantrel;

namespace {

constexpr int kShots = 6;
const QSize kShotSize(3840, 2160);

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

QStringList shotPaths(const QString& dir)
{
    QStringList paths;
    for (int i = 1; i <= kShots; ++i)
        paths << QDir(dir).filePath(QStringLiteral("shot%1.png").arg(i));
    return paths;
}

// A made-up desktop: a wallpaper gradient, windows with title bars, a side bar, lines of text,
// buttons and a chart. Seeded by `index`, so each shot differs and every run draws the same.
QImage screenshotLike(int index)
{
    QImage image(kShotSize, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    unsigned seed = 12345u + unsigned(index) * 7919u;
    const auto next = [&seed](int range) {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 8) % unsigned(range));
    };
    QLinearGradient wallpaper(0, 0, kShotSize.width(), kShotSize.height());
    wallpaper.setColorAt(0, QColor::fromHsv((index * 50) % 360, 120, 160));
    wallpaper.setColorAt(1, QColor::fromHsv((index * 50 + 140) % 360, 160, 60));
    painter.fillRect(image.rect(), wallpaper);
    painter.fillRect(0, 0, kShotSize.width(), 48, QColor(30, 30, 34));

    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(26);
    painter.setFont(font);
    for (int w = 0; w < 3; ++w) {
        const QRect window(200 + w * 900 + next(200), 150 + w * 260 + next(150), 2000 + next(600), 1300 + next(300));
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 60));
        painter.drawRoundedRect(window.translated(0, 16), 14, 14);
        painter.setBrush(QColor(248, 248, 250));
        painter.drawRoundedRect(window, 12, 12);
        painter.fillRect(QRect(window.left(), window.top(), window.width(), 56), QColor(228, 228, 232));
        painter.fillRect(QRect(window.left(), window.top() + 56, 420, window.height() - 56), QColor(238, 240, 244));
        painter.setPen(QColor(40, 40, 48));
        for (int line = 0; line < 30; ++line) {
            const int y = window.top() + 110 + line * 38;
            if (y > window.bottom() - 40)
                break;
            painter.drawText(window.left() + 24, y, QStringLiteral("Item %1").arg(line + 1));
            QString text;
            for (int word = 0, words = 4 + next(10); word < words; ++word)
                text += QStringLiteral("lorem%1 ").arg(next(1000));
            painter.drawText(window.left() + 460, y, text);
        }
        for (int b = 0; b < 4; ++b) {
            QLinearGradient button(0, window.bottom() - 90, 0, window.bottom() - 40);
            button.setColorAt(0, QColor(70, 130, 230));
            button.setColorAt(1, QColor(40, 90, 200));
            painter.setPen(Qt::NoPen);
            painter.setBrush(button);
            painter.drawRoundedRect(QRect(window.right() - 200 - b * 220, window.bottom() - 90, 190, 50), 10, 10);
        }
        painter.setPen(QPen(QColor(220, 80, 60), 4));
        QPointF last(window.left() + 480, window.bottom() - 200);
        for (int step = 1; step < 40; ++step) {
            const QPointF point(last.x() + 30, window.bottom() - 200 - next(300));
            painter.drawLine(last, point);
            last = point;
        }
    }
    return image;
}

int generate(const QString& dir)
{
    QDir().mkpath(dir);
    const QStringList paths = shotPaths(dir);
    for (int i = 0; i < kShots; ++i)
        if (!screenshotLike(i).save(paths[i], "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(paths[i]));
            return 1;
        }
    return 0;
}

// One end-to-end run: the files through the tray's import into the model, composed, and the
// stitched PNG quick-saved into `out`.
int trayRun(const QString& dir, const QString& out)
{
    ShotTrayModel model;
    TrayOutputs hooks;
    hooks.screenshotFolder = [out] { return out; };
    StitchOutputs outputs(model, std::move(hooks));
    model.importImages(ImageImport::loadSources(shotPaths(dir)));
    if (model.shots().size() != kShots || model.preview().isNull()) {
        std::fprintf(stderr, "the tray holds %lld shots\n", static_cast<long long>(model.shots().size()));
        return 1;
    }
    return outputs.quickSave(ImageFormat::png) ? 0 : 1;
}

double cpuNow()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

int composeRun(const QString& dir, int runs)
{
    QList<QImage> images;
    QList<QSizeF> sizes;
    for (const ShotSource& source : ImageImport::loadSources(shotPaths(dir))) {
        images << source.image;
        sizes << QSizeF(source.image.size());
    }
    if (images.size() != kShots) {
        std::fprintf(stderr, "decoded %lld shots\n", static_cast<long long>(images.size()));
        return 1;
    }
    const StitchStyle style;
    const StitchLayoutEngine::Result layout = StitchLayoutEngine::stackVertical(sizes, style.spacing);
    std::vector<double> composeWall, composeCpu, drawWall, drawCpu;
    QSize canvasSize;
    for (int run = 0; run < runs; ++run) {
        auto began = std::chrono::steady_clock::now();
        double cpu = cpuNow();
        {
            const auto composed = StitchComposer::compose(images, layout.frames, layout.size, style);
            if (!composed)
                return 1;
            canvasSize = composed->size();
        }
        composeCpu.push_back((cpuNow() - cpu) * 1e3);
        composeWall.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count());

        began = std::chrono::steady_clock::now();
        cpu = cpuNow();
        {
            QImage canvas(canvasSize, QImage::Format_ARGB32_Premultiplied);
            canvas.fill(Qt::transparent);
            QPainter painter(&canvas);
            for (qsizetype i = 0; i < images.size(); ++i)
                painter.drawImage(layout.frames[i].translated(style.outerPadding, style.outerPadding), images[i]);
        }
        drawCpu.push_back((cpuNow() - cpu) * 1e3);
        drawWall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count());
    }
    const double compose = median(composeWall);
    const double draw = median(drawWall);
    std::printf("compose alone, %dx%d canvas, median of %d: compose %.1f ms (cpu %.1f ms), plain draw %.1f ms "
                "(cpu %.1f ms), ratio %.2f (target <= 3)\n",
                canvasSize.width(), canvasSize.height(), runs, compose, median(composeCpu), draw, median(drawCpu),
                compose / draw);
    return 0;
}

using bench::ProcessRun;
using bench::runProcess;

void report(const char* name, const std::vector<ProcessRun>& runs)
{
    std::vector<double> wall, cpu, rss;
    int failed = 0;
    for (const ProcessRun& run : runs) {
        wall.push_back(run.wall);
        cpu.push_back(run.cpu);
        rss.push_back(double(run.maxrssKiB) / 1024.0);
        failed += run.status != 0;
    }
    std::printf("  %-8s wall %.3f s  cpu %.3f s  peak %.0f MiB%s\n", name, median(wall), median(cpu), median(rss),
                failed ? "  (some runs failed)" : "");
}

int whole(const char* self, int runs)
{
    QTemporaryDir temp;
    if (!temp.isValid())
        return 1;
    const QString shots = temp.filePath(QStringLiteral("shots"));
    const QString out = temp.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    if (runProcess({self, "generate", shots.toStdString()}).status != 0) {
        std::fprintf(stderr, "cannot make the shots\n");
        return 1;
    }
    std::vector<std::string> convert{"convert-im6.q16"};
    for (const QString& path : shotPaths(shots))
        convert.push_back(path.toStdString());
    convert.insert(convert.end(), {"-append", QDir(out).filePath(QStringLiteral("convert.png")).toStdString()});
    const std::vector<std::string> tray{self, "tray", shots.toStdString(), out.toStdString()};

    // A warm-up of each, then the two in turn.
    runProcess(tray);
    runProcess(convert);
    std::vector<ProcessRun> trayRuns, convertRuns;
    for (int run = 0; run < runs; ++run) {
        trayRuns.push_back(runProcess(tray));
        convertRuns.push_back(runProcess(convert));
    }
    std::printf("end to end, six %dx%d PNGs to one vertical PNG, median of %d runs:\n", kShotSize.width(),
                kShotSize.height(), runs);
    report("tray", trayRuns);
    report("convert", convertRuns);
    std::fflush(stdout);
    return runProcess({self, "compose", shots.toStdString(), std::to_string(std::max(3, runs))}, true).status;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 3 && args[1] == QLatin1String("generate"))
        return generate(args[2]);
    if (args.size() >= 4 && args[1] == QLatin1String("tray"))
        return trayRun(args[2], args[3]);
    if (args.size() >= 3 && args[1] == QLatin1String("compose")) {
        const int runs = args.size() >= 4 ? std::max(1, args[3].toInt()) : 5;
        return composeRun(args[2], runs);
    }
    int runs = 5;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[i + 1]));
    return whole("/proc/self/exe", runs);
}
