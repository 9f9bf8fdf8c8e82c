#pragma once

#include "annotation/model/AnnotationSnapshot.h"
#include "tray/engine/StitchStyle.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <expected>
#include <optional>

namespace vantrel {

// The stitch tray's document, "tray.json": the shots in tray order, the layout, the style's
// scalar settings and the annotations. Layout kind and background preset are kept as the
// strings read, whatever they name; the model maps names it does not know when it restores.
struct TrayDocumentData {
    // One shot: its id and the name of its image file inside the "shots" folder.
    struct ShotRecord {
        QUuid id;
        QString file;
        std::optional<QRectF> freeformFrame;
        std::optional<QString> sourcePath;

        friend bool operator==(const ShotRecord&, const ShotRecord&) = default;
    };

    std::int64_t version = 1;
    QList<ShotRecord> shots;
    QString layoutKind = QStringLiteral("vertical");
    std::int64_t gridColumns = 2;
    QString backgroundPreset = QStringLiteral("midnight");
    // The scalar settings; the fill is not stored (it follows from the preset) and reads as
    // the default.
    StitchStyle style;
    AnnotationSnapshot annotations;

    // The file's bytes: pretty-printed JSON with the keys of every object sorted, the
    // annotations' too. A number that is not finite has no JSON form and fails the whole
    // encoding.
    std::expected<QByteArray, QString> encoded() const;

    // The document in `bytes`, or the reason it cannot be read. Every top-level key may be
    // absent or null; a shot needs "id" and "file", a style object all eight keys. Unknown
    // keys are ignored; a value of the wrong type fails the whole document.
    static std::expected<TrayDocumentData, QString> decoded(const QByteArray& bytes);

    // The name a shot's "file" is written as: its id in upper case and ".png".
    static QString fileName(const QUuid& id);

    // True when `file` names an entry directly inside the shots folder: not empty, not "."
    // or "..", no "/" (and no NUL). The document comes from disk, so anything else is
    // treated as a missing image and never opened, written or kept.
    static bool isBareFileName(const QString& file);

    friend bool operator==(const TrayDocumentData&, const TrayDocumentData&) = default;
};

// What is saved and restored: the document and the shots' images by id. Saving hands the
// image of every shot; loading gives the images that could be read.
struct TrayState {
    TrayDocumentData data;
    QHash<QUuid, QImage> images;
    // Saving: whether the records held back at the load (their image could not be read) are
    // written again; a cleared tray drops them. Loading leaves it as it is.
    bool keepHeldBack = true;
};

} // namespace vantrel
