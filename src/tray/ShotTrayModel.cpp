#include "tray/ShotTrayModel.h"

#include "annotation/model/AnnotationFlattening.h"
#include "platform/ImageCap.h"
#include "screenshots/ImageExport.h"
#include "tray/engine/ImageImport.h"
#include "tray/engine/StitchComposer.h"
#include "tray/engine/TrayPersistence.h"
#include "tray/engine/TrayRestore.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>

namespace vantrel {

namespace {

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
}

ShotTrayModel::~ShotTrayModel() = default;

void ShotTrayModel::setSelection(const std::optional<QUuid>& id)
{
    if (id && std::ranges::none_of(shots_, [&id](const ShotItem& shot) { return shot.id == *id; }))
        return;
    setSelectionValue(id);
}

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
    pushUndo();
    shots_.append(added);
    emit shotsChanged();
    if (!selection_)
        setSelectionValue(added.constFirst().id);
    QList<TrayLayoutInput::Shot> seeds;
    for (const ShotItem& shot : added)
        seeds.append({shot.id, shot.pixelSize()});
    TrayLayout::seedFreeform(freeformFrames_, seeds);
    emit freeformFramesChanged();
    editDone();
}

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

int ShotTrayModel::removeWhere(const std::function<bool(const ShotItem&)>& matches)
{
    QList<QUuid> gone;
    for (const ShotItem& shot : shots_)
        if (matches(shot))
            gone.append(shot.id);
    if (gone.isEmpty())
        return 0;
    pushUndo();
    shots_.removeIf(matches);
    for (const QUuid& id : gone)
        freeformFrames_.remove(id);
    emit shotsChanged();
    emit freeformFramesChanged();
    repairSelection();
    editDone();
    return static_cast<int>(gone.size());
}

void ShotTrayModel::bringToFront(const QUuid& id)
{
    const auto it = std::ranges::find(shots_, id, &ShotItem::id);
    if (it == shots_.end() || std::next(it) == shots_.end())
        return;
    pushUndo();
    const ShotItem shot = *it;
    shots_.erase(it);
    shots_.append(shot);
    emit shotsChanged();
    editDone();
}

void ShotTrayModel::moveFreeform(const QUuid& id, QPointF origin)
{
    const auto it = freeformFrames_.find(id);
    if (it == freeformFrames_.end())
        return;
    it->moveTopLeft(QPointF(std::max(0.0, origin.x()), std::max(0.0, origin.y())));
    emit freeformFramesChanged();
    scheduleRender();
}

void ShotTrayModel::resizeFreeform(const QUuid& id, QSizeF size)
{
    const auto it = freeformFrames_.find(id);
    if (it == freeformFrames_.end())
        return;
    it->setSize(QSizeF(std::max(40.0, size.width()), std::max(40.0, size.height())));
    emit freeformFramesChanged();
    scheduleRender();
}

void ShotTrayModel::reorderLive(const QUuid& moving, const QUuid& target)
{
    if (moving == target)
        return;
    const auto from = std::ranges::find(shots_, moving, &ShotItem::id);
    if (from == shots_.end())
        return;
    const ShotItem shot = *from;
    shots_.erase(from);
    const auto to = std::ranges::find(shots_, target, &ShotItem::id);
    shots_.insert(to, shot);
    emit shotsChanged();
    scheduleRender();
}

void ShotTrayModel::clear()
{
    if (shots_.isEmpty() && !annotations_->hasContent() && !annotations_->cropRect())
        return;
    pushUndo();
    shots_.clear();
    freeformFrames_.clear();
    emit shotsChanged();
    emit freeformFramesChanged();
    setSelectionValue(std::nullopt);
    annotations_->clear();
    editDone();
}

void ShotTrayModel::pushUndo()
{
    undoStack_.append(currentSnapshot());
    if (undoStack_.size() > maxUndoSteps)
        undoStack_.removeFirst();
    emit historyChanged();
}

void ShotTrayModel::clearRedo()
{
    if (redoStack_.isEmpty())
        return;
    redoStack_.clear();
    emit historyChanged();
}

ShotTrayModel::Snapshot ShotTrayModel::currentSnapshot() const
{
    return {shots_, layoutKind_, gridColumns_, freeformFrames_};
}

void ShotTrayModel::restore(const Snapshot& snapshot)
{
    shots_ = snapshot.shots;
    emit shotsChanged();
    setLayoutKind(snapshot.layoutKind);
    setGridColumns(snapshot.gridColumns);
    freeformFrames_ = snapshot.freeformFrames;
    emit freeformFramesChanged();
    repairSelection();
    renderNow();
}

void ShotTrayModel::undo()
{
    if (undoStack_.isEmpty())
        return;
    const Snapshot step = undoStack_.takeLast();
    redoStack_.append(currentSnapshot());
    emit historyChanged();
    restore(step);
}

void ShotTrayModel::redo()
{
    if (redoStack_.isEmpty())
        return;
    const Snapshot step = redoStack_.takeLast();
    undoStack_.append(currentSnapshot());
    emit historyChanged();
    restore(step);
}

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
    next.backgroundEnabled = vantrel::style(preset).has_value();
    if (const auto fill = vantrel::style(preset))
        next.background = *fill;
    setStyle(next);
}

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
    return state;
}

