#pragma once

#include <QHashFunctions>
#include <QString>
#include <QtGlobal>

namespace vantrel {

// One entry of the display list.
struct DisplayInfo {
    quint32 id = 0; // the display's id
    QString name;   // the screen's name, or "Display <n>" when none is known
    int width = 0;  // in points, as the capture service reports it
    int height = 0; // in points, as the capture service reports it

    // "<name> · <width>×<height>", not localised.
    QString label() const;

    friend bool operator==(const DisplayInfo&, const DisplayInfo&) = default;
};

inline size_t qHash(const DisplayInfo& info, size_t seed = 0)
{
    return qHashMulti(seed, info.id, info.name, info.width, info.height);
}

} // namespace vantrel
