#pragma once

#include "annotation/model/AnnotationAnchors.h"
#include "annotation/model/AnnotationItem.h"
#include "annotation/model/AnnotationSnapshot.h"
#include "annotation/model/AnnotationTextHost.h"
#include "annotation/model/RedactionRect.h"
#include "core/UndoHistory.h"

#include <QList>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace vantrel {

// The editable, undoable annotation model of the markup editor and the stitch tray: items,
// blur rectangles, an optional crop and the shot anchors that tie items and blur rectangles
// to the shots of a multi-shot canvas.
//
// Every item and blur rectangle is kept in its stored form (relative to its shot where
// anchored: the document's truth, kept in undo steps and snapshots) and published resolved
// to canvas coordinates; the resolved lists leave out what cannot be resolved (its shot is
// gone) and are recomputed from the stored ones after every change. Without anchors both
// forms are equal.
//
// Discrete changes record one undo step each and call onCommit. A continuous edit (a drag,
// a slider, a held stepper) is a gesture the caller holds: opened once with
// beginContinuousEdit(), which records its step, changed any number of times, and closed with
// endContinuousEdit(), which re-anchors what was moved and commits; a caller that goes away
// mid-edit ends it by dropping its gesture. Undo or redo while the edit is under way is one
// step like any other, and the edit's next change records a step of its own, so the rest of
// the edit can be undone too and redo never holds a half-finished edit.
// Undo keeps 60 steps; a step shares the lists it holds, so it costs a reference.
//
// No operation fails: input that does not fit is ignored silently, including every point,
// rectangle, width or size that is not finite, so the stored state always encodes.
// Signals are emitted only for values that really changed, before onCommit runs.
//
// Main thread only.
class AnnotationDocument final : public QObject, public AnnotationTextHost {
    Q_OBJECT
    Q_PROPERTY(QList<vantrel::AnnotationItem> storedItems READ storedItems NOTIFY storedItemsChanged)
    Q_PROPERTY(QList<vantrel::RedactionRect> storedRedactions READ storedRedactions NOTIFY storedRedactionsChanged)
    Q_PROPERTY(std::optional<QRectF> cropRect READ cropRect NOTIFY cropRectChanged)
    Q_PROPERTY(QList<vantrel::AnnotationItem> items READ items NOTIFY itemsChanged)
    Q_PROPERTY(QList<vantrel::RedactionRect> redactions READ redactions NOTIFY redactionsChanged)
    Q_PROPERTY(bool canUndo READ canUndo NOTIFY canUndoChanged)
    Q_PROPERTY(bool canRedo READ canRedo NOTIFY canRedoChanged)
    Q_PROPERTY(bool hasContent READ hasContent NOTIFY hasContentChanged)
    Q_PROPERTY(qsizetype unanchoredCount READ unanchoredCount NOTIFY unanchoredCountChanged)
    Q_PROPERTY(qint64 nextBadgeNumber READ nextBadgeNumber NOTIFY nextBadgeNumberChanged)
public:
    static constexpr qsizetype maxUndo = 60;

    explicit AnnotationDocument(QObject* parent = nullptr);
    ~AnnotationDocument() override;

    // Reading.
    const QList<AnnotationItem>& storedItems() const { return stored_.items; }
    const QList<RedactionRect>& storedRedactions() const { return stored_.redactions; }
    const std::optional<QRectF>& cropRect() const { return stored_.cropRect; }
    const QList<AnnotationItem>& items() const { return items_; }
    const QList<RedactionRect>& redactions() const { return redactions_; }
    const AnnotationAnchors& anchors() const { return anchors_; }
    bool canUndo() const { return history_.canUndo(); }
    bool canRedo() const { return history_.canRedo(); }
    // Stored items or blur rectangles exist; a crop alone does not count.
    bool hasContent() const;
    // Stored items and blur rectangles that belong to no shot.
    qsizetype unanchoredCount() const;
    // One more than the largest number written as a sticker's text ("+7", "-5" and "12"
    // read; anything else does not), or 1. Stays at the largest 64-bit number.
    qint64 nextBadgeNumber() const;
    // The resolved item with that id, or nothing.
    std::optional<AnnotationItem> item(const QUuid& id) const;
    // The items (blur rectangles) anchored to `shot`, resolved into a rectangle of `size` at
    // the origin; empty for a shot without any or a size of zero width or height.
    QList<AnnotationItem> items(const QUuid& shot, QSizeF size) const;
    QList<RedactionRect> redactions(const QUuid& shot, QSizeF size) const;
    // The stored state as a snapshot; the anchors are not part of it.
    AnnotationSnapshot snapshot() const;

    // Called after every committed change, once its signals have been emitted.
    void setOnCommit(std::function<void()> onCommit) { onCommit_ = std::move(onCommit); }

