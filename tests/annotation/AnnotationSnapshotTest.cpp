// The stored form of an annotation document: a round trip of every kind with anchors and a
// crop, the JSON written, the decoding rules and refusals, colour rounding, equality, and
// the refusal to write a number that is not finite.
#include "annotation/model/AnnotationDocument.h"
#include "annotation/model/AnnotationSnapshot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace vantrel {
namespace {

using Json = nlohmann::ordered_json;

// NaN never compares equal, not even to itself, so the tests that inject it expect a refusal or a
// replacement value instead of comparing against it. Inside this namespace the name also hides the
// C library function nan.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Fields not set here (text, emoji, alignment, font, line style, anchor) keep the defaults of
// AnnotationItem. The exact JSON expected further down is built from these numbers, so changing
// one here breaks that text too.
AnnotationItem makeItem(AnnotationKind kind, QList<QPointF> points)
{
    AnnotationItem item;
    item.kind = kind;
    item.points = std::move(points);
    // No component has more than three decimals, so rounding to thousandths on the way into a
    // snapshot leaves them as they are and items can be compared exactly after a round trip.
    item.color = AnnotationColor{0.2, 0.4, 0.6, 0.8};
    item.lineWidth = 5;
    item.fontSize = 28;
    item.width = 260;
    return item;
}

// One item record with every key, in the stored form.
const char* const itemJson = R"({
    "kind": "text", "points": [[1.5, 2]], "color": {"red": 1, "green": 0.5, "blue": 0, "alpha": 1},
    "lineWidth": 4, "text": "Hi", "emoji": "", "fontSize": 20, "width": 260, "textAlignment": "center",
    "fontFamily": "georgia", "fontWeight": "bold", "lineStyle": "dashed"
})";

// Every call parses the record afresh, so an edit made for one case can't leak into the next. The
// unedited record decodes, which means a refusal comes from the key that the edit touched.
Json itemWith(const std::function<void(Json&)>& edit)
{
    Json item = Json::parse(itemJson);
    edit(item);
    return item;
}

Json snapshotWithItem(const Json& item)
{
    // The JSON library reads a braced list of pairs that start with a string as an object.
    // Json::array spells out the inner list instead of leaving it to that deduction.
    return Json{{"items", Json::array({item})}};
}

// The rectangle is stored as two pairs, place then size: [[1, 2], [3, 4]] is QRectF(1, 2, 3, 4),
// not two corners. The id is taken as Json and not as a string so that a case can also pass a
// number.
Json snapshotWithRedaction(const Json& id, const Json& rect = Json::parse("[[1, 2], [3, 4]]"))
{
    return Json{{"redactions", Json::array({Json{{"id", id}, {"rect", rect}}})}};
}

