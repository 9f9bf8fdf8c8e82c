/*
 * Turns a drag into a draft and its release into a document item, with both steps switching on the
 * tool. change() runs for each position and keeps the work in draft_ or redactionDraft_, or in the
 * editing state for a crop; end() empties the draft of its tool and adds the result to the
 * document. A drag given up halfway needs clear(), since the next one goes on with a draft it
 * finds.
 */
#include "annotation/markup/EditCanvasDrafts.h"

#include "annotation/markup/AnnotationEditingState.h"
#include "annotation/model/AnnotationDocument.h"
#include "annotation/model/AnnotationItemDefaults.h"
#include "annotation/model/AnnotationRendering.h"

#include <algorithm>

namespace vantrel {

namespace {

constexpr qreal minimumCropSide = 8;

// Takes the corners in either order, so the sides are never negative: (10, 40) and (4, 50) give a
// rectangle at (4, 40) of 6 × 10.
QRectF spanned(QPointF a, QPointF b)
{
    return QRectF(QPointF(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                  QPointF(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
}

} // namespace

EditCanvasDrafts::EditCanvasDrafts(AnnotationDocument& document, AnnotationEditingState& state)
    : document_(document), state_(state)
{
}

void EditCanvasDrafts::clear()
{
    draft_.reset();
    redactionDraft_.reset();
}

AnnotationItemStyle EditCanvasDrafts::style() const
{
    // The values are matched by position, so their order must follow the fields of
    // AnnotationItemStyle.
    return {state_.color(), state_.lineWidth(), state_.lineStyle(), state_.fontFamily(), state_.fontWeight()};
}

bool EditCanvasDrafts::change(AnnotationEditTool tool, QPointF start, QPointF current, bool bowed,
                              const QRectF& visible)
{
    switch (tool) {
    case AnnotationEditTool::select:
    case AnnotationEditTool::text:
    case AnnotationEditTool::badge:
    case AnnotationEditTool::emoji:
        return false;
    case AnnotationEditTool::pen:
        // The first move starts the stroke at the press, then the pointer's position joins it. The
        // style is read only here, so a later change of style leaves the running stroke alone.
        if (!draft_)
            draft_ = AnnotationItemDefaults::drawn(AnnotationKind::pen, {start}, style());
        draft_->points.append(current);
        return true;
    case AnnotationEditTool::blur:
        redactionDraft_ = spanned(start, current);
        return true;
    case AnnotationEditTool::crop: {
        // A click, a purely horizontal or vertical drag, or one outside the visible part spans
        // nothing, and nothing is no crop.
        const QRectF crop = spanned(start, current).intersected(visible);
        state_.setCropDraft(crop.isEmpty() ? std::nullopt : std::optional(crop));
        return false;
    }
    case AnnotationEditTool::arrow:
    case AnnotationEditTool::rectangle:
    case AnnotationEditTool::ellipse:
    case AnnotationEditTool::highlighter: {
        // Dereferenced unchecked: each tool listed in this case must have a drawn kind.
        const AnnotationKind kind = *AnnotationEditTools::drawnKind(tool);
        const QList<QPointF> points = AnnotationItemDefaults::draftPoints(kind, start, current, bowed);
        // Later moves replace the points alone, so the draft keeps the id and style it got at
        // first.
        if (!draft_)
            draft_ = AnnotationItemDefaults::drawn(kind, points, style());
        else
            draft_->points = points;
        return true;
    }
    }
    return false;
}

bool EditCanvasDrafts::end(AnnotationEditTool tool, QPointF location)
{
    switch (tool) {
    case AnnotationEditTool::select:
        return false;
    case AnnotationEditTool::text: {
        const AnnotationItem item = AnnotationItemDefaults::text(location, style());
        // The item goes in before it is selected, because listeners to the selection, such as
        // ArrowBendCoachmark, look it up in the document at once.
        document_.add(item);
        state_.setSelectedID(item.id);
        state_.setEditingTextID(item.id);
        state_.setTool(AnnotationEditTool::select);
        return false;
    }
    case AnnotationEditTool::badge: {
        const AnnotationItem item = AnnotationItemDefaults::badge(location, document_.nextBadgeNumber(), style());
        document_.add(item);
        state_.setSelectedID(item.id);
        return false;
    }
    case AnnotationEditTool::emoji: {
        if (state_.emoji().isEmpty())
            return false;
        const AnnotationItem item = AnnotationItemDefaults::emoji(location, state_.emoji(), style());
        document_.add(item);
        state_.setSelectedID(item.id);
        return false;
    }
    case AnnotationEditTool::blur:
        // A click without a move leaves no draft and adds no redaction. The draft is cleared
        // before the redaction is added, so that a repaint in between does not draw the same
        // rectangle twice.
        if (redactionDraft_) {
            const QRectF rect = *redactionDraft_;
            redactionDraft_.reset();
            document_.addRedaction(rect);
        }
        return true;
    case AnnotationEditTool::crop:
        // One short side is enough to drop the crop: 200 × 7.9 goes, 8 × 8 stays.
        if (const auto& crop = state_.cropDraft();
            crop && (crop->width() < minimumCropSide || crop->height() < minimumCropSide))
            state_.setCropDraft(std::nullopt);
        return false;
    case AnnotationEditTool::arrow:
    case AnnotationEditTool::rectangle:
    case AnnotationEditTool::ellipse:
    case AnnotationEditTool::pen:
    case AnnotationEditTool::highlighter: {
        std::optional<AnnotationItem> draft = std::move(draft_);
        // A moved-from optional still counts as holding a value, so without the reset isEmpty()
        // would stay false.
        draft_.reset();
        if (draft && draft->isMeaningful()) {
            document_.add(*draft);
            if (draft->kind == AnnotationKind::arrow) {
                state_.setSelectedID(draft->id);
                // Looks the arrow up by id, so it has to follow the add.
                recordBendIfCurved(draft->id);
            }
        }
        return true;
    }
    }
    return false;
}

void EditCanvasDrafts::recordBendIfCurved(const QUuid& id)
{
    const auto item = document_.item(id);
    // An unknown id or a straight arrow has no control point to find and leaves the count alone.
    if (!item || !AnnotationCurve::controlPoint(item->points))
        return;
    // The count stops at the maximum, the value at which ArrowBendCoachmark::applies() turns
    // false.
    state_.setArrowBendCount(std::min(state_.arrowBendCount() + 1, AnnotationEditingState::maxArrowBendCount));
}

} // namespace vantrel
