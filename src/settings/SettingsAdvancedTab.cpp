/*
 * Builds three sections, permissions, updates and reset, on top of the objects that
 * SettingsContext points to. Where such a pointer is null, its button is disabled or its step
 * skipped. The update row is redrawn by refreshUpdates() once at construction and whenever the
 * pending version changes. A reset goes from the button to confirmReset(), which opens a dialog
 * without blocking, and only that dialog's confirm button leads on to resetAll(), which puts the
 * defaults back through each owner in turn.
 */
#include "settings/SettingsAdvancedTab.h"

#include "app/AppPreferences.h"
#include "export/ExportDefaults.h"
#include "recording/RecordingCoordinator.h"
#include "recording/settings/RecordingSettings.h"
#include "screenshots/ScreenshotCoordinator.h"
#include "screenshots/ScreenshotSettings.h"
#include "services/OnboardingWindowController.h"
#include "services/UpdateManager.h"
#include "settings/HotKeysModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace vantrel {
namespace {

// Inside a QDialog push buttons are auto-default, so Enter could press one; this turns that off.
// The parent owns the button, so callers do not delete it.
QPushButton* smallButton(const QString& text, const char* name, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoDefault(false);
    return button;
}

} // namespace

SettingsAdvancedTab::SettingsAdvancedTab(const SettingsContext& context, QWidget* parent)
    : SettingsTabPage(parent), context_(context)
{
    setObjectName(QStringLiteral("settingsAdvancedTab"));

    // System permissions: the walkthrough lists them and opens what grants each.
    //: Settings, Advanced tab: button that reopens the permission walkthrough
    auto* walkthrough = smallButton(tr("Show walkthrough…"), "showWalkthroughButton", this);
    // With no onboarding controller the row stays visible but its button cannot be pressed.
    walkthrough->setEnabled(context_.onboarding != nullptr);
    connect(walkthrough, &QPushButton::clicked, this, [this] {
        if (context_.onboarding)
            context_.onboarding->present();
    });
    //: Settings, Advanced tab: section heading
    auto* permissions = new SettingsSection(tr("System permissions"), {}, this);
    permissions->addRow(new SettingsRow(tr("Screen Recording & Input Monitoring"),
                                        tr("Reopen the permission walkthrough."), walkthrough));
    addSection(permissions);

    // Updates: the running version and the check, following the update manager.
    auto* versionControl = new QWidget(this);
    auto* versionLayout = new QHBoxLayout(versionControl);
    versionLayout->setContentsMargins(0, 0, 0, 0);
    versionLayout->setSpacing(8);
    auto* version = new QLabel(QStringLiteral("v") + UpdateManager::currentVersion(), versionControl);
    version->setObjectName(QStringLiteral("currentVersionLabel"));
    // Keeps the label from guessing at rich text, so the version appears exactly as written.
    version->setTextFormat(Qt::PlainText);
    version->setForegroundRole(QPalette::PlaceholderText);
    versionLayout->addWidget(version);
    //: Settings, Advanced tab: starts an update check
    checkButton_ = smallButton(tr("Check"), "checkUpdatesButton", versionControl);
    // Asks canCheckForUpdates() again at the click, because the enabled state is only refreshed
    // when the pending version changes and may be out of date.
    connect(checkButton_, &QPushButton::clicked, this, [this] {
        if (context_.updates && context_.updates->canCheckForUpdates())
            context_.updates->checkNow();
    });
    versionLayout->addWidget(checkButton_);
    updatesRow_ = new SettingsRow(tr("Current version"), {}, versionControl);
    updatesRow_->subtitleLabel()->setObjectName(QStringLiteral("updatesSubtitle"));
    //: Settings, Advanced tab: section heading
    auto* updates = new SettingsSection(tr("Updates"), {}, this);
    updates->addRow(updatesRow_);
    addSection(updates);
    // Connected and called only after checkButton_ and updatesRow_ exist, since refreshUpdates()
    // uses both without a null test. With no update manager there is nothing to follow, and the
    // single call below leaves the button disabled.
    if (context_.updates)
        connect(context_.updates, &UpdateManager::pendingVersionChanged, this, &SettingsAdvancedTab::refreshUpdates);
    refreshUpdates();

    // Reset.
    //: Settings, Advanced tab: asks to reset every setting
    auto* resetButton = new QPushButton(tr("Reset all settings to defaults"), this);
    resetButton->setObjectName(QStringLiteral("resetAllButton"));
    resetButton->setAutoDefault(false);
    resetButton->setStyleSheet(QStringLiteral("QPushButton { color: #e5484d; }"));
    connect(resetButton, &QPushButton::clicked, this, &SettingsAdvancedTab::confirmReset);
    auto* resetControl = new QWidget(this);
    auto* resetLayout = new QHBoxLayout(resetControl);
    resetLayout->setContentsMargins(0, 0, 0, 0);
    // Equal stretches on both sides keep the button centred instead of letting it fill the row.
    resetLayout->addStretch(1);
    resetLayout->addWidget(resetButton);
    resetLayout->addStretch(1);
    //: Settings, Advanced tab: section heading and its footnote
    auto* reset = new SettingsSection(tr("Reset"),
                                      tr("Leaves “Launch at login” and your usage-metrics choice alone and never "
                                         "deletes recordings or screenshots."),
                                      this);
    reset->addRow(new SettingsWideRow(tr("Reset all settings"),
                                      tr("Puts recording, capture, export, shortcut and folder options back to "
                                         "their defaults."),
                                      resetControl));
    addSection(reset);
}

