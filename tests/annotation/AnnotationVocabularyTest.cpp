/*
 * Pins the fixed vocabulary of annotations: the exact words accepted as stored keys, the order and
 * grouping of font families, the font size steps, the dash patterns, and the colours and emoji on
 * offer. Several tests walk a local table of cases through one function, with edge inputs such as
 * NaN and infinity listed beside ordinary ones. The tests share only the constants and the alias
 * below, so they can run in any order. Those that look at real font faces depend on the fonts
 * installed on the machine and on how fontconfig maps them.
 */
#include "annotation/model/AnnotationVocabulary.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QRawFont>
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <set>

using namespace vantrel;

namespace {

constexpr qreal NaN = std::numeric_limits<qreal>::quiet_NaN();
constexpr qreal Inf = std::numeric_limits<qreal>::infinity();

using Dir = AnnotationFontSize::Direction;

} // namespace

// The words are written out here instead of taken from the code, so renaming a key fails the test
// even when both directions still agree with each other. Matching is exact: case and surrounding
// spaces count, and an unknown word gives nullopt, not a default kind.
TEST(AnnotationVocabularyTest, KindStorageKeysRoundTripAndRejectOtherForms)
{
    const std::array<const char*, 7> names{"arrow", "rectangle", "ellipse", "pen", "highlighter", "text", "sticker"};
    // The list of names and allAnnotationKinds are walked by the same index, so this also fixes
    // the order of the kinds: arrow must be first and sticker seventh.
    for (std::size_t i = 0; i < names.size(); ++i) {
        const QString name = QString::fromLatin1(names[i]);
        EXPECT_EQ(storageKey(allAnnotationKinds[i]), name);
        EXPECT_EQ(annotationKindFromStorageKey(name), allAnnotationKinds[i]) << names[i];
    }
    for (const char* rejected : {"Arrow", " arrow", "arrow ", "", "ARROW", "line", "badge"})
        EXPECT_EQ(annotationKindFromStorageKey(QString::fromLatin1(rejected)), std::nullopt) << '"' << rejected << '"';
}

TEST(AnnotationVocabularyTest, AlignmentStorageKeysAcceptOnlyTheExactWords)
{
    EXPECT_EQ(textAlignmentFromStorageKey(u"leading"), TextAlignment::leading);
    EXPECT_EQ(textAlignmentFromStorageKey(u"center"), TextAlignment::center);
    EXPECT_EQ(textAlignmentFromStorageKey(u"trailing"), TextAlignment::trailing);
    // The three literals above fix the spelling; this loop adds that storageKey writes precisely
    // what the parser reads back.
    for (const TextAlignment alignment : allTextAlignments)
        EXPECT_EQ(textAlignmentFromStorageKey(storageKey(alignment)), alignment);
    for (const char* rejected : {"Center", "centre", " center", "center\n", "", "left", "natural"})
        EXPECT_EQ(textAlignmentFromStorageKey(QString::fromLatin1(rejected)), std::nullopt) << '"' << rejected << '"';
}

