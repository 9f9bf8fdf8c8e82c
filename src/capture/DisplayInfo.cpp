/*
 * Builds a display's one-line caption, for example "Display 1 · 1920×1080".
 */
#include "capture/DisplayInfo.h"

namespace vantrel {

QString DisplayInfo::label() const
{
    return name + QStringLiteral(" \u00B7 ") + QString::number(width) + QStringLiteral("\u00D7")
           + QString::number(height);
}

} // namespace vantrel
