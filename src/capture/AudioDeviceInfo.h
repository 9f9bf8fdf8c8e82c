#pragma once

#include <QHashFunctions>
#include <QString>

namespace vantrel {

// One entry of the microphone list.
struct AudioDeviceInfo {
    QString id;   // the capture device's unique id
    QString name; // its name as the system presents it

    friend bool operator==(const AudioDeviceInfo&, const AudioDeviceInfo&) = default;
};

inline size_t qHash(const AudioDeviceInfo& info, size_t seed = 0)
{
    return qHashMulti(seed, info.id, info.name);
}

} // namespace vantrel
