#pragma once

#include <QtGlobal>

namespace vantrel {

// Whether process `pid` is alive: false for a pid of 0 or less, for one that does not exist,
// and for one that ended but was not yet reaped (a zombie) or is dying.
bool processRuns(qint64 pid);

} // namespace vantrel