    // Discrete changes: one undo step and a commit each, unless ignored.
    // Appends `item` (canvas form), anchored to the shot under its first point.
    void add(const AnnotationItem& item);
    // A new blur rectangle with a fresh id, anchored to the shot under its centre; ignored
    // below 2 by 2.
    void addRedaction(const QRectF& rect);
    // Removes every item and blur rectangle with the id; ignored when none has it.
    void remove(const QUuid& id);
    // These three record a step and commit even when no item has the id.
    void setColor(const AnnotationColor& color, const QUuid& id);
    void setFont(AnnotationFontFamily family, AnnotationFontWeight weight, const QUuid& id);
    void setLineStyle(AnnotationLineStyle style, const QUuid& id);
    // Sets or clears the crop; ignored below 8 by 8, for nothing while there is no crop and for
    // the current crop.
    void setCrop(const std::optional<QRectF>& crop);
    // Removes all items, blur rectangles and the crop; ignored when there are none.
    void clear();

    // History: nothing when the stack is empty; otherwise the state is swapped and committed.
    void undo();
    void redo();

    // Continuous edits: the changing operations record no step outside a continuous edit, and
    // inside one only the step its begin took or, after an undo or redo, one at their next
    // real change.
    // Opens `edit`, records the current state as one undo step and empties the redo stack; no
    // commit. Nothing when `edit` is already open.
    void beginContinuousEdit(UndoGesture& edit);
    // Moves an item so that its first point lands on `to`, or a blur rectangle so that its
    // origin does, keeping its anchor; remembered for re-anchoring.
    void move(const QUuid& id, QPointF to);
    // Replaces point `index` of the item (canvas coordinates).
    void setPoint(QPointF point, qsizetype index, const QUuid& id);
    // Sets (or with nothing clears) the bend point of an arrow of two or three points.
    void setArrowControlPoint(const std::optional<QPointF>& point, const QUuid& id);
    // Line width 1...64 (not a number: 64), font size 16...240 (not a number: 16), canvas
    // units; no commit.
    void setLineWidth(double width, const QUuid& id);
    void setFontSize(double size, const QUuid& id);
    // Replaces the item's text and commits (one commit per keystroke); no undo step.
    void setText(const QString& text, const QUuid& id);
    // Ends `edit` (nothing to end when it is not open), re-anchors what was moved last to the
    // shot it now lies on, then commits.
    void endContinuousEdit(UndoGesture& edit);

    // Removes a text item whose text is blank (one undo step); true when it did.
    bool finishTextEditing(const QUuid& id) override;

    // Replaces the shot anchors and re-resolves; nothing when they are equal. No step, no commit.
    void setAnchors(const AnnotationAnchors& anchors);
    // Replaces the stored state (items get fresh ids, blur rectangles keep theirs) and empties
    // both stacks; the anchors stay. No step, no commit.
    void load(const AnnotationSnapshot& snapshot);

signals:
    void storedItemsChanged();
    void storedRedactionsChanged();
    void cropRectChanged();
    void itemsChanged();
    void redactionsChanged();
    void canUndoChanged();
    void canRedoChanged();
    void hasContentChanged();
    void unanchoredCountChanged();
    void nextBadgeNumberChanged();
    // Emitted by undo() and redo() just before they change the state, so that whoever holds a
    // continuous edit open may close it first rather than go on with a step of its own.
    void historyAboutToChange();

private:
    // One undo or redo step: the stored form only.
    struct State {
        QList<AnnotationItem> items;
        QList<RedactionRect> redactions;
        std::optional<QRectF> cropRect;

        bool operator==(const State&) const = default;
    };
    // Whether a replacement is a change of a continuous edit, which may record the edit's step.
    enum class Step { continuous, none };
    // What observers see, taken before a change to emit only what differs after it.
    struct Published;

    Published published() const;
    void publish(const Published& before);
    void commit();

    // Records the step of an open continuous edit before a change, when it is due.
    void willChange(Step step);
    // Applies a whole state (stored lists, crop) and re-resolves.
    void apply(const State& state);
    // A discrete change: step, changed copy of the state, apply, empty redo, publish, commit.
    void change(const std::function<void(State&)>& edit);
    void resolveItems();
    void resolveRedactions();

    // The stored item with the id, or -1.
    qsizetype storedItemIndex(const QUuid& id) const;
    qsizetype storedRedactionIndex(const QUuid& id) const;
    // Replaces stored item `index` when `item` differs from it, re-resolves and publishes.
    void replaceStoredItem(qsizetype index, const AnnotationItem& item, Step step = Step::continuous);
    void replaceStoredRedaction(qsizetype index, const RedactionRect& redaction, Step step = Step::continuous);
    // A blur rectangle in canvas form anchored to `shot`, or unanchored in canvas form.
    RedactionRect anchoredRedaction(const RedactionRect& canvasForm, const std::optional<QUuid>& shot) const;
    // Applies an edit of a stored item's line width or font size or text (no commit).
    void editStoredItem(const QUuid& id, Step step, const std::function<void(AnnotationItem&)>& edit);
    // Applies an edit of a resolved item and stores it under its anchor; the edit returns
    // false when it changed nothing.
    void editResolvedItem(const QUuid& id, const std::function<bool(AnnotationItem&)>& edit);
    // The scale of the item's shot, or 1.
    double storedScale(const AnnotationItem& item) const;
    void reanchorMoved();

    State stored_;
    QList<AnnotationItem> items_;
    QList<RedactionRect> redactions_;
    AnnotationAnchors anchors_;
    std::function<void()> onCommit_;
    UndoHistory<State> history_{maxUndo};
    std::optional<QUuid> movedID_;
};

} // namespace vantrel