TEST(AnnotationSnapshotTest, ADocumentOfEveryKindWithAnchorsAndACropComesBack)
{
    const QUuid shotA = QUuid::createUuid();
    const QUuid shotB = QUuid::createUuid();
    AnnotationAnchors anchors;
    anchors.order = {shotA, shotB};
    // Two shots side by side: x 0 to 400 belongs to shotA and 400 to 800 to shotB. Nothing in this
    // test sets an anchorID; the shotB and nullopt expected below come out of the document, from
    // these rectangles and the place of each item.
    anchors.rects = {{shotA, QRectF(0, 0, 400, 300)}, {shotB, QRectF(400, 0, 400, 300)}};

    AnnotationDocument doc;
    doc.setAnchors(anchors);
    AnnotationItem bent = makeItem(AnnotationKind::arrow, {{10, 10}, {100, 40}, {50, 90}});
    // A style other than the default solid, so that losing the field on the way would show up as a
    // difference.
    bent.lineStyle = AnnotationLineStyle::dashDot;
    doc.add(bent);
    doc.add(makeItem(AnnotationKind::rectangle, {{420, 20}, {500, 90}}));
    doc.add(makeItem(AnnotationKind::ellipse, {{30, 200}, {120, 260}}));
    doc.add(makeItem(AnnotationKind::pen, {{900, 10}, {910, 15}, {920, 12}})); // beside every shot
    doc.add(makeItem(AnnotationKind::highlighter, {{450, 150}, {700, 150}}));
    AnnotationItem text = makeItem(AnnotationKind::text, {{60, 60}});
    // Letters outside ASCII, quotes and a line break need both UTF-8 conversion and JSON escaping,
    // in each direction.
    text.text = QStringLiteral("Ünïcødé \"quoted\"\nsecond line");
    text.textAlignment = TextAlignment::trailing;
    text.fontFamily = AnnotationFontFamily::snellRoundhand;
    text.fontWeight = AnnotationFontWeight::heavy;
    doc.add(text);
    AnnotationItem sticker = makeItem(AnnotationKind::sticker, {{600, 200}});
    // One visible emoji made of three code points, two of them joined by U+200D, which take five
    // UTF-16 units. Cutting or normalising the string anywhere would change it.
    sticker.emoji = QStringLiteral("\U0001F9D1\u200D\U0001F4BB");
    doc.add(sticker);
    AnnotationItem numbered = makeItem(AnnotationKind::sticker, {{80, 280}});
    // A sticker that carries text and leaves emoji at its default, the reverse of the one before.
    numbered.text = QStringLiteral("12");
    doc.add(numbered);
    doc.addRedaction(QRectF(500, 100, 60, 40));
    doc.addRedaction(QRectF(850, 350, 30, 20));
    // The crop spans x 5 to 705 and y 5 to 285. The pen stroke at x 900 and the second redaction
    // at x 850 lie outside it and must still be stored, since the stored lists are compared whole.
    doc.setCrop(QRectF(5, 5, 700, 280));

    const AnnotationSnapshot written = doc.snapshot();
    const auto json = written.encoded();
    ASSERT_TRUE(json.has_value()) << json.error().toStdString();
    // Going through text, and not just handing over the tree, makes number printing and string
    // escaping part of the round trip.
    const auto read = AnnotationSnapshot::decoded(Json::parse(json->dump(2)));
    ASSERT_TRUE(read.has_value()) << read.error().toStdString();
    EXPECT_EQ(*read, written);

    AnnotationDocument restored;
    restored.load(*read);
    // The stored form holds anchor ids but not the rectangles of the shots, so the restored
    // document has to be given the same anchors before its shown items can be compared.
    restored.setAnchors(anchors);
    // Stops the test on a mismatch, because the loop below indexes both lists with the same i.
    ASSERT_EQ(restored.storedItems().size(), doc.storedItems().size());
    for (qsizetype i = 0; i < doc.storedItems().size(); ++i) {
        AnnotationItem expected = doc.storedItems()[i];
        const AnnotationItem& actual = restored.storedItems()[i];
        // An item record stores no id, so loading gives each item a new one. The expected copy
        // then takes over the new id, and a single comparison covers all the other fields.
        // Redactions do store their id and are compared without this step.
        EXPECT_NE(actual.id, expected.id) << i;
        // The colour comes back rounded to thousandths, which these components already are.
        expected.id = actual.id;
        EXPECT_EQ(actual, expected) << i;
    }
    EXPECT_EQ(restored.storedRedactions(), doc.storedRedactions());
    // Indexes follow the order of the add calls: 3 is the pen stroke, 1 the rectangle at x 420.
    // These checks name the anchors outright, since comparing the two documents would also pass if
    // both had lost them.
    EXPECT_EQ(restored.storedItems()[3].anchorID, std::nullopt);
    EXPECT_EQ(restored.storedItems()[1].anchorID, shotB);
    EXPECT_EQ(restored.storedRedactions()[1].anchorID, std::nullopt);
    EXPECT_EQ(restored.cropRect(), doc.cropRect());
    // Compares what the documents show, as opposed to what they store. The lambda works on a copy
    // of the original list and replaces its ids with the restored ones, position by position.
    EXPECT_EQ(restored.items(), [&] {
        QList<AnnotationItem> shown = doc.items();
        for (qsizetype i = 0; i < shown.size(); ++i)
            shown[i].id = restored.items()[i].id;
        return shown;
    }());
}

