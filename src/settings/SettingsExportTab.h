#pragma once

#include "settings/SettingsContext.h"
#include "settings/SettingsRows.h"

namespace vantrel {

// The settings window's Export tab.
class SettingsExportTab final : public SettingsTabPage {
    Q_OBJECT
public:
    explicit SettingsExportTab(const SettingsContext& context, QWidget* parent = nullptr);
    ~SettingsExportTab() override;

private:
    SettingsContext context_;
};

} // namespace vantrel
