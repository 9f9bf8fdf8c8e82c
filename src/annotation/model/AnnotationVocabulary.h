#pragma once

#include "annotation/model/AnnotationColor.h"
#include "core/EnumTable.h"

#include <QFont>
#include <QList>
#include <QPen>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <optional>

class QPaintDevice;

namespace vantrel {

// What an annotation item is. Stored by its case name.
enum class AnnotationKind {
    arrow,       // a straight or bent arrow: start, end and an optional bend control point
    rectangle,   // the outline of the rectangle spanned by two corners
    ellipse,     // the outline of the ellipse inscribed in that rectangle
    pen,         // a freehand polyline through all its points
    highlighter, // a wide translucent straight stroke from start to end
    text,        // a text box placed at its one point
    sticker,     // an emoji placed at its one point, or a numbered badge when the emoji is empty
};

inline constexpr std::array<AnnotationKind, 7> allAnnotationKinds{
    AnnotationKind::arrow,       AnnotationKind::rectangle, AnnotationKind::ellipse, AnnotationKind::pen,
    AnnotationKind::highlighter, AnnotationKind::text,      AnnotationKind::sticker,
};

// The stored name: "arrow", "rectangle", ...
QString storageKey(AnnotationKind kind);
// The kind whose stored name is exactly `key`; none for any other text (other capitalisation,
// surrounding blanks, unknown words).
std::optional<AnnotationKind> annotationKindFromStorageKey(QStringView key);
// Arrows, rectangles, ellipses, pen and highlighter strokes have a line width; texts and
// stickers (numbered badges among them) do not.
bool takesLineWidth(AnnotationKind kind);
// The kinds with a line width, except the highlighter, which is always solid.
bool takesLineStyle(AnnotationKind kind);

// How the lines of a text item are aligned. Stored as "leading", "center" or "trailing".
enum class TextAlignment {
    leading,
    center,
    trailing,
};

inline constexpr std::array<TextAlignment, 3> allTextAlignments{
    TextAlignment::leading,
    TextAlignment::center,
    TextAlignment::trailing,
};

QString storageKey(TextAlignment alignment);
std::optional<TextAlignment> textAlignmentFromStorageKey(QStringView key);
// The horizontal Qt alignment to lay lines out with (leading and trailing follow the layout direction).
Qt::Alignment qtAlignment(TextAlignment alignment);

// The typeface of a text item. Stored by its case name. The four cases without a family name
// are the system font in one of its designs; the others name an installed family.
enum class AnnotationFontFamily {
    // sans
    system,
    rounded,
    helvetica,
    avenir,
    futura,
    gillSans,
    optima,
    ptSans,
    trebuchet,
    verdana,
    tahoma,
    // condensed
    dinAlternate,
    dinCondensed,
    arialNarrow,
    impact,
    // serif
    serif,
    georgia,
    palatino,
    baskerville,
    didot,
    hoefler,
    charter,
    rockwell,
    bigCaslon,
    // mono
    mono,
    menlo,
    monaco,
    courierNew,
    andaleMono,
    ptMono,
    // handwriting
    markerFelt,
    bradleyHand,
    chalkboard,
    noteworthy,
    snellRoundhand,
    copperplate,
    phosphate,
};

// The headings of the font picker, in display order. Stored (never, in practice) by case name.
enum class AnnotationFontFamilyGroup {
    sans,
    condensed,
    serif,
    mono,
    handwriting,
};

inline constexpr std::size_t annotationFontFamilyCount = 37;
// Every family in case order; each group is a contiguous run of it.
const std::array<AnnotationFontFamily, annotationFontFamilyCount>& allAnnotationFontFamilies();

inline constexpr std::array<AnnotationFontFamilyGroup, 5> allAnnotationFontFamilyGroups{
    AnnotationFontFamilyGroup::sans, AnnotationFontFamilyGroup::condensed,   AnnotationFontFamilyGroup::serif,
    AnnotationFontFamilyGroup::mono, AnnotationFontFamilyGroup::handwriting,
};

QString rawValue(AnnotationFontFamily family);
template <> std::optional<AnnotationFontFamily> fromRawValue<AnnotationFontFamily>(QStringView raw);
// The display name: a localised word for the four system designs, the family name otherwise.
QString label(AnnotationFontFamily family);
// The installed family this case names; none for system, rounded, serif and mono.
std::optional<QString> familyName(AnnotationFontFamily family);
AnnotationFontFamilyGroup group(AnnotationFontFamily family);
// The members of a group in case order, as the picker lists them under the group's heading.
QList<AnnotationFontFamily> members(AnnotationFontFamilyGroup group);

QString rawValue(AnnotationFontFamilyGroup group);
template <> std::optional<AnnotationFontFamilyGroup> fromRawValue<AnnotationFontFamilyGroup>(QStringView raw);
QString label(AnnotationFontFamilyGroup group);

// The weight of a text item. Stored by its case name.
enum class AnnotationFontWeight {
    regular,
    medium,
    semibold,
    bold,
    heavy,
};

inline constexpr std::array<AnnotationFontWeight, 5> allAnnotationFontWeights{
    AnnotationFontWeight::regular, AnnotationFontWeight::medium, AnnotationFontWeight::semibold,
    AnnotationFontWeight::bold,    AnnotationFontWeight::heavy,
};

QString rawValue(AnnotationFontWeight weight);
template <> std::optional<AnnotationFontWeight> fromRawValue<AnnotationFontWeight>(QStringView raw);
QString label(AnnotationFontWeight weight);
// 400, 500, 600, 700 and 800.
QFont::Weight qtWeight(AnnotationFontWeight weight);

// The fonts of text items, everywhere they are drawn.
namespace AnnotationFont {

// The font of `family` at `size` canvas units, for a device of `logicalDpiY` dots per inch:
// a QFont's point size follows the device's resolution, so the point size is
// size × 72 / logicalDpiY and the text is `size` device pixels tall on every device.
// A named family that is not installed draws in fontconfig's stand-in for it (the program's
// font file, FontSubstitutes.conf, names the closest open design for each); system and rounded
// are the system font, serif fontconfig's "serif" and mono the fixed-pitch system font.
QFont font(AnnotationFontFamily family, AnnotationFontWeight weight, qreal size, qreal logicalDpiY);
// The same for the device that will be painted on.
QFont font(AnnotationFontFamily family, AnnotationFontWeight weight, qreal size, const QPaintDevice& device);

} // namespace AnnotationFont

// The font size of text items moves in steps inside 16 to 240 units.
namespace AnnotationFontSize {

inline constexpr qreal minimum = 16;
inline constexpr qreal maximum = 240;

enum class Direction {
    up,
    down,
};

// The size one step up or down from `size`; a NaN size steps to 16.
qreal stepped(qreal size, Direction direction);
// Whether that step changes the size; false for NaN.
bool canStep(qreal size, Direction direction);

} // namespace AnnotationFontSize

// The dash of a stroke. Stored by its case name.
enum class AnnotationLineStyle {
    solid,
    longDash,
    dashed,
    dotted,
    dashDot,
    dashDotDot,
};

inline constexpr std::array<AnnotationLineStyle, 6> allAnnotationLineStyles{
    AnnotationLineStyle::solid,  AnnotationLineStyle::longDash, AnnotationLineStyle::dashed,
    AnnotationLineStyle::dotted, AnnotationLineStyle::dashDot,  AnnotationLineStyle::dashDotDot,
};

QString rawValue(AnnotationLineStyle style);
template <> std::optional<AnnotationLineStyle> fromRawValue<AnnotationLineStyle>(QStringView raw);
QString label(AnnotationLineStyle style);
// The on and off lengths of the dash in canvas units, for a stroke of `lineWidth`: the style's
// multiples of w, where w is the line width when finite and at least 1, and 1 otherwise.
// Empty for solid.
QList<qreal> dashPattern(AnnotationLineStyle style, qreal lineWidth);
// The pen a stroke of this style is drawn with: width `lineWidth` exactly as passed, round cap
// and join, miter limit 10, dash offset 0, black (the caller sets the colour). A QPen counts
// its dash in units of max(width, 1), the w above, so its pattern is the style's multiples.
// A negative or non-finite width, which QPen cannot hold, gives a pen that draws nothing.
QPen strokeStyle(AnnotationLineStyle style, qreal lineWidth);

// The colours and emoji offered for quick choice.
namespace AnnotationPalette {

// Red, orange, yellow, green, blue, white and black, as fixed sRGB colours.
const QList<AnnotationColor>& quick();

struct EmojiGroup {
    // A short lower-case word, unique among the groups; never stored.
    QString id;
    // One emoji per entry (a sequence with a variation selector or a joiner is one entry).
    QStringList emojis;
    // The heading's source text, translated by title().
    const char* titleKey = nullptr;

    QString title() const;
};

// The eight groups of the emoji picker, in display order.
const QList<EmojiGroup>& emojiGroups();

// The sticker emoji before the user has chosen one: the first emoji of the first group.
QString defaultEmoji();

} // namespace AnnotationPalette

} // namespace vantrel
