#include "editor/PreviewModel.h"

#include "app/AppPreferences.h"
#include "app/SettingsStore.h"
#include "core/AsyncTimeout.h"
#include "editor/BackdropPersistence.h"
#include "editor/engine/MediaPreviewPlayer.h"
#include "export/sheet/ExportDestination.h"
#include "platform/FileManager.h"
#include "library/log/EditorLog.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace vantrel {
namespace {

using media::MediaTime;

bool usableDuration(double seconds)
{
    return std::isfinite(seconds) && seconds > 0;
}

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
    return engine;
}

} // namespace

PreviewModel::PreviewModel(std::optional<QString> sourcePath, QObject* parent)
    : PreviewModel(std::move(sourcePath), Engine{}, parent)
{
}

PreviewModel::PreviewModel(std::optional<QString> sourcePath, Loader loader, Clock& clock, QObject* parent)
    : PreviewModel(std::move(sourcePath), Engine{std::move(loader), {}, {}, &clock}, parent)
{
}

PreviewModel::PreviewModel(std::optional<QString> sourcePath, Engine engine, QObject* parent)
    : TimelineHost(parent), sourcePath_(std::move(sourcePath))
{
    engine = withDefaults(std::move(engine));
    loader_ = std::move(engine.loader);
    builder_ = std::move(engine.builder);
    player_ = std::move(engine.player);
    clock_ = engine.clock;
    exportOptions_ = SettingsStore::load(QString::fromLatin1(ExportOptions::storageKey), ExportOptions{}).sanitized();
    backdrop_ = BackdropPersistence::loadPersisted();
    setExportServices({});

    timeObserver_ = player_->addPeriodicTimeObserver(MediaTime(timeReportTicks, playerTimescale), this,
                                                     [this](MediaTime time) {
                                                         const double seconds = time.seconds();
                                                         if (std::isfinite(seconds))
                                                             setPlayhead(seconds);
                                                     });
    connect(player_.get(), &PreviewPlayer::rateChanged, this, [this](double rate) { setPlaying(rate != 0.0); });
    connect(player_.get(), &PreviewPlayer::failed, this, [this](const QString& message) { setStatus(message, true); });

    if (sourcePath_)
        loadFirstSource();
}

PreviewModel::~PreviewModel()
{
    // Builds still running are told to stop; their results reach nobody. A running export
    // stops at its next frame and removes its partial file; its end reaches nobody either.
    buildStop_.request_stop();
    if (exportTask_)
        exportTask_->cancel();
    player_->removeTimeObserver(timeObserver_);
    player_->disconnect(this);
    // The window closed while files were loading: whoever asked hears that nothing was added.
    for (const std::shared_ptr<PendingAdd>& pending : std::exchange(pendingAdds_, {})) {
        if (auto done = std::move(pending->done))
            done({});
    }
}

// Loading and adding

void PreviewModel::loadFirstSource()
{
    loadingFirst_ = true;
    // No time limit on the recording the window was opened for: the limit's timer never
    // fires before the load ends.
    AsyncTimeout::run<TimelineSource, TimelineLoadError>(
        std::numeric_limits<double>::infinity(),
        [loader = loader_, path = *sourcePath_](std::stop_token stop) { return loader(path, std::move(stop)); }, this,
        [this](std::expected<TimelineSource, TimelineLoadError> outcome) { finishFirstLoad(std::move(outcome)); },
        TimelineLoadError(TimelineLoadError::TimedOut{}), *clock_);
}

