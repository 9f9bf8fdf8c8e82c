/*
 * Copies the sound server's inputs into id and name pairs and returns them in name order.
 */
#include "capture/AudioDevices.h"

#include "platform/AudioCapture.h"

#include <QCollator>

#include <algorithm>

namespace vantrel::AudioDevices {

QList<AudioDeviceInfo> availableMicrophones()
{
    QList<AudioDeviceInfo> devices;
    for (const AudioInputDevice& input : AudioCapture::microphones())
        devices.append(AudioDeviceInfo{input.id, input.name});
    return sortedByName(std::move(devices));
}

QList<AudioDeviceInfo> sortedByName(QList<AudioDeviceInfo> devices)
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // "Mic" and "mic" compare as 0, so neither sorts before the other and the stable sort leaves
    // them in the order given.
    std::stable_sort(devices.begin(), devices.end(), [&](const AudioDeviceInfo& a, const AudioDeviceInfo& b) {
        return collator.compare(a.name, b.name) < 0;
    });
    return devices;
}

} // namespace vantrel::AudioDevices
