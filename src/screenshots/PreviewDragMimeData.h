#pragma once

#include "screenshots/ImageExport.h"

#include <QImage>
#include <QMimeData>
#include <QString>

#include <optional>

namespace vantrel {

// What a dragged preview thumbnail carries: a PNG file ("text/uri-list") and the PNG bytes
// ("image/png"). Nothing is encoded when the drag starts: the PNG is made the first time a
// receiver asks, and the file is written then, under a name with that moment's time stamp,
// in a private temporary folder that lives until the application quits. A receiver that
// cannot be given the image gets no data.
class PreviewDragMimeData final : public QMimeData {
    Q_OBJECT
public:
    // `encoder` (ImageExport::encode() when none) makes the PNG.
    explicit PreviewDragMimeData(QImage image, ImageExport::Encoder encoder = {});

    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override;

    // The file written for the drag so far (none until a receiver asked for one).
    const std::optional<QString>& writtenFile() const { return file_; }
    // How many times the image was encoded.
    int encodeCount() const { return encodeCount_; }

    // Where the drag files go (a folder removed when the application quits).
    static QString temporaryFolder();

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    std::optional<QByteArray> pngBytes() const;
    std::optional<QString> fileForDrag() const;

    QImage image_;
    ImageExport::Encoder encoder_;
    mutable std::optional<QByteArray> png_;
    mutable std::optional<QString> file_;
    mutable int encodeCount_ = 0;
};

} // namespace vantrel
