#include "app/CancelAllHotKey.h"

namespace vantrel {

CancelAllHotKey::CancelAllHotKey(QObject* parent)
    : HotKeyOwner(hotKeyNumber, actionId(), HotKeyCombo::cancelAllDefault(), parent)
{
}

CancelAllHotKey::~CancelAllHotKey() = default;

} // namespace vantrel
