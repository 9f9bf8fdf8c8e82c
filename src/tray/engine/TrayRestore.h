#pragma once

#include "tray/engine/TrayDocument.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QUuid>

#include <optional>

namespace vantrel {

// The model-independent part of taking a stored tray back: which shots come back and the
// freeform frames and column count they come back with. The model adds the rest (layout and
// preset names it knows, the style's fill, the annotations, the selection, the render).
struct TrayRestorePlan {
    struct Shot {
        QUuid id;
        QImage image;
        // As stored; the model keeps it in its clean absolute form.
        std::optional<QString> sourcePath;
    };

    // The records whose image was read, in document order; the others are left out and the
    // save after the restore drops them.
    QList<Shot> shots;
    // The frames already held, then every stored frame (of left-out records too), then a
    // frame at the origin at its natural pixel size for each restored shot still without one.
    QHash<QUuid, QRectF> freeformFrames;
    // The stored column count within 1...5.
    int gridColumns = 2;

    static TrayRestorePlan make(const TrayState& state, QHash<QUuid, QRectF> currentFrames);
};

// The record a save writes for one shot: its id, "<ID>.png", and the frame and source path
// when it has them.
TrayDocumentData::ShotRecord trayShotRecord(const QUuid& id, std::optional<QRectF> freeformFrame,
                                            std::optional<QString> sourcePath);

} // namespace vantrel
