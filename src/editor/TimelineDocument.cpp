#include "editor/TimelineDocument.h"

#include "app/SettingsStore.h"
#include "core/AsyncTimeout.h"
#include "editor/BackdropPersistence.h"
#include "editor/log/EditorLog.h"
#include "platform/UserDefaults.h"
#include "timeline/TimelineRanges.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace vantrel {
namespace {

bool usableDuration(double seconds)
{
    return std::isfinite(seconds) && seconds > 0;
}

} // namespace

TimelineDocument::TimelineDocument(std::optional<QString> sourcePath, Loader loader, Clock& clock, UserDefaults& store,
                                   QObject* parent)
    : TimelineHost(parent),
      sourcePath_(std::move(sourcePath)),
      loader_(std::move(loader)),
      clock_(&clock),
      store_(&store),
      backdrop_(BackdropPersistence::loadPersisted(store))
{
    if (sourcePath_)
        loadFirstSource();
}

TimelineDocument::~TimelineDocument()
{
    // The window closed while files were loading: whoever asked hears that nothing was added.
    for (const std::shared_ptr<PendingAdd>& pending : std::exchange(pendingAdds_, {})) {
        if (auto done = std::move(pending->done))
            done({});
    }
}

// Loading and adding

void TimelineDocument::loadFirstSource()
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

void TimelineDocument::finishFirstLoad(std::expected<TimelineSource, TimelineLoadError> outcome)
{
    loadingFirst_ = false;
    if (!outcome || !usableDuration(outcome->duration)) {
        qCWarning(lcEditor).noquote() << "Could not read the first video" << *sourcePath_ << "—"
                                      << (outcome ? QStringLiteral("no usable duration")
                                                  : outcome.error().logDescription());
        //: Video editor status line: the recording the editor was opened for cannot be read
        emit statusReported(tr("Could not read that video."), true);
        return;
    }
    // Files added while this one loaded stay behind it. When the same file was added
    // meanwhile, its clip and this one share that source: one file, one source, so its clips
    // are counted together.
    sourceDuration_ = outcome->duration;
    qCInfo(lcEditor).noquote() << QStringLiteral("editor: opened \"%1\"").arg(QFileInfo(outcome->path).fileName());
    const TimelineSource* loaded = source(outcome->path);
    if (!loaded) {
        sources_.prepend(*outcome);
        loaded = &sources_.first();
    }
    const TimelineClip first = TimelineClip::whole(*loaded);
    // The recording was there from the start: the steps recorded while it loaded keep it too,
    // so undoing an early addition does not take it away.
    history_.amendSteps([&](Snapshot& step) { step.clips.prepend(first); });
    QList<TimelineClip> clips = clips_;
    clips.prepend(first);
    setClips(std::move(clips));
    setSelectedClipID(first.id);
    emit playerItemStale(true);
}

const TimelineSource* TimelineDocument::source(const QString& path) const
{
    return TimelineSource::firstFromFile(sources_, path);
}

const TimelineSource* TimelineDocument::source(const TimelineSourceID& id) const
{
    for (const TimelineSource& s : sources_) {
        if (s.id == id)
            return &s;
    }
    return nullptr;
}

int TimelineDocument::clipCount(const QString& sourcePath) const
{
    const TimelineSource* loaded = source(sourcePath);
    if (!loaded)
        return 0;
    return static_cast<int>(
        std::count_if(clips_.begin(), clips_.end(), [&](const TimelineClip& c) { return c.sourceID == loaded->id; }));
}

void TimelineDocument::addSource(const QString& path, std::optional<int> index, AddDone done)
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
        emit statusReported(tr("At most %1 sources on one timeline.").arg(maxSources), false);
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
                qCWarning(lcEditor).noquote()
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

