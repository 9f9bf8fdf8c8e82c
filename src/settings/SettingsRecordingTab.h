#pragma once

#include "settings/SettingsContext.h"
#include "settings/SettingsRows.h"

namespace vantrel {

// The settings window's Recording tab.
class SettingsRecordingTab final : public SettingsTabPage {
    Q_OBJECT
public:
    explicit SettingsRecordingTab(const SettingsContext& context, QWidget* parent = nullptr);
    ~SettingsRecordingTab() override;

private:
    SettingsContext context_;
};

} // namespace vantrel
