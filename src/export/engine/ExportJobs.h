#pragma once

#include "export/engine/VideoExporter.h"

#include <QObject>

#include <expected>
#include <functional>
#include <list>
#include <memory>
#include <stop_token>
#include <thread>

namespace vantrel {

// One running export, as its starter holds it.
class ExportJob {
public:
    // Asks the export to stop; it notices before the next frame.
    void cancel() { stop_.request_stop(); }
    bool isCancelled() const { return stop_.stop_requested(); }

private:
    friend class ExportJobs;
    std::stop_source stop_;
};

// The application's running exports. An export belongs to the application, not to the
// window that started it: the window may close (it cancels its export and returns at once)
// while the export's thread finishes the frame in hand and removes its partial file. Quitting
// cancels every export and waits for their threads; no thread outlives the registry.
// Main thread only.
class ExportJobs final : public QObject {
    Q_OBJECT

public:
    using Done = std::function<void(std::expected<void, ExportFailure>)>;
    using Progress = std::function<void(double)>;
    // What a job runs; VideoExporter::run in the application.
    using Runner = std::function<std::expected<void, ExportFailure>(const VideoExporter::Request&,
                                                                    const VideoExporter::Progress&, std::stop_token)>;

    explicit ExportJobs(QObject* parent = nullptr);
    // Cancels every export and waits for it.
    ~ExportJobs() override;

    // Starts the export on a thread of its own. `progress` and `done` are called on the main
    // thread while the registry lives: every fraction the export reports, then the outcome
    // once. The returned handle cancels it.
    std::shared_ptr<ExportJob> start(VideoExporter::Request request, Progress progress, Done done);
    // For tests: what a job runs instead of VideoExporter::run.
    void setRunner(Runner runner) { runner_ = std::move(runner); }

    // Cancels every export and blocks until each thread has ended.
    void shutdown();
    int runningCount() const { return static_cast<int>(threads_.size()); }

signals:
    // A job's thread has ended (after its done callback ran).
    void jobEnded();

private:
    struct Running {
        std::shared_ptr<ExportJob> job;
        std::thread thread;
    };
    void reap(const ExportJob* job);

    Runner runner_;
    std::list<Running> threads_;
};

} // namespace vantrel