TEST(AnnotationSnapshotTest, WritesSortedKeysUpperCaseIdsAndOnlyPresentOptionals)
{
    AnnotationSnapshot s;
    AnnotationItem item = makeItem(AnnotationKind::arrow, {{1, 2}, {3, 4}});
    s.items.append(AnnotationItemData::from(item));
    // The first record was made before this assignment and must come out without an anchorID key;
    // the second has one. The id goes in braced and in lower case and is written in upper case
    // without braces.
    item.anchorID = QUuid::fromString(QStringLiteral("{0a1b2c3d-4e5f-6789-abcd-ef0123456789}"));
    s.items.append(AnnotationItemData::from(item));
    const QUuid id = QUuid::fromString(QStringLiteral("{fedcba98-7654-3210-fedc-ba9876543210}"));
    s.redactions.append(RedactionData{id, QRectF(1, 2, 3, 4), std::nullopt});

    const Json noCrop = *s.encoded();
    EXPECT_EQ(noCrop.dump(),
              R"({"items":[)"
              R"({"color":{"alpha":0.8,"blue":0.6,"green":0.4,"red":0.2},"emoji":"","fontFamily":"system",)"
              R"("fontSize":28.0,"fontWeight":"semibold","kind":"arrow","lineStyle":"solid","lineWidth":5.0,)"
              R"("points":[[1.0,2.0],[3.0,4.0]],"text":"","textAlignment":"leading","width":260.0},)"
              R"({"anchorID":"0A1B2C3D-4E5F-6789-ABCD-EF0123456789",)"
              R"("color":{"alpha":0.8,"blue":0.6,"green":0.4,"red":0.2},"emoji":"","fontFamily":"system",)"
              R"("fontSize":28.0,"fontWeight":"semibold","kind":"arrow","lineStyle":"solid","lineWidth":5.0,)"
              R"("points":[[1.0,2.0],[3.0,4.0]],"text":"","textAlignment":"leading","width":260.0}],)"
              R"("redactions":[{"id":"FEDCBA98-7654-3210-FEDC-BA9876543210","rect":[[1.0,2.0],[3.0,4.0]]}]})");

    // Sorted order puts cropRect ahead of items and redactions, so it must be the first key
    // inserted.
    s.cropRect = QRectF(10, 20, 300, 400);
    const Json withCrop = *s.encoded();
    EXPECT_EQ(withCrop.begin().key(), "cropRect");
    EXPECT_EQ(withCrop["cropRect"].dump(), "[[10.0,20.0],[300.0,400.0]]");

    // Empty lists are still written as empty arrays; only an optional value such as the crop is
    // left out.
    EXPECT_EQ(AnnotationSnapshot().encoded()->dump(), R"({"items":[],"redactions":[]})");
}

// The input is a tree and not JSON text, because some cases need NaN or infinity, which JSON text
// can't express.
struct DecodeCase {
    const char* name;
    Json json;
    // Checks a decoded snapshot; none means decoding must fail.
    std::function<void(const AnnotationSnapshot&)> check;
};

const QString zeroUuid = QStringLiteral("00000000-0000-0000-0000-000000000000");

