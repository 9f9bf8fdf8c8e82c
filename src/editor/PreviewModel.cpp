/*
 * Joins one editor window's document, playback and export. The public constructors end in the
 * private one, after withDefaults has filled the gaps in the engine. From then on signals do the
 * work: status lines from the three parts go through setStatus, pause requests from the document
 * and the exporter pause the player, and a stale item makes the playback rebuild.
 */
#include "editor/PreviewModel.h"

#include "editor/engine/MediaPreviewPlayer.h"
#include "platform/UserDefaults.h"

#include <utility>

namespace vantrel {
namespace {

PreviewModel::Engine withDefaults(PreviewModel::Engine engine)
{
    if (!engine.loader)
        engine.loader = [](const QString& path, std::stop_token stop) { return TimelineSource::load(path, stop); };
    if (!engine.builder)
        engine.builder = [](const CompositionBuilder::Request& request, std::stop_token stop) {
            return CompositionBuilder::build(request, stop);
        };
    if (!engine.player)
        engine.player = std::make_unique<MediaPreviewPlayer>();
    if (!engine.clock)
        engine.clock = &Clock::system();
    if (!engine.store)
        engine.store = &UserDefaults::standard();
    return engine;
}

} // namespace

PreviewModel::PreviewModel(std::optional<QString> sourcePath, QObject* parent)
    : PreviewModel(std::move(sourcePath), Engine{}, parent)
{
}

PreviewModel::PreviewModel(std::optional<QString> sourcePath, Loader loader, Clock& clock, QObject* parent)
    : PreviewModel(std::move(sourcePath), Engine{std::move(loader), {}, {}, &clock, {}, {}}, parent)
{
}

PreviewModel::PreviewModel(std::optional<QString> sourcePath, Engine engine, QObject* parent)
    : PreviewModel(withDefaults(std::move(engine)), std::move(sourcePath), parent)
{
}

// Needs an engine that has been through withDefaults, since clock and store are dereferenced here.
// The document has to be built first: playback and exporter keep a reference to it, and as later
// members they are destroyed before it.
PreviewModel::PreviewModel(Engine&& engine, std::optional<QString> sourcePath, QObject* parent)
    : QObject(parent),
      document_(std::move(sourcePath), std::move(engine.loader), *engine.clock, *engine.store),
      playback_(document_, std::move(engine.builder), std::move(engine.player)),
      exporter_(document_, ExportDefaults(*engine.store), std::move(engine.exports))
{
    connect(&document_, &TimelineDocument::statusReported, this, &PreviewModel::setStatus);
    connect(&playback_, &PreviewPlayback::statusReported, this, &PreviewModel::setStatus);
    connect(&exporter_, &ExportController::statusReported, this, &PreviewModel::setStatus);
    connect(&document_, &TimelineDocument::pauseRequested, &playback_, &PreviewPlayback::pause);
    connect(&exporter_, &ExportController::pauseRequested, &playback_, &PreviewPlayback::pause);
    // `fromStart` is true once the first recording has loaded and its clip was put in front, so
    // the player lands at zero; after other edits it stays at the playhead.
    connect(&document_, &TimelineDocument::playerItemStale, &playback_, [this](bool fromStart) {
        if (fromStart)
            playback_.rebuildComposition(media::MediaTime::zero());
        else
            playback_.rebuildKeepingPlayhead();
    });
}

PreviewModel::~PreviewModel() = default;

void PreviewModel::setStatus(const QString& text, bool isError)
{
    if (statusText_ == text && isStatusError_ == isError)
        return;
    statusText_ = text;
    isStatusError_ = isError;
    emit statusChanged();
}

} // namespace vantrel

#include "moc_PreviewModel.cpp"
