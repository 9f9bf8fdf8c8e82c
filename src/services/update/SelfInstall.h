#pragma once

#include "services/update/UpdateFeed.h"

#include <QByteArray>
#include <QString>

#include <expected>

namespace vantrel::SelfInstall {

// Whether the program at `executable` can replace itself: the permission bits of the file
// and its folder let us write them (also for the superuser, who could override them). A copy installed by the system's package manager is not, and is updated
// through the downloaded file instead.
bool canReplace(const QString& executable);

// Writes `program` beside `executable` under a temporary name with the executable's
// permissions, then renames it over the executable in one step, so the file is always either
// the old program or the whole new one. On failure the temporary file is removed and the
// executable is left as it was.
std::expected<void, UpdateError> replace(const QString& executable, const QByteArray& program);

} // namespace vantrel::SelfInstall
