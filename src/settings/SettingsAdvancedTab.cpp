#include "settings/SettingsAdvancedTab.h"

namespace vantrel {

SettingsAdvancedTab::SettingsAdvancedTab(const SettingsContext& context, QWidget* parent)
    : SettingsTabPage(parent), context_(context)
{
    setObjectName(QStringLiteral("settingsAdvancedTab"));
}

SettingsAdvancedTab::~SettingsAdvancedTab() = default;

} // namespace vantrel
