#include "settings/SettingsTab.h"

#include <QCoreApplication>

namespace vantrel {

QString rawValue(SettingsTab tab)
{
    switch (tab) {
    case SettingsTab::general:
        return QStringLiteral("general");
    case SettingsTab::recording:
        return QStringLiteral("recording");
    case SettingsTab::capture:
        return QStringLiteral("capture");
    case SettingsTab::exportDefaults:
        return QStringLiteral("export");
    case SettingsTab::shortcuts:
        return QStringLiteral("shortcuts");
    case SettingsTab::advanced:
        return QStringLiteral("advanced");
    }
    return {};
}

std::optional<SettingsTab> settingsTabFromRawValue(const QString& raw)
{
    for (SettingsTab tab : kAllSettingsTabs) {
        if (rawValue(tab) == raw)
            return tab;
    }
    return std::nullopt;
}

QString title(SettingsTab tab)
{
    switch (tab) {
    case SettingsTab::general:
        return QCoreApplication::translate("SettingsTab", "General");
    case SettingsTab::recording:
        return QCoreApplication::translate("SettingsTab", "Record");
    case SettingsTab::capture:
        return QCoreApplication::translate("SettingsTab", "Capture");
    case SettingsTab::exportDefaults:
        return QCoreApplication::translate("SettingsTab", "Export");
    case SettingsTab::shortcuts:
        return QCoreApplication::translate("SettingsTab", "Shortcuts");
    case SettingsTab::advanced:
        return QCoreApplication::translate("SettingsTab", "Advanced");
    }
    return {};
}

QString help(SettingsTab tab)
{
    switch (tab) {
    case SettingsTab::general:
        return QCoreApplication::translate("SettingsTab", "Save folders, launch at login, usage metrics");
    case SettingsTab::recording:
        return QCoreApplication::translate("SettingsTab", "Countdown, zoom, background, cursor, webcam, audio");
    case SettingsTab::capture:
        // The tab has no setting for the stitch tray, so its tooltip does not name it.
        return QCoreApplication::translate("SettingsTab", "Timer, image format, clipboard");
    case SettingsTab::exportDefaults:
        return QCoreApplication::translate("SettingsTab", "Defaults for exporting video from the editor");
    case SettingsTab::shortcuts:
        return QCoreApplication::translate("SettingsTab", "Shortcuts for recording, capture and annotation");
    case SettingsTab::advanced:
        return QCoreApplication::translate("SettingsTab", "System permissions, updates, reset settings");
    }
    return {};
}

QString symbolName(SettingsTab tab)
{
    switch (tab) {
    case SettingsTab::general:
        return QStringLiteral("gearshape");
    case SettingsTab::recording:
        return QStringLiteral("record.circle");
    case SettingsTab::capture:
        return QStringLiteral("camera");
    case SettingsTab::exportDefaults:
        return QStringLiteral("square.and.arrow.up");
    case SettingsTab::shortcuts:
        return QStringLiteral("keyboard");
    case SettingsTab::advanced:
        return QStringLiteral("slider.horizontal.3");
    }
    return {};
}

} // namespace vantrel
