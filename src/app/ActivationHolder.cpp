#include "app/ActivationHolder.h"

namespace vantrel {

QString rawValue(ActivationHolder holder)
{
    switch (holder) {
    case ActivationHolder::tray: return QStringLiteral("tray");
    case ActivationHolder::markup: return QStringLiteral("markup");
    case ActivationHolder::videoEditor: return QStringLiteral("videoEditor");
    case ActivationHolder::preferences: return QStringLiteral("preferences");
    case ActivationHolder::onboarding: return QStringLiteral("onboarding");
    case ActivationHolder::captureOverlay: return QStringLiteral("captureOverlay");
    }
    return {};
}

std::optional<ActivationHolder> activationHolderFromRawValue(const QString& raw)
{
    for (ActivationHolder holder : kAllActivationHolders) {
        if (rawValue(holder) == raw)
            return holder;
    }
    return std::nullopt;
}

} // namespace vantrel