void ShotTrayModel::restore(const TrayState& state)
{
    renderTimer_.stop();
    const TrayRestorePlan plan = TrayRestorePlan::make(state, freeformFrames_);
    QList<ShotItem> restored;
    for (const TrayRestorePlan::Shot& shot : plan.shots) {
        ShotItem item = ShotItem::make(ShotSource{shot.image, shot.sourcePath});
        item.id = shot.id;
        restored.append(item);
    }
    shots_ = restored + shots_;
    emit shotsChanged();
    freeformFrames_ = plan.freeformFrames;
    emit freeformFramesChanged();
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
    renderTimer_.start();
}

void ShotTrayModel::renderNow()
{
    renderTimer_.stop();
    tooLarge_ = false;
    if (shots_.isEmpty()) {
        preview_ = QImage();
        annotations_->setAnchors(AnnotationAnchors::none());
        setStatusText(idleStatus());
    } else {
        const StitchLayoutEngine::Result layout = TrayLayout::layoutResult(layoutInput());
        QList<QImage> images;
        for (const ShotItem& shot : shots_)
            images.append(shot.image);
        auto composed = StitchComposer::compose(images, layout.frames, layout.size, style_);
        tooLarge_ = !composed && composed.error() == StitchComposeError::tooLarge;
        preview_ = composed ? std::move(*composed) : QImage();
        annotations_->setAnchors(TrayLayout::makeAnchors(layout, layoutInput(), previewSize()));
        QString status = tr("%1 images · %2").arg(shots_.size()).arg(label(layoutKind_));
        if (tooLarge_)
            status += tr(" — too large to stitch");
        setStatusText(status);
    }
    emit previewChanged();
    emit rendered();
    requestSave();
}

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

void ShotTrayModel::repairSelection()
{
    if (selection_ && std::ranges::none_of(shots_, [this](const ShotItem& shot) { return shot.id == *selection_; }))
        setSelectionValue(shots_.isEmpty() ? std::nullopt : std::optional<QUuid>(shots_.constFirst().id));
}

void ShotTrayModel::editDone()
{
    clearRedo();
    renderNow();
}

std::optional<QSizeF> ShotTrayModel::previewSize() const
{
    return preview_.isNull() ? std::nullopt : std::optional<QSizeF>(QSizeF(preview_.size()));
}

QImage ShotTrayModel::renderAnnotated() const
{
    if (preview_.isNull() || tooLarge_)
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
    if (!pixelatedCache_ || pixelatedCache_->first != preview_.cacheKey()) {
        const auto pixelated = AnnotationBaker::pixelatedPreview(preview_,
                                                                 TrayLayout::annotationDisplaySize(previewSize()));
        pixelatedCache_.emplace(preview_.cacheKey(), pixelated.value_or(QImage()));
    }
    return pixelatedCache_->second;
}

bool ShotTrayModel::copyStitched()
{
    const QImage image = renderAnnotated();
    if (image.isNull())
        return false;
    const bool copied = ImageExport::copyToPasteboard(image);
    setStatusText(copied ? tr("Stitched image copied") : tr("Copy failed"));
    return copied;
}

std::optional<QUrl> ShotTrayModel::quickSave(ImageFormat format)
{
    const QImage image = renderAnnotated();
    if (image.isNull())
        return std::nullopt;
    const QString folder = outputs_.screenshotFolder ? outputs_.screenshotFolder() : QString();
    QDir().mkpath(folder);
    const auto bytes = ImageExport::encode(image, format, 0.9);
    const auto saved = bytes ? ImageExport::saveNew(*bytes, folder, format, QStringLiteral("stitch"), outputs_.now())
                             : std::expected<QUrl, ImageExportError>(std::unexpect, bytes.error());
    if (!saved) {
        setStatusText(tr("Save failed: %1").arg(saved.error().localizedDescription()));
        return std::nullopt;
    }
    setStatusText(tr("Saved %1").arg(saved->fileName()));
    return *saved;
}

void ShotTrayModel::exportWithPanel()
{
    const QImage image = renderAnnotated();
    if (image.isNull() || !outputs_.panel)
        return;
    const auto shotCount = static_cast<qint64>(shots_.size());
    const QString proposed = ImageExport::makeName(ImageFormat::png, QStringLiteral("stitch"), outputs_.now());
    outputs_.panel->ask(proposed, [model = QPointer(this), image, shotCount, logEvent = outputs_.logEvent,
                                   reveal = outputs_.reveal](std::optional<QString> path) {
        if (!path || path->isEmpty())
            return;
        const QUrl destination = QUrl::fromLocalFile(*path);
        const auto written = ImageExport::write(image, destination, 0.9);
        if (!written) {
            if (model)
                model->setStatusText(tr("Export failed: %1").arg(written.error().localizedDescription()));
            return;
        }
        if (logEvent)
            logEvent(QStringLiteral("stitch_exported"), {{QStringLiteral("shot_count"), shotCount}});
        if (model)
            model->setStatusText(tr("Exported %1").arg(destination.fileName()));
        if (reveal)
            reveal(destination);
    });
}

QHash<QString, int> ShotTrayModel::sourceCounts() const
{
    QHash<QString, int> counts;
    for (const ShotItem& shot : shots_)
        if (shot.sourcePath)
            ++counts[*shot.sourcePath];
    return counts;
}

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
    setSelectionValue(shots_.constLast().id);
    return true;
}

void ShotTrayModel::decodeImage(const QString& path, DecodeDone done)
{
    ImageImport::decodeImage(path, this, std::move(done));
}

} // namespace vantrel
