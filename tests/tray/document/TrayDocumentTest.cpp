/*
 * Exercises the JSON form of a tray document without going through a tray folder. One fully filled
 * document is encoded, its text is inspected and it is decoded again, while hand-written JSON
 * shows which stored values are clamped, dropped or refused. Two helpers supply the input:
 * richDocument() gives a valid document that a test may spoil in one place, and
 * documentWithStyle() gives text in which one style number stands exactly as asked. Both
 * directions return either a value or an error text.
 */
#include "tray/engine/TrayDocument.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <utility>

using namespace vantrel;

namespace {

// A QUuid remembers no letter case and prints lower-case digits, so the upper-case id expected
// later in the written JSON shows that the encoder chooses the case itself.
const QUuid kFirst = QUuid::fromString(u"0A1B2C3D-0000-4000-8000-000000000001");
const QUuid kSecond = QUuid::fromString(u"0A1B2C3D-0000-4000-8000-000000000002");

// The two shots mirror each other: the first has a source path and no frame, the second a frame
// and no source path. Both the present and the absent form of each optional key thus pass through
// the encoder.
TrayDocumentData richDocument()
{
    TrayDocumentData doc;
    doc.layoutKind = QStringLiteral("freeform");
    doc.gridColumns = 3;
    doc.backgroundPreset = QStringLiteral("ocean");
    doc.style.spacing = 12.5;
    doc.shots = {{kFirst, TrayDocumentData::fileName(kFirst), std::nullopt, QStringLiteral("/home/u/shot.png")},
                 {kSecond, TrayDocumentData::fileName(kSecond), QRectF(120, 80, 640, 400), std::nullopt}};
    AnnotationItemData item;
    item.kind = QStringLiteral("arrow");
    item.points = {QPointF(1, 2), QPointF(30, 40)};
    item.lineWidth = 4;
    item.fontSize = 18;
    item.textAlignment = QStringLiteral("leading");
    item.anchorID = kSecond;
    doc.annotations.items = {item};
    doc.annotations.redactions = {{kFirst, QRectF(5, 6, 7, 8), kFirst}};
    doc.annotations.cropRect = QRectF(0, 0, 900, 700);
    return doc;
}

// Every object of `j`, at any depth, lists its keys in sorted order.
void expectSortedKeys(const nlohmann::ordered_json& j, const std::string& where)
{
    // The first key is compared with an empty string, which sorts before any non-empty key. The
    // comparison goes by character code, so an upper-case letter would sort before a lower-case
    // one.
    if (j.is_object()) {
        std::string previous;
        for (const auto& [key, value] : j.items()) {
            EXPECT_LT(previous, key) << "in " << where;
            previous = key;
            expectSortedKeys(value, where + "/" + key);
        }
    } else if (j.is_array()) {
        for (const auto& value : j)
            expectSortedKeys(value, where + "[]");
    }
}

TEST(TrayDocumentCoding, WritesSortedKeysAtEveryLevelPrettyPrinted)
{
    const auto bytes = richDocument().encoded();
    ASSERT_TRUE(bytes) << bytes.error().toStdString();
    EXPECT_TRUE(bytes->contains("\n  \"annotations\": {"));
    // The ordered variant keeps the keys as they stand in the text. Plain nlohmann::json sorts
    // them while parsing, and the check would then pass whatever the encoder had written.
    const auto file = nlohmann::ordered_json::parse(bytes->toStdString());
    expectSortedKeys(file, "");

    std::vector<std::string> top;
    for (const auto& [key, value] : file.items())
        top.push_back(key);
    EXPECT_EQ(top, (std::vector<std::string>{"annotations", "backgroundPreset", "gridColumns", "layoutKind", "shots",
                                             "style", "version"}));
    std::vector<std::string> secondShot;
    for (const auto& [key, value] : file["shots"][1].items())
        secondShot.push_back(key);
    // The second shot has no source path, and its key is left out altogether rather than written
    // as null.
    EXPECT_EQ(secondShot, (std::vector<std::string>{"file", "freeformFrame", "id"}));
    EXPECT_EQ(file["shots"][0]["id"], "0A1B2C3D-0000-4000-8000-000000000001");
    // A rectangle is stored as origin and size, not as two corners: QRectF(120, 80, 640, 400)
    // becomes [[120, 80], [640, 400]]. nlohmann compares numbers by value, so 120 and 120.0 are
    // equal here.
    EXPECT_EQ(file["shots"][1]["freeformFrame"], nlohmann::ordered_json::parse("[[120, 80], [640, 400]]"));
    EXPECT_TRUE(file["annotations"].contains("cropRect"));
    EXPECT_EQ(file["annotations"]["items"][0]["kind"], "arrow");
}

TEST(TrayDocumentCoding, ReadsBackWhatItWrites)
{
    const TrayDocumentData doc = richDocument();
    const auto decoded = TrayDocumentData::decoded(*doc.encoded());
    ASSERT_TRUE(decoded) << decoded.error().toStdString();
    EXPECT_EQ(*decoded, doc);
}

TEST(TrayDocumentCoding, NonFiniteNumbersFailTheEncoding)
{
    // JSON has no spelling for NaN or infinity, and nlohmann's dump would put null in their place.
    // The encoder has to refuse them, or the number would be lost without a word.
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    for (const auto& change : std::vector<std::function<void(TrayDocumentData&)>>{
             [&](TrayDocumentData& d) { d.style.shadowBlur = nan; },
             [&](TrayDocumentData& d) { d.style.outerPadding = -inf; },
             [&](TrayDocumentData& d) { d.shots[1].freeformFrame = QRectF(0, 0, inf, 10); },
             [&](TrayDocumentData& d) { d.annotations.items[0].lineWidth = nan; },
         }) {
        // Each change starts from a fresh valid document, so the one bad number is the only
        // possible cause of the failure.
        TrayDocumentData doc = richDocument();
        change(doc);
        EXPECT_FALSE(doc.encoded());
    }
}

TEST(TrayDocumentCoding, BareFileNames)
{
    // Only the exact names "." and ".." are refused, not names that begin with dots, so "..png"
    // passes. A slash disqualifies a name wherever it stands, even at the end.
    for (const char* good : {"A.png", "..png", "a b.png", "x"})
        EXPECT_TRUE(TrayDocumentData::isBareFileName(QString::fromUtf8(good))) << good;
    for (const char* bad : {"", ".", "..", "../A.png", "/etc/passwd", "sub/A.png", "A.png/"})
        EXPECT_FALSE(TrayDocumentData::isBareFileName(QString::fromUtf8(bad))) << bad;
}

} // namespace