void TimelineDocument::insertClip(const TimelineSource& source, std::optional<int> index)
{
    const TimelineClip clip = TimelineClip::whole(source);
    const QString name = QFileInfo(source.path).fileName();
    record();
    QList<TimelineClip> clips = clips_;
    const qsizetype at = index ? std::clamp<qsizetype>(*index, 0, clips.size()) : clips.size();
    clips.insert(at, clip);
    setClips(std::move(clips));
    setSelectedClipID(clip.id);
    emit playerItemStale(false);
    //: Video editor status line after a movie was put on the timeline; %1 is its file name
    emit statusReported(tr("Added %1").arg(name), false);
}

// Queries

std::optional<TimelineClip> TimelineDocument::selectedClip() const
{
    if (!selectedClipID_)
        return std::nullopt;
    const int index = indexOf(*selectedClipID_);
    if (index < 0)
        return std::nullopt;
    return clips_[index];
}

void TimelineDocument::setSelectedClipID(std::optional<QUuid> id)
{
    if (selectedClipID_ == id)
        return;
    selectedClipID_ = id;
    emit selectionChanged();
}

int TimelineDocument::indexOf(const QUuid& id) const
{
    for (qsizetype i = 0; i < clips_.size(); ++i) {
        if (clips_[i].id == id)
            return static_cast<int>(i);
    }
    return -1;
}

QString TimelineDocument::windowTitle() const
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

std::optional<QSizeF> TimelineDocument::sourceSize(const QUuid& clipID, bool trimmed) const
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

double TimelineDocument::compositionStart(const QUuid& clipID) const
{
    const int index = indexOf(clipID);
    return index < 0 ? 0.0 : Timeline::compositionStart(index, clips_);
}

void TimelineDocument::setClips(QList<TimelineClip> clips)
{
    if (clips == clips_)
        return;
    clips_ = std::move(clips);
    emit timelineChanged();
}

// Edits

void TimelineDocument::splitAt(double timelineSeconds)
{
    const std::optional<Timeline::Located> at = Timeline::locate(timelineSeconds, clips_);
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
    record();
    QList<TimelineClip> clips = clips_;
    clips[at->index] = first;
    clips.insert(at->index + 1, second);
    setClips(std::move(clips));
    setSelectedClipID(first.id);
    emit playerItemStale(false);
}

void TimelineDocument::cloneSelected()
{
    const int index = selectedClipID_ ? indexOf(*selectedClipID_) : -1;
    if (index < 0)
        return;
    record();
    TimelineClip copy = clips_[index];
    copy.id = QUuid::createUuid();
    QList<TimelineClip> clips = clips_;
    clips.insert(index + 1, copy);
    setClips(std::move(clips));
    setSelectedClipID(copy.id);
    emit playerItemStale(false);
}

void TimelineDocument::deleteSelected()
{
    const int index = selectedClipID_ ? indexOf(*selectedClipID_) : -1;
    if (index < 0)
        return;
    record();
    QList<TimelineClip> clips = clips_;
    clips.removeAt(index);
    std::optional<QUuid> next;
    if (!clips.isEmpty())
        next = clips[std::min<qsizetype>(index, clips.size() - 1)].id;
    setClips(std::move(clips));
    setSelectedClipID(next);
    emit playerItemStale(false);
}

void TimelineDocument::moveClipStep(const QUuid& id, int toIndex)
{
    if (indexOf(id) < 0)
        return;
    // As a drag of its own: one step, a still picture, one rebuild.
    UndoGesture move = beginClipDrag();
    moveClip(id, toIndex);
    endClipDrag(move);
}

void TimelineDocument::setTrimsBakedBackdrop(bool trims, const QUuid& id)
{
    const int index = indexOf(id);
    if (index < 0 || clips_[index].trimsBakedBackdrop == trims)
        return;
    record();
    QList<TimelineClip> clips = clips_;
    clips[index].trimsBakedBackdrop = trims;
    setClips(std::move(clips));
    emit playerItemStale(false);
}

// Drags

UndoGesture TimelineDocument::beginClipDrag()
{
    UndoGesture drag;
    drag.begin(history_);
    if (history_.willChange(current(), true))
        emit historyChanged();
    emit pauseRequested();
    return drag;
}

void TimelineDocument::endClipDrag(UndoGesture& drag)
{
    if (!drag.isOpen())
        return;
    drag.end();
    emit playerItemStale(false);
}

