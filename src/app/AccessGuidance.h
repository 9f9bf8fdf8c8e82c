#pragma once

#include <QString>

namespace vantrel {

// What a user can do when screen capture does not work in this session. A Linux desktop
// has no permission page to send them to, so the text names what really stands in the way.
QString screenAccessGuidance();

} // namespace vantrel
