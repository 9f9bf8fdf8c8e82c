#include "support/SoundServer.h"

#include "capture/AudioDevices.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

QStringList idsOf(const QList<AudioDeviceInfo>& devices)
{
    QStringList ids;
    for (const AudioDeviceInfo& device : devices)
        ids << device.id;
    return ids;
}

TEST(AudioDevicesSort, SortsByNameCaseInsensitivelyAndStably)
{
    struct Case {
        const char* name;
        QList<AudioDeviceInfo> devices;
        QStringList expectedIds;
    };
    const std::vector<Case> cases{
        {"case-insensitive", {{"1", "beta"}, {"2", "Alpha"}, {"3", "gamma"}}, {"2", "1", "3"}},
        {"equal up to case keeps the server's order", {{"1", "Mic"}, {"2", "MIC"}, {"3", "mic"}}, {"1", "2", "3"}},
        {"accents sort with their letter, not by code point",
         {{"1", "Zeta"}, {"2", "Éclair"}, {"3", "Delta"}},
         {"3", "2", "1"}},
        {"empty", {}, {}},
    };
    // The test session runs in the C locale, whose collation is by code point.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(idsOf(AudioDevices::sortedByName(c.devices)), c.expectedIds);
    }
    QLocale::setDefault(previous);
}

TEST(AudioDevicesList, ListsMicrophonesByNameAndNoMonitor)
{
    // Loaded in this order, so the server lists them in it; the two "Mic" names differ only
    // in letter case and keep that order.
    test::NullMicrophone upper(QStringLiteral("vantrel_mic_b"), QStringLiteral("Mic"));
    test::NullMicrophone lower(QStringLiteral("vantrel_mic_a"), QStringLiteral("MIC"));
    test::NullMicrophone first(QStringLiteral("vantrel_mic_z"), QStringLiteral("Headset"));
    ASSERT_TRUE(upper.loaded() && lower.loaded() && first.loaded());

    const QList<AudioDeviceInfo> microphones = AudioDevices::availableMicrophones();
    EXPECT_EQ(idsOf(microphones), (QStringList{QStringLiteral("vantrel_mic_z"), QStringLiteral("vantrel_mic_b"),
                                               QStringLiteral("vantrel_mic_a")}));
    ASSERT_FALSE(microphones.isEmpty());
    EXPECT_EQ(microphones.front(), (AudioDeviceInfo{QStringLiteral("vantrel_mic_z"), QStringLiteral("Headset")}));

    // The server does have a monitor source; it must not be offered as a microphone.
    const QString sources =
        test::pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sources")}).value_or(QString());
    EXPECT_TRUE(sources.contains(QStringLiteral(".monitor")));
    for (const AudioDeviceInfo& device : microphones)
        EXPECT_FALSE(device.id.endsWith(QStringLiteral(".monitor"))) << device.id.toStdString();
}

TEST(AudioDevicesList, EmptyWhenOnlyMonitorsExist)
{
    EXPECT_TRUE(AudioDevices::availableMicrophones().isEmpty());
}

} // namespace
} // namespace vantrel
