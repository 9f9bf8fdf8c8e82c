/*
 * Connects the recorder's global hot keys to the coordinator: one owner object holds the record
 * key, and one set holds the keys of the capture modes. Both are built in the constructor on the
 * same store, act on the coordinator through callbacks, and have their change signals passed on as
 * this object's own. Updates and registration queries go straight to the owner or the set. The
 * mode combinations are also kept here as a copy, which modeHotKeys() and allRecordHotKeys() read.
 */
#include "recording/RecordingHotKeys.h"

#include "app/AppPreferences.h"
#include "app/PanelTabWatcher.h"
#include "recording/RecordingCoordinator.h"

#include <QPointer>

#include <utility>
#include <vector>

namespace vantrel {

HotKeyCombo RecordingHotKeys::defaultRecordHotKey()
{
    return HotKeyCombo::recordDefault();
}

RecordingHotKeys::RecordingHotKeys(RecordingCoordinator& coordinator, QObject* parent) : QObject(parent)
{
    // The keys are kept where the recorder keeps its record.
    UserDefaults& store = coordinator.preferences().store();
    recordHotKey_ = std::make_unique<HotKeyOwner>(recordHotKeyNumber, recordActionId(), defaultRecordHotKey(), store);
    // The QPointer turns null when the coordinator is destroyed, so a key pressed after that does
    // nothing.
    recordHotKey_->onFire = [target = QPointer<RecordingCoordinator>(&coordinator)] {
        if (!target)
            return;
        // The tab is chosen first, so the record tab is already set when the recording toggles.
        target->preferences().panelTab().setTab(PanelTab::record);
        target->toggle();
    };
    connect(recordHotKey_.get(), &HotKeyOwner::comboChanged, this, &RecordingHotKeys::recordHotKeyChanged);
    connect(recordHotKey_.get(), &HotKeyOwner::registeredChanged, this,
            &RecordingHotKeys::recordHotKeyRegisteredChanged);

    modeHotKeySet_ = std::make_unique<ModeHotKeySet<CaptureMode>>(
        modeActionPrefix(), modeHotKeyBaseNumber,
        std::vector<std::pair<CaptureMode, HotKeyCombo>>{
            {CaptureMode::display, HotKeyCombo::recordDisplayDefault()},
            {CaptureMode::region, HotKeyCombo::recordRegionDefault()},
            {CaptureMode::window, HotKeyCombo::recordWindowDefault()},
        },
        store, [target = QPointer<RecordingCoordinator>(&coordinator)](CaptureMode mode) {
            if (target)
                target->activate(mode);
        });
    connect(modeHotKeySet_.get(), &ModeHotKeySetBase::registeredChanged, this,
            &RecordingHotKeys::modeHotKeysRegisteredChanged);
    // The set is asked for its whole map on each change, and setModeHotKeys() decides whether
    // anything differs.
    connect(modeHotKeySet_.get(), &ModeHotKeySetBase::combosChanged, this,
            [this] { setModeHotKeys(modeHotKeySet_->combos()); });
    // Fills the copy with the starting combinations; no signal is needed, as nothing can be
    // connected to this object yet.
    modeHotKeys_ = modeHotKeySet_->combos();
}

RecordingHotKeys::~RecordingHotKeys() = default;

HotKeyCombo RecordingHotKeys::defaultModeHotKey(CaptureMode mode) const
{
    return modeHotKeySet_->defaultCombo(mode);
}

void RecordingHotKeys::setHotKeyEnabled(bool enabled)
{
    recordHotKey_->setEnabled(enabled);
    modeHotKeySet_->setEnabled(enabled);
}

QList<HotKeyCombo> RecordingHotKeys::allRecordHotKeys() const
{
    QList<HotKeyCombo> all{recordHotKey()};
    for (const auto& [mode, combo] : modeHotKeys_)
        all.append(combo);
    return all;
}

bool RecordingHotKeys::updateRecordHotKey(const HotKeyCombo& combo)
{
    return recordHotKey_->update(combo);
}

bool RecordingHotKeys::updateModeHotKey(const HotKeyCombo& combo, CaptureMode mode)
{
    return modeHotKeySet_->update(combo, mode);
}

bool RecordingHotKeys::isRecordHotKeyRegistered() const
{
    return recordHotKey_->isRegistered();
}

bool RecordingHotKeys::isModeHotKeyRegistered(CaptureMode mode) const
{
    return modeHotKeySet_->isRegistered(mode);
}

void RecordingHotKeys::setModeHotKeys(const CaptureModeHotKeys& combos)
{
    // An equal map ends here, so modeHotKeysChanged means a real difference.
    if (modeHotKeys_ == combos)
        return;
    modeHotKeys_ = combos;
    emit modeHotKeysChanged();
}

} // namespace vantrel

#include "moc_RecordingHotKeys.cpp"
