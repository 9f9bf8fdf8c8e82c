#include "app/CancelAllHotKey.h"

#include <QPointer>

namespace vantrel {

CancelAllHotKey::CancelAllHotKey(QObject* parent)
    : QObject(parent)
    , combo_(HotKeyCombo::load(actionId(), HotKeyCombo::cancelAllDefault()))
    , hotKey_(std::make_unique<GlobalHotKey>(hotKeyNumber, combo_))
{
    hotKey_->onFire = [self = QPointer<CancelAllHotKey>(this)] {
        if (self && self->onFire)
            self->onFire();
    };
    connect(hotKey_.get(), &GlobalHotKey::registeredChanged, this, &CancelAllHotKey::registeredChanged);
    hotKey_->registerCombo(combo_);
}

CancelAllHotKey::~CancelAllHotKey() = default;

bool CancelAllHotKey::update(const HotKeyCombo& combo)
{
    if (hotKey_->registerCombo(combo)) {
        if (combo_ != combo) {
            combo_ = combo;
            emit comboChanged(combo_);
        }
        combo_.save(actionId());
        return true;
    }
    hotKey_->registerCombo(combo_);
    return false;
}

void CancelAllHotKey::setEnabled(bool enabled)
{
    hotKey_->setEnabled(enabled);
}

bool CancelAllHotKey::isRegistered() const
{
    return hotKey_->isRegistered();
}

} // namespace vantrel
