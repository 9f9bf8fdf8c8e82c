#include "settings/SettingsGeneralTab.h"

namespace vantrel {

SettingsGeneralTab::SettingsGeneralTab(const SettingsContext& context, QWidget* parent)
    : SettingsTabPage(parent), context_(context)
{
    setObjectName(QStringLiteral("settingsGeneralTab"));
}

SettingsGeneralTab::~SettingsGeneralTab() = default;

} // namespace vantrel