// The cases with a check show what is forgiven: missing or null lists, unknown keys, unknown style
// names. Those with an empty check show that one bad record or number refuses the whole snapshot,
// not just that record.
TEST(AnnotationSnapshotTest, DecodingFollowsTheStoredRules)
{
    const DecodeCase cases[] = {
        {"an empty object", Json::object(),
         [](const AnnotationSnapshot& s) {
             EXPECT_TRUE(s.items.isEmpty());
             EXPECT_TRUE(s.redactions.isEmpty());
             EXPECT_EQ(s.cropRect, std::nullopt);
         }},
        {"null lists and crop", Json::parse(R"({"items": null, "redactions": null, "cropRect": null})"),
         [](const AnnotationSnapshot& s) { EXPECT_EQ(s, AnnotationSnapshot()); }},
        {"keys in any order, unknown keys ignored",
         Json::parse(R"({"zzz": 1, "cropRect": [[1, 2], [30, 40]], "items": [], "extra": {"a": [1]}})"),
         [](const AnnotationSnapshot& s) { EXPECT_EQ(s.cropRect, QRectF(1, 2, 30, 40)); }},
        {"every field of an item", snapshotWithItem(itemWith([](Json& j) { j["unknown"] = "x"; })),
         [](const AnnotationSnapshot& s) {
             // Decoding yields stored records; item() turns one into an AnnotationItem and returns
             // nullopt for an unknown kind or an empty point list. The dereference holds because
             // this record has a known kind and one point.
             const AnnotationItem item = *s.items[0].item();
             EXPECT_EQ(item.kind, AnnotationKind::text);
             EXPECT_EQ(item.points, QList<QPointF>{QPointF(1.5, 2)});
             EXPECT_EQ(item.color, (AnnotationColor{1, 0.5, 0, 1}));
             EXPECT_EQ(item.text, QStringLiteral("Hi"));
             EXPECT_EQ(item.textAlignment, TextAlignment::center);
             EXPECT_EQ(item.fontFamily, AnnotationFontFamily::georgia);
             EXPECT_EQ(item.fontWeight, AnnotationFontWeight::bold);
             EXPECT_EQ(item.lineStyle, AnnotationLineStyle::dashed);
             EXPECT_EQ(item.anchorID, std::nullopt);
         }},
        {"no family, weight or line style", snapshotWithItem(itemWith([](Json& j) {
             // Two keys are removed and one is set to null; both ways of leaving a value out must
             // lead to the default.
             j.erase("fontFamily");
             j.erase("fontWeight");
             j["lineStyle"] = nullptr;
         })),
         [](const AnnotationSnapshot& s) {
             const AnnotationItem item = *s.items[0].item();
             EXPECT_EQ(item.fontFamily, AnnotationFontFamily::system);
             EXPECT_EQ(item.fontWeight, AnnotationFontWeight::semibold);
             EXPECT_EQ(item.lineStyle, AnnotationLineStyle::solid);
         }},
        {"unknown family, weight, line style and alignment names", snapshotWithItem(itemWith([](Json& j) {
             // Names are matched by exact case: "georgia" is a known family, "Georgia" falls back
             // to system.
             j["fontFamily"] = "Georgia";
             j["fontWeight"] = "black";
             j["lineStyle"] = "wavy";
             // An unknown alignment name becomes leading, whereas a missing alignment key refuses
             // the snapshot, as a later case shows.
             j["textAlignment"] = "Center";
         })),
         [](const AnnotationSnapshot& s) {
             const AnnotationItem item = *s.items[0].item();
             EXPECT_EQ(item.fontFamily, AnnotationFontFamily::system);
             EXPECT_EQ(item.fontWeight, AnnotationFontWeight::semibold);
             EXPECT_EQ(item.lineStyle, AnnotationLineStyle::solid);
             EXPECT_EQ(item.textAlignment, TextAlignment::leading);
         }},
        {"an unknown kind and empty points decode but yield no item",
         Json{{"items", Json::array({itemWith([](Json& j) { j["kind"] = "Arrow"; }),
                                     itemWith([](Json& j) { j["kind"] = "blob"; }),
                                     itemWith([](Json& j) { j["points"] = Json::array(); })})}},
         [](const AnnotationSnapshot& s) {
             // The records stay in the decoded snapshot, so an unknown kind doesn't cost the
             // document its other items. Only the conversion of that record gives nothing.
             ASSERT_EQ(s.items.size(), 3);
             for (const AnnotationItemData& d : s.items)
                 EXPECT_EQ(d.item(), std::nullopt);
         }},
        {"colour components outside 0...1 load unchanged", snapshotWithItem(itemWith([](Json& j) {
             // Reading neither clamps nor rounds a colour: 0.12345 stays as it is here, while
             // RGBAColor::from would make it 0.123.
             j["color"] = Json::parse(R"({"red": 1.5, "green": -0.25,
             "blue": 2, "alpha": 0.12345})");
         })),
         [](const AnnotationSnapshot& s) {
             EXPECT_EQ(s.items[0].item()->color, (AnnotationColor{1.5, -0.25, 2, 0.12345}));
         }},
        {"an upper-case anchor",
         snapshotWithItem(itemWith([](Json& j) { j["anchorID"] = "0A1B2C3D-4E5F-6789-ABCD-EF0123456789"; })),
         [](const AnnotationSnapshot& s) {
             // QUuid compares values, so the case of the letters plays no part in the comparison.
             EXPECT_EQ(s.items[0].anchorID, QUuid::fromString(QStringLiteral("0a1b2c3d-4e5f-6789-abcd-ef0123456789")));
         }},
        {"a lower-case id", snapshotWithRedaction("0a1b2c3d-4e5f-6789-abcd-ef0123456789"),
         [](const AnnotationSnapshot& s) {
             // Either case is accepted on reading although upper case is written.
             // QUuid::fromString also takes braces, but the decoder refuses a stored id that has
             // them.
             EXPECT_EQ(s.redactions[0].id, QUuid::fromString(QStringLiteral("0A1B2C3D-4E5F-6789-ABCD-EF0123456789")));
             EXPECT_EQ(s.redactions[0].rect, QRectF(1, 2, 3, 4));
         }},
        {"the all-zero id", snapshotWithRedaction(zeroUuid.toStdString()),
         [](const AnnotationSnapshot& s) { EXPECT_TRUE(s.redactions[0].id.isNull()); }},
        {"whole numbers for doubles", snapshotWithRedaction(zeroUuid.toStdString(), Json::parse("[[-1, 0], [7, 8]]")),
         [](const AnnotationSnapshot& s) { EXPECT_EQ(s.redactions[0].rect, QRectF(-1, 0, 7, 8)); }},
        // Failures of the whole snapshot.
        {"not an object", Json::array(), {}},
        {"items not an array", Json::parse(R"({"items": {}})"), {}},
        {"an item that is not an object", Json::parse(R"({"items": [3]})"), {}},
        {"an item without text", snapshotWithItem(itemWith([](Json& j) { j.erase("text"); })), {}},
        {"an item without emoji", snapshotWithItem(itemWith([](Json& j) { j.erase("emoji"); })), {}},
        {"an item without width", snapshotWithItem(itemWith([](Json& j) { j.erase("width"); })), {}},
        {"an item without alignment", snapshotWithItem(itemWith([](Json& j) { j.erase("textAlignment"); })), {}},
        {"an item with a null kind", snapshotWithItem(itemWith([](Json& j) { j["kind"] = nullptr; })), {}},
        {"a colour without alpha", snapshotWithItem(itemWith([](Json& j) { j["color"].erase("alpha"); })), {}},
        {"a line width as a string", snapshotWithItem(itemWith([](Json& j) { j["lineWidth"] = "4"; })), {}},
        {"a line width as a Boolean", snapshotWithItem(itemWith([](Json& j) { j["lineWidth"] = true; })), {}},
        {"an infinite number", snapshotWithItem(itemWith([](Json& j) { j["fontSize"] = inf; })), {}},
        {"a NaN number",
         snapshotWithItem(
             itemWith([](Json& j) {
                 // With no string in first place, the braces build an array that holds one point
                 // of two numbers.
                 j["points"] = {{1.0, nan}};
             })),
         {}},
        {"a family as a number", snapshotWithItem(itemWith([](Json& j) { j["fontFamily"] = 3; })), {}},
        {"a point with one coordinate", snapshotWithItem(itemWith([](Json& j) { j["points"] = {{1.0}}; })), {}},
        {"a point with three coordinates",
         snapshotWithItem(
             itemWith([](Json& j) {
                 // Whole numbers are accepted as coordinates, so it is the count that refuses this
                 // point; the third number isn't dropped silently.
                 j["points"] = {{1, 2, 3}};
             })),
         {}},
        {"a point as an object",
         snapshotWithItem(
             itemWith([](Json& j) {
                 // Points are read by position, so named coordinates are refused even though both
                 // values are present.
                 j["points"] = Json::array({Json{{"x", 1}, {"y", 2}}});
             })),
         {}},
        {"a rectangle with one entry", snapshotWithRedaction(zeroUuid.toStdString(), Json::parse("[[1, 2]]")), {}},
        {"a crop with a short size", Json::parse(R"({"cropRect": [[1, 2], [3]]})"), {}},
        {"a blur rectangle without id", Json::parse(R"({"redactions": [{"rect": [[1, 2], [3, 4]]}]})"), {}},
        {"a braced id", snapshotWithRedaction("{0a1b2c3d-4e5f-6789-abcd-ef0123456789}"), {}},
        {"an id without hyphens", snapshotWithRedaction("0a1b2c3d4e5f6789abcdef0123456789"), {}},
        {"an id with a hyphen moved", snapshotWithRedaction("0a1b2c3-d4e5f-6789-abcd-ef0123456789"), {}},
        {"an id with a letter beyond f", snapshotWithRedaction("0a1b2c3d-4e5f-6789-abcd-ef012345678g"), {}},
        {"a short id", snapshotWithRedaction("0a1b2c3d-4e5f-6789-abcd-ef012345678"), {}},
        {"garbage as an id", snapshotWithRedaction("not a uuid"), {}},
        {"an id as a number", snapshotWithRedaction(42), {}},
        {"a malformed anchor", snapshotWithItem(itemWith([](Json& j) { j["anchorID"] = "shot-1"; })), {}},
    };
    for (const DecodeCase& c : cases) {
        const auto decoded = AnnotationSnapshot::decoded(c.json);
        // A default-constructed std::function tests as false, which is how the {} entries mark a
        // case that must be refused. The error text is not compared.
        if (!c.check) {
            EXPECT_FALSE(decoded.has_value()) << c.name;
            continue;
        }
        // A failure here ends the whole test, so the cases after it don't run; the EXPECT for
        // refusals lets the loop go on.
        ASSERT_TRUE(decoded.has_value()) << c.name << ": " << decoded.error().toStdString();
        // The check lambdas don't know which case they belong to. The trace adds the name to any
        // failure inside them, until this pass of the loop ends.
        SCOPED_TRACE(c.name);
        c.check(*decoded);
    }
}

