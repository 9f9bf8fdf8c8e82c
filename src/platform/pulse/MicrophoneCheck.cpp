#include "platform/PermissionChecks.h"
#include "platform/pulse/PulseConnection.h"

#include <QCoreApplication>

#include <algorithm>

namespace vantrel::PermissionChecks {

PermissionCheck microphone()
{
    // The shared connection never starts a server of its own and gives up after a few seconds.
    auto connection = pulse::PulseConnection::shared();
    if (!connection)
        return {PermissionCheck::Outcome::refused, connection.error()};
    auto sources = (*connection)->sources();
    if (!sources)
        return {PermissionCheck::Outcome::refused, sources.error()};
    if (std::ranges::any_of(*sources, [](const pulse::SourceEntry& source) { return !source.isMonitor; }))
        return {PermissionCheck::Outcome::allowed, {}};
    return {PermissionCheck::Outcome::absent,
            //: Permission row tooltip: the sound server lists no microphone, only what the speakers play
            QCoreApplication::translate("PermissionChecks", "The sound server has no microphone.")};
}

} // namespace vantrel::PermissionChecks
