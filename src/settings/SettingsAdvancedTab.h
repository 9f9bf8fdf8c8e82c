#pragma once

#include "settings/SettingsContext.h"
#include "settings/SettingsRows.h"

namespace vantrel {

// The settings window's Advanced tab.
class SettingsAdvancedTab final : public SettingsTabPage {
    Q_OBJECT
public:
    explicit SettingsAdvancedTab(const SettingsContext& context, QWidget* parent = nullptr);
    ~SettingsAdvancedTab() override;

private:
    SettingsContext context_;
};

} // namespace vantrel
