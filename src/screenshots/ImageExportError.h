#pragma once

#include <QString>
#include <QUrl>

namespace vantrel {

// Why an image could not be encoded or written. The message is what a caller shows.
class ImageExportError {
public:
    enum class Kind {
        writeFailed,  // the file could not be written (missing folder, no permission, full disk)
        encodeFailed, // the encoder refused the image
    };

    static ImageExportError writeFailed(const QUrl& destination) { return {Kind::writeFailed, destination}; }
    static ImageExportError encodeFailed() { return {Kind::encodeFailed, {}}; }

    Kind kind() const { return kind_; }
    // The destination of a failed write; empty for an encoding failure.
    const QUrl& destination() const { return destination_; }

    // "Could not write the image: <file name>" or "Could not encode the image." (localised).
    QString localizedDescription() const;

    friend bool operator==(const ImageExportError&, const ImageExportError&) = default;

private:
    ImageExportError(Kind kind, QUrl destination) : kind_(kind), destination_(std::move(destination)) {}

    Kind kind_;
    QUrl destination_;
};

} // namespace vantrel
