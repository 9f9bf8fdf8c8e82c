#pragma once

#include "settings/SettingsContext.h"
#include "settings/SettingsRows.h"

namespace vantrel {

// The settings window's General tab.
class SettingsGeneralTab final : public SettingsTabPage {
    Q_OBJECT
public:
    explicit SettingsGeneralTab(const SettingsContext& context, QWidget* parent = nullptr);
    ~SettingsGeneralTab() override;

private:
    SettingsContext context_;
};

} // namespace vantrel
