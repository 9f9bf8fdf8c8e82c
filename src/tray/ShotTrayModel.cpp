/*
 * Holds the stitch tray's shots, layout, style and selection, and turns changes to them into
 * signals, a composed preview and a save. Edits of the shot list outside a drag record a snapshot
 * first, then change the list, emit, and call renderNow. Drags, layout and style changes go
 * through scheduleRender, which gathers quick successions into one pass. renderNow composes small
 * images at once and large ones on a worker, ends in showComposed, and asks for the save itself.
 * Undo, redo and the start-up restore put a whole state back and finish with the same renderNow.
 */
#include "tray/ShotTrayModel.h"

#include "annotation/model/AnnotationFlattening.h"
#include "platform/ImageCap.h"
#include "tray/engine/ImageImport.h"
#include "tray/engine/StitchComposer.h"
#include "tray/engine/TrayPersistence.h"
#include "tray/engine/TrayRestore.h"

#include <QPointer>

#include <algorithm>

namespace vantrel {

namespace {

// Translated in the context QObject, unlike the status below, which uses ShotTrayModel; moving it
// to the other context would lose its existing translations.
QString idleStatus()
{
    //: Stitch tray idle status
    return QObject::tr("Add images to stitch");
}

QString noUsableImagesStatus()
{
    //: Stitch tray status when nothing of what came in could be added
    return ShotTrayModel::tr("No usable images to add");
}

} // namespace

// Without a persistence the model works in full, but requestSave does nothing and saveProblem
// stays empty.
ShotTrayModel::ShotTrayModel(QObject* parent) : ShotTrayModel(nullptr, parent) {}

ShotTrayModel::ShotTrayModel(TrayPersistence* persistence, QObject* parent)
    : ShotTrayHost(parent),
      statusText_(idleStatus()),
      annotations_(new AnnotationDocument(this)),
      persistence_(persistence)
{
    renderTimer_.setSingleShot(true);
    renderTimer_.setInterval(renderDelayMs);
    connect(&renderTimer_, &QTimer::timeout, this, &ShotTrayModel::renderNow);
    // The document is the model's child; the hook still checks, as the document may outlive
    // the model's own members while it is torn down.
    annotations_->setOnCommit([model = QPointer(this)] {
        if (model)
            model->requestSave();
    });
    if (persistence_)
        connect(persistence_, &TrayPersistence::problemChanged, this, &ShotTrayModel::saveProblemChanged);
}

ShotTrayModel::~ShotTrayModel() = default;

// An id that isn't in the tray is ignored and the selection kept; nullopt clears it.
void ShotTrayModel::setSelection(const std::optional<QUuid>& id)
{
    if (id && std::ranges::none_of(shots_, [&id](const ShotItem& shot) { return shot.id == *id; }))
        return;
    setSelectionValue(id);
}

// Takes the id unchecked: callers inside the model pass nullopt, an id just taken from shots_, or
// one already looked up. They do so after shotsChanged, so that a listener to selectionChanged has
// already heard of the shot.
void ShotTrayModel::setSelectionValue(std::optional<QUuid> id)
{
    if (selection_ == id)
        return;
    selection_ = id;
    emit selectionChanged();
}

void ShotTrayModel::add(const QList<ShotSource>& sources)
{
    QList<ShotItem> added;
    // An image past the cap would be dropped again by the next launch's restore: it never
    // enters.
    for (const ShotSource& source : sources)
        if (!source.image.isNull() && !ImageCap::exceeds(source.image.size()))
            added.append(ShotItem::make(source));
    if (added.isEmpty())
        return;
    // Recorded before the append, so the step holds the tray without the new shots. A batch is one
    // step, and a batch with nothing usable returned above without one.
    recordStep();
    shots_.append(added);
    emit shotsChanged();
    if (!selection_)
        setSelectionValue(added.constFirst().id);
    // Done under every layout kind, not just freeform, and with the new shots only. moveFreeform
    // and resizeFreeform ignore a shot that has no frame in the map.
    QList<TrayLayoutInput::Shot> seeds;
    for (const ShotItem& shot : added)
        seeds.append({shot.id, shot.pixelSize()});
    TrayLayout::seedFreeform(freeformFrames_, seeds);
    emit freeformFramesChanged();
    renderNow();
}

// The count comes from the list's growth, as add() drops unusable sources silently: five sources
// with two null images, on a tray of four, read as 3 added and 7 in the tray. The text is set
// after add(), whose render writes a status of its own.
void ShotTrayModel::importImages(const QList<ShotSource>& sources)
{
    const qsizetype before = shots_.size();
    add(sources);
    const qsizetype added = shots_.size() - before;
    if (added == 0)
        setStatusText(noUsableImagesStatus());
    else
        setStatusText(tr("Added %1 images · %2 in tray").arg(added).arg(shots_.size()));
}

void ShotTrayModel::remove(const QUuid& id)
{
    removeWhere([&id](const ShotItem& shot) { return shot.id == id; });
}

// `matches` runs twice on a shot, once to collect the ids and once to remove, so it must give the
// same answer both times. Without a match no step is recorded and nothing is emitted. The frames
// go with the shots; undo brings both back from the snapshot.
int ShotTrayModel::removeWhere(const std::function<bool(const ShotItem&)>& matches)
{
    QList<QUuid> gone;
    for (const ShotItem& shot : shots_)
        if (matches(shot))
            gone.append(shot.id);
    if (gone.isEmpty())
        return 0;
    recordStep();
    shots_.removeIf(matches);
    for (const QUuid& id : gone)
        freeformFrames_.remove(id);
    emit shotsChanged();
    emit freeformFramesChanged();
    repairSelection();
    renderNow();
    return static_cast<int>(gone.size());
}

// The end of the list is the front. A shot already there, or an unknown id, takes no undo step.
void ShotTrayModel::bringToFront(const QUuid& id)
{
    const auto it = std::ranges::find(shots_, id, &ShotItem::id);
    if (it == shots_.end() || std::next(it) == shots_.end())
        return;
    recordStep();
    // Copied out first, because erase invalidates the iterator.
    const ShotItem shot = *it;
    shots_.erase(it);
    shots_.append(shot);
    emit shotsChanged();
    renderNow();
}

void ShotTrayModel::moveFreeform(const QUuid& id, QPointF origin)
{
    const auto it = freeformFrames_.find(id);
    if (it == freeformFrames_.end())
        return;
    // Keeps the frame's size and stops it at the left and top edges: an origin of (-15, 30)
    // becomes (0, 30). No undo step is recorded here.
    it->moveTopLeft(QPointF(std::max(0.0, origin.x()), std::max(0.0, origin.y())));
    emit freeformFramesChanged();
    scheduleRender();
}

void ShotTrayModel::resizeFreeform(const QUuid& id, QSizeF size)
{
    const auto it = freeformFrames_.find(id);
    if (it == freeformFrames_.end())
        return;
    // The top left corner stays, and each side is held at 40 or more on its own: 25 × 300 becomes
    // 40 × 300, so the proportions can change.
    it->setSize(QSizeF(std::max(40.0, size.width()), std::max(40.0, size.height())));
    emit freeformFramesChanged();
    scheduleRender();
}

// The snapshot offered to the history is the tray as it stands before the first live move, so this
// must be called before anything is dragged. The caller holds the returned gesture.
UndoGesture ShotTrayModel::beginShotDrag()
{
    UndoGesture gesture;
    gesture.begin(history_);
    if (history_.willChange(currentSnapshot()))
        emit historyChanged();
    return gesture;
}

void ShotTrayModel::reorderLive(const QUuid& moving, const QUuid& target)
{
    if (moving == target)
        return;
    const auto from = std::ranges::find(std::as_const(shots_), moving, &ShotItem::id);
    if (from == shots_.cend())
        return;
    const ShotItem shot = *from;
    // The new order is built in a copy, as the history must still be given the old one and the two
    // are compared below.
    QList<ShotItem> next = shots_;
    next.removeAt(from - shots_.cbegin());
    // The target is looked up after the removal and the shot goes in before it: in A B C D, moving
    // A to C gives B A C D, and moving D to B gives A D B C. An unknown target puts the shot last.
    next.insert(std::ranges::find(std::as_const(next), target, &ShotItem::id), shot);
    // Inside a drag the first change after an undo or redo mid-drag takes a step; outside one,
    // and for a move that changes nothing, none.
    if (history_.inGesture() && next != shots_ && history_.willChange(currentSnapshot()))
        emit historyChanged();
    shots_ = std::move(next);
    emit shotsChanged();
    scheduleRender();
}

void ShotTrayModel::moveShot(const QUuid& id, int by)
{
    if (by != -1 && by != 1)
        return;
    const auto it = std::ranges::find(shots_, id, &ShotItem::id);
    if (it == shots_.end())
        return;
    const qsizetype index = it - shots_.begin();
    const qsizetype target = index + by;
    // Checked before the step is recorded, so a move past either end leaves the history alone.
    if (target < 0 || target >= shots_.size())
        return;
    recordStep();
    shots_.move(index, target);
    emit shotsChanged();
    renderNow();
}

void ShotTrayModel::clear()
{
    // A tray without shots may still have annotations, a crop or held-back records to clear; only
    // when none of these is left does the call do nothing.
    if (shots_.isEmpty() && !annotations_->hasContent() && !annotations_->cropRect() && !keepsHeldBackRecords())
        return;
    recordStep();
    // Reset after recordStep, so the snapshot keeps the old value and undo brings it back.
    heldBackKept_ = false;
    shots_.clear();
    freeformFrames_.clear();
    emit shotsChanged();
    emit freeformFramesChanged();
    setSelectionValue(std::nullopt);
    annotations_->clear();
    renderNow();
}

// Must run before the change it covers, since it stores the state as it is now.
void ShotTrayModel::recordStep()
{
    history_.record(currentSnapshot());
    emit historyChanged();
}

// Selection, style, background preset and annotations are not part of a step, so undo leaves them
// as they are. The lists and images are implicitly shared by Qt, so a snapshot doesn't copy
// pixels.
ShotTrayModel::Snapshot ShotTrayModel::currentSnapshot() const
{
    return {shots_, layoutKind_, gridColumns_, freeformFrames_, heldBackKept_};
}

void ShotTrayModel::restore(const Snapshot& snapshot)
{
    heldBackKept_ = snapshot.heldBackKept;
    shots_ = snapshot.shots;
    emit shotsChanged();
    // The setters may start the render timer; renderNow at the end stops it, so the step is
    // rendered once. No step is recorded on the way.
    setLayoutKind(snapshot.layoutKind);
    setGridColumns(snapshot.gridColumns);
    freeformFrames_ = snapshot.freeformFrames;
    emit freeformFramesChanged();
    repairSelection();
    renderNow();
}

void ShotTrayModel::undo()
{
    // The current state goes in so that redo can return to it; with nothing to undo the tray is
    // untouched.
    const std::optional<Snapshot> step = history_.undo(currentSnapshot());
    if (!step)
        return;
    emit historyChanged();
    restore(*step);
}

void ShotTrayModel::redo()
{
    const std::optional<Snapshot> step = history_.redo(currentSnapshot());
    if (!step)
        return;
    emit historyChanged();
    restore(*step);
}

// Takes no undo step of its own, but the kind is in the snapshots: undoing an earlier step also
// puts back the kind of that time. The same holds for the grid columns.
void ShotTrayModel::setLayoutKind(StitchLayoutKind kind)
{
    if (layoutKind_ == kind)
        return;
    layoutKind_ = kind;
    emit layoutKindChanged();
    scheduleRender();
}

void ShotTrayModel::setGridColumns(int columns)
{
    if (gridColumns_ == columns)
        return;
    gridColumns_ = columns;
    emit gridColumnsChanged();
    scheduleRender();
}

void ShotTrayModel::setStyle(const StitchStyle& style)
{
    // An equal style ends here without a signal, which also stops a control that writes back the
    // value it has just been shown.
    if (style_ == style)
        return;
    style_ = style;
    emit styleChanged();
    scheduleRender();
}

void ShotTrayModel::setBackgroundPreset(BackgroundPreset preset)
{
    if (backgroundPreset_ == preset)
        return;
    backgroundPreset_ = preset;
    emit backgroundPresetChanged();
    StitchStyle next = style_;
    // The namespace is spelled out because the class's own style() hides the free function. A
    // preset without a fill switches the background off and leaves the last one in `background`.
    next.backgroundEnabled = vantrel::style(preset).has_value();
    if (const auto fill = vantrel::style(preset))
        next.background = *fill;
    setStyle(next);
}

// The whole tray, not a difference. Images are keyed by shot id and share their pixels with the
// model; the composed preview isn't included, as it can be rendered again from the rest.
TrayState ShotTrayModel::savedState() const
{
    TrayState state;
    for (const ShotItem& shot : shots_) {
        const auto frame = freeformFrames_.find(shot.id);
        state.data.shots.append(trayShotRecord(
            shot.id, frame == freeformFrames_.end() ? std::nullopt : std::optional<QRectF>(*frame), shot.sourcePath));
        state.images.insert(shot.id, shot.image);
    }
    state.data.layoutKind = rawValue(layoutKind_);
    state.data.gridColumns = gridColumns_;
    state.data.backgroundPreset = rawValue(backgroundPreset_);
    state.data.style = style_;
    state.data.annotations = annotations_->snapshot();
    state.keepHeldBack = heldBackKept_;
    return state;
}

// Applies the stored tray to a model that may already hold newer shots. It records no undo step.
void ShotTrayModel::restore(const TrayState& state)
{
    renderTimer_.stop();
    const TrayRestorePlan plan = TrayRestorePlan::make(state, freeformFrames_);
    QList<ShotItem> restored;
    for (const TrayRestorePlan::Shot& shot : plan.shots) {
        ShotItem item = ShotItem::make(ShotSource{shot.image, shot.sourcePath});
        // make() is given no id, so the stored one is put in afterwards; the plan's frames are
        // keyed by it.
        item.id = shot.id;
        restored.append(item);
    }
    // True when some stored shots didn't make it into the plan, for example four restored out of
    // five.
    hadHeldBack_ = restored.size() < state.data.shots.size();
    // The stored shots go in front of those added before the restore.
    shots_ = restored + shots_;
    emit shotsChanged();
    freeformFrames_ = plan.freeformFrames;
    emit freeformFramesChanged();
    // The members are set directly instead of through the setters: those would start the render
    // timer, and setBackgroundPreset would write its own fill over the stored style.
    if (layoutKind_ != plan.layoutKind) {
        layoutKind_ = plan.layoutKind;
        emit layoutKindChanged();
    }
    if (gridColumns_ != plan.gridColumns) {
        gridColumns_ = plan.gridColumns;
        emit gridColumnsChanged();
    }
    if (backgroundPreset_ != plan.backgroundPreset) {
        backgroundPreset_ = plan.backgroundPreset;
        emit backgroundPresetChanged();
    }
    if (style_ != plan.style) {
        style_ = plan.style;
        emit styleChanged();
    }
    annotations_->load(state.data.annotations);
    repairSelection();
    // A selection made before the restore is kept if its shot is still there; otherwise the first
    // shot is taken, which is a restored one if there are any.
    if (!selection_ && !shots_.isEmpty())
        setSelectionValue(shots_.constFirst().id);
    renderNow();
}

TrayLayoutInput ShotTrayModel::layoutInput() const
{
    TrayLayoutInput input;
    for (const ShotItem& shot : shots_)
        input.shots.append({shot.id, shot.pixelSize()});
    input.kind = layoutKind_;
    input.gridColumns = gridColumns_;
    input.freeformFrames = freeformFrames_;
    input.spacing = style_.spacing;
    input.outerPadding = style_.outerPadding;
    return input;
}

void ShotTrayModel::scheduleRender()
{
    // start() on a running timer begins its interval again, so changes closer together than
    // renderDelayMs lead to one render after the last of them.
    renderTimer_.start();
}

void ShotTrayModel::renderNow()
{
    // This pass covers whatever was scheduled, so the timer must not fire for it again.
    renderTimer_.stop();
    // A newer pass replaces one still composing: that one's image never arrives.
    compose_.cancel();
    composing_ = false;
    tooLarge_ = false;
    // An emptied tray has nothing to compose, but it is saved too; otherwise the old shots would
    // stay stored.
    if (shots_.isEmpty()) {
        preview_ = QImage();
        annotations_->setAnchors(AnnotationAnchors::none());
        setStatusText(idleStatus());
        emit previewChanged();
        emit rendered();
        requestSave();
        return;
    }
    const TrayLayoutInput input = layoutInput();
    const StitchLayoutEngine::Result layout = TrayLayout::layoutResult(input);
    QList<QImage> images;
    for (const ShotItem& shot : shots_)
        images.append(shot.image);
    const double pixels = StitchComposer::canvasPixels(layout.size, style_);
    // Composed here and now up to composeAtOncePixels, and also past maxCanvasPixels, where the
    // worker isn't used either. The worker gets only the sizes in between.
    if (pixels <= composeAtOncePixels || pixels > StitchComposer::maxCanvasPixels) {
        showComposed(StitchComposer::compose(images, layout.frames, layout.size, style_), layout, input, false);
        requestSave();
        return;
    }
    // A large image takes long to compose (over a second at 100 megapixels): the window stays
    // live meanwhile. The tray is saved without it, so it is handed to the persistence now.
    composing_ = true;
    setStatusText(renderedStatus());
    // The job works on its own copies of the images, frames and style and doesn't touch the model,
    // which may change meanwhile. `layout` and `input` travel to the callback, so the anchors are
    // made from the same shots as the image.
    compose_ = composer_.runThenCallback(
        [images = std::move(images), frames = layout.frames, size = layout.size, style = style_,
         before = beforeCompose_](std::stop_token stop) -> std::expected<QImage, StitchComposeError> {
            if (before)
                before(stop);
            // Replaced while it waited for the worker: its image would never be shown.
            if (stop.stop_requested())
                return QImage();
            return StitchComposer::compose(images, frames, size, style);
        },
        this,
        [this, layout, input](std::expected<QImage, StitchComposeError> composed) {
            // Cleared before showComposed emits, because renderAnnotated returns nothing while it
            // is set and a listener may ask for the image right away.
            composing_ = false;
            showComposed(std::move(composed), layout, input, true);
        });
    requestSave();
}

// The end of both ways to compose. With `statusShown` the status was set when the pass began and
// is left alone, so a text set since, such as the import's count, survives; only a canvas that
// turns out too large replaces it.
void ShotTrayModel::showComposed(std::expected<QImage, StitchComposeError> composed,
                                 const StitchLayoutEngine::Result& layout, const TrayLayoutInput& input,
                                 bool statusShown)
{
    tooLarge_ = !composed && composed.error() == StitchComposeError::tooLarge;
    preview_ = composed ? std::move(*composed) : QImage();
    // Comes after preview_ is set, as previewSize() reads it.
    annotations_->setAnchors(TrayLayout::makeAnchors(layout, input, previewSize()));
    if (!statusShown || tooLarge_)
        setStatusText(renderedStatus());
    emit previewChanged();
    emit rendered();
}

QString ShotTrayModel::renderedStatus() const
{
    QString status = tr("%1 images · %2").arg(shots_.size()).arg(label(layoutKind_));
    if (tooLarge_)
        status += tr(" — too large to stitch");
    return status;
}

// Reached from renderNow and from a commit in the annotations, which changes no shot and so needs
// no render.
void ShotTrayModel::requestSave()
{
    if (persistence_)
        persistence_->scheduleSave(savedState());
}

void ShotTrayModel::setStatusText(const QString& text)
{
    if (statusText_ == text)
        return;
    statusText_ = text;
    emit statusTextChanged();
}

QString ShotTrayModel::saveProblem() const
{
    if (!persistence_)
        return {};
    // A tray that can't be kept at all comes before a failed save; an empty result means there is
    // nothing to report. Both texts use the two-argument arg(), which fills the placeholders in
    // one pass, so a percent sign in a path isn't taken for one.
    if (const std::optional<QString>& reason = persistence_->notKeptReason()) {
        //: Stitch tray status line when the stored tray could not be opened at launch; %1 is the
        //: path of its file, %2 the system's error, which comes first: a narrow line cuts the end
        return tr("The tray cannot be kept this run (%2): %1 could not be read")
            .arg(persistence_->documentPath(), *reason);
    }
    if (!persistence_->saveError().isEmpty()) {
        //: Stitch tray status line after a failed save, until one succeeds; %1 is the tray's
        //: folder, %2 the error, which comes first: a narrow line cuts the end
        return tr("The tray could not be saved: %2, in %1").arg(persistence_->directory(), persistence_->saveError());
    }
    return {};
}

// Moves a selection whose shot has gone to the first shot, or to none in an empty tray. No
// selection stays no selection.
void ShotTrayModel::repairSelection()
{
    if (selection_ && std::ranges::none_of(shots_, [this](const ShotItem& shot) { return shot.id == *selection_; }))
        setSelectionValue(shots_.isEmpty() ? std::nullopt : std::optional<QUuid>(shots_.constFirst().id));
}

std::optional<QSizeF> ShotTrayModel::previewSize() const
{
    return preview_.isNull() ? std::nullopt : std::optional<QSizeF>(QSizeF(preview_.size()));
}

QImage ShotTrayModel::renderAnnotated() const
{
    // While a large image is composing, preview_ still holds the one before it, which no longer
    // matches the tray, so nothing is handed out.
    if (preview_.isNull() || tooLarge_ || composing_)
        return {};
    if (!annotations_->hasContent())
        return preview_;
    const auto baked = AnnotationBaker::bake(preview_, *annotations_, TrayLayout::annotationDisplaySize(previewSize()));
    return baked ? *baked : preview_;
}

QImage ShotTrayModel::annotationPixelatedPreview()
{
    if (preview_.isNull() || annotations_->redactions().isEmpty())
        return {};
    // QImage's cacheKey changes with its content, so the result is reused until a new preview
    // arrives. A failed attempt is kept as a null image and not repeated for the same preview.
    if (!pixelatedCache_ || pixelatedCache_->first != preview_.cacheKey()) {
        const auto pixelated = AnnotationBaker::pixelatedPreview(preview_,
                                                                 TrayLayout::annotationDisplaySize(previewSize()));
        pixelatedCache_.emplace(preview_.cacheKey(), pixelated.value_or(QImage()));
    }
    return pixelatedCache_->second;
}

// A file that is in the tray twice counts 2; shots without a source path are left out.
QHash<QString, int> ShotTrayModel::sourceCounts() const
{
    QHash<QString, int> counts;
    for (const ShotItem& shot : shots_)
        if (shot.sourcePath)
            ++counts[*shot.sourcePath];
    return counts;
}

// The path is brought into standardized form before it is compared with the shots' own. A shot
// without a path doesn't match, and all matches go in one undo step.
int ShotTrayModel::removeAll(const QString& sourcePath)
{
    if (sourcePath.isEmpty())
        return 0;
    const QString path = ShotItem::standardizedPath(sourcePath);
    return removeWhere([&path](const ShotItem& shot) { return shot.sourcePath == path; });
}

void ShotTrayModel::addShotAndSelect(const QImage& image, const QString& sourcePath)
{
    addAndSelect(ShotSource{image, sourcePath});
}

bool ShotTrayModel::addAndSelect(const ShotSource& source)
{
    const qsizetype before = shots_.size();
    add({source});
    if (shots_.size() == before) {
        setStatusText(noUsableImagesStatus());
        return false;
    }
    // add() selects a new shot only when nothing was selected, so it is done here for the other
    // case. The new shot is the last, as add() appends.
    setSelectionValue(shots_.constLast().id);
    return true;
}

void ShotTrayModel::decodeImage(const QString& path, DecodeDone done)
{
    ImageImport::decodeImage(path, this, std::move(done));
}

} // namespace vantrel

#include "moc_ShotTrayModel.cpp"
