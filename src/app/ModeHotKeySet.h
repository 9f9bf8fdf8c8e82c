#pragma once

#include "app/GlobalHotKey.h"
#include "app/HotKeyCombo.h"
#include "app/HotKeyOwner.h"
#include "app/ModeHotKeySetBase.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace vantrel {

// One global hot key per mode of a mode enumeration (the recording modes, the screenshot
// modes), each a HotKeyOwner. A mode's action id is the prefix, a dot and the mode's raw
// value, which a free function `QString rawValue(Mode)` next to the enumeration supplies
// (found by argument-dependent lookup); the keys are numbered from `baseID` in the order of
// the defaults list.
//
// combosChanged() follows combos(); registeredChanged() fires whenever one of the keys is
// registered or loses its registration.
template <typename Mode> class ModeHotKeySet final : public ModeHotKeySetBase {
public:
    // For each (mode, default) pair in order: loads the combination stored in `store` (or
    // the default), creates the key with number baseID + position and registers it. A
    // refused registration leaves that key silent; its combination is kept all the same.
    // `store` keeps the combinations and must outlive the set.
    ModeHotKeySet(QString prefix, quint32 baseID, const std::vector<std::pair<Mode, HotKeyCombo>>& defaults,
                  UserDefaults& store, std::function<void(Mode)> onFire)
        : prefix_(std::move(prefix)), onFire_(std::move(onFire))
    {
        quint32 number = baseID;
        for (const auto& [mode, fallback] : defaults) {
            auto owner = std::make_unique<HotKeyOwner>(number++, actionId(mode), fallback, store);
            owner->onFire = [this, mode] {
                if (onFire_)
                    onFire_(mode);
            };
            QObject::connect(owner.get(), &HotKeyOwner::registeredChanged, this, &ModeHotKeySetBase::registeredChanged);
            combos_.insert_or_assign(mode, owner->combo());
            owners_.insert_or_assign(mode, std::move(owner));
        }
    }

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
        if (const HotKeyOwner* keyOwner = owner(mode))
            return keyOwner->defaultCombo();
        return HotKeyCombo::optionCommandR();
    }

    // Registers `combo` for the mode. On success it becomes the mode's combination and is
    // stored under the mode's action id; when refused, the previous combination is
    // registered again and nothing is stored. False also for a mode the set does not have.
    bool update(const HotKeyCombo& combo, Mode mode)
    {
        HotKeyOwner* keyOwner = owner(mode);
        if (!keyOwner)
            return false;
        const bool updated = keyOwner->update(combo);
        if (combos_.at(mode) != keyOwner->combo()) {
            combos_.insert_or_assign(mode, keyOwner->combo());
            emit combosChanged();
        }
        return updated;
    }

    // Installs (true) or uninstalls (false) every key, keeping the combinations.
    void setEnabled(bool enabled)
    {
        for (auto& [mode, keyOwner] : owners_)
            keyOwner->setEnabled(enabled);
    }

    const std::map<Mode, HotKeyCombo>& combos() const { return combos_; }

    HotKeyOwner* owner(Mode mode) const
    {
        const auto it = owners_.find(mode);
        return it == owners_.end() ? nullptr : it->second.get();
    }

    GlobalHotKey* key(Mode mode) const
    {
        HotKeyOwner* keyOwner = owner(mode);
        return keyOwner ? &keyOwner->hotKey() : nullptr;
    }

    bool isRegistered(Mode mode) const
    {
        const HotKeyOwner* keyOwner = owner(mode);
        return keyOwner && keyOwner->isRegistered();
    }

private:
    QString prefix_;
    std::function<void(Mode)> onFire_;
    std::map<Mode, HotKeyCombo> combos_;
    std::map<Mode, std::unique_ptr<HotKeyOwner>> owners_;
};

} // namespace vantrel