TEST(AnnotationVocabularyTest, RawValuesOfTheStoredEnumerationsRoundTrip)
{
    // A round trip only proves that the two functions are inverses. If a raw value were renamed on
    // both sides these loops would still pass, which is why the literal spellings are checked
    // after them.
    for (const auto family : allAnnotationFontFamilies())
        EXPECT_EQ(fromRawValue<AnnotationFontFamily>(rawValue(family)), family);
    for (const auto weight : allAnnotationFontWeights)
        EXPECT_EQ(fromRawValue<AnnotationFontWeight>(rawValue(weight)), weight);
    for (const auto style : allAnnotationLineStyles)
        EXPECT_EQ(fromRawValue<AnnotationLineStyle>(rawValue(style)), style);
    for (const auto group : allAnnotationFontFamilyGroups)
        EXPECT_EQ(fromRawValue<AnnotationFontFamilyGroup>(rawValue(group)), group);

    EXPECT_EQ(rawValue(AnnotationFontFamily::gillSans), "gillSans");
    EXPECT_EQ(rawValue(AnnotationFontFamily::snellRoundhand), "snellRoundhand");
    EXPECT_EQ(rawValue(AnnotationFontWeight::semibold), "semibold");
    EXPECT_EQ(rawValue(AnnotationLineStyle::dashDotDot), "dashDotDot");
    // The raw value is the identifier and not the display name: "gillSans" is read, while "Gill
    // Sans" with a space or a capital G gives nullopt.
    EXPECT_EQ(fromRawValue<AnnotationFontFamily>(u"GillSans"), std::nullopt);
    EXPECT_EQ(fromRawValue<AnnotationFontFamily>(u"Gill Sans"), std::nullopt);
    EXPECT_EQ(fromRawValue<AnnotationFontWeight>(u"Bold"), std::nullopt);
    EXPECT_EQ(fromRawValue<AnnotationLineStyle>(u"dashed "), std::nullopt);
    EXPECT_EQ(fromRawValue<AnnotationLineStyle>(u""), std::nullopt);
}

// The flat family list must be the five groups laid end to end, so a family added to a group has
// to be inserted at that group's place in the list and not at its end.
TEST(AnnotationVocabularyTest, FamiliesFormFiveContiguousGroups)
{
    const auto& families = allAnnotationFontFamilies();
    ASSERT_EQ(families.size(), 37u);
    EXPECT_EQ(families.front(), AnnotationFontFamily::system);
    EXPECT_EQ(families.back(), AnnotationFontFamily::phosphate);

    // Group sizes in the order of allAnnotationFontFamilyGroups. The groups therefore start at 0,
    // 11, 15, 24 and 30, and the last one ends at 37, the length of the list.
    const std::array<qsizetype, 5> sizes{11, 4, 9, 6, 7};
    qsizetype start = 0;
    for (std::size_t g = 0; g < allAnnotationFontFamilyGroups.size(); ++g) {
        // The call needs its namespace because the variable being declared is also called members
        // and would hide the function in its own initializer.
        const QList<AnnotationFontFamily> members = vantrel::members(allAnnotationFontFamilyGroups[g]);
        // Stops the test on a wrong size, because start is advanced by the real size and a longer
        // group would push families[start + i] past the end of the list.
        ASSERT_EQ(members.size(), sizes[g]) << g;
        for (qsizetype i = 0; i < members.size(); ++i)
            EXPECT_EQ(members[i], families[start + i]);
        start += members.size();
    }
    EXPECT_EQ(vantrel::members(AnnotationFontFamilyGroup::mono).front(), AnnotationFontFamily::mono);
    EXPECT_EQ(group(AnnotationFontFamily::impact), AnnotationFontFamilyGroup::condensed);
    EXPECT_EQ(group(AnnotationFontFamily::serif), AnnotationFontFamilyGroup::serif);
}

