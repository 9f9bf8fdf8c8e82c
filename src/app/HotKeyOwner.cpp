/*
 * Keeps a stored combination and a live GlobalHotKey in step. Construction loads and registers;
 * update() registers first and changes combo_ and the stored entries only after success, so a
 * refused chord never reaches the defaults.
 */
#include "app/HotKeyOwner.h"

#include "platform/GlobalShortcuts.h"
#include "platform/UserDefaults.h"

#include <QPointer>

namespace vantrel {

HotKeyOwner::HotKeyOwner(quint32 number, QString actionId, HotKeyCombo defaultCombo, UserDefaults& defaults,
                         QObject* parent)
    : HotKeyOwner(number, std::move(actionId), std::move(defaultCombo), defaults, GlobalShortcuts::shared(), parent)
{
}

// Members are initialised in declaration order, which matters here: combo_ is loaded using the
// three members before it, and hotKey_ is built from combo_.
HotKeyOwner::HotKeyOwner(quint32 number, QString actionId, HotKeyCombo defaultCombo, UserDefaults& defaults,
                         GlobalShortcuts& shortcuts, QObject* parent)
    : QObject(parent),
      defaults_(defaults),
      actionId_(std::move(actionId)),
      defaultCombo_(std::move(defaultCombo)),
      combo_(HotKeyCombo::load(actionId_, defaultCombo_, defaults_)),
      hotKey_(std::make_unique<GlobalHotKey>(number, combo_, shortcuts))
{
    hotKey_->onFire = [self = QPointer<HotKeyOwner>(this)] {
        if (self && self->onFire)
            self->onFire();
    };
    connect(hotKey_.get(), &GlobalHotKey::registeredChanged, this, &HotKeyOwner::registeredChanged);
    hotKey_->registerCombo(combo_); // a refused key stays silent; its combination still shows
}

HotKeyOwner::~HotKeyOwner() = default;

bool HotKeyOwner::update(const HotKeyCombo& combo)
{
    if (!hotKey_->registerCombo(combo)) {
        // combo_ still holds the previous combination here. This attempt can be refused too, which
        // leaves the key uninstalled.
        hotKey_->registerCombo(combo_);
        return false;
    }
    if (combo_ != combo) {
        // Assigned before the signal, so slots that call combo() see the new combination.
        combo_ = combo;
        emit comboChanged(combo_);
    }
    combo_.save(actionId_, defaults_);
    return true;
}

void HotKeyOwner::setEnabled(bool enabled)
{
    hotKey_->setEnabled(enabled);
}

bool HotKeyOwner::isRegistered() const
{
    return hotKey_->isRegistered();
}

} // namespace vantrel

#include "moc_HotKeyOwner.cpp"
