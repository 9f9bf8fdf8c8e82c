#pragma once

#include "editor/PreviewModel.h"
#include "editor/engine/ManualPreviewPlayer.h"

#include "support/TempDefaults.h"

#include <QFileInfo>
#include <QHash>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace vantrel::test {

// A movie that exists only in the rig's loader.
struct FakeMovie {
    double duration = 2.0;
    double fps = 30.0;
    QSizeF size{64, 48};
    QTransform transform;

    static FakeMovie of(double seconds, double fps = 30.0)
    {
        FakeMovie movie;
        movie.duration = seconds;
        movie.fps = fps;
        return movie;
    }
};

// What the rig's builder does, shared with its worker threads: it counts its calls, holds the
// builds of a timeline of a held length until that length is released (whatever their stop
// token says), and fails while a failure is set. A build that succeeds gives a composition of the timeline's length.
struct BuildGate {
    std::mutex mutex;
    std::condition_variable wake;
    std::set<double> held; // timeline lengths in seconds
    std::optional<CompositionBuildError> failure;
    std::atomic<int> calls = 0;
    std::atomic<int> stopsSeen = 0;

    void hold(double seconds)
    {
        std::lock_guard lock(mutex);
        held.insert(seconds);
    }
    void release(std::optional<double> seconds = std::nullopt)
    {
        std::lock_guard lock(mutex);
        if (seconds)
            held.erase(*seconds);
        else
            held.clear();
        wake.notify_all();
    }

    std::expected<BuiltTimeline, CompositionBuildError> build(const CompositionBuilder::Request& request,
                                                              std::stop_token stop)
    {
        ++calls;
        const double total = Timeline::totalDuration(request.clips);
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return !held.contains(total); });
        if (stop.stop_requested())
            ++stopsSeen;
        if (failure)
            return std::unexpected(*failure);
        auto composition = std::make_shared<media::Composition>();
        const auto length = media::MediaTime::fromSeconds(total, 30000);
        EXPECT_TRUE(composition->addTrack(media::TrackKind::video).insertEmpty({media::MediaTime::zero(), *length}));
        BuiltTimeline built;
        built.composition = composition;
        return built;
    }
};

// An answer to the export's question for the file: always `destination`.
inline ExportController::AskDestination answering(std::optional<QString> destination)
{
    return [destination](const QString&, const ExportOptions&, ExportController::DestinationAnswer answer) {
        answer(destination);
    };
}

// A model over movies that live in memory, with the rig's builder and a player driven by hand.
// The backdrop and export options are read from and written to a temporary store.
class ModelRig {
public:
    explicit ModelRig(QHash<QString, FakeMovie> movies, std::optional<QString> first = std::nullopt,
                      PreviewModel::ExportServices exports = {})
        : movies_(std::move(movies))
    {
        PreviewModel::Engine engine;
        engine.loader = [movies = movies_](const QString& path, std::stop_token) {
            const auto it = movies.constFind(QFileInfo(path).fileName());
            if (it == movies.cend())
                return std::expected<TimelineSource, TimelineLoadError>(
                    std::unexpected(TimelineLoadError(ExportError::noVideoTrack())));
            TimelineSource source;
            source.id = TimelineSourceID::make();
            source.path = TimelineSource::standardized(path);
            source.duration = it->duration;
            source.nominalFPS = it->fps;
            source.naturalSize = it->size;
            source.preferredTransform = it->transform;
            return std::expected<TimelineSource, TimelineLoadError>(source);
        };
        engine.builder = [gate = gate](const CompositionBuilder::Request& request, std::stop_token stop) {
            return gate->build(request, std::move(stop));
        };
        auto player = std::make_unique<ManualPreviewPlayer>();
        this->player = player.get();
        engine.player = std::move(player);
        engine.exports = std::move(exports);
        model = std::make_unique<PreviewModel>(first ? std::optional(path(*first)) : std::nullopt, std::move(engine));
    }

    // A build still held when the test ends goes on, and its result reaches nobody.
    ~ModelRig() { gate->release(); }

    static QString path(const QString& name) { return QStringLiteral("/rig/") + name; }

    // Adds the movie and waits until its build is in.
    void add(const QString& name, std::optional<int> index = std::nullopt)
    {
        bool answered = false;
        model->document().addSource(path(name), index, [&](std::expected<void, QString> outcome) {
            EXPECT_TRUE(outcome.has_value()) << name.toStdString();
            answered = true;
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 15000)) << name.toStdString();
        settle();
    }

    // Waits until the first load and every build are in.
    void settle()
    {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !model->document().isLoadingFirstSource() && !model->playback().isBuilding(); }, 15000));
    }

    // Puts the playhead where the player says it is.
    void playheadTo(double seconds) { player->report(*media::MediaTime::fromSeconds(seconds, 30000)); }

    // The file names of the clips, in order, joined by spaces.
    QString names() const
    {
        QStringList list;
        for (const TimelineClip& clip : model->document().clips()) {
            const TimelineSource* source = model->document().source(clip.sourceID);
            list << (source ? QFileInfo(source->path).fileName() : QStringLiteral("?"));
        }
        return list.join(u' ');
    }

    // The installed item's length in seconds; -1 without an item.
    double itemSeconds() const { return player->item() ? player->item()->composition->duration().seconds() : -1.0; }

    TempDefaults defaults;
    std::shared_ptr<BuildGate> gate = std::make_shared<BuildGate>();
    ManualPreviewPlayer* player = nullptr;
    std::unique_ptr<PreviewModel> model;

private:
    QHash<QString, FakeMovie> movies_;
};

} // namespace vantrel::test
