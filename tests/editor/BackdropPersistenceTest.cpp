// The backdrop an editor window starts with: the stored one, else what the recorder's
// background settings imply, sanitized either way; a record that does not read falls back.
#include "editor/BackdropPersistence.h"

#include "app/SettingsStore.h"
#include "recording/settings/RecordingSettings.h"

#include "support/LogCapture.h"
#include "support/TempDefaults.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>

namespace vantrel {
namespace {

const QString recorderKey = QStringLiteral("recording.settings");
const QString backdropKey = QString::fromLatin1(BackdropStyle::storageKey);

RecordingSettings recorderWith(bool enabled, BackgroundPreset preset)
{
    RecordingSettings settings;
    settings.compositor.backgroundEnabled = enabled;
    settings.compositor.backgroundPreset = preset;
    settings.compositor.paddingFraction = 0.1; // the recorder's own; never taken
    settings.compositor.shadowOpacity = 0.9;
    return settings;
}

BackdropStyle styleWith(bool enabled, BackgroundPreset preset)
{
    BackdropStyle style;
    style.enabled = enabled;
    style.preset = preset;
    return style;
}

TEST(BackdropPersistence, NothingStoredGivesTheDefault)
{
    test::TempDefaults temp;
    EXPECT_EQ(BackdropPersistence::loadPersisted(UserDefaults::standard()), BackdropStyle::defaultStyle());
}

TEST(BackdropPersistence, WithoutAStoredBackdropTheRecorderDecides)
{
    test::TempDefaults temp;
    SettingsStore::save(recorderWith(false, BackgroundPreset::ocean), recorderKey, UserDefaults::standard());
    EXPECT_EQ(BackdropPersistence::loadPersisted(UserDefaults::standard()), styleWith(false, BackgroundPreset::ocean));
}

TEST(BackdropPersistence, TheStoredBackdropIsSanitized)
{
    test::TempDefaults temp;
    SettingsStore::save(recorderWith(false, BackgroundPreset::ocean), recorderKey, UserDefaults::standard());
    BackdropStyle stored = styleWith(true, BackgroundPreset::ember);
    stored.paddingFraction = 0.4;
    stored.shadowDropFraction = 3;
    SettingsStore::save(stored, backdropKey, UserDefaults::standard());
    BackdropStyle expected = stored;
    expected.paddingFraction = 0.25;
    EXPECT_EQ(BackdropPersistence::loadPersisted(UserDefaults::standard()), expected);
}

// A backdrop record that does not read leaves the recorder's backdrop, with the store's line;
// a recorder record that does not read leaves the recorder's defaults.
TEST(BackdropPersistence, RecordsThatDoNotReadFallBack)
{
    test::TempDefaults temp;
    SettingsStore::save(recorderWith(false, BackgroundPreset::mint), recorderKey, UserDefaults::standard());
    temp.defaults().set(backdropKey, QByteArray(R"({"version":1,"enabled":1})"));
    {
        test::LogCapture log;
        EXPECT_EQ(BackdropPersistence::loadPersisted(UserDefaults::standard()),
                  styleWith(false, BackgroundPreset::mint));
        ASSERT_EQ(log.lines().size(), 1);
        EXPECT_TRUE(
            log.lines().first().startsWith(QStringLiteral("[SettingsStore] không đọc được 'editor.backdrop': ")));
    }
    temp.defaults().set(recorderKey, QByteArray(R"({"zoom":[]})"));
    {
        test::LogCapture log;
        EXPECT_EQ(BackdropPersistence::loadPersisted(UserDefaults::standard()), BackdropStyle::defaultStyle());
        EXPECT_EQ(log.lines().size(), 2);
    }
    // A plain string where a record belongs reads as nothing stored.
    temp.defaults().set(backdropKey, QStringLiteral("midnight"));
    SettingsStore::save(recorderWith(true, BackgroundPreset::none), recorderKey, UserDefaults::standard());
    EXPECT_EQ(BackdropPersistence::loadPersisted(UserDefaults::standard()),
              styleWith(true, BackgroundPreset::midnight));
}

} // namespace
} // namespace vantrel

namespace vantrel {
namespace {

// Every number of a stored backdrop, as a file can hold it and as a value can: clamped into
// its range; one that is not finite becomes 0; the drop has no upper bound (the renderer puts
// a drop past the bottom out of sight).
TEST(BackdropPersistence, EveryStoredNumberIsClampedIntoItsRange)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Field {
        const char* key;
        double BackdropStyle::*member;
        double high; // 0: none
    };
    const Field fields[] = {
        {"paddingFraction", &BackdropStyle::paddingFraction, 0.25},
        {"cornerRadiusFraction", &BackdropStyle::cornerRadiusFraction, 0.08},
        {"shadowOpacity", &BackdropStyle::shadowOpacity, 1.0},
        {"shadowBlurFraction", &BackdropStyle::shadowBlurFraction, 0.08},
        {"shadowDropFraction", &BackdropStyle::shadowDropFraction, 0.0},
    };
    test::TempDefaults temp;
    for (const Field& f : fields) {
        const double huge = f.high > 0.0 ? f.high : 1e9;
        for (const auto& [text, used] : {std::pair{"0", 0.0}, std::pair{"-1", 0.0}, std::pair{"1e9", huge}}) {
            SCOPED_TRACE(testing::Message() << f.key << " = " << text);
            temp.defaults().set(
                backdropKey, QByteArray::fromStdString(std::string(R"({"version":1,")") + f.key + "\":" + text + "}"));
            BackdropStyle expected = BackdropStyle::defaultStyle();
            expected.*f.member = used;
            EXPECT_EQ(BackdropPersistence::loadPersisted(UserDefaults::standard()), expected);
        }
        for (const double notFinite : {nan, inf, -inf}) {
            SCOPED_TRACE(testing::Message() << f.key << " = " << notFinite);
            nlohmann::ordered_json j = BackdropStyle::defaultStyle();
            j[f.key] = notFinite;
            BackdropStyle expected = BackdropStyle::defaultStyle();
            expected.*f.member = 0.0;
            EXPECT_EQ(j.get<BackdropStyle>().sanitized(), expected);
        }
        // Too large for a double: the record does not read, and the recorder's backdrop stays.
        temp.defaults().set(backdropKey,
                            QByteArray::fromStdString(std::string(R"({"version":1,")") + f.key + "\":1e400}"));
        test::LogCapture log;
        EXPECT_EQ(BackdropPersistence::loadPersisted(UserDefaults::standard()), BackdropStyle::defaultStyle());
    }
}

} // namespace
} // namespace vantrel
