#include "settings/SettingsRecordingTab.h"

namespace vantrel {

SettingsRecordingTab::SettingsRecordingTab(const SettingsContext& context, QWidget* parent)
    : SettingsTabPage(parent), context_(context)
{
    setObjectName(QStringLiteral("settingsRecordingTab"));
}

SettingsRecordingTab::~SettingsRecordingTab() = default;

} // namespace vantrel