TEST(AnnotationSnapshotTest, TheReaderOfAnEnclosingDocumentSeesTheFailure)
{
    // The tray embeds the snapshot under "annotations" and reads it with get<>().
    const Json tray = Json::parse(R"({"annotations": {"items": [{"kind": "pen"}]}})");
    // get<>() has no error value to return, so the refusal has to surface as an exception. The
    // record has a kind but lacks the other required keys. json and ordered_json share the
    // exception type, so naming it through json matches.
    EXPECT_THROW(tray["annotations"].get<AnnotationSnapshot>(), nlohmann::json::exception);
    Json out;
    // The assignment converts the snapshot implicitly, without a call to encoded() here.
    out["annotations"] = AnnotationSnapshot();
    EXPECT_EQ(out.dump(), R"({"annotations":{"items":[],"redactions":[]}})");
}

struct ColourCase {
    const char* name;
    AnnotationColor color;
    RGBAColor stored;
};

// Each component is rounded to the nearest thousandth and not clamped: 0.0006 is 0.6 thousandths
// and becomes 0.001, 0.0004 becomes 0, and -0.0125 is -12.5 thousandths and becomes -0.013. One
// component that isn't finite replaces the whole colour with opaque black, the valid components
// included.
TEST(AnnotationSnapshotTest, ColoursAreRoundedToThousandths)
{
    const ColourCase cases[] = {
        {"down to 0.123 and up to 1", {0.12345, 0.5, 1, 0.9999}, {0.123, 0.5, 1, 1}},
        {"round up", {0.9876, 0.0004, 0.0006, 0.25}, {0.988, 0, 0.001, 0.25}},
        {"outside 0...1", {1.23456, -0.5, 2, 1}, {1.235, -0.5, 2, 1}},
        {"negative half-way rounds away from zero", {-0.0125, 0, 0, 1}, {-0.013, 0, 0, 1}},
        {"no sRGB form: NaN", {nan, 0.5, 0.5, 0.5}, {0, 0, 0, 1}},
        {"no sRGB form: infinity", {0.5, 0.5, inf, 0.5}, {0, 0, 0, 1}},
    };
    for (const ColourCase& c : cases)
        EXPECT_EQ(RGBAColor::from(c.color), c.stored) << c.name;
}

