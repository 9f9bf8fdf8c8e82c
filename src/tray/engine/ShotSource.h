#pragma once

#include <QImage>
#include <QString>

#include <optional>

namespace vantrel {

// An image offered to the stitch tray: a screenshot just taken, a library file, an imported
// file. `sourcePath` is the file it was read from, none for pasted or dropped image data.
struct ShotSource {
    QImage image;
    std::optional<QString> sourcePath;
};

} // namespace vantrel
