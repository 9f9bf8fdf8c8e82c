/*
 * Keeps annotations in a stored form relative to their shots, plus the canvas form resolved from
 * it, and reports changes by signals. Discrete edits go through `change`, which records the old
 * state, applies the edited copy, publishes and commits. Continuous edits sit between
 * `beginContinuousEdit` and `endContinuousEdit`: single stored values are replaced under the step
 * taken at the start, and a moved object gets its new anchor at the end. The canvas lists are
 * derived, so an edit must reach `stored_` and then resolve again. `publish` compares with a
 * `Published` copy, which has to be taken before anything is altered.
 */
#include "annotation/model/AnnotationDocument.h"

#include "annotation/model/AnnotationItemDefaults.h"
#include "core/Finite.h"

#include <algorithm>
#include <cmath>

namespace vantrel {

namespace {

// Every coordinate, width and size of the item is a finite number.
bool finite(const AnnotationItem& item)
{
    return std::isfinite(item.lineWidth) && std::isfinite(item.fontSize) && std::isfinite(item.width)
           && std::all_of(item.points.cbegin(), item.points.cend(), [](QPointF p) { return isFinite(p); });
}

bool sameCropRect(const std::optional<QRectF>& a, const std::optional<QRectF>& b)
{
    if (a.has_value() != b.has_value())
        return false;
    // Presence already matches here, so `!a` means both are absent. The components are compared
    // exactly, unlike QRectF's tolerant equality.
    return !a || (a->x() == b->x() && a->y() == b->y() && a->width() == b->width() && a->height() == b->height());
}

// The stored values that `keep` accepts, resolved with `anchors`; unresolvable ones left out.
template <class T, class Keep = bool (*)(const T&)>
QList<T> resolvedAll(
    const QList<T>& stored, const AnnotationAnchors& anchors, Keep keep = [](const T&) { return true; })
{
    // Order is kept, but values left out make this list shorter than `stored`, so an index into
    // one is not an index into the other.
    QList<T> out;
    out.reserve(stored.size());
    for (const T& value : stored) {
        if (!keep(value))
            continue;
        if (auto resolved = AnnotationAnchoring::resolve(value, anchors))
            out.append(std::move(*resolved));
    }
    return out;
}

// The stored values anchored to `shot`, resolved into a box of `size` at the origin.
template <class T> QList<T> resolvedInShot(const QList<T>& stored, const QUuid& shot, QSizeF size)
{
    // A one-shot layout stands in for the document's own anchors. In a size of 400 × 100, a stored
    // point (0.5, 0.25) comes out at (200, 25) and a stored line width of 0.02 at 4. An empty size
    // has no scale, so the result is then an empty list.
    AnnotationAnchors local;
    local.order.append(shot);
    local.rects.insert(shot, QRectF(QPointF(0, 0), size));
    // The filter is needed because `resolve` returns unanchored values unchanged, and their canvas
    // coordinates mean nothing inside the shot's box.
    return resolvedAll(stored, local, [&](const T& value) { return value.anchorID == shot; });
}

} // namespace

// The values behind the change signals, copied before an edit so that `publish` can tell which of
// them differ afterwards. The lists share their data until one side is written to, which keeps the
// copy cheap.
struct AnnotationDocument::Published {
    QList<AnnotationItem> storedItems;
    QList<RedactionRect> storedRedactions;
    std::optional<QRectF> cropRect;
    QList<AnnotationItem> items;
    QList<RedactionRect> redactions;
    bool canUndo;
    bool canRedo;
    bool hasContent;
    qsizetype unanchoredCount;
    qint64 nextBadgeNumber;
};

AnnotationDocument::AnnotationDocument(QObject* parent) : QObject(parent) {}

AnnotationDocument::~AnnotationDocument() = default;

bool AnnotationDocument::hasContent() const
{
    return !stored_.items.isEmpty() || !stored_.redactions.isEmpty();
}

qsizetype AnnotationDocument::unanchoredCount() const
{
    // Counts by the stored anchor, not by whether it resolves: an item whose shot has no rectangle
    // at present still counts as anchored.
    return std::count_if(stored_.items.cbegin(), stored_.items.cend(), [](const auto& i) { return !i.anchorID; })
           + std::count_if(stored_.redactions.cbegin(), stored_.redactions.cend(),
                           [](const auto& r) { return !r.anchorID; });
}

qint64 AnnotationDocument::nextBadgeNumber() const
{
    return AnnotationItemDefaults::nextBadgeNumber(stored_.items, BadgeFilter::anySticker);
}

std::optional<AnnotationItem> AnnotationDocument::item(const QUuid& id) const
{
    // Searches the canvas list, so an item that is stored but whose shot cannot be resolved is not
    // found.
    const auto it = std::find_if(items_.cbegin(), items_.cend(), [&](const auto& i) { return i.id == id; });
    if (it == items_.cend())
        return std::nullopt;
    return *it;
}

QList<AnnotationItem> AnnotationDocument::items(const QUuid& shot, QSizeF size) const
{
    return resolvedInShot(stored_.items, shot, size);
}

QList<RedactionRect> AnnotationDocument::redactions(const QUuid& shot, QSizeF size) const
{
    return resolvedInShot(stored_.redactions, shot, size);
}

AnnotationSnapshot AnnotationDocument::snapshot() const
{
    // Everything is taken from the stored form, so points and rectangles of anchored objects leave
    // as fractions of their shot, independent of the current layout.
    AnnotationSnapshot s;
    s.items.reserve(stored_.items.size());
    for (const AnnotationItem& item : stored_.items)
        s.items.append(AnnotationItemData::from(item));
    s.redactions.reserve(stored_.redactions.size());
    for (const RedactionRect& r : stored_.redactions)
        s.redactions.append(RedactionData{r.id, r.rect, r.anchorID});
    s.cropRect = stored_.cropRect;
    return s;
}

// ---- Discrete changes -------------------------------------------------------------------

void AnnotationDocument::add(const AnnotationItem& item)
{
    if (!finite(item))
        return;
    // The first point alone picks the shot, even if the others lie elsewhere. With no points, or a
    // first point outside the shots, the item stays in canvas form.
    const std::optional<QUuid> shot = item.points.isEmpty() ? std::nullopt : anchors_.shotID(item.points.first());
    const AnnotationItem stored = AnnotationAnchoring::store(item, shot, anchors_);
    // Checked a second time because dividing by a very small shot can overflow values that were
    // finite on the canvas.
    if (!finite(stored))
        return;
    change([&](State& s) { s.items.append(stored); });
}

void AnnotationDocument::addRedaction(const QRectF& rect)
{
    if (!isFinite(rect))
        return;
    const QRectF normal = rect.normalized();
    // The limit is in canvas units and so must come before anchoring, which turns the size into
    // fractions. A 1.9 × 50 rectangle is dropped, a 2 × 2 one kept.
    if (normal.width() < 2.0 || normal.height() < 2.0)
        return;
    // The centre picks the shot, not a corner. If two shots meet at x 100, a rectangle from x 90
    // to 130 has its centre at 110 and goes to the right one.
    const RedactionRect stored = anchoredRedaction(RedactionRect{QUuid::createUuid(), rect, std::nullopt},
                                                   anchors_.shotID(normal.center()));
    if (!isFinite(stored.rect))
        return;
    change([&](State& s) { s.redactions.append(stored); });
}

void AnnotationDocument::remove(const QUuid& id)
{
    if (storedItemIndex(id) < 0 && storedRedactionIndex(id) < 0)
        return;
    change([&](State& s) {
        s.items.removeIf([&](const AnnotationItem& i) { return i.id == id; });
        s.redactions.removeIf([&](const RedactionRect& r) { return r.id == id; });
    });
}

void AnnotationDocument::setColor(const AnnotationColor& color, const QUuid& id)
{
    // The index stays valid inside the lambda, since `change` passes a copy of `stored_` with the
    // items in the same order.
    const qsizetype index = storedItemIndex(id);
    change([&](State& s) {
        if (index >= 0)
            s.items[index].color = color;
    });
}

void AnnotationDocument::setFont(AnnotationFontFamily family, AnnotationFontWeight weight, const QUuid& id)
{
    const qsizetype index = storedItemIndex(id);
    change([&](State& s) {
        if (index >= 0) {
            s.items[index].fontFamily = family;
            s.items[index].fontWeight = weight;
        }
    });
}

void AnnotationDocument::setLineStyle(AnnotationLineStyle style, const QUuid& id)
{
    const qsizetype index = storedItemIndex(id);
    change([&](State& s) {
        if (index >= 0)
            s.items[index].lineStyle = style;
    });
}

void AnnotationDocument::setCrop(const std::optional<QRectF>& crop)
{
    // An absent crop removes the current one and needs no size check. A given crop stays in canvas
    // units; it is not tied to a shot.
    if (crop) {
        if (!isFinite(*crop))
            return;
        const QRectF normal = crop->normalized();
        if (normal.width() < 8.0 || normal.height() < 8.0)
            return;
    }
    // Rectangles compare by their standardised forms, as the platform's rectangle equality does.
    const auto normal = [](const std::optional<QRectF>& r) { return r ? std::optional(r->normalized()) : r; };
    // A crop dragged from (100, 100) by −50 × −50 equals one at (50, 50) of 50 × 50, so swapping
    // one for the other records no step.
    if (sameCropRect(normal(crop), normal(stored_.cropRect)))
        return;
    change([&](State& s) { s.cropRect = crop; });
}

void AnnotationDocument::clear()
{
    if (!hasContent() && !stored_.cropRect)
        return;
    // Going through `change` makes clearing undoable, whereas `load` drops the history.
    change([](State& s) { s = State{}; });
}

// ---- History ----------------------------------------------------------------------------

void AnnotationDocument::undo()
{
    if (!history_.canUndo())
        return;
    emit historyAboutToChange();
    // Slots run during the signal and may alter the history, so it is asked again before the
    // result of `undo` is dereferenced.
    if (!history_.canUndo())
        return;
    // Taken after the signal, so that changes its slots made and published themselves are not
    // announced again here.
    const Published before = published();
    apply(*history_.undo(stored_));
    publish(before);
    commit();
}

void AnnotationDocument::redo()
{
    if (!history_.canRedo())
        return;
    emit historyAboutToChange();
    if (!history_.canRedo())
        return;
    // The order matters as in `undo`: signal, second check, then the copy to compare with.
    const Published before = published();
    apply(*history_.redo(stored_));
    publish(before);
    commit();
}

// ---- Continuous edits -------------------------------------------------------------------

void AnnotationDocument::beginContinuousEdit(UndoGesture& edit)
{
    if (edit.isOpen())
        return;
    // Copied before the step is recorded, because recording can change `canUndo` and that must be
    // signalled.
    const Published before = published();
    edit.begin(history_);
    // The edit's step is taken now, whether or not another edit is open.
    if (!history_.willChange(stored_))
        history_.record(stored_);
    // No commit here, as the stored values are still the same; `endContinuousEdit` commits for the
    // whole gesture.
    publish(before);
}

void AnnotationDocument::move(const QUuid& id, QPointF to)
{
    if (!isFinite(to))
        return;
    const qsizetype itemIndex = storedItemIndex(id);
    if (itemIndex >= 0) {
        const AnnotationItem& stored = stored_.items.at(itemIndex);
        if (auto resolved = AnnotationAnchoring::resolve(stored, anchors_); resolved && !resolved->points.isEmpty()) {
            // The first point lands on `to` and the others keep their distance from it. Moving
            // (10, 10), (50, 30) to (20, 15) gives an offset of (10, 5) and a second point of (60,
            // 35).
            const QPointF offset = to - resolved->points.first();
            for (QPointF& p : resolved->points)
                p += offset;
            // Remembered for `reanchorMoved`. While the drag lasts the item keeps its old anchor,
            // even over another shot, so the anchor does not flip on the way.
            movedID_ = id;
            replaceStoredItem(itemIndex, AnnotationAnchoring::store(*resolved, stored.anchorID, anchors_));
            return;
        }
    }
    // Reached for blur rectangles, and also when an item with this id has no points or cannot be
    // resolved.
    const qsizetype redactionIndex = storedRedactionIndex(id);
    if (redactionIndex < 0)
        return;
    const RedactionRect& stored = stored_.redactions.at(redactionIndex);
    auto resolved = AnnotationAnchoring::resolve(stored, anchors_);
    if (!resolved)
        return;
    // Moves the rectangle without changing its size, in canvas coordinates, before it is turned
    // back into fractions of the same shot.
    resolved->rect.moveTopLeft(to);
    movedID_ = id;
    replaceStoredRedaction(redactionIndex, anchoredRedaction(*resolved, stored.anchorID));
}

void AnnotationDocument::setPoint(QPointF point, qsizetype index, const QUuid& id)
{
    if (!isFinite(point))
        return;
    editResolvedItem(id, [&](AnnotationItem& item) {
        // Returning false makes `editResolvedItem` stop before anything is replaced, so a bad
        // index causes no step and no signal.
        if (index < 0 || index >= item.points.size())
            return false;
        item.points[index] = point;
        return true;
    });
}

void AnnotationDocument::setArrowControlPoint(const std::optional<QPointF>& point, const QUuid& id)
{
    if (point && !isFinite(*point))
        return;
    editResolvedItem(id, [&](AnnotationItem& item) {
        const qsizetype count = item.points.size();
        // The first two points are the arrow's ends and an optional third is the control point.
        // Any other count is refused, so index 2 below is known to be the control point.
        if (item.kind != AnnotationKind::arrow || (count != 2 && count != 3))
            return false;
        if (point) {
            if (count == 3)
                item.points[2] = *point;
            else
                item.points.append(*point);
            return true;
        }
        // There is no control point to take away, so the arrow is left as it is.
        if (count == 2)
            return false;
        item.points.removeLast();
        return true;
    });
}

void AnnotationDocument::setLineWidth(double width, const QUuid& id)
{
    // The limits apply in canvas units and the division by the shot's scale follows. On a shot of
    // scale 200 a width of 100 becomes 64 and is stored as 0.32, which resolves to 64 again. NaN
    // is replaced first, since clamping would pass it on.
    const double limited = std::isnan(width) ? 64.0 : std::clamp(width, 1.0, 64.0);
    editStoredItem(id, Step::continuous, [&](AnnotationItem& item) { item.lineWidth = limited / storedScale(item); });
}

void AnnotationDocument::setFontSize(double size, const QUuid& id)
{
    // Limited before scaling, like the line width: a size of 8 rises to 16 and is stored as 0.08
    // on a shot of scale 200.
    const double limited = std::isnan(size) ? 16.0 : std::clamp(size, 16.0, 240.0);
    editStoredItem(id, Step::continuous, [&](AnnotationItem& item) { item.fontSize = limited / storedScale(item); });
}

void AnnotationDocument::setText(const QString& text, const QUuid& id)
{
    // Without this check an unknown id would still reach the commit below.
    if (storedItemIndex(id) < 0)
        return;
    // Typing records no step, inside a continuous edit or not.
    editStoredItem(id, Step::none, [&](AnnotationItem& item) { item.text = text; });
    // Typing commits on each call, without waiting for the end of an edit, even when the text is
    // the same and no signal went out.
    commit();
}

void AnnotationDocument::endContinuousEdit(UndoGesture& edit)
{
    // Ended first: re-anchoring belongs to the edit's step and records none of its own.
    edit.end();
    reanchorMoved();
    // Comes last, so the callback sees the object with its final anchor.
    commit();
}

bool AnnotationDocument::finishTextEditing(const QUuid& id)
{
    const qsizetype index = storedItemIndex(id);
    if (index < 0 || stored_.items.at(index).kind != AnnotationKind::text)
        return false;
    // Text of nothing but whitespace counts as empty.
    if (!stored_.items.at(index).text.trimmed().isEmpty())
        return false;
    // `remove` goes through `change`, so this records a step and can be undone.
    remove(id);
    return true;
}

// ---- Anchors and storage ----------------------------------------------------------------

void AnnotationDocument::setAnchors(const AnnotationAnchors& anchors)
{
    if (anchors == anchors_)
        return;
    const Published before = published();
    // Only the derived lists follow the new layout. The stored values and history stay as they
    // are, so there is no step and no commit, and an item that drops out because its shot lost its
    // rectangle reappears once the shot has one again.
    anchors_ = anchors;
    resolveItems();
    resolveRedactions();
    publish(before);
}

void AnnotationDocument::load(const AnnotationSnapshot& snapshot)
{
    // Decoded snapshots hold only finite numbers; one built otherwise loses what does not.
    State next;
    for (const AnnotationItemData& data : snapshot.items) {
        // An entry that yields no item, or one with a number that is not finite, is skipped and
        // the rest still load.
        if (auto item = data.item(); item && finite(*item))
            next.items.append(std::move(*item));
    }
    for (const RedactionData& data : snapshot.redactions) {
        if (isFinite(data.rect))
            next.redactions.append(RedactionRect{data.id, data.rect, data.anchorID});
    }
    if (snapshot.cropRect && isFinite(*snapshot.cropRect))
        next.cropRect = snapshot.cropRect;
    const Published before = published();
    // Cleared after the copy above, so that losing the undo and redo steps is signalled, and
    // before the new state, to which the old steps do not belong. Loading makes no commit.
    history_.clear();
    apply(next);
    publish(before);
}

// ---- Internals --------------------------------------------------------------------------

AnnotationDocument::Published AnnotationDocument::published() const
{
    // Filled by position, so the order here must match the members of `Published`.
    return Published{stored_.items, stored_.redactions, stored_.cropRect,  items_,           redactions_, canUndo(),
                     canRedo(),     hasContent(),       unanchoredCount(), nextBadgeNumber()};
}

// Runs once the new state is complete, so slots see stored and canvas lists that agree. Each test
// reads the live state, so if a slot edits the document in turn, a later signal can go out both
// from that inner edit and from here.
void AnnotationDocument::publish(const Published& before)
{
    // QList's equality returns at once for lists that share their data, which unchanged ones do.
    if (before.storedItems != stored_.items)
        emit storedItemsChanged();
    if (before.storedRedactions != stored_.redactions)
        emit storedRedactionsChanged();
    if (!sameCropRect(before.cropRect, stored_.cropRect))
        emit cropRectChanged();
    if (before.items != items_)
        emit itemsChanged();
    if (before.redactions != redactions_)
        emit redactionsChanged();
    if (before.canUndo != canUndo())
        emit canUndoChanged();
    if (before.canRedo != canRedo())
        emit canRedoChanged();
    if (before.hasContent != hasContent())
        emit hasContentChanged();
    if (before.unanchoredCount != unanchoredCount())
        emit unanchoredCountChanged();
    if (before.nextBadgeNumber != nextBadgeNumber())
        emit nextBadgeNumberChanged();
}

void AnnotationDocument::commit()
{
    // The callback is optional.
    if (onCommit_)
        onCommit_();
}

void AnnotationDocument::willChange(Step step)
{
    // Outside a continuous edit the changing operations record nothing; inside one the history
    // records a step only after an undo or redo took the edit's step away.
    if (step == Step::continuous && history_.inGesture())
        history_.willChange(stored_);
}

void AnnotationDocument::apply(const State& state)
{
    // Replaces the stored state and rebuilds both canvas lists, but records no step and sends no
    // signal. Callers do that around it.
    stored_ = state;
    resolveItems();
    resolveRedactions();
}

void AnnotationDocument::change(const std::function<void(State&)>& edit)
{
    const Published before = published();
    // A step is recorded whatever `edit` does, which is why `remove`, `setCrop` and `clear` return
    // early when they have nothing to change.
    history_.record(stored_);
    // The edit works on a copy, so `stored_` and the canvas lists stay in agreement until `apply`
    // swaps them together.
    State next = stored_;
    edit(next);
    apply(next);
    publish(before);
    commit();
}

void AnnotationDocument::resolveItems()
{
    items_ = resolvedAll(stored_.items, anchors_);
}

void AnnotationDocument::resolveRedactions()
{
    redactions_ = resolvedAll(stored_.redactions, anchors_);
}

qsizetype AnnotationDocument::storedItemIndex(const QUuid& id) const
{
    const auto it = std::find_if(stored_.items.cbegin(), stored_.items.cend(),
                                 [&](const auto& i) { return i.id == id; });
    // The result indexes the stored list and must not be used on `items_`, which may be shorter.
    return it == stored_.items.cend() ? -1 : it - stored_.items.cbegin();
}

qsizetype AnnotationDocument::storedRedactionIndex(const QUuid& id) const
{
    const auto it = std::find_if(stored_.redactions.cbegin(), stored_.redactions.cend(),
                                 [&](const auto& r) { return r.id == id; });
    return it == stored_.redactions.cend() ? -1 : it - stored_.redactions.cbegin();
}

void AnnotationDocument::replaceStoredItem(qsizetype index, const AnnotationItem& item, Step step)
{
    // A result that is not finite leaves the old item in place. An equal one stops here too, so a
    // drag that does not move causes no step and no signal.
    if (!finite(item) || item == stored_.items.at(index))
        return;
    // Copied before `willChange`, which may record a step and so change `canUndo`.
    const Published before = published();
    willChange(step);
    stored_.items[index] = item;
    // Blur rectangles do not depend on items, so their list needs no rebuild.
    resolveItems();
    publish(before);
}

void AnnotationDocument::replaceStoredRedaction(qsizetype index, const RedactionRect& redaction, Step step)
{
    if (!isFinite(redaction.rect) || redaction == stored_.redactions.at(index))
        return;
    const Published before = published();
    willChange(step);
    stored_.redactions[index] = redaction;
    // Likewise, the items' canvas list is unaffected and stays as it is.
    resolveRedactions();
    publish(before);
}

RedactionRect AnnotationDocument::anchoredRedaction(const RedactionRect& canvasForm,
                                                    const std::optional<QUuid>& shot) const
{
    RedactionRect out = canvasForm;
    const auto shotRect = anchors_.anchorRect(shot);
    // Without a usable shot the rectangle is kept exactly as given, in canvas units and not
    // standardised.
    if (!shotRect) {
        out.anchorID = std::nullopt;
        return out;
    }
    const QRectF r = canvasForm.rect.normalized();
    out.anchorID = shot;
    // The inverse of `resolve` for blur rectangles. In a shot at (100, 50) of 400 × 100, a
    // rectangle at (200, 75) of 100 × 50 becomes (0.25, 0.25) with size 0.25 × 0.5.
    out.rect = QRectF((r.x() - shotRect->x()) / shotRect->width(), (r.y() - shotRect->y()) / shotRect->height(),
                      r.width() / shotRect->width(), r.height() / shotRect->height());
    return out;
}

void AnnotationDocument::editStoredItem(const QUuid& id, Step step, const std::function<void(AnnotationItem&)>& edit)
{
    const qsizetype index = storedItemIndex(id);
    if (index < 0)
        return;
    // Edited as a copy so that `replaceStoredItem` can still compare it with the old item.
    AnnotationItem changed = stored_.items.at(index);
    edit(changed);
    replaceStoredItem(index, changed, step);
}

void AnnotationDocument::editResolvedItem(const QUuid& id, const std::function<bool(AnnotationItem&)>& edit)
{
    const qsizetype index = storedItemIndex(id);
    if (index < 0)
        return;
    const AnnotationItem& stored = stored_.items.at(index);
    auto resolved = AnnotationAnchoring::resolve(stored, anchors_);
    // An item whose shot has no usable rectangle has no canvas form to edit and is left alone.
    if (!resolved || !edit(*resolved))
        return;
    // Stored under the anchor it had, so dragging a single point does not hand the item to another
    // shot.
    replaceStoredItem(index, AnnotationAnchoring::store(*resolved, stored.anchorID, anchors_));
}

double AnnotationDocument::storedScale(const AnnotationItem& item) const
{
    // Matches the factor `resolve` multiplies by, so a value divided by it comes back in canvas
    // units. An unanchored item is not scaled, hence the 1.
    if (const auto rect = anchors_.anchorRect(item.anchorID))
        return *AnnotationAnchors::scale(*rect);
    return 1.0;
}

void AnnotationDocument::reanchorMoved()
{
    if (!movedID_)
        return;
    // Cleared before the early returns below, so a move is handled once and cannot leak into the
    // next edit.
    const QUuid id = *std::exchange(movedID_, std::nullopt);
    const qsizetype itemIndex = storedItemIndex(id);
    if (itemIndex >= 0) {
        const AnnotationItem& stored = stored_.items.at(itemIndex);
        if (const auto resolved = AnnotationAnchoring::resolve(stored, anchors_)) {
            // Uses the first point, the rule `add` follows. An item dropped outside the shots
            // loses its anchor and returns to canvas form.
            const std::optional<QUuid> shot = resolved->points.isEmpty() ? std::nullopt
                                                                         : anchors_.shotID(resolved->points.first());
            // The item stays where it is on the canvas and only its fractions are worked out anew,
            // so no step is recorded.
            if (shot != stored.anchorID)
                replaceStoredItem(itemIndex, AnnotationAnchoring::store(*resolved, shot, anchors_), Step::none);
            return;
        }
    }
    const qsizetype redactionIndex = storedRedactionIndex(id);
    if (redactionIndex < 0)
        return;
    const RedactionRect& stored = stored_.redactions.at(redactionIndex);
    const auto resolved = AnnotationAnchoring::resolve(stored, anchors_);
    if (!resolved)
        return;
    // The centre decides, as in `addRedaction`, so a moved rectangle gets the anchor a new one at
    // that place would get.
    const std::optional<QUuid> shot = anchors_.shotID(resolved->rect.normalized().center());
    if (shot != stored.anchorID)
        replaceStoredRedaction(redactionIndex, anchoredRedaction(*resolved, shot), Step::none);
}

} // namespace vantrel

#include "moc_AnnotationDocument.cpp"
