#pragma once

#include "export/BackdropStyle.h"
#include "platform/UserDefaults.h"

namespace vantrel::BackdropPersistence {

// The backdrop an editor window starts with, read from `defaults`: the stored "editor.backdrop" record, or, when
// none is stored or it does not read (with the store's log line), the backdrop the recorder's
// background settings imply; sanitized either way.
BackdropStyle loadPersisted(UserDefaults& defaults);

} // namespace vantrel::BackdropPersistence