void PreviewModel::finishFirstLoad(std::expected<TimelineSource, TimelineLoadError> outcome)
{
    loadingFirst_ = false;
    if (!outcome || !usableDuration(outcome->duration)) {
        qCWarning(editorLog).noquote() << "Could not read the first video" << *sourcePath_ << "—"
                                       << (outcome ? QStringLiteral("no usable duration")
                                                   : outcome.error().logDescription());
        //: Video editor status line: the recording the editor was opened for cannot be read
        setStatus(tr("Could not read that video."), true);
        return;
    }
    // Files added while this one loaded stay behind it. When the same file was added
    // meanwhile, its clip and this one share that source: one file, one source, so its clips
    // are counted together.
    sourceDuration_ = outcome->duration;
    qCInfo(editorLog).noquote() << QStringLiteral("editor: opened \"%1\"").arg(QFileInfo(outcome->path).fileName());
    const TimelineSource* loaded = source(outcome->path);
    if (!loaded) {
        sources_.prepend(*outcome);
        loaded = &sources_.first();
    }
    const TimelineClip first = TimelineClip::whole(*loaded);
    // The recording was there from the start: the steps recorded while it loaded keep it too,
    // so undoing an early addition does not take it away.
    for (QList<Snapshot>* stack : {&undoStack_, &redoStack_}) {
        for (Snapshot& step : *stack)
            step.clips.prepend(first);
    }
    QList<TimelineClip> clips = clips_;
    clips.prepend(first);
    setClips(std::move(clips));
    setSelectedClipID(first.id);
    rebuildComposition(MediaTime::zero());
}

const TimelineSource* PreviewModel::source(const QString& path) const
{
    return TimelineSource::firstFromFile(sources_, path);
}

const TimelineSource* PreviewModel::source(const TimelineSourceID& id) const
{
    for (const TimelineSource& s : sources_) {
        if (s.id == id)
            return &s;
    }
    return nullptr;
}

int PreviewModel::clipCount(const QString& sourcePath) const
{
    const TimelineSource* loaded = source(sourcePath);
    if (!loaded)
        return 0;
    return static_cast<int>(
        std::count_if(clips_.begin(), clips_.end(), [&](const TimelineClip& c) { return c.sourceID == loaded->id; }));
}

void PreviewModel::addSource(const QString& path, std::optional<int> index, AddDone done)
{
    const QString clean = TimelineSource::standardized(path);
    if (const TimelineSource* loaded = source(clean)) {
        // A file already on the timeline is not read again.
        insertClip(*loaded, index);
        if (done)
            done({});
        return;
    }
    if (Timeline::distinctSourceIDs(clips_).size() >= maxSources) {
        //: Video editor status line: adding a movie would use one source too many; %1 is the limit
        setStatus(tr("At most %1 sources on one timeline.").arg(maxSources), false);
        if (done)
            done({});
        return;
    }

    auto pending = std::make_shared<PendingAdd>(std::move(done));
    pendingAdds_.append(pending);
    AsyncTimeout::run<TimelineSource, TimelineLoadError>(
        addTimeLimitSec, [loader = loader_, clean](std::stop_token stop) { return loader(clean, std::move(stop)); },
        this,
        [this, clean, index, pending](std::expected<TimelineSource, TimelineLoadError> outcome) {
            pendingAdds_.removeOne(pending);
            AddDone done = std::move(pending->done);
            if (outcome && !usableDuration(outcome->duration))
                outcome = std::unexpected(TimelineLoadError(ExportError::cannotReadSource()));
            if (!outcome) {
                qCWarning(editorLog).noquote()
                    << "Could not add" << clean << "to the timeline:" << outcome.error().logDescription();
                if (done)
                    done(std::unexpected(outcome.error().errorDescription()));
                return;
            }
            // The same file may have been loaded while this load ran (two quick additions,
            // or the first recording): its source serves, so the file keeps one source.
            if (const TimelineSource* loaded = source(clean)) {
                insertClip(*loaded, index);
            } else {
                sources_.append(*outcome);
                insertClip(sources_.last(), index);
            }
            if (done)
                done({});
        },
        TimelineLoadError(TimelineLoadError::TimedOut{}), *clock_);
}