// No JSON is involved here, which shows that the rounding happens in AnnotationItemData::from and
// not in the encoder.
TEST(AnnotationSnapshotTest, AnItemComesBackWithANewIdAndRoundedColour)
{
    AnnotationItem item = makeItem(AnnotationKind::highlighter, {{1, 2}, {3, 4}});
    item.color = AnnotationColor{0.12345, 0.5, 1, 0.9999};
    item.anchorID = QUuid::createUuid();
    const auto back = AnnotationItemData::from(item).item();
    ASSERT_TRUE(back);
    EXPECT_NE(back->id, item.id);
    EXPECT_EQ(back->color, (AnnotationColor{0.123, 0.5, 1, 1}));
    // The id and the colour are checked on their own above. Taking both from the result lets one
    // comparison cover everything else, the anchor included.
    AnnotationItem expected = item;
    expected.id = back->id;
    expected.color = back->color;
    EXPECT_EQ(*back, expected);
}

// The JSON library prints NaN and infinity as null without an error, so the encoder itself has to
// notice such a number and refuse.
TEST(AnnotationSnapshotTest, ANumberThatIsNotFiniteFailsToEncodeInsteadOfWritingNull)
{
    // Each function spoils one number of a finished snapshot. The NaN colour has to be set on the
    // stored record, because from() would already have turned it into opaque black.
    const std::pair<const char*, std::function<void(AnnotationSnapshot&)>> cases[] = {
        {"a NaN point", [](AnnotationSnapshot& s) { s.items[0].points[1].setY(nan); }},
        {"an infinite line width", [](AnnotationSnapshot& s) { s.items[0].lineWidth = inf; }},
        {"a NaN font size", [](AnnotationSnapshot& s) { s.items[0].fontSize = nan; }},
        {"a NaN text width", [](AnnotationSnapshot& s) { s.items[0].width = nan; }},
        {"a NaN stored colour", [](AnnotationSnapshot& s) { s.items[0].color.green = nan; }},
        {"a NaN blur rectangle", [](AnnotationSnapshot& s) { s.redactions[0].rect.setWidth(nan); }},
        {"an infinite crop", [](AnnotationSnapshot& s) { s.cropRect = QRectF(-inf, 0, 10, 10); }},
    };
    for (const auto& [name, spoil] : cases) {
        AnnotationSnapshot s;
        s.items.append(AnnotationItemData::from(makeItem(AnnotationKind::arrow, {{1, 2}, {3, 4}})));
        s.redactions.append(RedactionData{QUuid::createUuid(), QRectF(1, 2, 3, 4), std::nullopt});
        // Encoding succeeds before the edit, so the refusal afterwards can only come from the
        // spoiled number.
        ASSERT_TRUE(s.encoded().has_value()) << name;
        spoil(s);
        const auto encoded = s.encoded();
        EXPECT_FALSE(encoded.has_value()) << name << ": " << (encoded ? encoded->dump() : "");
        Json embedded;
        EXPECT_THROW(embedded["annotations"] = s, nlohmann::json::exception) << name;
    }
}

