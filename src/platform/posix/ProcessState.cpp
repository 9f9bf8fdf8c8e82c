#include "platform/ProcessState.h"

#include <QByteArray>
#include <QFile>
#include <QString>

namespace vantrel {

bool processRuns(qint64 pid)
{
    if (pid <= 0)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    // "pid (command) state ...": the command may hold spaces and parentheses, so the state is
    // the letter after the last closing parenthesis.
    const QByteArray text = stat.readAll();
    const qsizetype end = text.lastIndexOf(')');
    if (end < 0 || end + 2 >= text.size())
        return false;
    const char state = text.at(end + 2);
    return state != 'Z' && state != 'X' && state != 'x';
}

} // namespace vantrel