SettingsAdvancedTab::~SettingsAdvancedTab() = default;

// Null before the first request and again once the box is deleted, because the QPointer clears
// itself.
QMessageBox* SettingsAdvancedTab::resetConfirmation() const
{
    return confirmation_.data();
}

// When canCheck is true, context_.updates cannot be null, so the later branches use it directly.
// The pending version is only looked at once checking is possible; an empty optional leads to the
// last text.
void SettingsAdvancedTab::refreshUpdates()
{
    const bool canCheck = context_.updates && context_.updates->canCheckForUpdates();
    checkButton_->setEnabled(canCheck);
    if (!canCheck)
        updatesRow_->setSubtitle(tr("Update checks are not set up in this build."));
    else if (const std::optional<QString> pending = context_.updates->pendingVersion())
        updatesRow_->setSubtitle(tr("Version %1 is available.").arg(*pending));
    else
        updatesRow_->setSubtitle(tr("This is the newest version we know of."));
}

// Returns at once; the answer arrives through the finished signal. While one box exists a further
// click does nothing, so two confirmations cannot be open together.
void SettingsAdvancedTab::confirmReset()
{
    if (confirmation_)
        return;
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("resetConfirmation"));
    // Deletes the box when it closes, which also empties confirmation_ and lets a later click open
    // a new one.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    //: Settings, Advanced tab: reset confirmation
    box->setWindowTitle(tr("Reset all settings?"));
    box->setText(tr("Reset all settings?"));
    box->setInformativeText(tr("Every recording, capture, export, shortcut and folder option goes back to its "
                               "default. This cannot be undone. Your recordings and screenshots stay where they are."));
    QPushButton* cancel = box->addButton(tr("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("resetCancelButton"));
    QPushButton* confirm = box->addButton(tr("Reset"), QMessageBox::DestructiveRole);
    confirm->setObjectName(QStringLiteral("resetConfirmButton"));
    // Enter and Escape both lead to Cancel, so a reset takes a deliberate choice of the other
    // button.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // With custom buttons the number that finished carries does not tell which one was pressed, so
    // the clicked button is compared instead.
    connect(box, &QMessageBox::finished, this, [this, box, confirm] {
        if (box->clickedButton() == confirm)
            resetAll();
    });
    confirmation_ = box;
    box->open();
}

// Each owner is handled on its own, so a null one is skipped and the others still go back to their
// defaults.
void SettingsAdvancedTab::resetAll()
{
    // The preferences' own reset turns usage metrics back on; the user's choice stays.
    if (AppPreferences* prefs = context_.preferences) {
        // Has to be read before resetAll(), which overwrites it: a user who had switched the
        // statistics off would otherwise find them on.
        const bool sendsUsageStatistics = prefs->sendsUsageStatistics();
        prefs->resetAll();
        prefs->setSendsUsageStatistics(sendsUsageStatistics);
    }
    // A default-constructed struct stands for the defaults, so a new settings field is covered
    // here through its own initial value.
    if (context_.coordinator)
        context_.coordinator->setSettings(RecordingSettings{});
    if (context_.screenshot)
        context_.screenshot->setSettings(ScreenshotSettings{});
    if (context_.defaults)
        ExportDefaults(*context_.defaults).reset();
    // A clash left after the reset is noted in the hot-key model's warning; nothing is reported
    // from here.
    if (context_.hotKeys)
        context_.hotKeys->resetAllToDefaults();
}

} // namespace vantrel

#include "moc_SettingsAdvancedTab.cpp"
