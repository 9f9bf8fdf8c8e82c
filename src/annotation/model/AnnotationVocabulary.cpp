/*
 * Keeps the fixed vocabularies of annotations in constant tables and answers lookups from them: a
 * value to its stored name, a stored name back to a value or nothing, and a value to its label or
 * extra data. The tables come first, and many of the functions after them are one-line lookups.
 * The others compute from the tables: fonts from family, weight and size, dash lengths and pens
 * from a line style, emoji from lists of code points. The stored names are what documents hold, so
 * renaming one changes how existing documents are read.
 */
#include "annotation/model/AnnotationVocabulary.h"
#include "annotation/markup/sticker/AnnotationStickerView.h"

#include "core/EnumTable.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QPaintDevice>

#include <cmath>

namespace vantrel {
namespace {

// The quoted names are what AnnotationItemData stores as its kind. If one changes, item() yields
// nothing for records stored under the old name.
constexpr EnumTable<AnnotationKind, 7> kinds{"AnnotationKind",
                                             "kind",
                                             {{
                                                 {AnnotationKind::arrow, "arrow"},
                                                 {AnnotationKind::rectangle, "rectangle"},
                                                 {AnnotationKind::ellipse, "ellipse"},
                                                 {AnnotationKind::pen, "pen"},
                                                 {AnnotationKind::highlighter, "highlighter"},
                                                 {AnnotationKind::text, "text"},
                                                 {AnnotationKind::sticker, "sticker"},
                                             }}};
// Compares the table with the declared list at compile time, so a kind added to only one of them
// stops the build. The tables below with such a check follow the same rule.
static_assert(kinds.values() == allAnnotationKinds);

// An unknown alignment name costs less than an unknown kind: item() reads it as leading and keeps
// the item.
constexpr EnumTable<TextAlignment, 3> alignments{"TextAlignment",
                                                 "textAlignment",
                                                 {{
                                                     {TextAlignment::leading, "leading"},
                                                     {TextAlignment::center, "center"},
                                                     {TextAlignment::trailing, "trailing"},
                                                 }}};
static_assert(alignments.values() == allTextAlignments);

// What a family row keeps beside its stored name: its group and the installed family it names
// (nullptr for the four system designs, whose label is then the row's translated label).
struct FamilyExtra {
    // The group under which members() lists the family.
    AnnotationFontFamilyGroup group;
    // Points to a string literal, so nothing owns or frees it. It is read with fromLatin1, which
    // limits the names to Latin-1 characters.
    const char* familyName;
};

using G = AnnotationFontFamilyGroup;
using F = AnnotationFontFamily;

// The order of the rows is also the order of allAnnotationFontFamilies() and, within a group, of
// members(), so moving a row moves the family in those lists. A row with an installed family name
// needs no label, because label() then shows that name untranslated.
constexpr EnumTable<AnnotationFontFamily, annotationFontFamilyCount, FamilyExtra> families{
    "AnnotationFontFamily",
    "fontFamily",
    {{
        //: Annotation font family
        {F::system, "system", QT_TRANSLATE_NOOP("AnnotationFontFamily", "System"), nullptr, {G::sans, nullptr}},
        //: Annotation font family
        {F::rounded, "rounded", QT_TRANSLATE_NOOP("AnnotationFontFamily", "Rounded"), nullptr, {G::sans, nullptr}},
        {F::helvetica, "helvetica", nullptr, nullptr, {G::sans, "Helvetica Neue"}},
        {F::avenir, "avenir", nullptr, nullptr, {G::sans, "Avenir Next"}},
        {F::futura, "futura", nullptr, nullptr, {G::sans, "Futura"}},
        {F::gillSans, "gillSans", nullptr, nullptr, {G::sans, "Gill Sans"}},
        {F::optima, "optima", nullptr, nullptr, {G::sans, "Optima"}},
        {F::ptSans, "ptSans", nullptr, nullptr, {G::sans, "PT Sans"}},
        {F::trebuchet, "trebuchet", nullptr, nullptr, {G::sans, "Trebuchet MS"}},
        {F::verdana, "verdana", nullptr, nullptr, {G::sans, "Verdana"}},
        {F::tahoma, "tahoma", nullptr, nullptr, {G::sans, "Tahoma"}},
        {F::dinAlternate, "dinAlternate", nullptr, nullptr, {G::condensed, "DIN Alternate"}},
        {F::dinCondensed, "dinCondensed", nullptr, nullptr, {G::condensed, "DIN Condensed"}},
        {F::arialNarrow, "arialNarrow", nullptr, nullptr, {G::condensed, "Arial Narrow"}},
        {F::impact, "impact", nullptr, nullptr, {G::condensed, "Impact"}},
        //: Annotation font family
        {F::serif, "serif", QT_TRANSLATE_NOOP("AnnotationFontFamily", "Serif"), nullptr, {G::serif, nullptr}},
        {F::georgia, "georgia", nullptr, nullptr, {G::serif, "Georgia"}},
        {F::palatino, "palatino", nullptr, nullptr, {G::serif, "Palatino"}},
        {F::baskerville, "baskerville", nullptr, nullptr, {G::serif, "Baskerville"}},
        {F::didot, "didot", nullptr, nullptr, {G::serif, "Didot"}},
        {F::hoefler, "hoefler", nullptr, nullptr, {G::serif, "Hoefler Text"}},
        {F::charter, "charter", nullptr, nullptr, {G::serif, "Charter"}},
        {F::rockwell, "rockwell", nullptr, nullptr, {G::serif, "Rockwell"}},
        {F::bigCaslon, "bigCaslon", nullptr, nullptr, {G::serif, "Big Caslon"}},
        //: Annotation font family
        {F::mono, "mono", QT_TRANSLATE_NOOP("AnnotationFontFamily", "Monospaced"), nullptr, {G::mono, nullptr}},
        {F::menlo, "menlo", nullptr, nullptr, {G::mono, "Menlo"}},
        {F::monaco, "monaco", nullptr, nullptr, {G::mono, "Monaco"}},
        {F::courierNew, "courierNew", nullptr, nullptr, {G::mono, "Courier New"}},
        {F::andaleMono, "andaleMono", nullptr, nullptr, {G::mono, "Andale Mono"}},
        {F::ptMono, "ptMono", nullptr, nullptr, {G::mono, "PT Mono"}},
        {F::markerFelt, "markerFelt", nullptr, nullptr, {G::handwriting, "Marker Felt"}},
        {F::bradleyHand, "bradleyHand", nullptr, nullptr, {G::handwriting, "Bradley Hand"}},
        {F::chalkboard, "chalkboard", nullptr, nullptr, {G::handwriting, "Chalkboard SE"}},
        {F::noteworthy, "noteworthy", nullptr, nullptr, {G::handwriting, "Noteworthy"}},
        {F::snellRoundhand, "snellRoundhand", nullptr, nullptr, {G::handwriting, "Snell Roundhand"}},
        {F::copperplate, "copperplate", nullptr, nullptr, {G::handwriting, "Copperplate"}},
        {F::phosphate, "phosphate", nullptr, nullptr, {G::handwriting, "Phosphate"}},
    }}};

// Derived from the table itself, so there is no second list to keep in step and no static_assert
// is needed for the order.
constexpr std::array<AnnotationFontFamily, annotationFontFamilyCount> familyOrder = families.values();

// QT_TRANSLATE_NOOP only marks a text for extraction and leaves the plain literal in place, which
// is what lets the table be constexpr. The translation has to happen at lookup.
constexpr EnumTable<AnnotationFontFamilyGroup, 5> groups{
    "AnnotationFontFamilyGroup",
    "fontFamilyGroup",
    {{
        //: Font group
        {G::sans, "sans", QT_TRANSLATE_NOOP("AnnotationFontFamilyGroup", "Sans Serif")},
        //: Font group
        {G::condensed, "condensed", QT_TRANSLATE_NOOP("AnnotationFontFamilyGroup", "Condensed & Display")},
        //: Font group
        {G::serif, "serif", QT_TRANSLATE_NOOP("AnnotationFontFamilyGroup", "Serif")},
        //: Font group
        {G::mono, "mono", QT_TRANSLATE_NOOP("AnnotationFontFamilyGroup", "Monospaced")},
        //: Font group
        {G::handwriting, "handwriting", QT_TRANSLATE_NOOP("AnnotationFontFamilyGroup", "Handwriting & Decorative")},
    }}};
static_assert(groups.values() == allAnnotationFontFamilyGroups);

// The extra value is the weight handed to QFont. Two names differ from Qt's: semibold is DemiBold,
// and heavy is ExtraBold, which is one step below QFont::Black.
constexpr EnumTable<AnnotationFontWeight, 5, QFont::Weight> weights{
    "AnnotationFontWeight",
    "fontWeight",
    {{
        //: Font weight
        {AnnotationFontWeight::regular, "regular", QT_TRANSLATE_NOOP("AnnotationFontWeight", "Regular"), nullptr,
         QFont::Normal},
        //: Font weight
        {AnnotationFontWeight::medium, "medium", QT_TRANSLATE_NOOP("AnnotationFontWeight", "Medium"), nullptr,
         QFont::Medium},
        //: Font weight
        {AnnotationFontWeight::semibold, "semibold", QT_TRANSLATE_NOOP("AnnotationFontWeight", "Semibold"), nullptr,
         QFont::DemiBold},
        //: Font weight
        {AnnotationFontWeight::bold, "bold", QT_TRANSLATE_NOOP("AnnotationFontWeight", "Bold"), nullptr, QFont::Bold},
        //: Font weight
        {AnnotationFontWeight::heavy, "heavy", QT_TRANSLATE_NOOP("AnnotationFontWeight", "Heavy"), nullptr,
         QFont::ExtraBold},
    }}};
static_assert(weights.values() == allAnnotationFontWeights);

// A style's dash as multiples of the stroke's width w: up to three on/off pairs.
struct DashMultiples {
    // On and off lengths alternate, starting with on. Entries from `count` onwards are zero filler
    // and must not reach a pen.
    std::array<qreal, 6> lengths{};
    // Counts single lengths, not pairs: 4 for dashDot. It must be even, because QPen expects each
    // dash to be followed by a gap; 0 means an unbroken line.
    int count = 0;
};

using S = AnnotationLineStyle;

constexpr EnumTable<AnnotationLineStyle, 6, DashMultiples> lineStyles{
    "AnnotationLineStyle",
    "lineStyle",
    {{
        //: Annotation line style
        {S::solid, "solid", QT_TRANSLATE_NOOP("AnnotationLineStyle", "Solid"), nullptr, {{}, 0}},
        //: Annotation line style
        {S::longDash, "longDash", QT_TRANSLATE_NOOP("AnnotationLineStyle", "Long dash"), nullptr, {{5, 3}, 2}},
        //: Annotation line style
        {S::dashed, "dashed", QT_TRANSLATE_NOOP("AnnotationLineStyle", "Dashed"), nullptr, {{2.4, 2.4}, 2}},
        //: Annotation line style
        {S::dotted, "dotted", QT_TRANSLATE_NOOP("AnnotationLineStyle", "Dotted"), nullptr, {{0.02, 2}, 2}},
        //: Annotation line style
        {S::dashDot, "dashDot", QT_TRANSLATE_NOOP("AnnotationLineStyle", "Dash-dot"), nullptr, {{3.2, 2, 0.02, 2}, 4}},
        //: Annotation line style
        {S::dashDotDot,
         "dashDotDot",
         QT_TRANSLATE_NOOP("AnnotationLineStyle", "Dash-dot-dot"),
         nullptr,
         {{3.2, 2, 0.02, 2, 0.02, 2}, 6}},
    }}};
static_assert(lineStyles.values() == allAnnotationLineStyles);

} // namespace

QString storageKey(AnnotationKind kind)
{
    return kinds.rawValue(kind);
}
std::optional<AnnotationKind> annotationKindFromStorageKey(QStringView key)
{
    return kinds.fromRawValue(key);
}
bool takesLineWidth(AnnotationKind kind)
{
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // here when a kind is added.
    switch (kind) {
    case AnnotationKind::arrow:
    case AnnotationKind::rectangle:
    case AnnotationKind::ellipse:
    case AnnotationKind::pen:
    case AnnotationKind::highlighter:
        return true;
    case AnnotationKind::text:
    case AnnotationKind::sticker:
        return false;
    }
    // Reached only by a value outside the enumeration, such as one made by a cast.
    return false;
}
// Builds on takesLineWidth(), so a kind without a stroke has no line style either. The highlighter
// has a width but is left out, which leaves arrow, rectangle, ellipse and pen.
bool takesLineStyle(AnnotationKind kind)
{
    return takesLineWidth(kind) && kind != AnnotationKind::highlighter;
}

QString storageKey(TextAlignment alignment)
{
    return alignments.rawValue(alignment);
}
std::optional<TextAlignment> textAlignmentFromStorageKey(QStringView key)
{
    return alignments.fromRawValue(key);
}
// Leading and trailing are relative to the reading direction: Qt swaps them with left and right in
// a right-to-left layout unless Qt::AlignAbsolute is added.
Qt::Alignment qtAlignment(TextAlignment alignment)
{
    switch (alignment) {
    case TextAlignment::leading:
        return Qt::AlignLeading;
    case TextAlignment::center:
        return Qt::AlignHCenter;
    case TextAlignment::trailing:
        return Qt::AlignTrailing;
    }
    return Qt::AlignLeading;
}

// The reference is to a constant of static storage, so callers may keep it.
const std::array<AnnotationFontFamily, annotationFontFamilyCount>& allAnnotationFontFamilies()
{
    return familyOrder;
}
QString rawValue(AnnotationFontFamily family)
{
    return families.rawValue(family);
}
template <> std::optional<AnnotationFontFamily> fromRawValue<AnnotationFontFamily>(QStringView raw)
{
    return families.fromRawValue(raw);
}
QString label(AnnotationFontFamily family)
{
    // The installed family name goes first, and only rows without one fall through to the label in
    // the table.
    if (const char* name = families.extra(family).familyName)
        return QString::fromLatin1(name);
    return families.label(family);
}
// No value marks the four system designs, for which baseFont() chooses a font by other means.
std::optional<QString> familyName(AnnotationFontFamily family)
{
    if (const char* name = families.extra(family).familyName)
        return QString::fromLatin1(name);
    return std::nullopt;
}
AnnotationFontFamilyGroup group(AnnotationFontFamily family)
{
    return families.extra(family).group;
}
// Filters the whole order anew on each call. For the condensed group the result is dinAlternate,
// dinCondensed, arialNarrow and impact, in that order.
QList<AnnotationFontFamily> members(AnnotationFontFamilyGroup wanted)
{
    QList<AnnotationFontFamily> result;
    for (const auto family : familyOrder) {
        if (group(family) == wanted)
            result.append(family);
    }
    return result;
}

QString rawValue(AnnotationFontFamilyGroup group)
{
    return groups.rawValue(group);
}
template <> std::optional<AnnotationFontFamilyGroup> fromRawValue<AnnotationFontFamilyGroup>(QStringView raw)
{
    return groups.fromRawValue(raw);
}
QString label(AnnotationFontFamilyGroup group)
{
    return groups.label(group);
}

QString rawValue(AnnotationFontWeight weight)
{
    return weights.rawValue(weight);
}
template <> std::optional<AnnotationFontWeight> fromRawValue<AnnotationFontWeight>(QStringView raw)
{
    return weights.fromRawValue(raw);
}
QString label(AnnotationFontWeight weight)
{
    return weights.label(weight);
}
QFont::Weight qtWeight(AnnotationFontWeight weight)
{
    return weights.extra(weight);
}

namespace AnnotationFont {
namespace {

// Settles only the family. The system fonts bring a weight and a size of their own, which font()
// then replaces.
QFont baseFont(AnnotationFontFamily family)
{
    // The named family itself where it is installed; otherwise fontconfig's stand-in for it
    // (the program's font file names one for each), and the default sans-serif face after that.
    if (const auto name = familyName(family))
        return QFont(*name);
    // Only the four system designs get this far, since every other family has returned above.
    switch (family) {
    case AnnotationFontFamily::serif: {
        QFont font(QStringLiteral("serif"));
        // The family name is a generic one, so the hint tells Qt's font matching which kind of
        // face to look for when no family of that name is found.
        font.setStyleHint(QFont::Serif);
        return font;
    }
    case AnnotationFontFamily::mono:
        return QFontDatabase::systemFont(QFontDatabase::FixedFont);
    default: // system, and rounded: there is no rounded design of the system font here
        return QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    }
}

} // namespace

// The point size is worked out for one logical resolution, so a font made for one device should
// not be reused on a device with another. `size` must be above 0: QFont ignores a point size of 0
// or less and would keep the one the base font came with.
QFont font(AnnotationFontFamily family, AnnotationFontWeight weight, qreal size, qreal logicalDpiY)
{
    QFont result = baseFont(family);
    result.setWeight(qtWeight(weight));
    result.setPointSizeF(canvasPointSize(size, logicalDpiY));
    return result;
}

QFont font(AnnotationFontFamily family, AnnotationFontWeight weight, qreal size, const QPaintDevice& device)
{
    return font(family, weight, size, device.logicalDpiY());
}

} // namespace AnnotationFont

namespace AnnotationFontSize {
namespace {

// The whole size a step starts from: 16 below the range, at most 240, rounded half away from zero.
qreal current(qreal size)
{
    // 10 gives 16, 18.5 gives 19 and 300 gives 240. NaN fails the comparison and gives 16.
    return size >= minimum ? std::round(std::min(size, maximum)) : minimum;
}

} // namespace

// A step is about ten percent, rounded to a whole size, at least 1 and kept within the range. Up
// from 16, the larger of 17 and round(17.6) is 18; down from 20, the smaller of 19 and
// round(18.18) is 18. From 240 a step up computes 264 and is brought back to 240.
qreal stepped(qreal size, Direction direction)
{
    // Without this check current() would turn NaN into 16, and a step up would then return 18.
    if (std::isnan(size))
        return minimum;
    const qreal c = current(size);
    if (direction == Direction::up)
        return std::min(std::max(c + 1, std::round(c * 1.1)), maximum);
    return std::max(std::min(c - 1, std::round(c / 1.1)), minimum);
}

// Compares with the whole size the step starts from and not with `size` itself. At 239.7 the step
// up starts from 240 and stays there, so the answer is false although 239.7 is below the maximum.
// NaN can step in neither direction.
bool canStep(qreal size, Direction direction)
{
    return !std::isnan(size) && stepped(size, direction) != current(size);
}

} // namespace AnnotationFontSize

QString rawValue(AnnotationLineStyle style)
{
    return lineStyles.rawValue(style);
}
template <> std::optional<AnnotationLineStyle> fromRawValue<AnnotationLineStyle>(QStringView raw)
{
    return lineStyles.fromRawValue(raw);
}
QString label(AnnotationLineStyle style)
{
    return lineStyles.label(style);
}

// Gives the dash lengths in canvas units: dashed at width 5 gives 12 and 12, and solid gives an
// empty list. These lengths are already multiplied by the width, so they are not what
// QPen::setDashPattern takes.
QList<qreal> dashPattern(AnnotationLineStyle style, qreal lineWidth)
{
    // Widths below 1 count as 1, so a hairline keeps visible dashes: dashed at 0.5 gives 2.4 and
    // 2.4. NaN and infinity count as 1 too, which keeps the lengths finite.
    const qreal w = std::isfinite(lineWidth) ? std::max(lineWidth, qreal(1)) : qreal(1);
    const DashMultiples& dash = lineStyles.extra(style);
    QList<qreal> lengths;
    lengths.reserve(dash.count);
    for (int i = 0; i < dash.count; ++i)
        lengths.append(dash.lengths[i] * w);
    return lengths;
}

// The pen comes out black, so a caller that wants another colour sets it afterwards. A width of 0
// is accepted, and Qt draws such a pen as cosmetic, one pixel wide at any scale.
QPen strokeStyle(AnnotationLineStyle style, qreal lineWidth)
{
    QPen pen(Qt::black);
    // QPen refuses (with a warning) a width that is negative or not finite and would draw at
    // width 1 instead; such a stroke draws nothing.
    if (std::isfinite(lineWidth) && lineWidth >= 0)
        pen.setWidthF(lineWidth);
    else
        pen.setStyle(Qt::NoPen);
    // The dotted styles depend on this cap: with a flat one their dashes of 0.02 widths would all
    // but vanish.
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    // Has no effect while the join is round; it counts only if a caller switches the pen to mitred
    // joins.
    pen.setMiterLimit(10);
    // The sum only tells a broken line from a solid one. Solid has no lengths and stays at 0,
    // while the smallest sum of the other styles is that of dotted, 2.02 at width 1.
    qreal sum = 0;
    for (const qreal length : dashPattern(style, lineWidth))
        sum += length;
    // setDashPattern() switches the pen to Qt::CustomDashLine, which would undo the NoPen set
    // above and make an invalid width draw after all.
    if (sum > 0.0001 && pen.style() != Qt::NoPen) {
        const DashMultiples& dash = lineStyles.extra(style);
        // QPen measures dashes in pen widths, so the bare multiples go in here. At width 4 a dash
        // of 2.4 is drawn 9.6 units long; the lengths from dashPattern() would be multiplied a
        // second time, to 38.4.
        pen.setDashPattern(QList<qreal>(dash.lengths.begin(), dash.lengths.begin() + dash.count));
        pen.setDashOffset(0);
    }
    return pen;
}

namespace AnnotationPalette {
namespace {

// One group's emoji as written in the table below: code points in hexadecimal, blanks joining
// the code points of one emoji, commas between emoji.
QStringList emojiList(const char* table)
{
    // The list "261D FE0F,1F44B" gives two entries, the first made of two code points. Empty parts
    // are skipped, so a trailing comma or a double blank adds nothing.
    QStringList result;
    for (const QString& entry : QString::fromLatin1(table).split(u',', Qt::SkipEmptyParts)) {
        QString emoji;
        for (const QString& code : entry.split(u' ', Qt::SkipEmptyParts)) {
            const char32_t point = code.toUInt(nullptr, 16);
            // Code points above FFFF do not fit into one QChar. fromUcs4 writes them as a
            // surrogate pair, so 1F44B adds two QChars and FE0F adds one.
            emoji += QString::fromUcs4(&point, 1);
        }
        result.append(emoji);
    }
    return result;
}

} // namespace

// Translates on each call, so the title follows a change of the installed translators. The context
// must be the same as in the QT_TRANSLATE_NOOP marks of emojiGroups(), or no translation is found.
QString EmojiGroup::title() const
{
    return titleKey ? QCoreApplication::translate("AnnotationPalette", titleKey) : QString();
}

const QList<AnnotationColor>& quick()
{
    // Built on the first call and shared from then on, so the returned reference stays valid
    // between calls. C++ makes this initialisation happen once even when threads race for it.
    static const QList<AnnotationColor> colors{
        {0.92, 0.23, 0.20, 1}, // red
        {1.00, 0.58, 0.00, 1}, // orange
        {1.00, 0.80, 0.00, 1}, // yellow
        {0.20, 0.78, 0.35, 1}, // green
        {0.00, 0.48, 1.00, 1}, // blue
        {1.00, 1.00, 1.00, 1}, // white
        {0.00, 0.00, 0.00, 1}, // black
    };
    return colors;
}

const QList<EmojiGroup>& emojiGroups()
{
    // Adjacent literals join without a separator, so each line that continues a list has to end in
    // a comma, or the codes on either side would run together. FE0F asks for the emoji form of the
    // character before it, and 200D joins its neighbours into a single emoji, so both belong
    // inside an entry.
    static const QList<EmojiGroup> groups{
        {QStringLiteral("pointing"),
         emojiList("1F449,1F446,1F447,1F448,261D FE0F,1F44B,1F590 FE0F,270B,1F44C,1F919,1FAF5,27A1 FE0F,"
                   "2B05 FE0F,2B06 FE0F,2B07 FE0F,2197 FE0F,2198 FE0F,2199 FE0F,2196 FE0F,1F504,1F501,1F519"),
         QT_TRANSLATE_NOOP("AnnotationPalette", "Pointing")},
        {QStringLiteral("signs"),
         emojiList("2705,274C,2714 FE0F,2716 FE0F,2B55 FE0F,1F6AB,26A0 FE0F,1F6D1,2757 FE0F,2753,203C FE0F,"
                   "2049 FE0F,1F4AF,1F197,1F195,1F199,1F53A,1F53B,25B6 FE0F,23F8 FE0F"),
         QT_TRANSLATE_NOOP("AnnotationPalette", "Signs")},
        {QStringLiteral("dots"),
         emojiList("1F534,1F7E0,1F7E1,1F7E2,1F535,1F7E3,1F7E4,26AB FE0F,26AA FE0F,1F7E5,1F7E7,1F7E8,1F7E9,"
                   "1F7E6,1F7EA,2B1B FE0F,2B1C FE0F"),
         QT_TRANSLATE_NOOP("AnnotationPalette", "Color dots")},
        {QStringLiteral("emphasis"),
         emojiList("1F525,2B50 FE0F,1F31F,2728,1F4A1,1F3AF,1F4CC,1F4CD,1F680,1F4A5,26A1 FE0F,1F3C6,1F947,1F389,"
                   "1F38A,1F48E,1F511,1F9E0,1F451"),
         QT_TRANSLATE_NOOP("AnnotationPalette", "Emphasis")},
        {QStringLiteral("faces"),
         emojiList("1F600,1F603,1F604,1F601,1F606,1F605,1F602,1F642,1F609,1F60D,1F929,1F60E,1F914,1F610,1F615,"
                   "1F641,1F622,1F62D,1F621,1F92F,1F631,1F973,1F634,1F916,1F47B,1F480"),
         QT_TRANSLATE_NOOP("AnnotationPalette", "Faces")},
        {QStringLiteral("people"),
         emojiList("1F44D,1F44E,1F44F,1F64C,1F91D,1F4AA,1F440,1F464,1F9D1 200D 1F4BB,1F64B,1F645,1F937,"
                   "1F575 FE0F"),
         QT_TRANSLATE_NOOP("AnnotationPalette", "People & hands")},
        {QStringLiteral("work"),
         emojiList("1F5B1 FE0F,2328 FE0F,1F4BB,1F5A5 FE0F,1F4F1,1F4F7,1F4F8,1F3A5,1F50D,1F50E,1F4DD,270F FE0F,"
                   "1F58A FE0F,1F4CB,1F4CE,1F5C2 FE0F,1F4C1,1F4CA,1F4C8,1F4C9,23F0,23F3,1F514,1F515,1F512,1F513,"
                   "2699 FE0F,1F9E9,1F527,1F6E0 FE0F,1F41E,2601 FE0F,1F310,1F4E7,1F4AC,1F4B0"),
         QT_TRANSLATE_NOOP("AnnotationPalette", "Work")},
        {QStringLiteral("hearts"), emojiList("2764 FE0F,1F9E1,1F49B,1F49A,1F499,1F49C,1F5A4,1F90D,1F494,1F496"),
         QT_TRANSLATE_NOOP("AnnotationPalette", "Hearts")},
    };
    return groups;
}

// Takes the first emoji of the first group, so reordering either one changes the default. Both
// front() calls need a list that is not empty.
QString defaultEmoji()
{
    return emojiGroups().front().emojis.front();
}

} // namespace AnnotationPalette

} // namespace vantrel