void PreviewModel::insertClip(const TimelineSource& source, std::optional<int> index)
{
    const TimelineClip clip = TimelineClip::whole(source);
    const QString name = QFileInfo(source.path).fileName();
    pushUndo();
    QList<TimelineClip> clips = clips_;
    const qsizetype at = index ? std::clamp<qsizetype>(*index, 0, clips.size()) : clips.size();
    clips.insert(at, clip);
    setClips(std::move(clips));
    setSelectedClipID(clip.id);
    rebuildKeepingPlayhead();
    //: Video editor status line after a movie was put on the timeline; %1 is its file name
    setStatus(tr("Added %1").arg(name), false);
}

// Queries

std::optional<TimelineClip> PreviewModel::selectedClip() const
{
    if (!selectedClipID_)
        return std::nullopt;
    const int index = indexOf(*selectedClipID_);
    if (index < 0)
        return std::nullopt;
    return clips_[index];
}

void PreviewModel::setSelectedClipID(std::optional<QUuid> id)
{
    if (selectedClipID_ == id)
        return;
    selectedClipID_ = id;
    emit selectionChanged();
}

int PreviewModel::indexOf(const QUuid& id) const
{
    for (qsizetype i = 0; i < clips_.size(); ++i) {
        if (clips_[i].id == id)
            return static_cast<int>(i);
    }
    return -1;
}

QString PreviewModel::windowTitle() const
{
    QList<const TimelineSource*> used;
    for (const TimelineSourceID& id : Timeline::distinctSourceIDs(clips_)) {
        if (const TimelineSource* s = source(id))
            used.append(s);
    }
    if (used.isEmpty()) {
        //: Editor window title with no source
        return tr("Video editor");
    }
    const QString name = QFileInfo(used.first()->path).fileName();
    if (used.size() == 1) {
        //: Editor window title; %1 is the file name of its source
        return tr("Editing — %1").arg(name);
    }
    //: Editor window title with extra sources; %1 is the first file name, %2 the number of other sources
    return tr("Editing — %1 +%2").arg(name).arg(used.size() - 1);
}

void PreviewModel::setStatus(const QString& text, bool isError)
{
    if (statusText_ == text && isStatusError_ == isError)
        return;
    statusText_ = text;
    isStatusError_ = isError;
    emit statusChanged();
}

void PreviewModel::setClips(QList<TimelineClip> clips)
{
    if (clips == clips_)
        return;
    clips_ = std::move(clips);
    emit timelineChanged();
}

// Edits

void PreviewModel::splitAtPlayhead()
{
    const std::optional<Timeline::Located> at = Timeline::locate(playhead_, clips_);
    if (!at)
        return;
    const TimelineClip clip = clips_[at->index];
    const double t = at->sourceTime;
    if (!(t > clip.start + minGap && t < clip.end - minGap))
        return;
    TimelineClip first = clip;
    first.end = t;
    TimelineClip second = clip;
    second.id = QUuid::createUuid();
    second.start = t;
    pushUndo();
    QList<TimelineClip> clips = clips_;
    clips[at->index] = first;
    clips.insert(at->index + 1, second);
    setClips(std::move(clips));
    setSelectedClipID(first.id);
    rebuildKeepingPlayhead();
}

void PreviewModel::cloneSelected()
{
    const int index = selectedClipID_ ? indexOf(*selectedClipID_) : -1;
    if (index < 0)
        return;
    pushUndo();
    TimelineClip copy = clips_[index];
    copy.id = QUuid::createUuid();
    QList<TimelineClip> clips = clips_;
    clips.insert(index + 1, copy);
    setClips(std::move(clips));
    setSelectedClipID(copy.id);
    rebuildKeepingPlayhead();
}

void PreviewModel::deleteSelected()
{
    const int index = selectedClipID_ ? indexOf(*selectedClipID_) : -1;
    if (index < 0)
        return;
    pushUndo();
    QList<TimelineClip> clips = clips_;
    clips.removeAt(index);
    std::optional<QUuid> next;
    if (!clips.isEmpty())
        next = clips[std::min<qsizetype>(index, clips.size() - 1)].id;
    setClips(std::move(clips));
    setSelectedClipID(next);
    rebuildKeepingPlayhead();
}