TEST(AnnotationSnapshotTest, EqualityIsExactAndOrdered)
{
    AnnotationSnapshot one;
    one.items = {AnnotationItemData::from(makeItem(AnnotationKind::pen, {{1, 1}, {2, 2}, {3, 3}})),
                 AnnotationItemData::from(makeItem(AnnotationKind::ellipse, {{0, 0}, {9, 9}}))};
    one.redactions = {RedactionData{QUuid::createUuid(), QRectF(1, 2, 3, 4), std::nullopt}};
    // A copy keeps the redaction id. Building the same snapshot a second time would draw a new one
    // from createUuid and compare unequal.
    AnnotationSnapshot same = one;
    EXPECT_EQ(one, same);

    AnnotationSnapshot swapped = one;
    std::swap(swapped.items[0], swapped.items[1]);
    EXPECT_NE(one, swapped);

    AnnotationSnapshot nudged = one;
    // Qt's own == for QPointF is approximate and would take 1 and 1 + 1e-13 as equal. The
    // comparison of snapshots must therefore look at the coordinates exactly.
    nudged.items[0].points[0].setX(1 + 1e-13);
    EXPECT_NE(one, nudged);

    AnnotationSnapshot anchored = one;
    anchored.redactions[0].anchorID = QUuid::createUuid();
    EXPECT_NE(one, anchored);

    AnnotationSnapshot cropped = one;
    cropped.cropRect = QRectF(0, 0, 10, 10);
    EXPECT_NE(one, cropped);
    // With the same crop the two are equal again, so the crop was the only difference.
    same.cropRect = QRectF(0, 0, 10, 10);
    EXPECT_EQ(cropped, same);
    // The same precision check for a rectangle, whose == in Qt is approximate too: the heights
    // differ by about one part in 10^13.
    same.cropRect = QRectF(0, 0, 10, 10 + 1e-12);
    EXPECT_NE(cropped, same);

    AnnotationSnapshot noFamily = one;
    // The record tells a missing family from a stored "system", although item() gives the system
    // font for both.
    noFamily.items[1].fontFamily = std::nullopt;
    EXPECT_NE(one, noFamily);
}

