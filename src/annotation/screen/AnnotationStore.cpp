/*
 * Keeps the drawn items and their history in step, and tells observers what changed. An edit first
 * takes published(), then records a step where its rules ask for one, changes items_ and ends in
 * publish(), which compares the old state with the new. Edits of a single item go through
 * editItem(), undo and redo through travel(). The order is essential: the state is taken before
 * history_ is touched, and history_ is given items_ before they change.
 */
#include "annotation/screen/AnnotationStore.h"

#include "annotation/model/AnnotationItemDefaults.h"
#include "core/Finite.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vantrel {
namespace {

// `value` clamped to `low`...`high`; `ifNaN` when it is not a number.
double limited(double value, double low, double high, double ifNaN)
{
    // The test for NaN comes first because std::clamp would hand a NaN straight back. Infinities
    // need no such care: they end at `low` or `high`.
    return std::isnan(value) ? ifNaN : std::clamp(value, low, high);
}

} // namespace

AnnotationStore::AnnotationStore(QObject* parent) : QObject(parent) {}

AnnotationStore::~AnnotationStore() = default;

std::optional<AnnotationItem> AnnotationStore::item(const QUuid& id) const
{
    const qsizetype i = index(id);
    if (i < 0)
        return std::nullopt;
    return items_.at(i);
}

qint64 AnnotationStore::nextBadgeNumber() const
{
    return AnnotationItemDefaults::nextBadgeNumber(items_, BadgeFilter::badgesOnly);
}

// ---- History ----------------------------------------------------------------------------

void AnnotationStore::undo()
{
    // Taken before the call into history_, which already alters what canUndo() and canRedo()
    // report; taken later, publish() would miss those changes.
    const Published before = published();
    travel(before, history_.undo(items_));
}

void AnnotationStore::redo()
{
    const Published before = published();
    travel(before, history_.redo(items_));
}

void AnnotationStore::travel(const Published& before, std::optional<QList<AnnotationItem>> step)
{
    if (!step)
        return;
    // The history has seen to it that a change after this, still inside an open gesture,
    // records a step of its own.
    items_ = std::move(*step);
    // Without this, colouring an item, undoing that and colouring the same item again would count
    // as continuing the run, and the new colour would get no step.
    colorRun_.reset();
    publish(before);
}

void AnnotationStore::beginGesture(UndoGesture& gesture)
{
    if (gesture.isOpen())
        return;
    colorRun_.reset();
    gesture.begin(history_);
}

void AnnotationStore::endColorRun()
{
    colorRun_.reset();
}

void AnnotationStore::snapshot()
{
    // Has to run before the caller changes items_, since the list recorded here is what undo
    // brings back.
    history_.record(items_);
    colorRun_.reset();
}

// ---- Discrete edits ---------------------------------------------------------------------

void AnnotationStore::add(const AnnotationItem& item)
{
    const Published before = published();
    snapshot();
    items_.append(item);
    publish(before);
}

void AnnotationStore::remove(const QUuid& id)
{
    const Published before = published();
    snapshot();
    // The step is already recorded here, so an id that matches nothing still leaves one.
    items_.removeIf([&](const AnnotationItem& i) { return i.id == id; });
    publish(before);
}

void AnnotationStore::clear()
{
    if (items_.isEmpty())
        return;
    const Published before = published();
    snapshot();
    items_.clear();
    publish(before);
}

bool AnnotationStore::finishTextEditing(const QUuid& id)
{
    const qsizetype i = index(id);
    if (i < 0 || items_.at(i).kind != AnnotationKind::text || !items_.at(i).text.trimmed().isEmpty())
        return false;
    remove(id);
    return true;
}

// ---- Item edits -------------------------------------------------------------------------

void AnnotationStore::move(const QUuid& id, QPointF target)
{
    if (!isFinite(target))
        return;
    editItem(id, Step::unlessGesture, [&](AnnotationItem& item) {
        if (item.points.isEmpty())
            return;
        // Worked out once, before the loop moves the first point. With points (10, 10) and (40,
        // 20) and target (15, 12), the offset is (5, 2) and the points become (15, 12) and (45,
        // 22).
        const QPointF offset = target - item.points.first();
        for (QPointF& p : item.points)
            p += offset;
    });
}

void AnnotationStore::setWidth(double width, const QUuid& id)
{
    const double value = limited(width, 80, 1200, 80);
    editItem(id, Step::unlessGesture, [&](AnnotationItem& item) { item.width = value; });
}

void AnnotationStore::setFont(AnnotationFontFamily family, AnnotationFontWeight weight, const QUuid& id)
{
    editItem(id, Step::unlessGesture, [&](AnnotationItem& item) {
        item.fontFamily = family;
        item.fontWeight = weight;
    });
}

