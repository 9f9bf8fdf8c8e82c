/*
 * Supplies the cancel-all number, action id and default chord to HotKeyOwner, which does the work.
 */
#include "app/CancelAllHotKey.h"

namespace vantrel {

CancelAllHotKey::CancelAllHotKey(UserDefaults& defaults, QObject* parent)
    : HotKeyOwner(hotKeyNumber, actionId(), HotKeyCombo::cancelAllDefault(), defaults, parent)
{
}

CancelAllHotKey::~CancelAllHotKey() = default;

} // namespace vantrel

#include "moc_CancelAllHotKey.cpp"