namespace {

QByteArray documentWithStyle(const std::string& key, const std::string& number)
{
    // These values must stay equal to the defaults of StitchStyle, because the caller compares the
    // decoded style with a default one changed in a single member.
    nlohmann::json style = {{"backgroundEnabled", true}, {"outerPadding", 64},    {"spacing", 40},
                            {"cornerRadius", 20},        {"shadowEnabled", true}, {"shadowOpacity", 0.5},
                            {"shadowBlur", 40},          {"shadowOffset", 18}};
    style[key] = 7777; // replaced in the text below, so that the number is read as written
    std::string text = nlohmann::json{{"style", style}}.dump();
    // Putting the number in as text allows "1e400", which no double could carry into the JSON
    // object. The search takes the first 7777, so no other value may contain those digits.
    text.replace(text.find("7777"), 4, number);
    return QByteArray::fromStdString(text);
}

} // namespace

// The style's numbers are clamped into what the inspector lets a user set, so that no stored
// value makes a canvas the composer cannot draw; one too large for a double leaves the
// document unreadable, as any number a file cannot hold.
TEST(TrayDocumentCoding, StyleNumbersAreClampedIntoTheInspectorsRanges)
{
    struct Field {
        const char* key;
        double StitchStyle::*member;
        double high;
    };
    // The lower end is 0 for each field, so only the upper one is listed. As an example, 1e9
    // becomes 200 for outerPadding and 1 for shadowOpacity, while 0.5 lies inside every range and
    // comes back unchanged.
    const Field fields[] = {
        {"outerPadding", &StitchStyle::outerPadding, 200}, {"spacing", &StitchStyle::spacing, 160},
        {"cornerRadius", &StitchStyle::cornerRadius, 80},  {"shadowOpacity", &StitchStyle::shadowOpacity, 1},
        {"shadowBlur", &StitchStyle::shadowBlur, 120},     {"shadowOffset", &StitchStyle::shadowOffset, 200},
    };
    for (const Field& f : fields) {
        for (const auto& [text, used] :
             {std::pair<std::string, double>{"0", 0.0}, {"-1", 0.0}, {"1e9", f.high}, {"-1e308", 0.0}, {"0.5", 0.5}}) {
            SCOPED_TRACE(testing::Message() << f.key << " = " << text);
            const auto doc = TrayDocumentData::decoded(documentWithStyle(f.key, text));
            ASSERT_TRUE(doc) << doc.error().toStdString();
            StitchStyle expected;
            expected.*f.member = used;
            EXPECT_EQ(doc->style, expected);
        }
        // The largest double is about 1.8e308. 1e9 can be read and then clamped, but 1e400 already
        // fails in the parser.
        EXPECT_FALSE(TrayDocumentData::decoded(documentWithStyle(f.key, "1e400"))) << f.key;
    }
}

// A freeform frame no canvas can hold is dropped, and the shot is placed as one without a
// frame; the columns are read as stored and clamped when the tray restores them.
TEST(TrayDocumentCoding, FreeformFramesOutsideWhatACanvasHoldsAreDropped)
{
    struct Case {
        const char* frame;
        std::optional<QRectF> used;
    };
    // The second case sits on the limits: an origin of -100000 and 100000 and a width of 100000
    // are still accepted. As such an origin is allowed, the frame of four -1 values must fall for
    // its negative size, just as the zero size does.
    for (const Case& c : {Case{"[[120, 80], [640, 400]]", QRectF(120, 80, 640, 400)},
                          Case{"[[-100000, 100000], [100000, 1]]", QRectF(-100000, 100000, 100000, 1)},
                          Case{"[[0, 0], [0, 0]]", std::nullopt}, Case{"[[-1, -1], [-1, -1]]", std::nullopt},
                          Case{"[[1e9, 0], [10, 10]]", std::nullopt}, Case{"[[0, 0], [1e9, 10]]", std::nullopt},
                          Case{"[[0, -1e308], [10, 10]]", std::nullopt}}) {
        SCOPED_TRACE(c.frame);
        const QByteArray text = QStringLiteral(R"({"shots": [{"id": "%1", "file": "A.png", "freeformFrame": %2}]})")
                                    .arg(kFirst.toString(QUuid::WithoutBraces), QString::fromLatin1(c.frame))
                                    .toUtf8();
        const auto doc = TrayDocumentData::decoded(text);
        // An unusable frame costs the frame alone. The document still decodes and the shot keeps
        // its record, unlike a number the parser cannot hold.
        ASSERT_TRUE(doc) << doc.error().toStdString();
        ASSERT_EQ(doc->shots.size(), 1);
        EXPECT_EQ(doc->shots[0].freeformFrame, c.used);
    }
}
