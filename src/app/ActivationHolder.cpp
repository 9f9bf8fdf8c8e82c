/*
 * Translates ActivationHolder cases to their text names and back through a single compile-time
 * table, so the two directions cannot disagree.
 */
#include "app/ActivationHolder.h"

#include "core/EnumTable.h"

namespace vantrel {
namespace {

constexpr EnumTable<ActivationHolder, 6> activationHolderTable{"ActivationHolder",
                                                               "activationHolder",
                                                               {{
                                                                   {ActivationHolder::tray, "tray"},
                                                                   {ActivationHolder::markup, "markup"},
                                                                   {ActivationHolder::videoEditor, "videoEditor"},
                                                                   {ActivationHolder::preferences, "preferences"},
                                                                   {ActivationHolder::onboarding, "onboarding"},
                                                                   {ActivationHolder::captureOverlay, "captureOverlay"},
                                                               }}};
// Compares case by case and in order, so a table that lists the cases differently from the
// header's array stops the build. A new case goes into the enum, that array and this table, at the
// same position in the last two, and both sizes of 6 grow with it.
static_assert(activationHolderTable.values() == kAllActivationHolders);

} // namespace

QString rawValue(ActivationHolder holder)
{
    return activationHolderTable.rawValue(holder);
}

std::optional<ActivationHolder> activationHolderFromRawValue(const QString& raw)
{
    return activationHolderTable.fromRawValue(raw);
}

} // namespace vantrel
