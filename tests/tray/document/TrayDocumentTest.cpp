#include "tray/engine/TrayDocument.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <limits>

using namespace vantrel;

namespace {

const QUuid kFirst = QUuid::fromString(u"0A1B2C3D-0000-4000-8000-000000000001");
const QUuid kSecond = QUuid::fromString(u"0A1B2C3D-0000-4000-8000-000000000002");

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
    EXPECT_EQ(secondShot, (std::vector<std::string>{"file", "freeformFrame", "id"}));
    EXPECT_EQ(file["shots"][0]["id"], "0A1B2C3D-0000-4000-8000-000000000001");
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
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    for (const auto& change : std::vector<std::function<void(TrayDocumentData&)>>{
             [&](TrayDocumentData& d) { d.style.shadowBlur = nan; },
             [&](TrayDocumentData& d) { d.style.outerPadding = -inf; },
             [&](TrayDocumentData& d) { d.shots[1].freeformFrame = QRectF(0, 0, inf, 10); },
             [&](TrayDocumentData& d) { d.annotations.items[0].lineWidth = nan; },
         }) {
        TrayDocumentData doc = richDocument();
        change(doc);
        EXPECT_FALSE(doc.encoded());
    }
}

TEST(TrayDocumentCoding, BareFileNames)
{
    for (const char* good : {"A.png", "..png", "a b.png", "x"})
        EXPECT_TRUE(TrayDocumentData::isBareFileName(QString::fromUtf8(good))) << good;
    for (const char* bad : {"", ".", "..", "../A.png", "/etc/passwd", "sub/A.png", "A.png/"})
        EXPECT_FALSE(TrayDocumentData::isBareFileName(QString::fromUtf8(bad))) << bad;
}

} // namespace