void PreviewModel::moveClip(const QUuid& id, int toIndex)
{
    const int from = indexOf(id);
    if (from < 0)
        return;
    QList<TimelineClip> clips = clips_;
    const TimelineClip clip = clips.takeAt(from);
    clips.insert(std::clamp<qsizetype>(toIndex, 0, clips.size()), clip);
    // Same order, same list: a move to the clip's own place publishes nothing.
    setClips(std::move(clips));
}

void PreviewModel::setStart(const QUuid& id, double sourceSeconds)
{
    const int index = indexOf(id);
    if (index < 0 || !std::isfinite(sourceSeconds))
        return;
    const TimelineClip& clip = clips_[index];
    double start = sourceSeconds;
    if (start > clip.end - minGap)
        start = clip.end - minGap;
    if (start < 0)
        start = 0;
    QList<TimelineClip> clips = clips_;
    clips[index].start = start;
    setClips(std::move(clips));
}

void PreviewModel::setEnd(const QUuid& id, double sourceSeconds)
{
    const int index = indexOf(id);
    if (index < 0 || !std::isfinite(sourceSeconds))
        return;
    const TimelineClip& clip = clips_[index];
    const TimelineSource* from = source(clip.sourceID);
    const double limit = from ? from->duration : sourceDuration_;
    double end = sourceSeconds;
    if (end <= clip.start + minGap)
        end = clip.start + minGap;
    if (end > limit)
        end = limit;
    QList<TimelineClip> clips = clips_;
    clips[index].end = end;
    setClips(std::move(clips));
}

void PreviewModel::setTrimsBakedBackdrop(bool trims, const QUuid& id)
{
    const int index = indexOf(id);
    if (index < 0 || clips_[index].trimsBakedBackdrop == trims)
        return;
    pushUndo();
    QList<TimelineClip> clips = clips_;
    clips[index].trimsBakedBackdrop = trims;
    setClips(std::move(clips));
    rebuildKeepingPlayhead();
}

void PreviewModel::setBackdrop(const BackdropStyle& style, bool interactive)
{
    const BackdropStyle clean = style.sanitized();
    if (clean == backdrop_)
        return;
    if (interactive) {
        // The inspector follows at once; the video catches up when the drag ends.
        assignBackdrop(clean);
        return;
    }
    pushUndo();
    assignBackdrop(clean);
    rebuildKeepingPlayhead();
    storeBackdrop();
}

void PreviewModel::beginBackdropDrag()
{
    backdropDragOrigin_ = backdrop_;
    pause();
}

void PreviewModel::endBackdropDrag()
{
    const std::optional<BackdropStyle> origin = std::exchange(backdropDragOrigin_, std::nullopt);
    if (!origin || *origin == backdrop_)
        return;
    // Undo goes back to the style before the drag.
    pushUndo(Snapshot{clips_, selectedClipID_, *origin});
    storeBackdrop();
    rebuildKeepingPlayhead();
}

void PreviewModel::assignBackdrop(const BackdropStyle& style)
{
    if (style == backdrop_)
        return;
    backdrop_ = style;
    emit backdropChanged();
}

void PreviewModel::storeBackdrop() const
{
    SettingsStore::save(backdrop_, QString::fromLatin1(BackdropStyle::storageKey));
}

// Undo and redo

PreviewModel::Snapshot PreviewModel::current() const
{
    return {clips_, selectedClipID_, backdrop_};
}

void PreviewModel::pushUndo(std::optional<Snapshot> snapshot)
{
    Snapshot step = snapshot ? std::move(*snapshot) : current();
    if (!undoStack_.isEmpty() && undoStack_.last() == step)
        return;
    undoStack_.append(std::move(step));
    if (undoStack_.size() > maxUndo)
        undoStack_.removeFirst();
    redoStack_.clear();
    emit historyChanged();
}

