// Full-screen screenshot: from pressing Ctrl+Alt+4 to the PNG complete on disk, minus the
// fixed 0.25 s wait before a full-screen capture, beside scrot writing the same screen.
//
// Run inside an X session of 1920×1080 with the application built, e.g.
//   scripts/with-session build/bench/screenshot_bench build/src/vantrel
// It starts the application with a temporary home, covers the screen with a busy picture
// (noise, so the PNG encoder has real work), takes 10 shots each way and prints the medians
// in milliseconds, their ratio and both files' sizes. Then it does the same on a desktop-like
// picture (window panes with text over a gradient, bench/BenchScreenshot.h), where the size
// of the file depends on how well it is compressed. Set VANTREL_APP_LOG to a file to keep
// the application's log.
//
// Then the application runs once more with its vector paths narrowed to the plain ones
// (VANTREL_CPU_FEATURES=plain, which only a build for tests reads: scripts/build's default)
// and takes the same shots, so the figure of a processor without SSSE3 shows beside this
// one's.
//
// Where the time goes on two cores (noise screen): the key reaches the application about
// 16 ms after xdotool starts (mostly xdotool's own start-up, which scrot's figure has too);
// the wait counts from the key. The grab is set up during the wait (connection, shared memory
// mapped on both sides), so listing the screen and grabbing take 1 + 3-4 ms; handing the
// picture to the save thread 1-2 ms. The PNG: noise is found out on a row of each group and
// stored (about 3 ms of encoding), and its parts go to the disk while the rest is encoded;
// writing the last parts, syncing and naming the 6 MB file is most of the 10-15 ms from the
// save thread's start to the file. On the desktop-like screen deflating takes 10-15 ms.
// scrot spends most of its time deflating the noise.
#include "BenchScreenshot.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QProcess>
#include <QRandomGenerator>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// The file holds a whole PNG: the signature at the start and the IEND chunk at the end.
// Cheap enough to ask every poll; the full decode is checked once the clock has stopped.
bool complete(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() < 8 + 12)
        return false;
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    static const QByteArray end("\0\0\0\0IEND\xae\x42\x60\x82", 12);
    if (file.read(8) != signature || !file.seek(file.size() - 12))
        return false;
    return file.read(12) == end;
}

bool decodes(const QString& path)
{
    QImageReader reader(path);
    return reader.canRead() && !reader.read().isNull();
}

struct Round {
    std::vector<double> vantrel; // ms from the key to the file, minus the wait
    std::vector<double> scrot;   // ms of one scrot run
    qint64 vantrelBytes = 0;     // the size of the last file of each
    qint64 scrotBytes = 0;
};

// Shows `picture` over the whole screen, then takes `shots` screenshots through the running
// application (files in `folder`) and as many with scrot (files in `scratch`).
Round measure(QLabel& cover, const QImage& picture, const QString& folder, const QString& scratch, int shots,
              bool withScrot = true)
{
    cover.setPixmap(QPixmap::fromImage(picture));
    QTest::qWait(500);
    Round round;
    for (int i = 0; i < shots; ++i) {
        const int before = static_cast<int>(QDir(folder).entryList(QDir::Files).size());
        QElapsedTimer timer;
        timer.start();
        QProcess::execute("xdotool", {"key", "ctrl+alt+4"});
        QString file;
        while (timer.elapsed() < 10000) {
            const QStringList files = QDir(folder).entryList(QDir::Files, QDir::Time);
            if (files.size() > before && complete(QDir(folder).filePath(files.first()))) {
                file = files.first();
                break;
            }
            QTest::qWait(2);
        }
        if (file.isEmpty()) {
            std::fprintf(stderr, "shot %d never arrived\n", i);
            continue;
        }
        const double elapsed = static_cast<double>(timer.nsecsElapsed()) / 1e6 - 250.0;
        if (!decodes(QDir(folder).filePath(file))) {
            std::fprintf(stderr, "shot %d does not decode\n", i);
            continue;
        }
        round.vantrel.push_back(elapsed);
        round.vantrelBytes = QFileInfo(QDir(folder).filePath(file)).size();
        QTest::qWait(1100); // one file name per second
    }

    for (int i = 0; withScrot && i < shots; ++i) {
        const QString path = QDir(scratch).filePath(QStringLiteral("scrot-%1.png").arg(i));
        QElapsedTimer timer;
        timer.start();
        if (QProcess::execute("scrot", {"-o", path}) != 0) {
            std::fprintf(stderr, "scrot failed (is it installed?)\n");
            break;
        }
        round.scrot.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        round.scrotBytes = QFileInfo(path).size();
    }
    return round;
}

