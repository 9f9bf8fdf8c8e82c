#pragma once

#include "library/LibraryHosts.h"
#include "annotation/model/AnnotationDocument.h"
#include "core/BackgroundWork.h"
#include "core/UndoHistory.h"
#include "tray/ShotItem.h"
#include "tray/engine/ShotSource.h"
#include "tray/engine/StitchComposer.h"
#include "tray/engine/StitchLayout.h"
#include "tray/engine/StitchStyle.h"
#include "tray/engine/TrayDocument.h"
#include "export/BackgroundPreset.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QTimer>
#include <QUuid>

#include <functional>
#include <optional>
#include <stop_token>

namespace vantrel {

class TrayPersistence;

// The stitch tray's state: the shots in stitching order and the selected one. Every change
// of the shots is announced once with shotsChanged(), so the library's badges and the
// screenshot coordinator's tray count follow it. Source paths are kept in clean absolute form
// and compared in it, so a shot added as "a/./b.png" is counted and removed as "a/b.png".
// The model also holds the layout choice, the style, the freeform frames, the layout undo
// and redo steps and the last stitched preview with its one-line status. Continuous edits
// render once after a 60 ms quiet period; list changes render at once. A large stitched image
// (over composeAtOncePixels) is composed on a worker, so the window stays live meanwhile: the
// render pass ends with previewChanged() and rendered() when it arrives, the last preview
// stays until then, nothing is handed out (renderAnnotated(); the outputs wait for it, see
// StitchOutputs::whenComposed()), and a newer pass replaces it. Main thread only.
//
// The model takes its own layout undo steps: each edit below says whether it records one,
// and the views only tell it when a step belongs (a filmstrip drag starting). The stitched
// image leaves the tray through the outputs (StitchOutputs), not through the model.
//
// With a persistence the model hands it the whole tray after every render pass and after
// every committed annotation edit; the persistence writes once the requests settle, and the
// model passes on what it says about keeping the tray (saveProblem()).
class ShotTrayModel final : public ShotTrayHost {
    Q_OBJECT
    Q_PROPERTY(QList<vantrel::ShotItem> shots READ shots NOTIFY shotsChanged)
    Q_PROPERTY(std::optional<QUuid> selection READ selection WRITE setSelection NOTIFY selectionChanged)

public:
    // A tray that is never saved.
    explicit ShotTrayModel(QObject* parent = nullptr);
    // A tray saved through `persistence` (none: never saved), which must outlive the model.
    explicit ShotTrayModel(TrayPersistence* persistence, QObject* parent = nullptr);
    ~ShotTrayModel() override;

    const QList<ShotItem>& shots() const { return shots_; }
    const std::optional<QUuid>& selection() const { return selection_; }
    // Selects that shot, or none; an id no shot has changes nothing.
    void setSelection(const std::optional<QUuid>& id);

    // Appends one new shot per source, in order, in one change; sources without pixels or
    // past the tray's cap (ImageCap) are left out. When nothing was selected the first new
    // shot becomes the selection.
    void add(const QList<ShotSource>& sources);
    // Appends one shot and selects it; one that add() leaves out changes nothing but the
    // status, which says, as importImages() does, that nothing usable came. Whether it was
    // added.
    bool addAndSelect(const ShotSource& source);

    // One layout undo step: the shots, the layout kind, the columns and the freeform frames.
    struct Snapshot {
        QList<ShotItem> shots;
        StitchLayoutKind layoutKind = StitchLayoutKind::vertical;
        int gridColumns = 2;
        QHash<QUuid, QRectF> freeformFrames;
        // Whether the records held back at the restore are still saved (a clear drops them).
        bool heldBackKept = true;

        friend bool operator==(const Snapshot&, const Snapshot&) = default;
    };
    // The most undo steps kept.
    static constexpr qsizetype maxUndoSteps = 50;
    // The quiet period before a scheduled render runs.
    static constexpr int renderDelayMs = 60;
    // The largest stitched image composed at once on the main thread, in pixels (a few tens of
    // milliseconds); a larger one is composed on a worker.
    static constexpr double composeAtOncePixels = 4'000'000;

    StitchLayoutKind layoutKind() const { return layoutKind_; }
    void setLayoutKind(StitchLayoutKind kind);
    int gridColumns() const { return gridColumns_; }
    void setGridColumns(int columns);
    const StitchStyle& style() const { return style_; }
    void setStyle(const StitchStyle& style);
    BackgroundPreset backgroundPreset() const { return backgroundPreset_; }
    // Takes the preset and copies its fill into the style; the preset "none" only turns the
    // background off and keeps the fill.
    void setBackgroundPreset(BackgroundPreset preset);
    const QHash<QUuid, QRectF>& freeformFrames() const { return freeformFrames_; }
    // The last stitched image without annotations; null without shots or when it could not
    // be composed.
    const QImage& preview() const { return preview_; }
    const QString& statusText() const { return statusText_; }
    // The stitched canvas was over the pixel cap at the last render: the outputs do nothing.
    bool tooLargeToStitch() const { return tooLarge_; }
    // The annotations over the stitched image, owned by the model for its whole life.
    AnnotationDocument& annotations() { return *annotations_; }
    const AnnotationDocument& annotations() const { return *annotations_; }
    // The layout's view of the shots, for the layout queries.
    TrayLayoutInput layoutInput() const;