TEST(AnnotationVocabularyTest, LabelsAndFamilyNames)
{
    struct Case {
        AnnotationFontFamily family;
        // Empty for the four designs that name no particular font; they have only a label.
        std::optional<QString> familyName;
        QString label;
    };
    const Case cases[] = {
        {AnnotationFontFamily::system, std::nullopt, "System"},
        {AnnotationFontFamily::rounded, std::nullopt, "Rounded"},
        {AnnotationFontFamily::serif, std::nullopt, "Serif"},
        {AnnotationFontFamily::mono, std::nullopt, "Monospaced"},
        {AnnotationFontFamily::helvetica, "Helvetica Neue", "Helvetica Neue"},
        {AnnotationFontFamily::chalkboard, "Chalkboard SE", "Chalkboard SE"},
        {AnnotationFontFamily::hoefler, "Hoefler Text", "Hoefler Text"},
        {AnnotationFontFamily::trebuchet, "Trebuchet MS", "Trebuchet MS"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(familyName(c.family), c.familyName) << rawValue(c.family).toStdString();
        EXPECT_EQ(label(c.family), c.label);
    }
    // has_value() adds 1 for each family that names a real font: 37 families less system, rounded,
    // serif and mono leaves 33.
    int named = 0;
    for (const auto family : allAnnotationFontFamilies())
        named += familyName(family).has_value();
    EXPECT_EQ(named, 33);

    EXPECT_EQ(label(AnnotationFontFamilyGroup::sans), "Sans Serif");
    EXPECT_EQ(label(AnnotationFontFamilyGroup::condensed), "Condensed & Display");
    EXPECT_EQ(label(AnnotationFontFamilyGroup::handwriting), "Handwriting & Decorative");
    EXPECT_EQ(label(AnnotationFontWeight::semibold), "Semibold");
    EXPECT_EQ(label(AnnotationLineStyle::dotted), "Dotted");
    EXPECT_EQ(label(AnnotationLineStyle::longDash), "Long dash");
    EXPECT_EQ(label(AnnotationLineStyle::dashDotDot), "Dash-dot-dot");
}

// The expected values fit this rule: clamp to 16–240, round to a whole number, multiply or divide
// by 1.1, round and clamp again. Rounding first is what separates 44.4 (44, then 48.4, so 48) from
// 44.5 (45, then 49.5, so 50). From 10 the step up starts at 16 and gives 18. Infinities clamp
// like other values out of range, while NaN gives 16 in both directions.
TEST(AnnotationVocabularyTest, FontSizeSteps)
{
    struct Case {
        qreal from;
        Dir direction;
        qreal expected;
    };
    const Case cases[] = {
        {16, Dir::up, 18},     {18, Dir::down, 16}, {44, Dir::up, 48},   {48, Dir::down, 44},  {238, Dir::up, 240},
        {240, Dir::down, 218}, {240, Dir::up, 240}, {16, Dir::down, 16}, {10, Dir::up, 18},    {10, Dir::down, 16},
        {300, Dir::down, 218}, {300, Dir::up, 240}, {44.4, Dir::up, 48}, {44.5, Dir::up, 50},  {-5, Dir::up, 18},
        {Inf, Dir::down, 218}, {-Inf, Dir::up, 18}, {NaN, Dir::up, 16},  {NaN, Dir::down, 16},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AnnotationFontSize::stepped(c.from, c.direction), c.expected)
            << c.from << (c.direction == Dir::up ? " up" : " down");
}

// Up and down are different ladders because each step rounds to a whole size: 39 goes up to 43,
// but 44 goes down to 40. Going up and then down again need not return to the same size, so both
// lists are written out in full.
TEST(AnnotationVocabularyTest, FontSizeLaddersRunAsListed)
{
    const QList<qreal> up{16, 18, 20, 22, 24,  26,  29,  32,  35,  39,  43,  47,  52,  57,  63,
                          69, 76, 84, 92, 101, 111, 122, 134, 147, 162, 178, 196, 216, 238, 240};
    const QList<qreal> down{240, 218, 198, 180, 164, 149, 135, 123, 112, 102, 93, 85, 77, 70, 64,
                            58,  53,  48,  44,  40,  36,  33,  30,  27,  25,  23, 21, 19, 17, 16};
    QList<qreal> climbed{16};
    // Ends only when canStep turns false at 240, so this also shows that stepping and canStep
    // agree on the limit. The last step is a short one: 238 × 1.1 is 261.8, which is clamped to
    // 240.
    while (AnnotationFontSize::canStep(climbed.back(), Dir::up))
        climbed.append(AnnotationFontSize::stepped(climbed.back(), Dir::up));
    EXPECT_EQ(climbed, up);
    QList<qreal> descended{240};
    while (AnnotationFontSize::canStep(descended.back(), Dir::down))
        descended.append(AnnotationFontSize::stepped(descended.back(), Dir::down));
    EXPECT_EQ(descended, down);
}

// A step is possible when it would still move the size within 16–240. A size outside the range can
// step back towards it but not farther away: 300 may go down and not up. NaN can step in neither
// direction, although stepped() turns it into 16.
TEST(AnnotationVocabularyTest, CanStep)
{
    struct Case {
        qreal from;
        Dir direction;
        bool expected;
    };
    const Case cases[] = {
        {16, Dir::down, false}, {16, Dir::up, true},   {240, Dir::up, false},   {240, Dir::down, true},
        {10, Dir::down, false}, {10, Dir::up, true},   {300, Dir::up, false},   {300, Dir::down, true},
        {44.4, Dir::up, true},  {NaN, Dir::up, false}, {NaN, Dir::down, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AnnotationFontSize::canStep(c.from, c.direction), c.expected)
            << c.from << (c.direction == Dir::up ? " up" : " down");
}

// Lengths are multiples of w, which is the line width but at least 1. A long dash at width 2 is 5w
// on and 3w off, so 10 and 6; dashed is 2.4w each way. Widths of zero, below zero, NaN and
// infinity all count as w = 1. A dot is a dash of only 0.02w, to which round caps give its visible
// size.
TEST(AnnotationVocabularyTest, DashPatterns)
{
    struct Case {
        AnnotationLineStyle style;
        qreal lineWidth;
        QList<qreal> expected;
    };
    const Case cases[] = {
        {AnnotationLineStyle::solid, 4, {}},
        {AnnotationLineStyle::dashed, 0.5, {2.4, 2.4}},
        {AnnotationLineStyle::dashed, 0, {2.4, 2.4}},
        {AnnotationLineStyle::dashed, -3, {2.4, 2.4}},
        {AnnotationLineStyle::dashed, NaN, {2.4, 2.4}},
        {AnnotationLineStyle::dashed, Inf, {2.4, 2.4}},
        {AnnotationLineStyle::longDash, 2, {10, 6}},
        {AnnotationLineStyle::dotted, 4, {0.08, 8}},
        {AnnotationLineStyle::dashDot, 1, {3.2, 2, 0.02, 2}},
        {AnnotationLineStyle::dashDotDot, 2, {6.4, 4, 0.04, 4, 0.04, 4}},
    };
    for (const Case& c : cases) {
        const QList<qreal> pattern = dashPattern(c.style, c.lineWidth);
        // The loop below indexes the expected list by the size of the real pattern, so the sizes
        // must match before it runs. The style and width in the message tell which row failed.
        ASSERT_EQ(pattern.size(), c.expected.size()) << rawValue(c.style).toStdString() << ' ' << c.lineWidth;
        for (qsizetype i = 0; i < pattern.size(); ++i)
            EXPECT_DOUBLE_EQ(pattern[i], c.expected[i]) << rawValue(c.style).toStdString() << ' ' << c.lineWidth;
    }
}

// The pen carries the pattern in multiples of the width, unlike dashPattern(), which returns it in
// drawing units. Passing the drawing units to the pen would scale them by the width twice.
TEST(AnnotationVocabularyTest, StrokeStyleKeepsTheWidthAndDashesInWidthUnits)
{
    for (const auto style : allAnnotationLineStyles) {
        // Half a unit is below the minimum that dashes are counted in, and the pen must still
        // report 0.5: the minimum applies to the pattern and not to the stroke itself.
        const QPen pen = strokeStyle(style, 0.5);
        EXPECT_EQ(pen.widthF(), 0.5);
        EXPECT_EQ(pen.capStyle(), Qt::RoundCap);
        EXPECT_EQ(pen.joinStyle(), Qt::RoundJoin);
        EXPECT_EQ(pen.miterLimit(), 10);
        EXPECT_EQ(pen.dashOffset(), 0);
    }
    EXPECT_EQ(strokeStyle(AnnotationLineStyle::solid, 3).style(), Qt::SolidLine);
    EXPECT_TRUE(strokeStyle(AnnotationLineStyle::solid, 3).dashPattern().isEmpty());

    // A negative or non-finite width gives a pen that draws nothing, where dashPattern() falls
    // back to w = 1. Zero is not in this list: the loop below expects an ordinary dashed pen for
    // it.
    for (const qreal width : {NaN, Inf, -Inf, -2.0}) {
        const QPen pen = strokeStyle(AnnotationLineStyle::dashed, width);
        EXPECT_EQ(pen.style(), Qt::NoPen) << width;
        EXPECT_EQ(pen.capStyle(), Qt::RoundCap) << width;
    }

    // A QPen multiplies its pattern by max(width, 1): the style's multiples, at every width.
    const QList<qreal> multiples{3.2, 2, 0.02, 2};
    for (const qreal width : {0.0, 0.5, 2.0, 7.0}) {
        const QPen pen = strokeStyle(AnnotationLineStyle::dashDot, width);
        EXPECT_EQ(pen.style(), Qt::CustomDashLine);
        EXPECT_EQ(pen.dashPattern(), multiples) << width;
    }
}

// Dashes are counted in w = max(width, 1), also below width 1: a long dash (5w on, 3w off)
// repeats every 8 pixels at width 0.5, as at width 1, and every 16 at width 2.
TEST(AnnotationVocabularyTest, DashedPenRepeatsEveryPatternLengthOnThePixelGrid)
{
    // One width on each side of the minimum: 0.5 must behave as w = 1, and 2 must scale the
    // pattern.
    for (const qreal width : {0.5, 2.0}) {
        QImage image(100, 10, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        {
            // The painter lives in its own block so that it is destroyed, and painting has ended,
            // before the pixels are read.
            QPainter painter(&image);
            QPen pen = strokeStyle(AnnotationLineStyle::longDash, width);
            pen.setCapStyle(Qt::FlatCap); // the round caps would fill part of each gap
            painter.setPen(pen);
            painter.drawLine(QPointF(0, 5), QPointF(100, 5));
        }
        const qreal w = std::max(width, 1.0);
        const qreal period = 8 * w;
        // Middle of the first dash and middle of the first gap.
        const int dashX = static_cast<int>(2.5 * w);
        // Samples lie well inside a dash or a gap, away from edges where rounding could decide the
        // pixel. At w = 1 the columns are 2 and 6, then 10 and 14 one period on; at w = 2 they are
        // 5 and 13, then 21 and 29.
        const int gapX = static_cast<int>(5 * w + 1.5 * w);
        EXPECT_NE(image.pixel(dashX, 5), qRgb(255, 255, 255)) << width;
        EXPECT_EQ(image.pixel(gapX, 5), qRgb(255, 255, 255)) << width;
        EXPECT_NE(image.pixel(static_cast<int>(dashX + period), 5), qRgb(255, 255, 255)) << width;
        EXPECT_EQ(image.pixel(static_cast<int>(gapX + period), 5), qRgb(255, 255, 255)) << width;
    }
}

// Components outside 0–1 survive in the model, so a colour wider than the drawing range is not
// lost by holding it. Only toQColor() clamps: 1.25 becomes 1, -0.5 becomes 0 and an alpha of 2
// becomes 1.
TEST(AnnotationVocabularyTest, ColourIsKeptUnclampedAndClampedOnlyToDraw)
{
    const AnnotationColor wide{1.25, -0.5, 0.5, 2};
    EXPECT_EQ(wide.red, 1.25);
    EXPECT_EQ(wide.green, -0.5);
    const QColor drawn = wide.toQColor();
    EXPECT_EQ(drawn.redF(), 1.0f);
    EXPECT_EQ(drawn.greenF(), 0.0f);
    EXPECT_NEAR(drawn.blueF(), 0.5, 1.0 / 65535); // QColor keeps 16 bits a component
    EXPECT_EQ(drawn.alphaF(), 1.0f);
    // A NaN component becomes 0, so a NaN alpha draws fully transparent and not opaque.
    EXPECT_EQ((AnnotationColor{NaN, 1, 1, NaN}.toQColor()), QColor::fromRgbF(0, 1, 1, 0));

    const AnnotationColor back = AnnotationColor::fromQColor(QColor(255, 0, 0, 128));
    EXPECT_EQ(back.red, 1);
    EXPECT_EQ(back.green, 0);
    // Compared with a tolerance because the component passes through QColor's own storage and a
    // float before it is widened to qreal.
    EXPECT_NEAR(back.alpha, 128 / 255.0, 1e-6);
    // Equality is exact, with no rounding to what a screen can show. Near 0.5 doubles lie about
    // 1.1e-16 apart, so a difference of 1e-15 is real and must make two colours unequal.
    EXPECT_NE((AnnotationColor{0.5, 0, 0, 1}), (AnnotationColor{0.5 + 1e-15, 0, 0, 1}));
}

TEST(AnnotationVocabularyTest, FontWeightsRunFrom400To800)
{
    EXPECT_EQ(qtWeight(AnnotationFontWeight::regular), QFont::Normal);
    EXPECT_EQ(qtWeight(AnnotationFontWeight::medium), QFont::Medium);
    EXPECT_EQ(qtWeight(AnnotationFontWeight::semibold), QFont::DemiBold);
    EXPECT_EQ(qtWeight(AnnotationFontWeight::bold), QFont::Bold);
    // Heavy is ExtraBold, 800, and not Qt's Black, which is 900. The last check makes sure font()
    // passes the weight on to the font it builds.
    EXPECT_EQ(qtWeight(AnnotationFontWeight::heavy), QFont::ExtraBold);
    EXPECT_EQ(AnnotationFont::font(AnnotationFontFamily::system, AnnotationFontWeight::heavy, 20, 96).weight(),
              QFont::ExtraBold);
}

// Linux lacks most of the named families: each draws in its open stand-in (scripts/setup
// installs them, the program's font file maps them), never in one shared fallback face.
TEST(AnnotationVocabularyTest, NamedFamiliesDrawInTheirOwnOpenStandIns)
{
    using F = AnnotationFontFamily;
    // Keyed by family, with the family name Qt must report for the face it really uses. A new
    // named family needs an entry here as well as a font mapping, or the lookup below stops the
    // test.
    const std::map<AnnotationFontFamily, QString> standIns{
        {F::helvetica, "Nimbus Sans"},
        {F::avenir, "Lato"},
        {F::futura, "League Spartan"},
        {F::gillSans, "Gillius ADF"},
        {F::optima, "Linux Biolinum O"},
        {F::ptSans, "PT Sans"},
        {F::trebuchet, "Cabin"},
        {F::verdana, "Verana Sans"},
        {F::tahoma, "PT Sans Narrow"},
        {F::dinAlternate, "OSP-DIN"},
        {F::dinCondensed, "Yanone Kaffeesatz"},
        {F::arialNarrow, "Nimbus Sans Narrow"},
        {F::impact, "Bebas Neue"},
        {F::georgia, "PT Serif"},
        {F::palatino, "P052"},
        {F::baskerville, "Baskervald ADF Std"},
        {F::didot, "GFS Didot"},
        {F::hoefler, "EB Garamond"},
        {F::charter, "Charis SIL"},
        {F::rockwell, "Roboto Slab"},
        {F::bigCaslon, "Linux Libertine O"},
        {F::menlo, "DejaVu Sans Mono"},
        {F::monaco, "Inconsolata"},
        {F::courierNew, "Nimbus Mono PS"},
        {F::andaleMono, "Liberation Mono"},
        {F::ptMono, "PT Mono"},
        {F::markerFelt, "Kaushan Script"},
        {F::bradleyHand, "Dancing Script"},
        {F::chalkboard, "Comic Neue"},
        {F::noteworthy, "DkgHandwriting"},
        {F::snellRoundhand, "Z003"},
        {F::copperplate, "Mekanus ADF Titling Std"},
        {F::phosphate, "Cabin Sketch"},
    };
    // Remembers which family first drew in each face, so that a second family landing on the same
    // face can be reported with the name of the first.
    std::map<QString, AnnotationFontFamily> faces;
    for (const auto family : allAnnotationFontFamilies()) {
        // The four designs without a font name are skipped here; the next test covers them.
        const auto name = familyName(family);
        if (!name)
            continue;
        const auto expected = standIns.find(family);
        ASSERT_NE(expected, standIns.end()) << name->toStdString() << " has no stand-in";
        // Both ends of the weight range are tried, since a face without a heavy cut could make
        // font matching switch to a different family at that weight.
        for (const auto weight : {AnnotationFontWeight::regular, AnnotationFontWeight::heavy}) {
            // The face the glyphs come from, as drawn on an image.
            QImage image(8, 8, QImage::Format_ARGB32_Premultiplied);
            // QRawFont gives the physical font behind the request. QFont::family() would only
            // repeat the name that was asked for, even when another face is substituted.
            const QString drawn = QRawFont::fromFont(AnnotationFont::font(family, weight, 30, image)).familyName();
            EXPECT_EQ(drawn, expected->second) << name->toStdString() << " at " << rawValue(weight).toStdString();
            // Faces are recorded once per family. The heavy pass expects the same face again, so
            // recording it there too would report each family as clashing with itself.
            if (weight == AnnotationFontWeight::regular) {
                const auto [other, fresh] = faces.emplace(drawn, family);
                EXPECT_TRUE(fresh) << name->toStdString() << " and " << label(other->second).toStdString()
                                   << " both draw in " << drawn.toStdString();
            }
        }
    }
    EXPECT_EQ(faces.size(), standIns.size());
}

TEST(AnnotationVocabularyTest, SystemDesignsResolveToTheirFontconfigFaces)
{
    const QFont system = AnnotationFont::font(AnnotationFontFamily::system, AnnotationFontWeight::regular, 20, 96);
    // Rounded has no face of its own here: it must build the very same font as system.
    EXPECT_EQ(AnnotationFont::font(AnnotationFontFamily::rounded, AnnotationFontWeight::regular, 20, 96), system);
    const QFont mono = AnnotationFont::font(AnnotationFontFamily::mono, AnnotationFontWeight::regular, 20, 96);
    // QFontInfo describes the font that was matched, not the one requested, so this shows that a
    // fixed pitch face was really found.
    EXPECT_TRUE(QFontInfo(mono).fixedPitch());
    const QFont serif = AnnotationFont::font(AnnotationFontFamily::serif, AnnotationFontWeight::regular, 20, 96);
    EXPECT_EQ(serif.styleHint(), QFont::Serif);
    // If serif were not mapped, it could fall back to the system face and still carry the serif
    // style hint, so the two matched families are compared as well.
    EXPECT_NE(QFontInfo(serif).family(), QFontInfo(system).family());
}

// The size argument is in pixels, while QFont is given points, so font() converts with size × 72 /
// dpi: 24 pixels at 96 dpi are 18 points, and 17.5 are 13.125. The fraction must be kept.
TEST(AnnotationVocabularyTest, FontSizeIsInDevicePixelsAtEveryResolution)
{
    struct Case {
        qreal size;
        qreal dpi;
        qreal points;
    };
    const Case cases[] = {{24, 72, 24}, {24, 96, 18}, {24, 144, 12}, {17.5, 96, 13.125}};
    for (const Case& c : cases) {
        const QFont font = AnnotationFont::font(AnnotationFontFamily::system, AnnotationFontWeight::regular, c.size,
                                                c.dpi);
        EXPECT_DOUBLE_EQ(font.pointSizeF(), c.points) << c.size << " at " << c.dpi;
    }
    QImage image(10, 10, QImage::Format_ARGB32_Premultiplied);
    // QImage stores its resolution in whole dots per metre: 192 dpi is 7559.06, rounded to 7559.
    // The expected size therefore uses the dpi the image reports back, which gives 9 points at
    // 192.
    image.setDotsPerMeterY(static_cast<int>(std::lround(192 / 0.0254)));
    const QFont onImage = AnnotationFont::font(AnnotationFontFamily::system, AnnotationFontWeight::regular, 24, image);
    EXPECT_NEAR(onImage.pointSizeF(), 24 * 72.0 / image.logicalDpiY(), 1e-9);

    // Sizes QFont cannot take still give a usable font.
    for (const qreal size : {0.0, -4.0, NaN, Inf})
        EXPECT_GT(
            AnnotationFont::font(AnnotationFontFamily::system, AnnotationFontWeight::regular, size, 96).pointSizeF(), 0)
            << size;
}

TEST(AnnotationVocabularyTest, QuickColoursAreSevenOpaqueFixedColours)
{
    const QList<AnnotationColor>& quick = AnnotationPalette::quick();
    ASSERT_EQ(quick.size(), 7);
    for (const AnnotationColor& c : quick)
        EXPECT_EQ(c.alpha, 1);
    EXPECT_EQ(quick[5], (AnnotationColor{1, 1, 1, 1}));
    EXPECT_EQ(quick[6], (AnnotationColor{0, 0, 0, 1}));
    // Red, orange, yellow, green, blue by hue.
    const std::array<std::pair<int, int>, 5> hues{{{350, 10}, {25, 45}, {45, 60}, {100, 160}, {200, 230}}};
    for (std::size_t i = 0; i < hues.size(); ++i) {
        const int hue = quick[qsizetype(i)].toQColor().hsvHue();
        const auto [low, high] = hues[i];
        // When low is above high the range wraps, and a hue fits if it is on either side: 355
        // passes by the first half of the test and 5 by the second.
        EXPECT_TRUE(low < high ? hue >= low && hue <= high : hue >= low || hue <= high) << i << ": " << hue;
    }
}

TEST(AnnotationVocabularyTest, EmojiGroups)
{
    struct Expected {
        const char* id;
        const char* title;
        qsizetype count;
    };
    // Groups in the order they must appear, with the number of emoji in each. Adding, removing or
    // moving an emoji between groups means changing the counts here.
    const Expected expected[] = {
        {"pointing", "Pointing", 22}, {"signs", "Signs", 20},   {"dots", "Color dots", 17},
        {"emphasis", "Emphasis", 19}, {"faces", "Faces", 26},   {"people", "People & hands", 13},
        {"work", "Work", 36},         {"hearts", "Hearts", 10},
    };
    const QList<AnnotationPalette::EmojiGroup>& groups = AnnotationPalette::emojiGroups();
    // Must stop the test on a mismatch, since the loop reads expected[i], which has eight entries.
    ASSERT_EQ(groups.size(), 8);
    std::set<QString> ids;
    for (qsizetype i = 0; i < groups.size(); ++i) {
        EXPECT_EQ(groups[i].id, expected[i].id);
        EXPECT_EQ(groups[i].title(), expected[i].title);
        EXPECT_EQ(groups[i].emojis.size(), expected[i].count) << expected[i].id;
        ids.insert(groups[i].id);
        for (const QString& emoji : groups[i].emojis)
            EXPECT_FALSE(emoji.isEmpty());
    }
    EXPECT_EQ(ids.size(), 8u);

    // Sequences are one entry each.
    EXPECT_EQ(groups[0].emojis[0], QString::fromUcs4(U"\U0001F449"));
    EXPECT_EQ(groups[0].emojis[4], QString::fromUcs4(U"\u261D\uFE0F"));
    // Three code points joined by a zero-width joiner, five UTF-16 units in a QString, yet one
    // entry. Splitting a group's text by character would break it into separate emoji and shift
    // the positions after it.
    EXPECT_EQ(groups[5].emojis[8], QString::fromUcs4(U"\U0001F9D1\u200D\U0001F4BB"));
    EXPECT_EQ(groups[7].emojis.back(), QString::fromUcs4(U"\U0001F496"));
    // The default is the same emoji as the first entry of the first group.
    EXPECT_EQ(AnnotationPalette::defaultEmoji(), QString::fromUcs4(U"\U0001F449"));
}
