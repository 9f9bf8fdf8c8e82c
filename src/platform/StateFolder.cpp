#include "platform/StateFolder.h"

#include <QDir>

namespace vantrel {

QString stateFolder()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // The base directory specification counts a relative path as unset.
    if (state.isEmpty() || QDir::isRelativePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return QDir::cleanPath(state + QStringLiteral("/Vantrel"));
}

} // namespace vantrel