void PreviewModel::undo()
{
    if (undoStack_.isEmpty())
        return;
    const Snapshot step = undoStack_.takeLast();
    redoStack_.append(current());
    emit historyChanged();
    apply(step);
}

void PreviewModel::redo()
{
    if (redoStack_.isEmpty())
        return;
    const Snapshot step = redoStack_.takeLast();
    undoStack_.append(current());
    emit historyChanged();
    apply(step);
}

void PreviewModel::apply(const Snapshot& snapshot)
{
    setClips(snapshot.clips);
    setSelectedClipID(snapshot.selected);
    if (snapshot.backdrop != backdrop_) {
        assignBackdrop(snapshot.backdrop);
        storeBackdrop();
    }
    rebuildKeepingPlayhead();
}

// Playback

MediaTime PreviewModel::playerTime(double seconds)
{
    return MediaTime::fromSeconds(seconds, playerTimescale).value_or(MediaTime::zero());
}

void PreviewModel::rebuildComposition(std::optional<MediaTime> seekTo)
{
    // A newer build overtakes every earlier one: they are told to stop, and their results
    // are dropped when they come.
    const std::uint64_t generation = ++buildGeneration_;
    buildStop_.request_stop();
    buildStop_ = std::stop_source();
    requestedTimeline_ = {static_cast<int>(clips_.size()), Timeline::totalDuration(clips_)};

    if (clips_.isEmpty()) {
        player_->replaceCurrentItem(std::nullopt);
        setPlayhead(0.0);
        logTimeline();
        return;
    }

    CompositionBuilder::Request request;
    request.clips = clips_;
    request.sources = SourceIndex(sources_);
    request.includeAudio = true;
    request.backdrop = backdrop_;
    ++buildsInFlight_;
    QPointer<PreviewModel> self(this);
    QThreadPool::globalInstance()->start(
        [self, generation, seekTo, builder = builder_, request = std::move(request), stop = buildStop_.get_token()] {
            auto result = builder(request, stop);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, generation, seekTo, result = std::move(result)]() mutable {
                    if (self)
                        self->finishBuild(generation, seekTo, std::move(result));
                },
                Qt::QueuedConnection);
        });
}

void PreviewModel::logTimeline()
{
    // Every edit ends in a build: one line when the player has a timeline that holds other
    // clips than the last one it had.
    const TimelineSummary now = requestedTimeline_;
    if (loggedTimeline_ == now)
        return;
    loggedTimeline_ = now;
    if (now.clips == 0)
        qCInfo(editorLog).noquote() << "editor: timeline is empty";
    else
        qCInfo(editorLog).noquote() << QStringLiteral("editor: timeline has %1 %2 (%3 s)")
                                           .arg(now.clips)
                                           .arg(now.clips == 1 ? QStringLiteral("clip") : QStringLiteral("clips"))
                                           .arg(now.seconds, 0, 'f', 2);
}

void PreviewModel::finishBuild(std::uint64_t generation, std::optional<MediaTime> seekTo,
                               std::expected<BuiltTimeline, CompositionBuildError> result)
{
    --buildsInFlight_;
    if (generation != buildGeneration_) {
        qCDebug(editorLog) << "A build overtaken by a newer one is dropped";
        return;
    }
    if (!result) {
        qCWarning(editorLog).noquote() << "Could not build the timeline:" << result.error().logDescription();
        // The player keeps the item it has.
        setStatus(result.error().statusText(), true);
        return;
    }
    PreviewPlayer::Item item;
    item.composition = result->composition;
    item.videoComposition = result->videoComposition;
    item.seeksWaitForVideoComposition = result->videoComposition != nullptr;
    player_->replaceCurrentItem(std::move(item));
    logTimeline();
    if (seekTo)
        player_->seek(*seekTo, MediaTime::zero(), MediaTime::zero());
}

