#pragma once

#include "app/GlobalHotKey.h"
#include "app/HotKeyCombo.h"
#include "app/HotKeyOwner.h"
#include "app/ModeHotKeySet.h"
#include "capture/CaptureMode.h"

#include <QList>
#include <QObject>
#include <QString>

#include <map>
#include <memory>

namespace vantrel {

class RecordingCoordinator;

using CaptureModeHotKeys = std::map<CaptureMode, HotKeyCombo>;

// The recorder's global hot keys: the record key (number 1, action "record") and one key per
// capture mode (11 to 13, actions "record.mode.<mode>"), each loaded from and stored under its
// action id. The record key shows the record tab and toggles the recording; a mode key
// activates its mode.
//
// Main thread only. Made once by the recorder and kept for the whole run.
class RecordingHotKeys final : public QObject {
    Q_OBJECT
    Q_PROPERTY(vantrel::HotKeyCombo recordHotKey READ recordHotKey NOTIFY recordHotKeyChanged)
    Q_PROPERTY(bool recordHotKeyRegistered READ isRecordHotKeyRegistered NOTIFY recordHotKeyRegisteredChanged)
    Q_PROPERTY(vantrel::CaptureModeHotKeys modeHotKeys READ modeHotKeys NOTIFY modeHotKeysChanged)
public:
    static constexpr quint32 recordHotKeyNumber = 1;
    static constexpr quint32 modeHotKeyBaseNumber = 11;
    static QString recordActionId() { return QStringLiteral("record"); }
    static QString modeActionPrefix() { return QStringLiteral("record.mode"); }
    // Ctrl+Alt+R, stored as R with option and command: the record key's default.
    static HotKeyCombo defaultRecordHotKey();

    // Loads the combinations stored in the coordinator's preferences' store and registers the
    // keys; `coordinator` is what they act on and must outlive them.
    explicit RecordingHotKeys(RecordingCoordinator& coordinator, QObject* parent = nullptr);
    ~RecordingHotKeys() override;

    const HotKeyCombo& recordHotKey() const { return recordHotKey_->combo(); }
    const CaptureModeHotKeys& modeHotKeys() const { return modeHotKeys_; }
    HotKeyCombo defaultModeHotKey(CaptureMode mode) const;
    // The record key first, then the mode keys in the order of the modes.
    QList<HotKeyCombo> allRecordHotKeys() const;
    void setHotKeyEnabled(bool enabled);
    bool updateRecordHotKey(const HotKeyCombo& combo);
    bool updateModeHotKey(const HotKeyCombo& combo, CaptureMode mode);
    bool isRecordHotKeyRegistered() const;
    bool isModeHotKeyRegistered(CaptureMode mode) const;
    GlobalHotKey& hotKey() { return recordHotKey_->hotKey(); }
    ModeHotKeySet<CaptureMode>& modeHotKeySet() { return *modeHotKeySet_; }

signals:
    void recordHotKeyChanged(const vantrel::HotKeyCombo& combo);
    void recordHotKeyRegisteredChanged(bool registered);
    void modeHotKeysChanged();
    // Any of the per-mode keys was registered or lost its registration.
    void modeHotKeysRegisteredChanged();

private:
    void setModeHotKeys(const CaptureModeHotKeys& combos);

    CaptureModeHotKeys modeHotKeys_;
    std::unique_ptr<HotKeyOwner> recordHotKey_;
    std::unique_ptr<ModeHotKeySet<CaptureMode>> modeHotKeySet_;
};

} // namespace vantrel
