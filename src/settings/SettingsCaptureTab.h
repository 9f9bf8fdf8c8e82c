#pragma once

#include "settings/SettingsContext.h"
#include "settings/SettingsRows.h"

namespace vantrel {

// The settings window's Capture tab.
class SettingsCaptureTab final : public SettingsTabPage {
    Q_OBJECT
public:
    explicit SettingsCaptureTab(const SettingsContext& context, QWidget* parent = nullptr);
    ~SettingsCaptureTab() override;

private:
    SettingsContext context_;
};

} // namespace vantrel