void PreviewModel::rebuildKeepingPlayhead()
{
    // A timeline now shorter than the playhead lands at its new end.
    rebuildComposition(playerTime(std::min(Timeline::totalDuration(clips_), playhead_)));
}

void PreviewModel::setPlayhead(double seconds)
{
    if (playhead_ == seconds)
        return;
    playhead_ = seconds;
    emit playheadChanged();
}

void PreviewModel::setPlaying(bool playing)
{
    if (isPlaying_ == playing)
        return;
    isPlaying_ = playing;
    const double at = player_->currentTime().seconds();
    qCInfo(editorLog).noquote() << QStringLiteral("editor: %1 at %2 s")
                                       .arg(playing ? QStringLiteral("playing") : QStringLiteral("paused"))
                                       .arg(std::isfinite(at) ? at : playhead_, 0, 'f', 2);
    emit playingChanged();
}

void PreviewModel::seekExactly(double seconds)
{
    player_->seek(playerTime(seconds), MediaTime::zero(), MediaTime::zero());
}

void PreviewModel::togglePlay()
{
    if (isPlaying_) {
        player_->pause();
        return;
    }
    if (playhead_ >= Timeline::totalDuration(clips_) - frameDuration()) {
        setPlayhead(0.0);
        seekExactly(0.0);
    }
    player_->play();
}

void PreviewModel::pause()
{
    player_->pause();
}

void PreviewModel::stepFrame(int frames)
{
    player_->pause();
    const double total = Timeline::totalDuration(clips_);
    double t = playhead_ + frames * frameDuration();
    if (!(t > 0))
        t = 0;
    if (t > total)
        t = total;
    setPlayhead(t);
    seekExactly(t);
}

void PreviewModel::goToStart()
{
    setPlayhead(0.0);
    seekExactly(0.0);
}

void PreviewModel::goToEnd()
{
    const double total = Timeline::totalDuration(clips_);
    const double end = total > 0 ? total : 0.0;
    setPlayhead(end);
    seekExactly(end);
}

void PreviewModel::scrub(double x)
{
    if (isPlaying_)
        player_->pause();
    if (!(x >= 0))
        x = 0;
    double t = x / timelineZoom_;
    // The nearest boundary closer than the snap distance; the earlier of two equally near.
    const double reach = snapDistancePoints / timelineZoom_;
    std::optional<double> snapped;
    double best = reach;
    for (double boundary : Timeline::boundaries(clips_)) {
        const double distance = std::abs(boundary - t);
        if (distance < best) {
            best = distance;
            snapped = boundary;
        }
    }
    if (snapped)
        t = *snapped;
    const double total = Timeline::totalDuration(clips_);
    if (!(t > 0))
        t = 0;
    if (t > total)
        t = total;
    setPlayhead(t);
    const MediaTime tolerance(scrubToleranceTicks, playerTimescale);
    player_->seek(playerTime(t), tolerance, tolerance);
}

void PreviewModel::setTimelineZoom(double pointsPerSecond)
{
    const double zoom = std::isfinite(pointsPerSecond) ? std::clamp(pointsPerSecond, minZoom, maxZoom) : minZoom;
    if (zoom == timelineZoom_)
        return;
    timelineZoom_ = zoom;
    emit timelineZoomChanged();
}

void PreviewModel::zoomToFit(double visibleWidth)
{
    const double total = Timeline::totalDuration(clips_);
    if (!(total > 0) || !(visibleWidth > 0))
        return;
    setTimelineZoom(visibleWidth / total);
}

double PreviewModel::frameDuration() const
{
    if (const std::optional<Timeline::Located> at = Timeline::locate(playhead_, clips_)) {
        const TimelineSource* from = source(at->sourceID);
        if (from && from->nominalFPS > 0)
            return 1.0 / from->nominalFPS;
    }
    return 1.0 / fallbackFrameRate;
}

