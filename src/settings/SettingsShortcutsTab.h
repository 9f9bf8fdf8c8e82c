#pragma once

#include "settings/HotKeysModel.h"
#include "settings/SettingsRows.h"

#include <QPointer>
#include <QWidget>

#include <vector>

class QLabel;

namespace vantrel {

class KeyCaptureView;

// The Shortcuts tab of the settings window: one row per global hot key, in three sections
// ("Record & annotate", "Screenshots", "Leave every mode").
//
// A row shows the action's title, its current chord and two buttons: "Change" starts
// recording a new chord for it (HotKeysModel::begin), the reset button puts its default
// back. While a row records, its buttons give way to a prompt and a key-capture field that
// has the keyboard focus; a chord or Escape ends the recording. A key whose chord could not
// be grabbed shows "Not working" beside its chord. The model's warning, when there is one,
// is the first line of the tab.
//
// A recording ends (HotKeysModel::stop, giving every chord back) when the tab is hidden or
// destroyed -- the user left the tab or closed the window -- and when the window loses
// activation: the capture field can no longer hear the chord then, and every global hot
// key, Cancel-all included, would otherwise stay off with nothing to show it.
//
// The tab keeps no state of its own: it re-reads the model whenever the model reports a
// change. Object names for lookups: "shortcutsWarning" (the warning line), rows
// "shortcutRow." + action id, and in each row "comboLabel", "notWorkingLabel",
// "changeButton", "resetButton", "capturePrompt" and the field "keyCaptureView".
class SettingsShortcutsTab final : public SettingsTabPage {
    Q_OBJECT
public:
    explicit SettingsShortcutsTab(HotKeysModel& model, QWidget* parent = nullptr);
    ~SettingsShortcutsTab() override;

    // The row of a target, for tests and accessibility tools.
    QWidget* row(const HotKeysModel::Target& target) const;
    // The capture field of the row that is recording, if any.
    KeyCaptureView* captureField() const;

protected:
    bool event(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Row {
        HotKeysModel::Target target;
        QWidget* widget = nullptr;
        QWidget* idleControls = nullptr;
        QLabel* combo = nullptr;
        QLabel* notWorking = nullptr;
        QWidget* captureControls = nullptr;
        QPointer<KeyCaptureView> field;
    };

    QWidget* makeRow(const QString& title, const QString& subtitle, const HotKeysModel::Target& target);
    void refresh();
    void refreshRow(Row& row);
    // Ends a recording in progress; nothing when none is.
    void endRecording();

    QPointer<HotKeysModel> model_;
    QWidget* warningLine_ = nullptr;
    QLabel* warningText_ = nullptr;
    std::vector<Row> rows_;
};

} // namespace vantrel
