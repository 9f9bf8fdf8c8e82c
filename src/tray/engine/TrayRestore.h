#pragma once

#include "export/BackgroundPreset.h"
#include "tray/engine/StitchLayout.h"
#include "tray/engine/StitchStyle.h"
#include "tray/engine/TrayDocument.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QUuid>

#include <optional>

namespace vantrel {

// The model-independent part of taking a stored tray back: which shots come back, with which
// freeform frames, layout, columns, preset and style. The model adds the rest (the shots
// already in the tray after the restored ones, the annotations, the selection, the render).
struct TrayRestorePlan {
    struct Shot {
        QUuid id;
        QImage image;
        // As stored; the model keeps it in its clean absolute form.
        std::optional<QString> sourcePath;
    };

    // The records whose image was read, in document order; the others are left out (the
    // persistence keeps their records and files for a later launch).
    QList<Shot> shots;
    // The frames already held, then every stored frame (of left-out records too), then a
    // frame at the origin at its natural pixel size for each restored shot still without one.
    QHash<QUuid, QRectF> freeformFrames;
    // The stored layout, or vertical for a name that names none.
    StitchLayoutKind layoutKind = StitchLayoutKind::vertical;
    // The stored column count within 1...5.
    int gridColumns = 2;
    // The stored preset, or midnight for a name that names none.
    BackgroundPreset backgroundPreset = BackgroundPreset::midnight;
    // The stored scalar settings, with the preset's fill (midnight's for the preset "none").
    // The stored backgroundEnabled stands, whatever the preset says.
    StitchStyle style;

    static TrayRestorePlan make(const TrayState& state, QHash<QUuid, QRectF> currentFrames);
};

// The record a save writes for one shot: its id, "<ID>.png", and the frame and source path
// when it has them.
TrayDocumentData::ShotRecord trayShotRecord(const QUuid& id, std::optional<QRectF> freeformFrame,
                                            std::optional<QString> sourcePath);

} // namespace vantrel
