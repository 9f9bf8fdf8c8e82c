/*
 * Turns a stored tray state into values the model can apply, and builds the record a save writes
 * for a shot. Stored values that are unknown or out of range are replaced by usable ones, so they
 * never stop a restore.
 */
#include "tray/engine/TrayRestore.h"

#include <algorithm>

namespace vantrel {

TrayRestorePlan TrayRestorePlan::make(const TrayState& state, QHash<QUuid, QRectF> currentFrames)
{
    TrayRestorePlan plan;
    plan.freeformFrames = std::move(currentFrames);
    for (const TrayDocumentData::ShotRecord& record : state.data.shots) {
        if (record.freeformFrame)
            plan.freeformFrames.insert(record.id, *record.freeformFrame);
        const auto image = state.images.constFind(record.id);
        if (image != state.images.cend())
            plan.shots.append({record.id, *image, record.sourcePath});
    }
    // Runs after every stored frame is in, so the natural size fills only real gaps.
    for (const Shot& shot : std::as_const(plan.shots)) {
        if (!plan.freeformFrames.contains(shot.id))
            plan.freeformFrames.insert(shot.id, QRectF(QPointF(0, 0), QSizeF(shot.image.size())));
    }
    plan.layoutKind = fromRawValue<StitchLayoutKind>(state.data.layoutKind).value_or(StitchLayoutKind::vertical);
    // Clamped in 64 bits before narrowing to int: a stored 4294967298 gives 5, where narrowing
    // first would give 2.
    plan.gridColumns = int(std::clamp<std::int64_t>(state.data.gridColumns, 1, 5));
    plan.backgroundPreset =
        fromRawValue<BackgroundPreset>(state.data.backgroundPreset).value_or(BackgroundPreset::midnight);

    plan.style = state.data.style;
    plan.style.background = vantrel::style(plan.backgroundPreset).value_or(BackgroundStyle::midnight());
    return plan;
}

TrayDocumentData::ShotRecord trayShotRecord(const QUuid& id, std::optional<QRectF> freeformFrame,
                                            std::optional<QString> sourcePath)
{
    return {id, TrayDocumentData::fileName(id), freeformFrame, std::move(sourcePath)};
}

} // namespace vantrel
