#pragma once

#include "app/HotKeyCombo.h"
#include "capture/CaptureMode.h"
#include "screenshots/ScreenshotMode.h"

#include <QList>
#include <QObject>
#include <QString>

#include <array>
#include <optional>

namespace vantrel {

class AnnotationController;
class CancelAllHotKey;
class RecordingHotKeys;
class ScreenshotCoordinator;
class UpdateManager;

// The hot-key editor behind the settings window's Shortcuts tab.
//
// It names each of the ten global hot keys by a Target, reads its combination from the
// key's owner (the recorder's hot keys, the annotation controller, the screenshot
// coordinator, the cancel-all key), and changes it through that owner, which registers,
// publishes and stores it.
//
// Two states: idle, and recording a new combination for one target (`capturing` set).
// While recording, every global hot key is switched off, so pressing an existing chord
// reaches the capture field instead of firing. Ending the recording switches them on again,
// unless the forced-update gate is closed: then they stay off, as the gate wants.
//
// Conflicts and refusals end up in `warning`:
// - "<chord> is already used by another action." -- a recorded chord another action has;
//   nothing changes;
// - "<chord> is taken by the system." -- another program holds the chord; the key keeps
//   its previous combination;
// - "<chord> is also used by another action." -- a reset gave a key the default chord
//   that another action holds; the reset is done all the same, so that swapped keys can
//   always be put back.
//
// A key whose chord could not be grabbed does not fire; isNotWorking() tells the tab to
// show it that way rather than as set.
//
// Main thread only. The settings window makes one when it builds its window.
class HotKeysModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<vantrel::HotKeysModel::Target> capturing READ capturing NOTIFY capturingChanged)
    Q_PROPERTY(std::optional<QString> warning READ warning NOTIFY warningChanged)
public:
    // One editable hot key: a kind and, for the per-mode kinds, its mode.
    struct Target {
        enum class Kind { recordMode, screenshotMode, record, annotation, screenshot, cancelAll };

        Kind kind = Kind::record;
        CaptureMode captureMode = CaptureMode::display;             // only for Kind::recordMode
        ScreenshotMode screenshotMode = ScreenshotMode::fullScreen; // only for Kind::screenshotMode

        static Target forRecordMode(CaptureMode mode) { return {Kind::recordMode, mode, {}}; }
        static Target forScreenshotMode(ScreenshotMode mode) { return {Kind::screenshotMode, {}, mode}; }
        static Target forRecord() { return {Kind::record, {}, {}}; }
        static Target forAnnotation() { return {Kind::annotation, {}, {}}; }
        static Target forScreenshot() { return {Kind::screenshot, {}, {}}; }
        static Target forCancelAll() { return {Kind::cancelAll, {}, {}}; }

        // The id the key's combination is stored under ("record", "record.mode.display", ...).
        QString actionId() const;

        // Compares the kind and, where the kind has one, the mode.
        friend bool operator==(const Target& a, const Target& b);
    };

    // The ten targets in the order of allCombos(): record, the recording modes, annotation,
    // cancel all, capture, the screenshot modes.
    static std::array<Target, 10> allTargets();

    // `capturing` and `warning` start empty. The gate's state is followed through
    // UpdateManager::isBlockedChanged.
    HotKeysModel(RecordingHotKeys& recordingHotKeys, AnnotationController& annotation,
                 ScreenshotCoordinator& screenshot, CancelAllHotKey& cancelAll, UpdateManager& updates,
                 QObject* parent = nullptr);
    ~HotKeysModel() override;

    std::optional<Target> capturing() const { return capturing_; }
    std::optional<QString> warning() const { return warning_; }

    // The target's current combination (a mode without one: its owner's default).
    HotKeyCombo combo(const Target& target) const;
    // The target's default combination.
    HotKeyCombo defaultCombo(const Target& target) const;
    // Every current combination, in the order of allTargets().
    QList<HotKeyCombo> allCombos() const;

    // Whether the target's chord is grabbed right now.
    bool isRegistered(const Target& target) const;
    // True when the target's key ought to answer now (nothing is being recorded and the
    // forced-update gate is open) but its chord is not grabbed.
    bool isNotWorking(const Target& target) const;

    // Starts recording a new combination for the target (also from recording another one):
    // clears the warning and switches every global hot key off.
    void begin(const Target& target);
    // Ends recording: clears `capturing` and switches the hot keys on again with their last
    // registered combinations -- only while the forced-update gate is open.
    void stop();
    // Gives the target a recorded combination, unless another action has it or the system
    // refuses it (see the warnings above); always ends with stop().
    void apply(const HotKeyCombo& combo, const Target& target);
    // Gives the target its default combination, with no refusal for a conflict and without
    // ending a recording in progress. A default the system refuses leaves the previous
    // combination in place, silently.
    void reset(const Target& target);
    // Resets every target, in the order record, annotation, capture, cancel all, the
    // recording modes, the screenshot modes. The warning ends empty unless two actions
    // still share a chord afterwards.
    void resetAllToDefaults();

signals:
    void capturingChanged();
    void warningChanged();
    // A combination of one of the owners changed.
    void combosChanged();
    // Whether a key works may have changed: a registration came or went, recording started
    // or ended, the forced-update gate opened or closed.
    void workingChanged();

private:
    bool handToOwner(const HotKeyCombo& combo, const Target& target);
    void setAllEnabled(bool enabled);
    bool hotKeysWanted() const;
    // Another target than `target` whose combination has the same key and modifiers.
    bool heldByAnother(const HotKeyCombo& combo, const Target& target) const;
    void setCapturing(const std::optional<Target>& target);
    void setWarning(const std::optional<QString>& warning);
    void updatesBlockedChanged(bool blocked);

    RecordingHotKeys& recordingHotKeys_;
    AnnotationController& annotation_;
    ScreenshotCoordinator& screenshot_;
    CancelAllHotKey& cancelAll_;
    bool updatesBlocked_ = false;

    std::optional<Target> capturing_;
    std::optional<QString> warning_;
};

} // namespace vantrel
