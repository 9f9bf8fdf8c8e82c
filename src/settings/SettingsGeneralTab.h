#pragma once

#include "settings/SettingsContext.h"
#include "settings/SettingsRows.h"

class QPushButton;

namespace vantrel {

// The settings window's General tab: the two save folders, launch at login, usage metrics
// and the privacy-policy page, each value through AppPreferences.
//
// Launch at login is read back from the autostart entry each time the tab shows. A change
// the system refuses puts "Could not change that: " and the reason under the "System"
// card, and the switch shows the entry's real state; the next change that works clears the
// line. The line goes with the tab.
//
// Object names for lookups: "videoFolderRow", "screenshotFolderRow", "systemSection",
// "launchAtLoginSwitch", "usageMetricsSwitch", "privacyPolicyButton".
class SettingsGeneralTab final : public SettingsTabPage {
    Q_OBJECT
public:
    explicit SettingsGeneralTab(const SettingsContext& context, QWidget* parent = nullptr);
    ~SettingsGeneralTab() override;

    // The privacy-policy address of this build; empty when none is set up.
    static QUrl privacyUrl();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showFolders();
    void showSwitches();
    void changeLaunchAtLogin(bool on);

    SettingsContext context_;
    DirectoryPickerRow* videoRow_ = nullptr;
    DirectoryPickerRow* screenshotRow_ = nullptr;
    SettingsSection* system_ = nullptr;
    SettingsSwitch* launchAtLogin_ = nullptr;
    SettingsSwitch* usageMetrics_ = nullptr;
    QPushButton* privacyPolicy_ = nullptr;
};

} // namespace vantrel
