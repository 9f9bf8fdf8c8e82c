// The enumeration table: stored names both ways, labels through the translation context,
// symbols and extras, and the JSON form with its refusals.
#include "core/EnumTable.h"

#include <QCoreApplication>
#include <QTranslator>

#include <gtest/gtest.h>

#include <string>

namespace vantrel {
namespace {

using Json = nlohmann::ordered_json;

enum class Fruit { apple, bloodOrange, quince };

// The extras 3, 7 and 11 differ from the rows' positions, so a lookup that returned an index would
// show. The quince row has neither label nor symbol, which covers the null case of both.
constexpr EnumTable<Fruit, 3, int> fruits{
    "Fruit",
    "fruit",
    {{
        {Fruit::apple, "apple", QT_TRANSLATE_NOOP("Fruit", "Apple"), "leaf", 3},
        {Fruit::bloodOrange, "bloodOrange", QT_TRANSLATE_NOOP("Fruit", "Blood orange"), nullptr, 7},
        {Fruit::quince, "quince", nullptr, nullptr, 11},
    }}};

// The table is usable at compile time.
static_assert(fruits.size() == 3);
// Values come back in row order, which here is also the order of the enumerators.
static_assert(fruits.values() == std::array{Fruit::apple, Fruit::bloodOrange, Fruit::quince});
static_assert(fruits.extra(Fruit::bloodOrange) == 7);

TEST(EnumTable, EveryCaseRoundTripsThroughItsNameAndJson)
{
    for (const Fruit fruit : fruits.values()) {
        const QString raw = fruits.rawValue(fruit);
        SCOPED_TRACE(raw.toStdString());
        EXPECT_EQ(fruits.fromRawValue(raw), fruit);

        // Decoding starts from dumped and reparsed text, so the case has to survive as real JSON,
        // for example bloodOrange as a quoted string.
        Json j;
        fruits.toJson(j, fruit);
        EXPECT_EQ(j, Json(raw.toStdString()));
        EXPECT_EQ(fruits.fromJson(Json::parse(j.dump())), fruit);
    }
    // The loop compares the table only with itself; this literal pins the stored spelling, which a
    // renamed row would otherwise change unnoticed.
    EXPECT_EQ(fruits.rawValue(Fruit::bloodOrange), QStringLiteral("bloodOrange"));
}

TEST(EnumTable, OnlyAnExactStoredNameNamesACase)
{
    // Near misses in letter case, spacing and label text: "Blood orange" is a label, while the
    // stored name is bloodOrange.
    for (const char* raw :
         {"Apple", "APPLE", "apple ", " apple", "", "bloodorange", "blood orange", "Blood orange", "pear"}) {
        SCOPED_TRACE(raw);
        EXPECT_EQ(fruits.fromRawValue(QString::fromUtf8(raw)), std::nullopt);
        try {
            // An unknown name gives nullopt from fromRawValue but must throw here; a normal return
            // falls through to the failure below.
            fruits.fromJson(Json(raw));
            ADD_FAILURE() << "decoded a name that is no case";
        } catch (const nlohmann::json::exception& e) {
            // The search is case-sensitive, so the message must quote the table's second string,
            // not its first, "Fruit".
            EXPECT_NE(std::string(e.what()).find("\"fruit\""), std::string::npos) << e.what();
        }
    }
}

TEST(EnumTable, JsonOtherThanAStringIsRefused)
{
    // The array and the object hold a valid name inside, yet must not be unwrapped.
    for (const Json& j :
         {Json(0), Json(1.0), Json(true), Json(nullptr), Json::array({"apple"}), Json::object({{"fruit", "apple"}})}) {
        SCOPED_TRACE(j.dump());
        EXPECT_THROW(fruits.fromJson(j), nlohmann::json::exception);
    }
}

// Answers for one context only, so a label read in any other context stays untranslated.
class FruitTranslator final : public QTranslator {
public:
    QString translate(const char* context, const char* sourceText, const char*, int) const override
    {
        if (QLatin1String(context) == QLatin1String("Fruit") && QLatin1String(sourceText) == QLatin1String("Apple"))
            return QStringLiteral("Pomme");
        // A null string makes Qt fall back to the source text, so "Blood orange" stays as it is.
        return {};
    }
    // No translation file is loaded, so the base class would report empty and installTranslator
    // would return false.
    bool isEmpty() const override { return false; }
};

TEST(EnumTable, LabelsAreTranslatedInTheTablesContextAndSymbolsMayBeAbsent)
{
    EXPECT_EQ(fruits.label(Fruit::apple), QStringLiteral("Apple"));
    EXPECT_EQ(fruits.label(Fruit::bloodOrange), QStringLiteral("Blood orange"));
    EXPECT_TRUE(fruits.label(Fruit::quince).isEmpty());

    FruitTranslator translator;
    ASSERT_TRUE(QCoreApplication::installTranslator(&translator));
    // The same table gave "Apple" before the install, so labels are looked up at each call.
    EXPECT_EQ(fruits.label(Fruit::apple), QStringLiteral("Pomme"));
    EXPECT_EQ(fruits.label(Fruit::bloodOrange), QStringLiteral("Blood orange"));
    QCoreApplication::removeTranslator(&translator);

    EXPECT_EQ(fruits.symbol(Fruit::apple), QStringLiteral("leaf"));
    EXPECT_TRUE(fruits.symbol(Fruit::bloodOrange).isEmpty());
    EXPECT_EQ(fruits.extra(Fruit::quince), 11);
}

} // namespace
} // namespace vantrel