double ratio(double a, double b)
{
    return b > 0 ? a / b : 0.0;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication qtApp(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: screenshot_bench <path to vantrel>\n");
        return 2;
    }
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QImage busy(screen.size(), QImage::Format_RGB32);
    auto* random = QRandomGenerator::global();
    for (int y = 0; y < busy.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(busy.scanLine(y));
        for (int x = 0; x < busy.width(); ++x)
            line[x] = 0xff000000u | (random->generate() & 0x00ffffffu);
    }
    QLabel cover;
    cover.setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    cover.setGeometry(screen);
    cover.setPixmap(QPixmap::fromImage(busy));
    cover.show();

    // The application with a temporary home; `plain` narrows its vector paths to the plain ones.
    struct App {
        QTemporaryDir home;
        QProcess process;
        QString folder() const { return home.filePath("Pictures/Vantrel"); }
    };
    const auto start = [&](App& app, bool plain) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", app.home.path());
        env.insert("XDG_CONFIG_HOME", app.home.filePath("config"));
        env.insert("XDG_DATA_HOME", app.home.filePath("data"));
        if (plain)
            env.insert("VANTREL_CPU_FEATURES", "plain");
        app.process.setProcessEnvironment(env);
        if (const QString log = qEnvironmentVariable("VANTREL_APP_LOG"); !log.isEmpty())
            app.process.setStandardErrorFile(log, QIODevice::Append);
        app.process.start(QString::fromLocal8Bit(argv[1]), {});
        if (!app.process.waitForStarted(10000)) {
            std::fprintf(stderr, "could not start %s\n", argv[1]);
            return false;
        }
        QTest::qWait(2500);
        return true;
    };
    const auto stop = [](App& app) {
        app.process.terminate();
        app.process.waitForFinished(5000);
    };

    constexpr int shots = 10;
    const QImage desktop = vantrel::bench::makeDesktopScreenshot(screen.width(), screen.height());
    Round noise;
    Round panes;
    {
        App app;
        if (!start(app, false))
            return 1;
        noise = measure(cover, busy, app.folder(), app.home.path(), shots);
        panes = measure(cover, desktop, app.folder(), app.home.path(), shots);
        stop(app);
    }
    Round plainNoise;
    Round plainPanes;
    {
        App app;
        if (!start(app, true))
            return 1;
        plainNoise = measure(cover, busy, app.folder(), app.home.path(), shots, false);
        plainPanes = measure(cover, desktop, app.folder(), app.home.path(), shots, false);
        stop(app);
    }
    std::printf("screen %dx%d, %d shots each\n", screen.width(), screen.height(), shots);
    std::printf("vantrel Ctrl+Alt+4 to PNG on disk, minus 250 ms wait: median %.1f ms\n", median(noise.vantrel));
    std::printf("scrot writing the same screen:                      median %.1f ms\n", median(noise.scrot));
    std::printf("vantrel / scrot: %.2fx; files: vantrel %lld bytes, scrot %lld bytes (%.2fx)\n",
                ratio(median(noise.vantrel), median(noise.scrot)), static_cast<long long>(noise.vantrelBytes),
                static_cast<long long>(noise.scrotBytes),
                ratio(static_cast<double>(noise.vantrelBytes), static_cast<double>(noise.scrotBytes)));
    std::printf("desktop-like screen: vantrel median %.1f ms, scrot median %.1f ms (%.2fx); files: vantrel %lld "
                "bytes, scrot %lld bytes (%.2fx)\n",
                median(panes.vantrel), median(panes.scrot), ratio(median(panes.vantrel), median(panes.scrot)),
                static_cast<long long>(panes.vantrelBytes), static_cast<long long>(panes.scrotBytes),
                ratio(static_cast<double>(panes.vantrelBytes), static_cast<double>(panes.scrotBytes)));
    std::printf("on the plain paths (no SSSE3): noise median %.1f ms (%.2fx scrot), desktop-like median %.1f ms "
                "(%.2fx scrot)\n",
                median(plainNoise.vantrel), ratio(median(plainNoise.vantrel), median(noise.scrot)),
                median(plainPanes.vantrel), ratio(median(plainPanes.vantrel), median(panes.scrot)));
    return 0;
}
