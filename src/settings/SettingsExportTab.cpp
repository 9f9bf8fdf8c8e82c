#include "settings/SettingsExportTab.h"

namespace vantrel {

SettingsExportTab::SettingsExportTab(const SettingsContext& context, QWidget* parent)
    : SettingsTabPage(parent), context_(context)
{
    setObjectName(QStringLiteral("settingsExportTab"));
}

SettingsExportTab::~SettingsExportTab() = default;

} // namespace vantrel
