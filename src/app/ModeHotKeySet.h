#pragma once

#include "app/GlobalHotKey.h"
#include "app/HotKeyCombo.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace vantrel {

// One global hot key per mode of a mode enumeration (the recording modes, the screenshot
// modes). A mode's action id is the prefix, a dot and the mode's raw value, which a free
// function `QString rawValue(Mode)` next to the enumeration supplies (found by
// argument-dependent lookup); the keys are numbered from `baseID` in the order of the
// defaults list.
//
// Not a QObject (it is a template): its owner publishes combos() after every update()
// and can watch each key's registeredChanged() through key().
template <typename Mode>
class ModeHotKeySet {
public:
    // For each (mode, default) pair in order: loads the stored combination (or the default),
    // creates the key with number baseID + position and registers it. A refused
    // registration leaves that key silent; its combination is kept all the same.
    ModeHotKeySet(QString prefix, quint32 baseID, const std::vector<std::pair<Mode, HotKeyCombo>>& defaults,
                  std::function<void(Mode)> onFire)
        : prefix_(std::move(prefix))
        , onFire_(std::move(onFire))
    {
        for (const auto& [mode, fallback] : defaults)
            defaults_.insert_or_assign(mode, fallback);
        quint32 number = baseID;
        for (const auto& [mode, fallback] : defaults) {
            const HotKeyCombo combo = HotKeyCombo::load(actionId(mode), fallback);
            auto key = std::make_unique<GlobalHotKey>(number++, combo);
            key->onFire = [this, mode] {
                if (onFire_)
                    onFire_(mode);
            };
            key->registerCombo(combo);
            keys_.insert_or_assign(mode, std::move(key));
            combos_.insert_or_assign(mode, combo);
        }
    }

    ModeHotKeySet(const ModeHotKeySet&) = delete;
    ModeHotKeySet& operator=(const ModeHotKeySet&) = delete;

    QString actionId(Mode mode) const { return prefix_ + QLatin1Char('.') + rawValue(mode); }

    // The mode's current combination, else its default, else Ctrl+Alt+R.
    HotKeyCombo combo(Mode mode) const
    {
        if (const auto it = combos_.find(mode); it != combos_.end())
            return it->second;
        return defaultCombo(mode);
    }

    HotKeyCombo defaultCombo(Mode mode) const
    {
        if (const auto it = defaults_.find(mode); it != defaults_.end())
            return it->second;
        return HotKeyCombo::optionCommandR();
    }

    // Registers `combo` for the mode. On success it becomes the mode's combination and is
    // stored under the mode's action id; when refused, the previous combination is
    // registered again and nothing is stored. False also for a mode the set does not have.
    bool update(const HotKeyCombo& combo, Mode mode)
    {
        const auto it = keys_.find(mode);
        if (it == keys_.end())
            return false;
        const HotKeyCombo previous = this->combo(mode);
        if (it->second->registerCombo(combo)) {
            combos_.insert_or_assign(mode, combo);
            combo.save(actionId(mode));
            return true;
        }
        it->second->registerCombo(previous);
        return false;
    }

    // Installs (true) or uninstalls (false) every key, keeping the combinations.
    void setEnabled(bool enabled)
    {
        for (auto& [mode, key] : keys_)
            key->setEnabled(enabled);
    }

    const std::map<Mode, HotKeyCombo>& combos() const { return combos_; }

    GlobalHotKey* key(Mode mode) const
    {
        const auto it = keys_.find(mode);
        return it == keys_.end() ? nullptr : it->second.get();
    }

    bool isRegistered(Mode mode) const
    {
        const GlobalHotKey* hotKey = key(mode);
        return hotKey && hotKey->isRegistered();
    }

private:
    QString prefix_;
    std::function<void(Mode)> onFire_;
    std::map<Mode, HotKeyCombo> defaults_;
    std::map<Mode, HotKeyCombo> combos_;
    std::map<Mode, std::unique_ptr<GlobalHotKey>> keys_;
};

} // namespace vantrel
