#pragma once

#include "editor/PreviewModel.h"
#include "editor/engine/CompositionBuilder.h"
#include "editor/engine/ManualPreviewPlayer.h"
#include "export/engine/ExportJobs.h"
#include "support/MovieMaker.h"
#include "support/TempDefaults.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace vantrel::test {

// A real export of a real recording, held at its first frame until it is cancelled: what a
// test does while it is held (close the window, press Escape) meets a run in the middle.
class HeldExport {
public:
    HeldExport()
    {
        MovieSpec spec;
        spec.seconds = 2.0;
        spec.tones = {440.0};
        source = dir.filePath("rec.mp4");
        EXPECT_TRUE(writeMovie(source, spec));
        jobs.setRunner([this](const VideoExporter::Request& request, const VideoExporter::Progress& progress,
                              std::stop_token stop) {
            return VideoExporter::run(
                request,
                [this, &progress, stop](double fraction) {
                    progress(fraction);
                    std::unique_lock lock(mutex_);
                    firstFrame_ = true;
                    wake_.notify_all();
                    wake_.wait(lock, [&] { return stop.stop_requested(); });
                },
                stop);
        });
    }

    // A model of the recording, on the real loader and builder, that exports to `destination`
    // and counts its usage events in `events`.
    std::unique_ptr<PreviewModel> model(const QString& destination, std::vector<QString>* events = nullptr)
    {
        PreviewModel::Engine engine;
        engine.loader = [](const QString& path, std::stop_token stop) { return TimelineSource::load(path, stop); };
        engine.builder = [](const CompositionBuilder::Request& request, std::stop_token stop) {
            return CompositionBuilder::build(request, stop);
        };
        engine.player = std::make_unique<ManualPreviewPlayer>();
        engine.exports = {[events](const QString& name, const TelemetryParams&) {
                              if (events)
                                  events->push_back(name);
                          },
                          [](const QString&) {},
                          &jobs,
                          {}};
        destination_ = destination;
        auto made = std::make_unique<PreviewModel>(source, std::move(engine));

        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return !made->document().isLoadingFirstSource() && !made->playback().isBuilding(); }, 15000));
        return made;
    }

    // Answers the question for the file with the destination model() was given.
    ExportController::AskDestination ask() const
    {
        return [destination = destination_](const QString&, const ExportOptions&,
                                            ExportController::DestinationAnswer answer) { answer(destination); };
    }

    bool waitForFirstFrame()
    {
        std::unique_lock lock(mutex_);
        return wake_.wait_for(lock, std::chrono::seconds(60), [&] { return firstFrame_; });
    }
    // Lets a cancelled run see its cancellation.
    void wakeUp()
    {
        std::lock_guard lock(mutex_);
        wake_.notify_all();
    }
    QStringList files() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

    TempDefaults defaults;
    QTemporaryDir dir;
    QString source;
    ExportJobs jobs;

private:
    QString destination_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool firstFrame_ = false;
};

} // namespace vantrel::test
