// The owner of the stored export choices: what it reads back (nothing stored, a record off the
// choices, a record that does not read), what it stores, its reset, and that it keeps to the
// store it was given.
#include "export/ExportDefaults.h"

#include "platform/UserDefaults.h"

#include "support/TempDefaults.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace vantrel {
namespace {

// Sets the fields these tests vary and leaves aspect, audio and looping at their defaults. The
// resolution is p720 and not the default original, so a record that was never read cannot pass for
// this one.
ExportOptions gifOptions(std::int64_t fps, std::int64_t width)
{
    ExportOptions options;
    options.format = ExportFormat::gif;
    options.resolution = ExportResolution::p720;
    options.gifFPS = fps;
    options.gifMaxWidth = width;
    return options;
}

// An empty optional means that the key was never written, which is not the same as stored bytes
// that fail to read.
struct ReadCase {
    const char* name;
    std::optional<QByteArray> stored;
    ExportOptions expected;
};

class ExportDefaultsRead : public testing::TestWithParam<ReadCase> {};

// Puts the raw bytes straight under the key, without going through store(), so that records
// store() would not write can be tried too.
TEST_P(ExportDefaultsRead, GivesTheSanitizedStoredChoicesElseTheDefaults)
{
    test::TempDefaults temp;
    if (GetParam().stored)
        temp.defaults().set(QStringLiteral("export.options"), *GetParam().stored);
    EXPECT_EQ(ExportDefaults(temp.defaults()).options(), GetParam().expected);
}

// A frame rate of 99 is not among the choices and goes back to the default 15, while the width of
// 480 beside it is kept: one bad field does not cost the others. The last record is valid JSON but
// an array, so nothing of it can be used and all the defaults apply.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExportDefaultsRead,
    testing::Values(ReadCase{"NothingStored", std::nullopt, ExportOptions{}},
                    ReadCase{"OffTheChoices",
                             QByteArray(R"({"format":"gif","resolution":"p720","aspect":"original","audio":"keep",)"
                                        R"("gifFPS":99,"gifMaxWidth":480,"gifLoopForever":true})"),
                             gifOptions(15, 480)},
                    ReadCase{"Unreadable", QByteArray(R"(["gif"])"), ExportOptions{}}),
    [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

TEST(ExportDefaults, StoresTheChoicesAsGivenInKeyOrderAndResetStoresTheDefaults)
{
    test::TempDefaults temp;
    ExportDefaults defaults(temp.defaults());
    defaults.store(gifOptions(20, 1080));
    // With value_or a missing key fails as an ordinary comparison with empty bytes, where reading
    // an empty optional would be undefined.
    EXPECT_EQ(temp.defaults().data(QStringLiteral("export.options")).value_or(QByteArray()),
              QByteArray(R"({"format":"gif","resolution":"p720","aspect":"original","audio":"keep",)"
                         R"("gifFPS":20,"gifMaxWidth":1080,"gifLoopForever":true})"));
    EXPECT_EQ(defaults.options(), gifOptions(20, 1080));

    // Resetting writes a full default record and does not remove the key.
    defaults.reset();
    EXPECT_EQ(temp.defaults().data(QStringLiteral("export.options")).value_or(QByteArray()),
              QByteArray(R"({"format":"mp4","resolution":"original","aspect":"original","audio":"keep",)"
                         R"("gifFPS":15,"gifMaxWidth":720,"gifLoopForever":true})"));
    EXPECT_EQ(defaults.options(), ExportOptions{});
}

TEST(ExportDefaults, KeepsToTheStoreItWasGiven)
{
    test::TempDefaults temp;
    // Declared before the store that lives in it, so that on leaving the test the store is
    // destroyed first and its directory removed after.
    QTemporaryDir dir;
    UserDefaults other(dir.filePath(QStringLiteral("other.json")));
    // Storing and reading use two separate short-lived objects, so the choices must have gone
    // through the store and not stayed in the object.
    ExportDefaults(other).store(gifOptions(10, 480));
    EXPECT_EQ(ExportDefaults(other).options(), gifOptions(10, 480));
    // Checks for the key itself: options() would give the defaults both for an untouched store and
    // for one that had them written to it.
    EXPECT_FALSE(temp.defaults().contains(QStringLiteral("export.options")));
    EXPECT_EQ(ExportDefaults(temp.defaults()).options(), ExportOptions{});
}

} // namespace
} // namespace vantrel