// The numbers of a stored item as the drawing can use them: places and sizes within
// ±1,000,000, stroke widths and font sizes within 0...1000 (a font of 1e9 points overflowed
// the text layout's pixel size), the text width within 0...1,000,000. A number that is not
// finite still fails the whole snapshot.
TEST(AnnotationSnapshotTest, NumbersAreClampedIntoWhatTheDrawingCanUse)
{
    // key names the entry of the base record to replace. The check sees the stored record, so the
    // clamping has to be done by the decoder and not by item().
    struct Case {
        const char* key;
        Json stored;
        std::function<void(const AnnotationItemData&)> check;
    };
    const Case cases[] = {
        {"points", Json::parse("[[0, -1]]"),
         [](const AnnotationItemData& d) { EXPECT_EQ(d.points, QList<QPointF>{QPointF(0, -1)}); }},
        {"points", Json::parse("[[1e9, -1e9], [1e308, 5]]"),
         [](const AnnotationItemData& d) {
             // Each coordinate is clamped by itself, so (1e308, 5) becomes (1e6, 5): the point is
             // moved, not dropped, and its valid half is kept.
             EXPECT_EQ(d.points, (QList<QPointF>{QPointF(1e6, -1e6), QPointF(1e6, 5)}));
         }},
        {"lineWidth", 0, [](const AnnotationItemData& d) { EXPECT_EQ(d.lineWidth, 0.0); }},
        {"lineWidth", -1, [](const AnnotationItemData& d) { EXPECT_EQ(d.lineWidth, 0.0); }},
        {"lineWidth", 1e9, [](const AnnotationItemData& d) { EXPECT_EQ(d.lineWidth, 1000.0); }},
        {"fontSize", 0, [](const AnnotationItemData& d) { EXPECT_EQ(d.fontSize, 0.0); }},
        {"fontSize", -1, [](const AnnotationItemData& d) { EXPECT_EQ(d.fontSize, 0.0); }},
        {"fontSize", 1e9, [](const AnnotationItemData& d) { EXPECT_EQ(d.fontSize, 1000.0); }},
        {"width", 0, [](const AnnotationItemData& d) { EXPECT_EQ(d.width, 0.0); }},
        {"width", -1, [](const AnnotationItemData& d) { EXPECT_EQ(d.width, 0.0); }},
        {"width", 1e9, [](const AnnotationItemData& d) { EXPECT_EQ(d.width, 1e6); }},
    };
    for (const Case& c : cases) {
        // Several cases share a key, so the trace gives the value as well.
        SCOPED_TRACE(testing::Message() << c.key << " = " << c.stored.dump());
        const auto decoded = AnnotationSnapshot::decoded(
            snapshotWithItem(itemWith([&](Json& j) { j[c.key] = c.stored; })));
        ASSERT_TRUE(decoded) << decoded.error().toStdString();
        c.check(decoded->items[0]);
    }

    // Gives nullopt for a refused snapshot as well as for a missing crop. As a crop is always
    // passed in, nullopt here means refused, which the last check of this test relies on.
    const auto rectOf = [](const Json& rect) {
        const auto decoded = AnnotationSnapshot::decoded(Json{{"cropRect", rect}});
        return decoded ? decoded->cropRect : std::nullopt;
    };
    // A negative size of a rectangle is kept, unlike a negative line width, font size or text
    // width, which becomes 0.
    EXPECT_EQ(rectOf(Json::parse("[[0, -1], [0, -1]]")), QRectF(0, -1, 0, -1));
    // Place and size are limited separately, so the right edge of this rectangle still reaches x
    // 2,000,000.
    EXPECT_EQ(rectOf(Json::parse("[[1e9, -1e9], [1e9, 1e9]]")), QRectF(1e6, -1e6, 1e6, 1e6));
    const auto redaction = AnnotationSnapshot::decoded(
        snapshotWithRedaction(Json(zeroUuid.toStdString()), Json::parse("[[-1e12, 2], [3, 1e12]]")));
    ASSERT_TRUE(redaction);
    // Only the numbers out of range change: -1e12 becomes -1e6 and 1e12 becomes 1e6, while 2 and 3
    // stay.
    EXPECT_EQ(redaction->redactions[0].rect, QRectF(-1e6, 2, 3, 1e6));

    // Infinity is refused and not pulled to the nearest limit, although the finite 1e308 is. The
    // test for finite numbers therefore can't be replaced by the clamping.
    for (const double notFinite : {nan, inf, -inf}) {
        for (const char* key : {"lineWidth", "fontSize", "width"})
            EXPECT_FALSE(AnnotationSnapshot::decoded(snapshotWithItem(itemWith([&](Json& j) { j[key] = notFinite; }))))
                << key;
        // The other three numbers are valid, so the refusal comes from x alone.
        EXPECT_FALSE(rectOf(Json::array({Json::array({notFinite, 0.0}), Json::array({1.0, 1.0})})));
    }
}

} // namespace
} // namespace vantrel