void TimelineDocument::dragWillChange()
{
    if (history_.inGesture() && history_.willChange(current()))
        emit historyChanged();
}

void TimelineDocument::moveClip(const QUuid& id, int toIndex)
{
    const int from = indexOf(id);
    if (from < 0)
        return;
    QList<TimelineClip> clips = clips_;
    const TimelineClip clip = clips.takeAt(from);
    clips.insert(std::clamp<qsizetype>(toIndex, 0, clips.size()), clip);
    // Same order, same list: a move to the clip's own place publishes nothing.
    if (clips == clips_)
        return;
    dragWillChange();
    setClips(std::move(clips));
}

void TimelineDocument::setStart(const QUuid& id, double sourceSeconds)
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
    if (start == clip.start)
        return;
    dragWillChange();
    QList<TimelineClip> clips = clips_;
    clips[index].start = start;
    setClips(std::move(clips));
}

void TimelineDocument::setEnd(const QUuid& id, double sourceSeconds)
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
    if (end == clip.end)
        return;
    dragWillChange();
    QList<TimelineClip> clips = clips_;
    clips[index].end = end;
    setClips(std::move(clips));
}

// The backdrop

void TimelineDocument::setBackdrop(const BackdropStyle& style)
{
    const BackdropStyle clean = style.sanitized();
    if (clean == backdrop_)
        return;
    if (backdropDragOrigin_) {
        // The inspector follows at once; the video catches up when the drag ends.
        assignBackdrop(clean);
        return;
    }
    record();
    assignBackdrop(clean);
    emit playerItemStale(false);
    storeBackdrop();
}

UndoGesture TimelineDocument::beginBackdropDrag()
{
    UndoGesture drag;
    drag.begin(history_);
    backdropDragOrigin_ = backdrop_;
    emit pauseRequested();
    return drag;
}

void TimelineDocument::endBackdropDrag(UndoGesture& drag)
{
    if (!drag.isOpen())
        return;
    drag.end();
    const std::optional<BackdropStyle> origin = std::exchange(backdropDragOrigin_, std::nullopt);
    if (!origin || *origin == backdrop_)
        return;
    // Undo goes back to the style before the drag.
    record(Snapshot{clips_, selectedClipID_, *origin});
    storeBackdrop();
    emit playerItemStale(false);
}

void TimelineDocument::assignBackdrop(const BackdropStyle& style)
{
    if (style == backdrop_)
        return;
    backdrop_ = style;
    emit backdropChanged();
}

void TimelineDocument::storeBackdrop() const
{
    SettingsStore::save(backdrop_, QString::fromLatin1(BackdropStyle::storageKey), *store_);
}

// Undo and redo

TimelineDocument::Snapshot TimelineDocument::current() const
{
    return {clips_, selectedClipID_, backdrop_};
}

void TimelineDocument::record(std::optional<Snapshot> step)
{
    // A step equal to the newest one is not recorded again, and the redo steps stay.
    Snapshot now = step ? std::move(*step) : current();
    if (history_.isNewestStep(now))
        return;
    history_.record(std::move(now));
    emit historyChanged();
}

void TimelineDocument::undo()
{
    std::optional<Snapshot> step = history_.undo(current());
    if (!step)
        return;
    emit historyChanged();
    apply(*step);
}

void TimelineDocument::redo()
{
    std::optional<Snapshot> step = history_.redo(current());
    if (!step)
        return;
    emit historyChanged();
    apply(*step);
}

void TimelineDocument::apply(const Snapshot& snapshot)
{
    setClips(snapshot.clips);
    setSelectedClipID(snapshot.selected);
    if (snapshot.backdrop != backdrop_) {
        assignBackdrop(snapshot.backdrop);
        storeBackdrop();
    }
    // A slider still held goes on from where the undo or redo landed: the rest of its drag is
    // a step of its own.
    if (backdropDragOrigin_)
        backdropDragOrigin_ = backdrop_;
    emit playerItemStale(false);
}

} // namespace vantrel

#include "moc_TimelineDocument.cpp"