void AnnotationStore::setColor(const AnnotationColor& color, const QUuid& id)
{
    // The next colour of a run goes into the run's step.
    const bool continuesRun = !history_.inGesture() && colorRun_ == id;
    // Red, then blue, on one item: red records the list as it was and starts the run, blue finds
    // the run and records nothing, so one undo goes back to the colour before red.
    editItem(id, continuesRun ? Step::never : Step::unlessGesture, [&](AnnotationItem& item) { item.color = color; });
    // Set after editItem(), which clears colorRun_ both when it records a step and when the item
    // changes. Inside a gesture no run starts, as the gesture already supplies the step.
    if (!history_.inGesture())
        colorRun_ = id;
}

void AnnotationStore::setLineStyle(AnnotationLineStyle style, const QUuid& id)
{
    editItem(id, Step::unlessGesture, [&](AnnotationItem& item) { item.lineStyle = style; });
}

void AnnotationStore::setAlignment(TextAlignment alignment, const QUuid& id)
{
    editItem(id, Step::unlessGesture, [&](AnnotationItem& item) { item.textAlignment = alignment; });
}

void AnnotationStore::setFontSize(double size, const QUuid& id)
{
    const double value = limited(size, 16, 240, 16);
    editItem(id, Step::unlessGesture, [&](AnnotationItem& item) { item.fontSize = value; });
}

void AnnotationStore::setPoint(QPointF point, qsizetype index, const QUuid& id)
{
    if (!isFinite(point))
        return;
    // An index outside the points leaves the copy equal to the item, so editItem() keeps nothing
    // and an open gesture records no step for it.
    editItem(id, Step::never, [&](AnnotationItem& item) {
        if (index >= 0 && index < item.points.size())
            item.points[index] = point;
    });
}

void AnnotationStore::setArrowControlPoint(const std::optional<QPointF>& point, const QUuid& id)
{
    if (point && !isFinite(*point))
        return;
    editItem(id, Step::never, [&](AnnotationItem& item) {
        if (item.kind != AnnotationKind::arrow || item.points.size() < 2 || item.points.size() > 3)
            return;
        // Points a, b with bend c become a, b, c; a further bend d replaces c; no bend cuts the
        // list back to a, b.
        if (!point)
            item.points.resize(2);
        else if (item.points.size() == 3)
            item.points[2] = *point;
        else
            item.points.append(*point);
    });
}

void AnnotationStore::setText(const QString& text, const QUuid& id)
{
    editItem(id, Step::never, [&](AnnotationItem& item) { item.text = text; });
}

void AnnotationStore::setLineWidth(double width, const QUuid& id)
{
    const double value = limited(width, 1, 64, 64);
    editItem(id, Step::never, [&](AnnotationItem& item) { item.lineWidth = value; });
}

// Every setter of one item ends up here. `edit` may decline by leaving its copy alone, because
// only a copy that differs is stored.
void AnnotationStore::editItem(const QUuid& id, Step step, const std::function<void(AnnotationItem&)>& edit)
{
    const Published before = published();
    if (step == Step::unlessGesture && !history_.inGesture())
        snapshot();
    const qsizetype i = index(id);
    if (i >= 0) {
        AnnotationItem changed = items_.at(i);
        edit(changed);
        // willChange() must see items_ before the assignment below, or the gesture's step would
        // hold the changed list and undo would lose the earlier one.
        if (!(changed == items_.at(i))) {
            // Inside a gesture, its first real change records its one step.
            if (history_.inGesture())
                history_.willChange(items_);
            colorRun_.reset();
            items_[i] = std::move(changed);
        }
    }
    publish(before);
}

// ---- Publishing -------------------------------------------------------------------------

qsizetype AnnotationStore::index(const QUuid& id) const
{
    // -1 means no item has the id; callers test for a negative index before using it.
    const auto it = std::find_if(items_.cbegin(), items_.cend(), [&](const auto& i) { return i.id == id; });
    return it == items_.cend() ? -1 : it - items_.cbegin();
}

AnnotationStore::Published AnnotationStore::published() const
{
    // Copying the list is cheap, as QList shares its data until one side is written to. The later
    // write to items_ detaches it and leaves this copy with the old items.
    return {items_, canUndo(), canRedo(), nextBadgeNumber()};
}

// Runs once the change is complete, so a slot called directly by itemsChanged() already reads the
// new undo state and badge number.
void AnnotationStore::publish(const Published& before)
{
    // QList's equality returns at once for lists that share their data, which unchanged ones do.
    if (before.items != items_)
        emit itemsChanged();
    if (before.canUndo != canUndo())
        emit canUndoChanged();
    if (before.canRedo != canRedo())
        emit canRedoChanged();
    if (before.nextBadgeNumber != nextBadgeNumber())
        emit nextBadgeNumberChanged();
}

} // namespace vantrel

#include "moc_AnnotationStore.cpp"
