#pragma once

#include "annotation/markup/AnnotationEditTool.h"
#include "annotation/model/AnnotationItem.h"

#include <QPointF>
#include <QRectF>
#include <QUuid>

#include <optional>

namespace vantrel {

class AnnotationDocument;
class AnnotationEditingState;
struct AnnotationItemStyle;

// What a drag with a drawing or placing tool does on the markup canvas. While it goes on, the
// pen appends each position to its stroke, the arrow, rectangle, ellipse and highlighter draw a
// draft from the press to the pointer (Alt bows an arrow), the blur tool spans a rectangle and
// the crop tool the editing state's crop draft (within the visible part; a span of nothing is no
// crop). At the release the draft enters the document when it is meaningful (a new arrow is
// selected and its bend counted), the blur rectangle becomes a redaction, a crop draft smaller
// than 8 on a side is dropped, and a text (then edited, the tool back to select), a numbered
// badge or the chosen emoji is placed and selected. New items take the editing state's style.
//
// Main thread only.
class EditCanvasDrafts {
public:
    EditCanvasDrafts(AnnotationDocument& document, AnnotationEditingState& state);

    const std::optional<AnnotationItem>& draft() const { return draft_; }
    const std::optional<QRectF>& redactionDraft() const { return redactionDraft_; }
    bool isEmpty() const { return !draft_ && !redactionDraft_; }
    void clear();

    // The drag with `tool` from `start` now at `current`; `bowed` while Alt is held, `visible`
    // the canvas's visible rectangle. True when the canvas's own drafts changed (the crop
    // draft is the state's, which repaints through it).
    bool change(AnnotationEditTool tool, QPointF start, QPointF current, bool bowed, const QRectF& visible);
    // The release of a drag with `tool` at `location`. True when the canvas's own drafts changed.
    bool end(AnnotationEditTool tool, QPointF location);

    // Counts one more bent arrow in the editing state when the arrow `id` is curved.
    void recordBendIfCurved(const QUuid& id);

private:
    AnnotationItemStyle style() const;

    AnnotationDocument& document_;
    AnnotationEditingState& state_;
    std::optional<AnnotationItem> draft_;
    std::optional<QRectF> redactionDraft_;
};

} // namespace vantrel
