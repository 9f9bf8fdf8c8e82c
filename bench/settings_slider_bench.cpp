// A settings slider drag, step by step, beside a plain atomic file write of the same bytes.
//
// Every step of a drag stores the whole recording record: the settings window's Record tab's
// zoom slider (1.0 ... 3.5 by 0.1, an integer slider over 10 ... 35) moves one step, the tab
// hands the new zoom to the recording coordinator's setter, and the coordinator stores the record through the settings
// store into the user-defaults file, written atomically (a temporary file, fsync, rename).
// Each step is timed from the slider's action to the return of the handler. After each step
// the defaults file's bytes are written once more with a plain QSaveFile into the same
// folder, timed the same way, so both sides meet the same disk at the same moment.
//
// Reported: median and 99th percentile milliseconds per step of each side, and the ratio of
// the medians. Targets: median at most 1.5 times the plain write; 99th percentile under
// 16 ms (one frame at 60 Hz).
//
// Build (a build folder with the option on):
//   VANTREL_BUILD_DIR=$PWD/build-bench VANTREL_CMAKE_ARGS=-DVANTREL_BUILD_BENCH=ON scripts/build settings_slider_bench
// Run (no display needed):
//   QT_QPA_PLATFORM=offscreen build-bench/bench/settings_slider_bench [--steps N] [--dir FOLDER]
// --dir puts the temporary folder on another disk (default: the system's temporary folder).
#include "app/AppPreferences.h"
#include "app/widgets/CountdownOverlay.h"
#include "platform/Clock.h"
#include "platform/LoginItem.h"
#include "platform/UserDefaults.h"
#include "recording/RecordingCoordinator.h"
#include "recording/RecordingDevices.h"
#include "settings/SettingsContext.h"
#include "settings/SettingsRecordingTab.h"
#include "services/engine/Telemetry.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSlider>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace vantrel;

namespace {

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const auto index = static_cast<size_t>(p * double(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

double millisecondsOf(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption stepsOption(QStringLiteral("steps"), QStringLiteral("Slider steps."), QStringLiteral("N"),
                                         QStringLiteral("1000"));
    const QCommandLineOption dirOption(QStringLiteral("dir"), QStringLiteral("Folder for the temporary files."),
                                       QStringLiteral("FOLDER"), QDir::tempPath());
    parser.addOptions({stepsOption, dirOption});
    parser.addHelpOption();
    parser.process(app);
    const int steps = std::max(1, parser.value(stepsOption).toInt());

    QTemporaryDir folder(parser.value(dirOption) + QStringLiteral("/settings-slider-XXXXXX"));
    if (!folder.isValid()) {
        std::fprintf(stderr, "cannot make a temporary folder in %s\n", qPrintable(parser.value(dirOption)));
        return 1;
    }
    const QString defaultsPath = folder.filePath(QStringLiteral("defaults.json"));
    const QString plainPath = folder.filePath(QStringLiteral("plain.json"));
    UserDefaults::setStandardFilePath(defaultsPath);

    LoginItem loginItem(folder.filePath(QStringLiteral("autostart")), QStringLiteral("/bin/true"));
    AppPreferences preferences(UserDefaults::standard(), loginItem);
    Telemetry telemetry(UserDefaults::standard(), QStringLiteral("0.0.0"));
    CountdownOverlay countdown;
    RecordingCoordinator coordinator(Clock::system(), preferences, telemetry, countdown);
    RecordingDevices devices(coordinator);

    // The Record tab as the settings window makes it, and its zoom slider.
    SettingsContext context;
    context.preferences = &preferences;
    context.coordinator = &coordinator;
    context.recordingDevices = &devices;
    context.defaults = &UserDefaults::standard();
    SettingsRecordingTab tab(context, nullptr);
    auto* found = tab.findChild<QSlider*>(QStringLiteral("zoomSlider"));
    if (!found) {
        std::fprintf(stderr, "the Record tab has no zoom slider\n");
        return 1;
    }
    QSlider& slider = *found;
    int stored = 0;
    QObject::connect(&UserDefaults::standard(), &UserDefaults::changed, &app, [&](const QString&) { ++stored; });

    std::vector<double> store;
    std::vector<double> plain;
    store.reserve(size_t(steps));
    plain.reserve(size_t(steps));
    int direction = 1;
    for (int i = 0; i < steps; ++i) {
        if (slider.value() == slider.maximum())
            direction = -1;
        else if (slider.value() == slider.minimum())
            direction = 1;

        QElapsedTimer timer;
        timer.start();
        slider.triggerAction(direction > 0 ? QAbstractSlider::SliderSingleStepAdd
                                           : QAbstractSlider::SliderSingleStepSub);
        store.push_back(millisecondsOf(timer));

        QFile written(defaultsPath);
        if (!written.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "the store wrote no file\n");
            return 1;
        }
        const QByteArray bytes = written.readAll();

        timer.restart();
        QSaveFile out(plainPath);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
            std::fprintf(stderr, "plain write failed: %s\n", qPrintable(out.errorString()));
            return 1;
        }
        plain.push_back(millisecondsOf(timer));
    }

    if (stored != steps) {
        std::fprintf(stderr, "%d steps stored %d times\n", steps, stored);
        return 1;
    }
    const double storeMedian = percentile(store, 0.5), storeP99 = percentile(store, 0.99);
    const double plainMedian = percentile(plain, 0.5), plainP99 = percentile(plain, 0.99);
    std::printf("steps %d, defaults file %lld bytes, folder %s\n", steps,
                static_cast<long long>(QFileInfo(defaultsPath).size()), qPrintable(parser.value(dirOption)));
    std::printf("slider step (store)  median %.3f ms  p99 %.3f ms\n", storeMedian, storeP99);
    std::printf("plain QSaveFile      median %.3f ms  p99 %.3f ms\n", plainMedian, plainP99);
    std::printf("median ratio %.2f (target <= 1.5); p99 %s 16 ms\n", storeMedian / plainMedian,
                storeP99 < 16.0 ? "under" : "NOT under");
    return 0;
}
