#include "app/ActivationHolder.h"

#include "core/EnumTable.h"

namespace vantrel {
namespace {

constexpr EnumTable<ActivationHolder, 6> table{"ActivationHolder",
                                               "activationHolder",
                                               {{
                                                   {ActivationHolder::tray, "tray"},
                                                   {ActivationHolder::markup, "markup"},
                                                   {ActivationHolder::videoEditor, "videoEditor"},
                                                   {ActivationHolder::preferences, "preferences"},
                                                   {ActivationHolder::onboarding, "onboarding"},
                                                   {ActivationHolder::captureOverlay, "captureOverlay"},
                                               }}};
static_assert(table.values() == kAllActivationHolders);

} // namespace

QString rawValue(ActivationHolder holder)
{
    return table.rawValue(holder);
}

std::optional<ActivationHolder> activationHolderFromRawValue(const QString& raw)
{
    return table.fromRawValue(raw);
}

} // namespace vantrel
