// The backdrop an editor window starts with: the stored one, else what the recorder's
// background settings imply, sanitized either way; a record that does not read falls back.
#include "editor/BackdropPersistence.h"

#include "app/SettingsStore.h"
#include "recording/RecordingSettings.h"

#include "support/LogCapture.h"
#include "support/TempDefaults.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(BackdropPersistence::loadPersisted(), BackdropStyle::defaultStyle());
}

TEST(BackdropPersistence, WithoutAStoredBackdropTheRecorderDecides)
{
    test::TempDefaults temp;
    SettingsStore::save(recorderWith(false, BackgroundPreset::ocean), recorderKey);
    EXPECT_EQ(BackdropPersistence::loadPersisted(), styleWith(false, BackgroundPreset::ocean));
}

TEST(BackdropPersistence, TheStoredBackdropIsSanitized)
{
    test::TempDefaults temp;
    SettingsStore::save(recorderWith(false, BackgroundPreset::ocean), recorderKey);
    BackdropStyle stored = styleWith(true, BackgroundPreset::ember);
    stored.paddingFraction = 0.4;
    stored.shadowDropFraction = 3;
    SettingsStore::save(stored, backdropKey);
    BackdropStyle expected = stored;
    expected.paddingFraction = 0.25;
    EXPECT_EQ(BackdropPersistence::loadPersisted(), expected);
}

// A backdrop record that does not read leaves the recorder's backdrop, with the store's line;
// a recorder record that does not read leaves the recorder's defaults.
TEST(BackdropPersistence, RecordsThatDoNotReadFallBack)
{
    test::TempDefaults temp;
    SettingsStore::save(recorderWith(false, BackgroundPreset::mint), recorderKey);
    temp.defaults().set(backdropKey, QByteArray(R"({"version":1,"enabled":1})"));
    {
        test::LogCapture log;
        EXPECT_EQ(BackdropPersistence::loadPersisted(), styleWith(false, BackgroundPreset::mint));
        ASSERT_EQ(log.lines().size(), 1);
        EXPECT_TRUE(
            log.lines().first().startsWith(QStringLiteral("[SettingsStore] không đọc được 'editor.backdrop': ")));
    }
    temp.defaults().set(recorderKey, QByteArray(R"({"zoom":[]})"));
    {
        test::LogCapture log;
        EXPECT_EQ(BackdropPersistence::loadPersisted(), BackdropStyle::defaultStyle());
        EXPECT_EQ(log.lines().size(), 2);
    }
    // A plain string where a record belongs reads as nothing stored.
    temp.defaults().set(backdropKey, QStringLiteral("midnight"));
    SettingsStore::save(recorderWith(true, BackgroundPreset::none), recorderKey);
    EXPECT_EQ(BackdropPersistence::loadPersisted(), styleWith(true, BackgroundPreset::midnight));
}

} // namespace
} // namespace vantrel