    // Adds the sources, then says how many were added, or that none was usable.
    void importImages(const QList<ShotSource>& sources);
    void remove(const QUuid& id);
    // Moves the shot to the end: the top of the freeform stack.
    void bringToFront(const QUuid& id);
    // Sets the origin of the shot's freeform frame, each coordinate at least 0.
    void moveFreeform(const QUuid& id, QPointF origin);
    // Sets the size of the shot's freeform frame, each side at least 40 pixels.
    void resizeFreeform(const QUuid& id, QSizeF size);
    // A filmstrip drag starts: the whole drag is one undo step, taken now, before anything
    // moves, so a drag released where it began still leaves one. The returned gesture is the
    // drag's; its owner ends it at release (or when it goes away mid-drag). Undo or redo while
    // it is open takes the tray back or forward as usual, and the drag's next move records a
    // step of its own, so the rest of the drag can be undone too and redo never brings back an
    // order the drag only passed through.
    [[nodiscard]] UndoGesture beginShotDrag();
    // Moves a shot to the target's place (before it) during a drag; records no undo step of
    // its own (see beginShotDrag()).
    void reorderLive(const QUuid& moving, const QUuid& target);
    // Moves the shot one place earlier (-1) or later (+1) as one undo step and renders at once;
    // nothing for an unknown shot, at either end or for any other offset.
    void moveShot(const QUuid& id, int by);
    // Empties the tray, the records held back at the restore (their image could not be read)
    // too: they are no longer saved, though their files stay. One undo step when there was
    // anything.
    void clear();
    // The restore held back records that the next save still writes: a clear has something
    // to drop even without shots.
    bool keepsHeldBackRecords() const { return heldBackKept_ && hadHeldBack_; }

    Snapshot currentSnapshot() const;
    // Applies a layout step; a selection whose shot is gone moves to the first shot. Records
    // no step.
    void restore(const Snapshot& snapshot);
    bool canUndo() const { return history_.canUndo(); }
    bool canRedo() const { return history_.canRedo(); }
    void undo();
    void redo();

    // Renders once after the quiet period; a newer request replaces a pending one.
    void scheduleRender();
    void renderNow();
    bool renderPending() const { return renderTimer_.isActive(); }
    // A large stitched image is being composed on a worker.
    bool composing() const { return composing_; }
    // Runs `hook` on the worker before each large compose, with the compose's stop (requested
    // when a newer pass replaces it): a test holds a compose there.
    void setBeforeComposeForTesting(std::function<void(std::stop_token)> hook) { beforeCompose_ = std::move(hook); }

    // The tray as it is now, for the document on disk: every shot with its image, its frame
    // and its source, the layout, the preset and the style.
    TrayState savedState() const;
    // Takes a stored tray back: its shots come before any already here, the stored layout,
    // preset and style apply, the first shot is selected when none was, and one render runs.
    // A pending scheduled render is dropped.
    void restore(const TrayState& state);

    // The stitched image to hand out; null while there is none to give, and while one is
    // being composed.
    QImage renderAnnotated() const;
    // The preview pixelated, the backdrop that shows redactions; null without a preview or
    // without redactions. Made once per preview.
    QImage annotationPixelatedPreview();
    // Shows `text` on the tray's status line; the outputs report their results there.
    void setStatusText(const QString& text);
    // What keeps the tray off the disk, with the error and the folder: the last save failed
    // (the next change tries again), or the stored tray could not be opened, so it is not
    // kept this run. Empty when neither; shown on the status line beside the status text.
    QString saveProblem() const;

    // ShotTrayHost
    QHash<QString, int> sourceCounts() const override;
    int removeAll(const QString& sourcePath) override;
    void addShotAndSelect(const QImage& image, const QString& sourcePath) override;
    void decodeImage(const QString& path, DecodeDone done) override;

signals:
    void selectionChanged();
    void layoutKindChanged();
    void gridColumnsChanged();
    void styleChanged();
    void backgroundPresetChanged();
    void freeformFramesChanged();
    void previewChanged();
    void statusTextChanged();
    void saveProblemChanged();
    // A render pass ran.
    void rendered();
    // The undo or redo steps changed (canUndo(), canRedo()).
    void historyChanged();

private:
    void setSelectionValue(std::optional<QUuid> id);
    std::optional<QSizeF> previewSize() const;
    // The selection moves to the first shot when its shot is gone.
    void repairSelection();
    // Removes the shots that match, with their frames; one undo step when any did.
    int removeWhere(const std::function<bool(const ShotItem&)>& matches);
    // Records the tray as it is now as one undo step, before a discrete edit changes it.
    void recordStep();
    // Hands the tray as it is now to the persistence, when there is one.
    void requestSave();
    // Shows a composed image (or the failure) laid out as `layout` for `input`, and ends the
    // render pass. The status line says so unless it already did, or the image was too large.
    void showComposed(std::expected<QImage, StitchComposeError> composed, const StitchLayoutEngine::Result& layout,
                      const TrayLayoutInput& input, bool statusShown);
    // The status line after a render pass.
    QString renderedStatus() const;

    QList<ShotItem> shots_;
    std::optional<QUuid> selection_;
    StitchLayoutKind layoutKind_ = StitchLayoutKind::vertical;
    int gridColumns_ = 2;
    StitchStyle style_;
    BackgroundPreset backgroundPreset_ = BackgroundPreset::midnight;
    QHash<QUuid, QRectF> freeformFrames_;
    QImage preview_;
    QString statusText_;
    bool tooLarge_ = false;
    UndoHistory<Snapshot> history_{maxUndoSteps};
    QTimer renderTimer_;
    AnnotationDocument* annotations_;
    TrayPersistence* persistence_ = nullptr;
    bool heldBackKept_ = true;
    bool hadHeldBack_ = false;
    // The pixelated backdrop and the preview it was made from.
    std::optional<std::pair<qint64, QImage>> pixelatedCache_;
    // The large image being composed, if one is.
    BackgroundTask compose_;
    bool composing_ = false;
    std::function<void(std::stop_token)> beforeCompose_;
    // Last, so it is joined before anything else goes.
    BackgroundPool composer_{ThreadNames::stitch, 1};
};

} // namespace vantrel