std::optional<QSizeF> PreviewModel::sourceSize(const QUuid& clipID, bool trimmed) const
{
    const int index = indexOf(clipID);
    if (index < 0)
        return std::nullopt;
    const TimelineSource* from = source(clips_[index].sourceID);
    if (!from)
        return std::nullopt;
    const QRectF mapped = from->preferredTransform.mapRect(QRectF(QPointF(0, 0), from->naturalSize));
    // std::round takes halves away from zero.
    const QSizeF upright(std::round(std::abs(mapped.width())), std::round(std::abs(mapped.height())));
    if (!trimmed)
        return upright;
    return BackdropStyle::legacyBakedContentRect(upright).size();
}

double PreviewModel::compositionStart(const QUuid& clipID) const
{
    const int index = indexOf(clipID);
    return index < 0 ? 0.0 : Timeline::compositionStart(index, clips_);
}

} // namespace vantrel

namespace vantrel {

// Export

namespace {

PreviewModel::ExportServices& applicationExportServices()
{
    static PreviewModel::ExportServices services;
    return services;
}

} // namespace

void PreviewModel::setApplicationExportServices(ExportServices services)
{
    applicationExportServices() = std::move(services);
}

void PreviewModel::setExportServices(ExportServices services)
{
    const ExportServices& application = applicationExportServices();
    if (!services.chooseDestination)
        services.chooseDestination = application.chooseDestination;
    if (!services.telemetry)
        services.telemetry = application.telemetry;
    if (!services.reveal)
        services.reveal = application.reveal;
    if (!services.jobs)
        services.jobs = application.jobs;
    if (!services.chooseDestination)
        services.chooseDestination = [](const QString& sourcePath, const ExportOptions& options, QWidget* window,
                                        std::function<void(std::optional<QString>)> done) {
            ExportDestination::choose(sourcePath, options, window, std::move(done));
        };
    if (!services.telemetry)
        services.telemetry = [](const QString&, const TelemetryParams&) {};
    if (!services.reveal)
        services.reveal = [](const QString& path) { FileManager::reveal(path); };
    if (!services.jobs)
        services.jobs = &ExportJobs::application();
    exportServices_ = std::move(services);
}

bool PreviewModel::canExport() const
{
    return !isExporting_ && !clips_.isEmpty() && Timeline::totalDuration(clips_) > 0;
}

void PreviewModel::setExportSheetPresented(bool presented)
{
    if (isExportSheetPresented_ == presented)
        return;
    isExportSheetPresented_ = presented;
    emit exportSheetPresentedChanged();
}

void PreviewModel::exportTimeline()
{
    if (canExport())
        setExportSheetPresented(true);
}

void PreviewModel::exportTimeline(const ExportOptions& options)
{
    if (!canExport())
        return;
    exportOptions_ = options;
    SettingsStore::save(exportOptions_, QString::fromLatin1(ExportOptions::storageKey));
    player_->pause();
    QWidget* window = hostWindow_ ? hostWindow_.data() : QApplication::activeWindow();
    QPointer<PreviewModel> self(this);
    exportServices_.chooseDestination(exportSourceURL(), options, window,
                                      [self, options](std::optional<QString> destination) {
                                          if (self && destination)
                                              self->startExport(options, *destination);
                                      });
}

QString PreviewModel::exportSourceURL() const
{
    if (!clips_.isEmpty()) {
        if (const TimelineSource* first = source(clips_.first().sourceID))
            return first->path;
    }
    if (sourcePath_)
        return *sourcePath_;
    const QString stored = QString::fromStdString(
        SettingsStore::load(QString::fromLatin1(AppPreferences::videoDirectoryKey), std::string()));
    const QString folder = !stored.isEmpty() && QFileInfo(stored).isDir() ? stored
                                                                          : AppPreferences::defaultVideoDirectory();
    return QDir(folder).filePath(QStringLiteral("video.mov"));
}

void PreviewModel::startExport(const ExportOptions& options, const QString& destination)
{
    // The guard again: the save dialog was open for a while.
    if (isExporting_)
        return;
    isExporting_ = true;
    exportProgress_ = 0.0;
    lastExportURL_.reset();
    emit exportStateChanged();
    setStatus(tr("Exporting %1…").arg(title(options.format)), false);

    VideoExporter::Request request{sources_, clips_, options, backdrop_, destination};
    QPointer<PreviewModel> self(this);
    exportTask_ = exportServices_.jobs->start(
        request,
        [self](double fraction) {
            if (!self || !self->isExporting_)
                return;
            self->exportProgress_ = fraction;
            emit self->exportStateChanged();
        },
        [self, options, clips = clips_, backdrop = backdrop_,
         destination](const std::expected<void, ExportFailure>& outcome) {
            if (self)
                self->finishExport(options, clips, backdrop, destination, outcome);
        });
}

void PreviewModel::finishExport(const ExportOptions& options, const QList<TimelineClip>& clips,
                                const BackdropStyle& backdrop, const QString& destination,
                                const std::expected<void, ExportFailure>& outcome)
{
    // A run that failed after a cancel counts as cancelled, whatever it failed with. One whose
    // file is already complete and in place counts as done: the file is kept.
    const bool cancelled = !outcome && ((exportTask_ && exportTask_->isCancelled()) || outcome.error().isCancelled());
    TelemetryParams params = exportParams(options, clips, backdrop);
    const QString name = QFileInfo(destination).fileName();
    if (outcome) {
        exportProgress_ = 1.0;
        lastExportURL_ = destination;
        setStatus(tr("Saved: %1").arg(name), false);
        exportServices_.telemetry(QStringLiteral("export_finished"), params);
        qCInfo(editorLog, "Xuất xong: %s", qUtf8Printable(destination));
        exportServices_.reveal(destination);
    } else if (cancelled) {
        // The run never replaces the destination before it succeeds, so nothing is removed.
        setStatus(tr("Export cancelled."), false);
        exportServices_.telemetry(QStringLiteral("export_cancelled"), params);
        qCInfo(editorLog, "Người dùng huỷ xuất %s", qUtf8Printable(name));
    } else {
        const QString description = outcome.error().errorDescription();
        setStatus(tr("Export failed: %1").arg(description), true);
        params[QStringLiteral("error_type")] = QString::fromLatin1(outcome.error().typeName().data(),
                                                                   qsizetype(outcome.error().typeName().size()));
        exportServices_.telemetry(QStringLiteral("export_failed"), params);
        qCCritical(editorLog, "Xuất lỗi: %s", qUtf8Printable(description));
    }
    isExporting_ = false;
    exportTask_.reset();
    emit exportStateChanged();
}

void PreviewModel::copyLastExportPath()
{
    if (!lastExportURL_)
        return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(*lastExportURL_);
    setStatus(tr("Path copied: %1").arg(QFileInfo(*lastExportURL_).fileName()), false);
}

TelemetryParams PreviewModel::exportParams(const ExportOptions& options, const QList<TimelineClip>& clips,
                                           const BackdropStyle& backdrop)
{
    return {
        {QStringLiteral("export_format"), rawValue(options.format)},
        {QStringLiteral("resolution"), rawValue(options.resolution)},
        {QStringLiteral("aspect"), rawValue(options.aspect)},
        {QStringLiteral("audio"), options.dropsAudio() ? QStringLiteral("mute") : QStringLiteral("keep")},
        {QStringLiteral("clip_count"), qint64(clips.size())},
        {QStringLiteral("source_count"), qint64(Timeline::distinctSourceIDs(clips).size())},
        {QStringLiteral("backdrop"), backdrop.enabled ? rawValue(backdrop.preset) : QStringLiteral("off")},
    };
}

} // namespace vantrel
