#include "settings/SettingsCaptureTab.h"

namespace vantrel {

SettingsCaptureTab::SettingsCaptureTab(const SettingsContext& context, QWidget* parent)
    : SettingsTabPage(parent), context_(context)
{
    setObjectName(QStringLiteral("settingsCaptureTab"));
}

SettingsCaptureTab::~SettingsCaptureTab() = default;

} // namespace vantrel
