#pragma once

#include "core/ThreadNames.h"

#include <QFile>
#include <QString>

#include <sys/types.h>

#include <algorithm>

namespace vantrel::test {

// Whether the thread `tid` of this process still runs.
inline bool threadAlive(pid_t tid)
{
    return QFile::exists(QStringLiteral("/proc/self/task/%1").arg(tid));
}

// Whether the thread `tid` is on the record of our threads (ThreadNames::live()).
inline bool threadRecorded(pid_t tid)
{
    return std::ranges::any_of(ThreadNames::live(), [tid](const ThreadNames::Live& live) { return live.tid == tid; });
}

} // namespace vantrel::test
