#pragma once

#include <QString>

namespace vantrel {

// The program's own state folder: "$XDG_STATE_HOME/Vantrel", with ~/.local/state when
// XDG_STATE_HOME is unset or relative. Read from the environment at each call; not created.
QString stateFolder();

} // namespace vantrel
