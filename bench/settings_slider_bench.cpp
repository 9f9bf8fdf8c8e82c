// The GUI thread's longest stall while a settings slider is dragged, with the store's writes
// off the GUI thread, beside the same drag waiting for each write as the store used to.
//
// Every step of a drag stores the whole recording record: the settings window's Record tab's
// zoom slider (1.0 ... 3.5 by 0.1, an integer slider over 10 ... 35) moves one step, the tab
// hands the new zoom to the recording coordinator's setter, and the coordinator stores the
// record through the settings store into the user-defaults file, written atomically (a
// temporary file, fsync, rename). Each step is timed on the GUI thread from the slider's
// action to the return of the handler; the event loop turns between steps.
//
// Two drags in one run, on the same disk: "waiting" flushes the store inside each step (every
// change waits for its own read, merge, write and sync on the GUI thread, as before the writes
// moved to the store's thread); "off the GUI thread" only hands each change over.
//
// Reported: for each drag, the longest step (the GUI thread's longest stall), the 99th
// percentile and the median in milliseconds, and the writes made. Target: the longest stall
// off the GUI thread under 16 ms (one frame at 60 Hz).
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
#include <QFileInfo>
#include <QSlider>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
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
    UserDefaults& defaults = UserDefaults::standard();
    int stored = 0;
    QObject::connect(&defaults, &UserDefaults::changed, &app, [&](const QString&) { ++stored; });
    std::atomic<int> writes = 0;
    defaults.setBeforeWriteForTesting([&writes](const QStringList&) { ++writes; });

    struct Drag {
        const char* name;
        bool waitForEachWrite;
    };
    int direction = 1;
    for (const Drag drag : {Drag{"waiting", true}, Drag{"off the GUI thread", false}}) {
        std::vector<double> stepMs;
        stepMs.reserve(size_t(steps));
        stored = 0;
        writes = 0;
        for (int i = 0; i < steps; ++i) {
            if (slider.value() == slider.maximum())
                direction = -1;
            else if (slider.value() == slider.minimum())
                direction = 1;

            QElapsedTimer timer;
            timer.start();
            slider.triggerAction(direction > 0 ? QAbstractSlider::SliderSingleStepAdd
                                               : QAbstractSlider::SliderSingleStepSub);
            if (drag.waitForEachWrite)
                defaults.flush();
            stepMs.push_back(millisecondsOf(timer));
            QCoreApplication::processEvents();
        }
        defaults.flush();
        if (stored != steps) {
            std::fprintf(stderr, "%d steps stored %d times\n", steps, stored);
            return 1;
        }
        const double longest = *std::max_element(stepMs.begin(), stepMs.end());
        std::printf("%-20s longest stall %8.3f ms  p99 %8.3f ms  median %8.3f ms  writes %d\n", drag.name, longest,
                    percentile(stepMs, 0.99), percentile(stepMs, 0.5), writes.load());
        if (!drag.waitForEachWrite)
            std::printf("longest stall off the GUI thread %s 16 ms\n", longest < 16.0 ? "under" : "NOT under");
    }
    std::printf("steps %d per drag, defaults file %lld bytes, folder %s\n", steps,
                static_cast<long long>(QFileInfo(defaultsPath).size()), qPrintable(parser.value(dirOption)));
    return 0;
}
