#pragma once

#include "tray/engine/ShotSource.h"

#include <QImage>
#include <QMetaType>
#include <QSizeF>
#include <QString>
#include <QUuid>

#include <optional>

namespace vantrel {

// One image of the stitch tray. Two shots are the same shot when their ids are equal,
// whatever their images.
struct ShotItem {
    QUuid id;
    // The full-resolution pixels, never scaled.
    QImage image;
    // The file the image came from, always in clean absolute form; none for pasted or
    // dropped image data.
    std::optional<QString> sourcePath;

    // A new shot of `source`: a fresh id, the source's image and its path made clean and
    // absolute (an empty path counts as none).
    static ShotItem make(const ShotSource& source);
    // `path` absolute (against the working folder) with "." and ".." components and doubled
    // separators resolved, the form every source path of the tray is kept and compared in.
    static QString standardizedPath(const QString& path);

    // The image's width and height in pixels.
    QSizeF pixelSize() const;
    // The source file's name, or "Pasted image" for a shot without one.
    QString displayName() const;

    friend bool operator==(const ShotItem& a, const ShotItem& b) { return a.id == b.id; }
};

} // namespace vantrel

Q_DECLARE_METATYPE(vantrel::ShotItem)
