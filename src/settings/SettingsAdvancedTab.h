#pragma once

#include "settings/SettingsContext.h"
#include "settings/SettingsRows.h"

#include <QPointer>

class QMessageBox;
class QPushButton;

namespace vantrel {

// The settings window's Advanced tab: reopening the permission walkthrough, the running
// version with the user-initiated update check, and putting every setting back to its
// default after a confirmation.
//
// Reset all goes through each value's owner: the preferences (keeping the usage-metrics
// choice), the recorder's and the screenshot settings, the stored export options and every
// global hot key. It leaves launch at login, the windows' own remembered tabs and styles, the
// walkthrough and usage-metrics records, the annotation tools and the stitch tray alone.
class SettingsAdvancedTab final : public SettingsTabPage {
    Q_OBJECT
public:
    explicit SettingsAdvancedTab(const SettingsContext& context, QWidget* parent = nullptr);
    ~SettingsAdvancedTab() override;

    // The reset confirmation while it is up, window-modal over the settings window.
    QMessageBox* resetConfirmation() const;

private:
    void refreshUpdates();
    void confirmReset();
    void resetAll();

    SettingsContext context_;
    SettingsRow* updatesRow_ = nullptr;
    QPushButton* checkButton_ = nullptr;
    QPointer<QMessageBox> confirmation_;
};

} // namespace vantrel
