// The items both canvases make, the bowed draft of an arrow drawn with Alt, badge numbering with
// each side's filter, and which selected item a toolbar's style pick restyles.
#include "annotation/model/AnnotationItemDefaults.h"

#include "annotation/AnnotationItemFixtures.h"
#include "annotation/model/AnnotationDocument.h"
#include "annotation/screen/AnnotationStore.h"

#include <gtest/gtest.h>

#include <limits>

namespace vantrel {
namespace {

// Each value differs from what the rows below expect of a maker that ignores that part of the
// style: 7 against a sticker's 0, dashed against solid, serif against system, bold against
// semibold. A field copied where it does not belong therefore shows up as a wrong value.
const AnnotationItemStyle pickedStyle{AnnotationColor{0, 0.5, 1, 1}, 7, AnnotationLineStyle::dashed,
                                      AnnotationFontFamily::serif, AnnotationFontWeight::bold};

TEST(AnnotationItemDefaultsTest, NewItemsTakeTheStyleWhereTheirKindUsesIt)
{
    // Kinds take different parts of the style. The rectangle takes width 7 and the dashes but
    // keeps the system font, the text takes the font and also width 7 but stays solid, and the two
    // stickers take the colour alone. Font sizes come from the maker, not the style: 44, 30, 40
    // and 64. A badge's number 12 is stored as the text "12" with no emoji, while an emoji sticker
    // has no text.
    const struct {
        const char* name;
        AnnotationItem made;
        AnnotationKind kind;
        QList<QPointF> points;
        qreal lineWidth;
        AnnotationLineStyle lineStyle;
        qreal fontSize;
        QString text;
        QString emoji;
        AnnotationFontFamily family;
        AnnotationFontWeight weight;
    } cases[] = {
        {"drawn rectangle",
         AnnotationItemDefaults::drawn(AnnotationKind::rectangle, {{1, 2}, {30, 40}}, pickedStyle),
         AnnotationKind::rectangle,
         {{1, 2}, {30, 40}},
         7,
         AnnotationLineStyle::dashed,
         44,
         {},
         {},
         AnnotationFontFamily::system,
         AnnotationFontWeight::semibold},
        {"text",
         AnnotationItemDefaults::text({5, 6}, pickedStyle),
         AnnotationKind::text,
         {{5, 6}},
         7,
         AnnotationLineStyle::solid,
         30,
         {},
         {},
         AnnotationFontFamily::serif,
         AnnotationFontWeight::bold},
        {"badge",
         AnnotationItemDefaults::badge({5, 6}, 12, pickedStyle),
         AnnotationKind::sticker,
         {{5, 6}},
         0,
         AnnotationLineStyle::solid,
         40,
         QStringLiteral("12"),
         {},
         AnnotationFontFamily::system,
         AnnotationFontWeight::semibold},
        {"emoji",
         AnnotationItemDefaults::emoji({5, 6}, QStringLiteral("🎉"), pickedStyle),
         AnnotationKind::sticker,
         {{5, 6}},
         0,
         AnnotationLineStyle::solid,
         64,
         {},
         QStringLiteral("🎉"),
         AnnotationFontFamily::system,
         AnnotationFontWeight::semibold},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AnnotationItem& item = c.made;
        EXPECT_EQ(item.kind, c.kind);
        EXPECT_EQ(item.points, c.points);
        EXPECT_EQ(item.color, pickedStyle.color);
        EXPECT_EQ(item.lineWidth, c.lineWidth);
        EXPECT_EQ(item.lineStyle, c.lineStyle);
        EXPECT_EQ(item.fontSize, c.fontSize);
        EXPECT_EQ(item.width, 260);
        EXPECT_EQ(item.textAlignment, TextAlignment::leading);
        EXPECT_EQ(item.text, c.text);
        EXPECT_EQ(item.emoji, c.emoji);
        EXPECT_EQ(item.fontFamily, c.family);
        EXPECT_EQ(item.fontWeight, c.weight);
        EXPECT_FALSE(item.anchorID.has_value());
    }
    // Equal arguments still give items with different ids. Documents look items up by id, so two
    // items sharing one could not be told apart.
    EXPECT_NE(AnnotationItemDefaults::text({0, 0}, pickedStyle).id,
              AnnotationItemDefaults::text({0, 0}, pickedStyle).id);
}

TEST(AnnotationItemDefaultsTest, OnlyAnArrowDrawnWithAltBows)
{
    // The first row's chord is 100 long, so the curve's middle lies 22 below the chord's midpoint
    // and the control point, the third entry, twice as far: (50, 44). Otherwise the draft is the
    // two ends alone. An arrow of zero length gets the same, since it has no direction to bow
    // from.
    const struct {
        const char* name;
        AnnotationKind kind;
        QPointF to;
        bool bowed;
        QList<QPointF> points;
    } cases[] = {
        // A chord pointing right bows down the screen by 0.22 of its length.
        {"bowed arrow", AnnotationKind::arrow, {100, 0}, true, {{0, 0}, {100, 0}, {50, 44}}},
        {"plain arrow", AnnotationKind::arrow, {100, 0}, false, {{0, 0}, {100, 0}}},
        {"rectangle with Alt", AnnotationKind::rectangle, {100, 0}, true, {{0, 0}, {100, 0}}},
        {"arrow too short to bow", AnnotationKind::arrow, {0, 0}, true, {{0, 0}, {0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AnnotationItemDefaults::draftPoints(c.kind, {0, 0}, c.to, c.bowed), c.points);
    }
}

TEST(AnnotationItemDefaultsTest, TheNextBadgeCountsTheStickersEachSideCounts)
{
    using test::sampleItem;
    // An empty emoji string makes the sticker a badge; one with an emoji keeps its text but counts
    // only under anySticker.
    const auto sticker = [](const char* text, const char* emoji) {
        return sampleItem(AnnotationKind::sticker, {{0, 0}}, QString::fromUtf8(text), QString::fromUtf8(emoji));
    };
    const struct {
        const char* name;
        QList<AnnotationItem> items;
        // The next number is the largest readable one plus one, whatever the order: 3, 7, 5 gives
        // 8. The start value 1 applies when no text reads as a number and is not a floor, so -4
        // gives -3. The largest qint64 is returned unchanged because adding one would overflow.
        qint64 anySticker;
        qint64 badgesOnly;
    } cases[] = {
        {"none", {}, 1, 1},
        {"badges", {sticker("3", ""), sticker("7", ""), sticker("5", "")}, 8, 8},
        {"an emoji sticker carrying a number", {sticker("2", ""), sticker("9", "🙂")}, 10, 3},
        {"texts do not count",
         {sampleItem(AnnotationKind::text, {{0, 0}}, QStringLiteral("40")), sticker("1", "")},
         2,
         2},
        {"unreadable badge texts", {sticker("x", ""), sticker("", "")}, 1, 1},
        {"negative", {sticker("-4", "")}, -3, -3},
        {"the largest number stays",
         {sticker("9223372036854775807", "")},
         std::numeric_limits<qint64>::max(),
         std::numeric_limits<qint64>::max()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AnnotationItemDefaults::nextBadgeNumber(c.items, BadgeFilter::anySticker), c.anySticker);
        EXPECT_EQ(AnnotationItemDefaults::nextBadgeNumber(c.items, BadgeFilter::badgesOnly), c.badgesOnly);
    }
    // The markup document counts every sticker, the live store only badges.
    AnnotationDocument document;
    // cases[2] is picked by position: it is the only row whose two expected counts differ, so it
    // tells the filters apart. A row inserted before it would shift the index and no longer match
    // the literals 10 and 3 below.
    AnnotationStore store;
    for (const AnnotationItem& item : cases[2].items) {
        document.add(item);
        store.add(item);
    }
    EXPECT_EQ(document.nextBadgeNumber(), 10);
    EXPECT_EQ(store.nextBadgeNumber(), 3);
}

TEST(AnnotationItemDefaultsTest, AStylePickRestylesTheSelectionOnlyWhereItsKindTakesTheStyle)
{
    using Field = AnnotationStyleField;
    using test::sampleItem;
    const struct {
        const char* name;
        AnnotationKind kind;
        bool color, lineWidth, lineStyle, font;
    } cases[] = {
        {"arrow", AnnotationKind::arrow, true, true, true, false},
        {"rectangle", AnnotationKind::rectangle, true, true, true, false},
        {"pen", AnnotationKind::pen, true, true, true, false},
        {"highlighter", AnnotationKind::highlighter, true, true, false, false},
        {"text", AnnotationKind::text, true, false, false, true},
        {"sticker", AnnotationKind::sticker, true, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AnnotationItem item = sampleItem(c.kind, {{0, 0}, {20, 20}});
        // Reduces the optional id to yes or no for the table, after checking that an id, when
        // given, is the item's own.
        const auto targets = [&](Field field) {
            const std::optional<QUuid> target = AnnotationItemDefaults::styleTarget(item, field);
            EXPECT_TRUE(!target || *target == item.id);
            return target.has_value();
        };
        EXPECT_EQ(targets(Field::color), c.color);
        EXPECT_EQ(targets(Field::lineWidth), c.lineWidth);
        EXPECT_EQ(targets(Field::lineStyle), c.lineStyle);
        EXPECT_EQ(targets(Field::font), c.font);
    }
    // With nothing selected no field has a target, so a pick has no item to restyle.
    for (const Field field : {Field::color, Field::lineWidth, Field::lineStyle, Field::font})
        EXPECT_FALSE(AnnotationItemDefaults::styleTarget(std::nullopt, field));

    // Through the item list: a highlighter keeps its solid line, takes the colour.
    AnnotationDocument document;
    const AnnotationItem highlighter = sampleItem(AnnotationKind::highlighter, {{0, 0}, {50, 0}});
    document.add(highlighter);
    AnnotationItemDefaults::restyleLineStyle(document, highlighter, AnnotationLineStyle::dotted);
    AnnotationItemDefaults::restyleFont(document, highlighter, AnnotationFontFamily::serif, AnnotationFontWeight::bold);
    // Compares the whole item, so neither the dotted line nor the serif bold font may have left a
    // trace in any field.
    EXPECT_EQ(*document.item(highlighter.id), highlighter);
    // The colour pick on the same item does get through, which shows that the two calls above were
    // held back by the kind and not by a failed lookup.
    AnnotationItemDefaults::restyleColor(document, highlighter, pickedStyle.color);
    EXPECT_EQ(document.item(highlighter.id)->color, pickedStyle.color);
}

} // namespace
} // namespace vantrel
