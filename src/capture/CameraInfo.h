#pragma once

#include <QHashFunctions>
#include <QString>

namespace vantrel {

// One entry of the camera list.
struct CameraInfo {
    QString id;   // the capture device's unique id
    QString name; // its name as the system presents it

    friend bool operator==(const CameraInfo&, const CameraInfo&) = default;
};

inline size_t qHash(const CameraInfo& info, size_t seed = 0)
{
    return qHashMulti(seed, info.id, info.name);
}

} // namespace vantrel
