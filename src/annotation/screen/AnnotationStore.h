#pragma once

#include "annotation/model/AnnotationColor.h"
#include "annotation/model/AnnotationItem.h"
#include "annotation/model/AnnotationTextHost.h"
#include "annotation/model/AnnotationVocabulary.h"
#include "core/UndoHistory.h"

#include <QList>
#include <QObject>
#include <QPointF>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace vantrel {

// The items drawn on the live screen, bottom to top, with their undo and redo history. A step
// of the history is a whole copy of the item list (shared with `items` until either changes);
// every item keeps its id across undo and redo.
//
// Discrete edits (add, remove, clear, removing an emptied text) are one step each. The style
// setters and move() are one step each when no gesture is open. A continuous edit (a drag, a
// held stepper button, a slider) is a gesture: it records one step, taken at its first real
// change, so a press that changes nothing records nothing and keeps the redo history. The view
// holds the gesture (an UndoGesture opened by beginGesture()) for the length of its drag and
// ends it at the release or when it goes away; gestures nest, and an owner ends only its own.
// Undo or redo inside a gesture is a step like any other: the gesture's next change records a
// step of its own.
// Colours reported one after another for the same item, with no other edit between them
// (a drag in the colour dialog), are one step; endColorRun() ends such a run.
//
// Edits addressed to an id that no item has change nothing; a setter that records a step
// outside a gesture has recorded it by then. Sizes are clamped, never refused; points that
// are not finite are refused. Signals are emitted only for values that really changed.
//
// Main thread only.
class AnnotationStore final : public QObject, public AnnotationTextHost {
    Q_OBJECT
    Q_PROPERTY(QList<vantrel::AnnotationItem> items READ items NOTIFY itemsChanged)
    Q_PROPERTY(bool canUndo READ canUndo NOTIFY canUndoChanged)
    Q_PROPERTY(bool canRedo READ canRedo NOTIFY canRedoChanged)
    Q_PROPERTY(qint64 nextBadgeNumber READ nextBadgeNumber NOTIFY nextBadgeNumberChanged)
public:
    static constexpr qsizetype maxUndo = 60;

    explicit AnnotationStore(QObject* parent = nullptr);
    ~AnnotationStore() override;

    // Reading.
    const QList<AnnotationItem>& items() const { return items_; }
    // The first item with the id, or nothing.
    std::optional<AnnotationItem> item(const QUuid& id) const;
    bool canUndo() const { return history_.canUndo(); }
    bool canRedo() const { return history_.canRedo(); }
    // One more than the largest number written as a numbered badge's text ("+7", "-5" and
    // "12" read; anything else does not), or 1. Stays at the largest 64-bit number.
    qint64 nextBadgeNumber() const;

    // History: nothing when the stack is empty. A redo puts the current items back on the undo
    // history beyond its limit of 60.
    void undo();
    void redo();
    // Opens `gesture` and ends a colour run; nothing when `gesture` is already open. The first
    // real change while any gesture is open records its one step.
    void beginGesture(UndoGesture& gesture);
    // Ends a run of colour changes, so the next colour is a step of its own.
    void endColorRun();

    // Discrete edits: one step each.
    // Appends `item` on top.
    void add(const AnnotationItem& item);
    // Removes every item with the id, keeping the order of the rest.
    void remove(const QUuid& id);
    // Removes all items; nothing (no step) when there are none.
    void clear();
    // Removes a text item whose text is blank (white space and line breaks only) as one step
    // and returns true; anything else changes nothing and returns false.
    bool finishTextEditing(const QUuid& id) override;

    // One step each when no gesture is open, recorded before the item is looked up.
    // Moves the item so that its first point lands on `target`, all points alike; a target
    // that is not finite is refused (no step), an item without points stays.
    void move(const QUuid& id, QPointF target);
    // Text box width, 80...1200 (not a number: 80).
    void setWidth(double width, const QUuid& id);
    void setFont(AnnotationFontFamily family, AnnotationFontWeight weight, const QUuid& id);
    void setColor(const AnnotationColor& color, const QUuid& id);
    void setLineStyle(AnnotationLineStyle style, const QUuid& id);
    void setAlignment(TextAlignment alignment, const QUuid& id);
    // Font size, 16...240 (not a number: 16).
    void setFontSize(double size, const QUuid& id);

    // No step of their own: the caller brackets them in a gesture.
    // Replaces point `index`; refused when not finite or the index is outside the points.
    void setPoint(QPointF point, qsizetype index, const QUuid& id);
    // Sets (or with nothing clears) the bend point, the third point, of an arrow of two or
    // three points; refused for other items and for a point that is not finite.
    void setArrowControlPoint(const std::optional<QPointF>& point, const QUuid& id);
    void setText(const QString& text, const QUuid& id);
    // Line width, 1...64 (not a number: 64).
    void setLineWidth(double width, const QUuid& id);

signals:
    void itemsChanged();
    void canUndoChanged();
    void canRedoChanged();
    void nextBadgeNumberChanged();

private:
    // When an edit of one item records its step.
    enum class Step {
        unlessGesture, // before the item is looked up, when no gesture is open
        never,         // only the open gesture's step, at its first real change
    };
    // What observers see, taken before a change to emit only what differs after it.
    struct Published {
        QList<AnnotationItem> items;
        bool canUndo;
        bool canRedo;
        qint64 nextBadgeNumber;
    };

    Published published() const;
    void publish(const Published& before);
    // Makes `step`, taken from the history, the current items.
    void travel(const Published& before, std::optional<QList<AnnotationItem>> step);
    // Records the current items as one step, drops the oldest beyond 60, empties redo.
    void snapshot();
    // Applies `edit` to a copy of the first item with the id and keeps the copy when it differs.
    void editItem(const QUuid& id, Step step, const std::function<void(AnnotationItem&)>& edit);
    qsizetype index(const QUuid& id) const;

    QList<AnnotationItem> items_;
    UndoHistory<QList<AnnotationItem>> history_{maxUndo};
    // The item whose colour the last edit set, while no other edit followed.
    std::optional<QUuid> colorRun_;
};

} // namespace vantrel
