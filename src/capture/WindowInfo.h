#pragma once

#include <QHashFunctions>
#include <QString>
#include <QtGlobal>

namespace vantrel {

// One entry of the window list.
struct WindowInfo {
    quint32 id = 0; // the window-system window id
    QString title;  // the window's title, or "(untitled)"
    QString app;    // the owning application's name, never empty

    friend bool operator==(const WindowInfo&, const WindowInfo&) = default;
};

inline size_t qHash(const WindowInfo& info, size_t seed = 0)
{
    return qHashMulti(seed, info.id, info.title, info.app);
}

} // namespace vantrel
