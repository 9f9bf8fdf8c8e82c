#pragma once

#include <QImage>
#include <QString>

#include <expected>

namespace vantrel {

// Reads a stored shot's image file: the first frame, as stored (no EXIF turn). The header's
// size is checked first, so an image past the tray's cap (AnnotationBaker::exceedsCap) is
// refused without being decoded. Qt's own allocation limit must have been raised to the cap
// (ImageImport::allowImagesUpToTheCap(), at start). The error is a one-line reason for the log.
std::expected<QImage, QString> readStoredShot(const QString& path);

} // namespace vantrel
