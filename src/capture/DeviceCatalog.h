#pragma once

#include "capture/AudioDeviceInfo.h"
#include "capture/CameraInfo.h"
#include "capture/DisplayInfo.h"
#include "capture/WindowInfo.h"

#include <QList>

#include <algorithm>
#include <functional>
#include <optional>

namespace vantrel {

// How a stored device id is mended once a fresh list of its devices is known.
struct DeviceRepairRule {
    bool repairsAbsentId = false;  // an id that was never chosen takes the fallback as well
    bool fallsBackToFirst = false; // the fallback is the first listed device; otherwise none
};

// Where the recorder's device lists come from: one listing per kind of device. A listing
// that is empty (no function) is not available in this build; the recorder then keeps that
// list as it is and leaves the matching stored id alone instead of "repairing" it against
// a list that was never read.
struct DeviceCatalog {
    // The machine's own devices: the screen's displays and other programs' windows, the
    // cameras and the sound server's microphones, each read afresh on every call.
    static DeviceCatalog live();

    std::function<QList<DisplayInfo>()> displays;
    std::function<QList<CameraInfo>()> cameras;
    std::function<QList<AudioDeviceInfo>()> microphones;
    std::function<QList<WindowInfo>()> windows;

    // The repair of each kind of stored id. A display or window is always chosen (the first
    // listed one when the stored one is gone or none was chosen); a camera only once the
    // user picked one (then the first remaining camera); an unplugged microphone falls back
    // to the system's default input, not to the first microphone listed.
    static constexpr DeviceRepairRule displayRule{true, true};
    static constexpr DeviceRepairRule cameraRule{false, true};
    static constexpr DeviceRepairRule microphoneRule{false, false};
    static constexpr DeviceRepairRule windowRule{true, true};

    // The id to store instead of `stored` after `listed` was read, or none (the outer
    // optional) when `stored` stands: it is listed, or it is absent and `rule` leaves
    // absence alone. An absent id that `rule` repairs is repaired even when the fallback is
    // absent too, so the caller's record is assigned again.
    template <class Info, class Id>
    static std::optional<std::optional<Id>> repairedId(const std::optional<Id>& stored, const QList<Info>& listed,
                                                       DeviceRepairRule rule)
    {
        if (!stored && !rule.repairsAbsentId)
            return std::nullopt;
        if (stored && std::any_of(listed.cbegin(), listed.cend(), [&](const Info& info) { return info.id == *stored; }))
            return std::nullopt;
        if (rule.fallsBackToFirst && !listed.isEmpty())
            return std::optional<std::optional<Id>>(std::in_place, listed.first().id);
        return std::optional<std::optional<Id>>(std::in_place);
    }
};

} // namespace vantrel
