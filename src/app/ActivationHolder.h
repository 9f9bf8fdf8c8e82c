#pragma once

#include <QString>

#include <array>
#include <optional>

namespace vantrel {

// The kinds of window that give the application its taskbar presence while one of them is
// open (see ActivationPolicyGate). The raw value of each case is its name.
enum class ActivationHolder {
    tray,
    markup,
    videoEditor,
    preferences,
    onboarding, // the onboarding window does not take the taskbar entry; nobody acquires it
    captureOverlay,
};

// Every case, in declaration order.
inline constexpr std::array<ActivationHolder, 6> kAllActivationHolders{
    ActivationHolder::tray,        ActivationHolder::markup,     ActivationHolder::videoEditor,
    ActivationHolder::preferences, ActivationHolder::onboarding, ActivationHolder::captureOverlay,
};

QString rawValue(ActivationHolder holder);

// The case whose raw value is exactly `raw`; nothing for any other text.
std::optional<ActivationHolder> activationHolderFromRawValue(const QString& raw);

} // namespace vantrel
