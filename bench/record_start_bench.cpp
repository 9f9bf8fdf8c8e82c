// The main thread during a recording's start: the longest stall of the GUI thread between the
// start and the recording running, with the movie writer made and warmed up off the main
// thread (RecordingPipeline::startInBackground, what the recorder does) beside the writer
// made on it (RecordingPipeline::start, the reference). A 1 ms timer ticks on the main thread
// throughout; the stall is the longest time between two of its turns (or between the last
// turn and the moment the recording runs). Each recording is discarded once it runs.
//
// Usage (needs an X display and the build with -DVANTREL_BUILD_BENCH=ON; bench/record_bench.sh
// runs it idle and under its CPU load):
//   scripts/with-session build/bench/record_start_bench [--starts N]   (default 5 of each)
// Prints, for each way, the longest and the median stall of the N starts in milliseconds.
#include "capture/RecordingPipeline.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace vantrel;

namespace {

struct Stall {
    double longestMs = 0.0;
    bool started = false;
};

Stall measure(RecordingPipeline& pipeline, const RecordingPipelineConfig& config, bool inBackground)
{
    Stall stall;
    QElapsedTimer clock;
    clock.start();
    qint64 lastTurnNs = clock.nsecsElapsed();
    const auto turn = [&] {
        const qint64 now = clock.nsecsElapsed();
        stall.longestMs = std::max(stall.longestMs, double(now - lastTurnNs) / 1e6);
        lastTurnNs = now;
    };
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(1);
    QObject::connect(&heartbeat, &QTimer::timeout, turn);

    QEventLoop loop;
    const auto running = [&](bool started) {
        turn();
        stall.started = started;
        loop.quit();
    };
    QTimer::singleShot(0, [&] {
        turn();
        if (inBackground)
            pipeline.startInBackground(config, [&](auto started) { running(started.has_value()); });
        else
            running(pipeline.start(config).has_value());
    });
    // A start that never ends is a failure, not a stall.
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    heartbeat.start();
    loop.exec();
    heartbeat.stop();
    (void)pipeline.discard();
    return stall;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    int starts = 5;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--starts") == 0)
            starts = std::max(1, std::atoi(argv[i + 1]));

    QTemporaryDir folder;
    RecordingPipeline pipeline;
    RecordingPipelineConfig config;
    config.audioSource = AudioSource::none;

    std::printf("%-34s %8s %8s %8s\n", "GUI-thread stall of a start", "longest", "median", "starts");
    for (const bool inBackground : {true, false}) {
        std::vector<double> stalls;
        for (int i = 0; i < starts; ++i) {
            config.outputURL = QUrl::fromLocalFile(
                folder.filePath(QStringLiteral("start-%1-%2.mp4").arg(inBackground).arg(i)));
            const Stall stall = measure(pipeline, config, inBackground);
            if (!stall.started) {
                std::fprintf(stderr, "a start failed\n");
                return 1;
            }
            stalls.push_back(stall.longestMs);
            // Let the discarded writer's threads end before the next start.
            QElapsedTimer settle;
            settle.start();
            while (settle.elapsed() < 300)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        std::sort(stalls.begin(), stalls.end());
        std::printf("%-34s %6.1f ms %6.1f ms %8d\n",
                    inBackground ? "writer made off the main thread" : "writer made on it (reference)", stalls.back(),
                    stalls[stalls.size() / 2], starts);
    }
    return 0;
}
