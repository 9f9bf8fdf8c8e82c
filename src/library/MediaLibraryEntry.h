#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>

namespace vantrel {

// One listed file of a library. Its identity is the file's path, always in clean absolute
// form (dot and dot-dot components resolved).
struct MediaLibraryEntry {
    QString path;
    QDateTime modified; // the content modification time
    qint64 byteSize = 0;

    friend bool operator==(const MediaLibraryEntry&, const MediaLibraryEntry&) = default;
};

} // namespace vantrel
