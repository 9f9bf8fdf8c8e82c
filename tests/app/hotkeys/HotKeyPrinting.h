#pragma once

#include "app/HotKeyCombo.h"

#include <ostream>

namespace vantrel {

// Readable failure messages for HotKeyCombo values.
inline void PrintTo(const HotKeyCombo& combo, std::ostream* os)
{
    *os << "{keyCode " << combo.keyCode << ", modifiers 0x" << std::hex << combo.carbonModifiers << std::dec << ", \""
        << combo.display.toStdString() << "\"}";
}

} // namespace vantrel
