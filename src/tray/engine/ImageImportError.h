#pragma once

#include <QString>

namespace vantrel {

// Why the image import left a file out. One case: the file cannot be opened or decoded as an
// image (or states a size past the tray's cap).
class ImageImportError {
public:
    static ImageImportError unreadable(const QString& path) { return ImageImportError(path); }

    // The file it is about, as the caller named it.
    const QString& path() const { return path_; }
    // "Could not read the image: " and the file's name.
    QString description() const;

    friend bool operator==(const ImageImportError&, const ImageImportError&) = default;

private:
    explicit ImageImportError(QString path) : path_(std::move(path)) {}
    QString path_;
};

} // namespace vantrel
