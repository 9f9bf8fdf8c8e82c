#pragma once

// What the chrome tests add to the shared X helpers: coordinates for xdotool.

#include "support/XSession.h"

#include <QString>

namespace vantrel::test {

inline QString num(double value)
{
    return QString::number(qRound(value));
}

} // namespace vantrel::test
