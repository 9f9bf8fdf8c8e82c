/*
 * Holds the shared markup settings in memory and mirrors the lasting style choices into the user
 * defaults. The constructor reads the stored values once; after that the fields are what the
 * getters return, and the defaults are only written. The setters pass through assign, which
 * compares, stores in the field and signals. Those for emoji, font, line style and bend count then
 * use its result to write the defaults, so an unchanged value causes neither a signal nor a write.
 */
#include "annotation/markup/AnnotationEditingState.h"

#include "platform/UserDefaults.h"

#include <algorithm>

namespace vantrel {
namespace {

const QString emojiKey = QStringLiteral("annotationEmoji");
const QString fontFamilyKey = QStringLiteral("annotationFontFamily");
const QString fontWeightKey = QStringLiteral("annotationFontWeight");
const QString lineStyleKey = QStringLiteral("annotationLineStyle");
const QString arrowBendCountKey = QStringLiteral("annotation.arrowBendCount");

// The case stored under `key`, or `fallback` when nothing, another type or an unknown name is
// stored there.
template <class E> E storedCase(const UserDefaults& defaults, const QString& key, E fallback)
{
    const std::optional<QString> raw = defaults.string(key);
    if (!raw)
        return fallback;
    // Two steps can fall back: a missing string returns above, and a string that names no case of
    // E ends here.
    return fromRawValue<E>(*raw).value_or(fallback);
}

// A setter's common part: assigns and signals only on a real change.
template <class T, class Signal> bool assign(T& field, const T& value, AnnotationEditingState* state, Signal signal)
{
    if (field == value)
        return false;
    // The field changes before the signal goes out, so a slot that calls the getter reads the new
    // value.
    field = value;
    emit(state->*signal)();
    return true;
}

} // namespace

AnnotationEditingState::AnnotationEditingState(UserDefaults& defaults, QObject* parent)
    : QObject(parent), defaults_(defaults)
{
    // The fields are set directly rather than through the setters, so loading sends no signals and
    // writes nothing back. constFirst needs the quick palette to hold at least one colour.
    color_ = AnnotationPalette::quick().constFirst();
    const std::optional<QString> emoji = defaults_.string(emojiKey);
    // A stored empty string counts as nothing stored, so the state starts with a visible emoji.
    emoji_ = emoji && !emoji->isEmpty() ? *emoji : AnnotationPalette::defaultEmoji();
    fontFamily_ = storedCase(defaults_, fontFamilyKey, AnnotationFontFamily::system);
    fontWeight_ = storedCase(defaults_, fontWeightKey, AnnotationFontWeight::semibold);
    lineStyle_ = storedCase(defaults_, lineStyleKey, AnnotationLineStyle::solid);
    const qint64 bends = defaults_.integer(arrowBendCountKey).value_or(0);
    // Clamping happens in 64 bits before the cast: a stored 4294967297 becomes 3, whereas
    // narrowing first would turn it into 1.
    arrowBendCount_ = static_cast<int>(std::clamp<qint64>(bends, 0, maxArrowBendCount));
}

AnnotationEditingState::~AnnotationEditingState() = default;

void AnnotationEditingState::setTool(AnnotationEditTool tool)
{
    assign(tool_, tool, this, &AnnotationEditingState::toolChanged);
}

void AnnotationEditingState::setColor(const AnnotationColor& color)
{
    assign(color_, color, this, &AnnotationEditingState::colorChanged);
}

void AnnotationEditingState::setLineWidth(double width)
{
    assign(lineWidth_, width, this, &AnnotationEditingState::lineWidthChanged);
}

void AnnotationEditingState::setLineStyle(AnnotationLineStyle style)
{
    // The signal is sent inside assign, before the write, so a directly connected slot sees the
    // new style here while the defaults still hold the former one.
    if (assign(lineStyle_, style, this, &AnnotationEditingState::lineStyleChanged))
        defaults_.set(lineStyleKey, rawValue(style));
}

void AnnotationEditingState::setSelectedID(const std::optional<QUuid>& id)
{
    // Two empty optionals compare equal, so clearing a selection that is already empty sends no
    // signal.
    assign(selectedID_, id, this, &AnnotationEditingState::selectedIDChanged);
}

void AnnotationEditingState::setEmoji(const QString& emoji)
{
    if (assign(emoji_, emoji, this, &AnnotationEditingState::emojiChanged))
        defaults_.set(emojiKey, emoji);
}

void AnnotationEditingState::setFontFamily(AnnotationFontFamily family)
{
    if (assign(fontFamily_, family, this, &AnnotationEditingState::fontFamilyChanged))
        defaults_.set(fontFamilyKey, rawValue(family));
}

void AnnotationEditingState::setFontWeight(AnnotationFontWeight weight)
{
    if (assign(fontWeight_, weight, this, &AnnotationEditingState::fontWeightChanged))
        defaults_.set(fontWeightKey, rawValue(weight));
}

void AnnotationEditingState::setCropDraft(const std::optional<QRectF>& draft)
{
    assign(cropDraft_, draft, this, &AnnotationEditingState::cropDraftChanged);
}

void AnnotationEditingState::setEditingTextID(const std::optional<QUuid>& id)
{
    assign(editingTextID_, id, this, &AnnotationEditingState::editingTextIDChanged);
}

void AnnotationEditingState::setArrowBendCount(int count)
{
    // Clamped before the comparison: a request for 5 while the count is 3 is no change, so it
    // neither signals nor writes.
    const int clamped = std::clamp(count, 0, maxArrowBendCount);
    if (assign(arrowBendCount_, clamped, this, &AnnotationEditingState::arrowBendCountChanged))
        defaults_.set(arrowBendCountKey, static_cast<qint64>(clamped));
}

} // namespace vantrel

#include "moc_AnnotationEditingState.cpp"
