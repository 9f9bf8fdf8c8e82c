#include "editor/PreviewModel.h"

#include "capture/AsyncTimeout.h"
#include "library/log/EditorLog.h"

#include <QFileInfo>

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

PreviewModel::PreviewModel(std::optional<QString> sourcePath, QObject* parent)
    : PreviewModel(std::move(sourcePath), &TimelineSource::load, Clock::system(), parent)
{
}

PreviewModel::PreviewModel(std::optional<QString> sourcePath, Loader loader, Clock& clock, QObject* parent)
    : TimelineHost(parent), sourcePath_(std::move(sourcePath)), loader_(std::move(loader)), clock_(clock)
{
    if (sourcePath_)
        loadFirstSource();
}

PreviewModel::~PreviewModel()
{
    // The window closed while files were loading: whoever asked hears that nothing was added.
    for (const std::shared_ptr<PendingAdd>& pending : std::exchange(pendingAdds_, {})) {
        if (auto done = std::move(pending->done))
            done({});
    }
}

void PreviewModel::loadFirstSource()
{
    loadingFirst_ = true;
    // No time limit on the recording the window was opened for: the limit's timer never
    // fires before the load ends.
    AsyncTimeout::run<TimelineSource, TimelineLoadError>(
        std::numeric_limits<double>::infinity(),
        [loader = loader_, path = *sourcePath_](std::stop_token stop) { return loader(path, std::move(stop)); }, this,
        [this](std::expected<TimelineSource, TimelineLoadError> outcome) { finishFirstLoad(std::move(outcome)); },
        clock_);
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
    if (const TimelineSource* loaded = source(outcome->path)) {
        clips_.prepend(TimelineClip::whole(*loaded));
    } else {
        sources_.prepend(*outcome);
        clips_.prepend(TimelineClip::whole(*outcome));
    }
    emit timelineChanged();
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
        clock_);
}

void PreviewModel::insertClip(const TimelineSource& source, std::optional<int> index)
{
    const qsizetype at = index ? std::clamp<qsizetype>(*index, 0, clips_.size()) : clips_.size();
    clips_.insert(at, TimelineClip::whole(source));
    emit timelineChanged();
    //: Video editor status line after a movie was put on the timeline; %1 is its file name
    setStatus(tr("Added %1").arg(QFileInfo(source.path).fileName()), false);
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

} // namespace vantrel
