/*
 * Runs each export on its own thread and brings results back to the thread of the ExportJobs
 * object as queued calls. start adds a list entry and launches the thread; the last queued call
 * runs done, then reap joins that thread and drops the entry. shutdown cancels and joins whatever
 * is left.
 */
#include "export/engine/ExportJobs.h"

#include "core/BackgroundWork.h"
#include "core/ThreadNames.h"

#include <QCoreApplication>
#include <QPointer>

namespace vantrel {

ExportJobs::ExportJobs(QObject* parent) : QObject(parent), runner_(&VideoExporter::run) {}

ExportJobs::~ExportJobs()
{
    shutdown();
}

std::shared_ptr<ExportJob> ExportJobs::start(VideoExporter::Request request, Progress progress, Done done)
{
    auto job = std::make_shared<ExportJob>();
    QPointer<ExportJobs> self(this);
    const std::stop_token stop = job->stop_.get_token();
    const ExportJob* key = job.get();
    threads_.push_back(Running{job, {}});
    threads_.back().thread = std::thread([self, key, stop, runner = runner_, request = std::move(request),
                                          progress = std::move(progress), done = std::move(done)]() mutable {
        ThreadNames::nameCurrentThread(ThreadNames::exporter);
        VideoExporter::Progress report = [self, &progress](double fraction) {
            // The queued call holds its own copy of progress, because it may run after the worker
            // and its captures are gone.
            queueOnThreadOf(self.data(), [self, progress, fraction] {
                if (self && progress)
                    progress(fraction);
            });
        };
        auto outcome = runner(request, report, stop);
        // The outcome, then the thread's end, reach the main thread in this order.
        queueOnThreadOf(self.data(), [self, key, done = std::move(done), outcome = std::move(outcome)] {
            if (!self)
                return;
            if (done)
                done(outcome);
            self->reap(key);
        });
    });
    return job;
}

void ExportJobs::reap(const ExportJob* job)
{
    // After shutdown has emptied the list, an outcome still queued finds no entry here, and
    // jobEnded is not emitted.
    for (auto it = threads_.begin(); it != threads_.end(); ++it) {
        if (it->job.get() != job)
            continue;
        // The thread has posted its outcome and is returning.
        if (it->thread.joinable())
            it->thread.join();
        threads_.erase(it);
        emit jobEnded();
        return;
    }
}

void ExportJobs::shutdown()
{
    // Cancelling all before joining any lets the exports wind down side by side.
    for (Running& running : threads_)
        running.job->cancel();
    for (Running& running : threads_) {
        if (running.thread.joinable())
            running.thread.join();
    }
    threads_.clear();
}

} // namespace vantrel

#include "moc_ExportJobs.cpp"
