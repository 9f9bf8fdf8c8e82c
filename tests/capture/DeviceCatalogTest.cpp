/*
 * Checks how a stored device id is reconciled with the devices that are listed now. One test runs
 * a shared window list through three rules built on the spot; the other passes the catalog's own
 * rule constants with displays, windows, cameras and a microphone. Results are nested optionals,
 * so "leave the stored id alone" and "assign no device" stay two different outcomes.
 */
#include "capture/DeviceCatalog.h"

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

using Repair = std::optional<std::optional<quint32>>;
// An empty outer optional means the stored id is not touched.
const Repair stands = std::nullopt;
Repair becomes(std::optional<quint32> id)
{
    // in_place engages the outer optional whatever id holds, so becomes(std::nullopt) is an
    // assignment of none and does not compare equal to stands.
    return Repair(std::in_place, id);
}

// Order matters: 7 comes first, so it is the id each fallback to the first device must give. 99 is
// in neither entry and serves as the lost id.
const QList<WindowInfo> twoWindows{{7, "Doc", "Editor"}, {8, "Term", "Shell"}};

} // namespace

// One rule per kind of device decides whether an absent id is filled in and whether a lost
// one falls back to the first listed device or to none.
TEST(DeviceCatalogTest, RepairsAStoredIdByItsRule)
{
    // The first flag fills in an absent id, the second lets a lost one take the first device. With
    // {false, true}, an absent id stays absent while 99 becomes 7.
    const DeviceRepairRule firstAlways{true, true};      // displays, windows
    const DeviceRepairRule firstOnceChosen{false, true}; // cameras
    const DeviceRepairRule noneOnceChosen{false, false}; // microphones
    const struct {
        const char* name;
        std::optional<quint32> stored;
        QList<WindowInfo> listed;
        DeviceRepairRule rule;
        Repair expected;
    } cases[] = {
        {"listed id stands", 8, twoWindows, firstAlways, stands},
        {"lost id takes the first", 99, twoWindows, firstAlways, becomes(7)},
        {"absent id takes the first", std::nullopt, twoWindows, firstAlways, becomes(7)},
        {"absent id, empty list: assigned none again", std::nullopt, {}, firstAlways, becomes(std::nullopt)},
        {"lost id, empty list: none", 99, {}, firstAlways, becomes(std::nullopt)},
        {"absent id left alone", std::nullopt, twoWindows, firstOnceChosen, stands},
        {"lost chosen id takes the first", 99, twoWindows, firstOnceChosen, becomes(7)},
        {"listed chosen id stands", 7, twoWindows, firstOnceChosen, stands},
        {"lost id falls back to none", 99, twoWindows, noneOnceChosen, becomes(std::nullopt)},
        {"absent id stays absent", std::nullopt, twoWindows, noneOnceChosen, stands},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DeviceCatalog::repairedId(c.stored, c.listed, c.rule), c.expected);
    }
}

TEST(DeviceCatalogTest, EachKindOfDeviceHasItsRule)
{
    const QList<CameraInfo> cameras{{"/dev/video2", "USB"}};
    const QList<AudioDeviceInfo> microphones{{"mic-a", "Headset"}};
    const std::optional<QString> gone = QStringLiteral("gone");
    EXPECT_EQ(DeviceCatalog::repairedId(std::optional<quint32>(), QList<DisplayInfo>{{41, "A", 1920, 1080}},
                                        DeviceCatalog::displayRule),
              (std::optional<std::optional<quint32>>(std::in_place, 41u)));
    EXPECT_EQ(DeviceCatalog::repairedId(std::optional<quint32>(), twoWindows, DeviceCatalog::windowRule),
              (std::optional<std::optional<quint32>>(std::in_place, 7u)));
    EXPECT_EQ(DeviceCatalog::repairedId(gone, cameras, DeviceCatalog::cameraRule),
              (std::optional<std::optional<QString>>(std::in_place, QStringLiteral("/dev/video2"))));
    // Comparing with nullopt tests the outer optional, so this expects no change at all, unlike
    // the in_place without a value below, which expects an assignment of none.
    EXPECT_EQ(DeviceCatalog::repairedId(std::optional<QString>(), cameras, DeviceCatalog::cameraRule), std::nullopt);
    // An unplugged microphone goes back to the system's default input.
    EXPECT_EQ(DeviceCatalog::repairedId(gone, microphones, DeviceCatalog::microphoneRule),
              (std::optional<std::optional<QString>>(std::in_place)));
}
