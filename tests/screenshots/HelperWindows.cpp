/*
 * Runs the helper program as a child process: start() passes one argument per window and collects
 * the window ids it prints, and the destructor ends the child by closing its input.
 */
#include "HelperWindows.h"

#include <QCoreApplication>

namespace vantrel::test {

bool HelperWindows::start(const std::vector<Spec>& specs)
{
    QStringList arguments;
    for (const Spec& s : specs)
        arguments << QStringLiteral("%1,%2,%3,%4,%5,%6")
                         .arg(s.geometry.x())
                         .arg(s.geometry.y())
                         .arg(s.geometry.width())
                         .arg(s.geometry.height())
                         .arg(s.color.name(), s.title);
    process_ = std::make_unique<QProcess>();
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_->start(QStringLiteral(VANTREL_HELPER_WINDOWS), arguments);
    if (!process_->waitForStarted(10000))
        return false;
    // The helper says "ready" once its windows are framed and painted.
    QByteArray output;
    const bool ready = waitUntil(
        [&] {
            // Accumulated, since "ready\n" may arrive split over two reads.
            output += process_->readAllStandardOutput();
            return output.contains("ready\n") || process_->state() == QProcess::NotRunning;
        },
        30000);
    // The wait also ends when the helper exits early, so the text itself has to be checked again.
    if (!ready || !output.contains("ready\n"))
        return false;
    // A line "id 42" gives 42, the text from offset 3.
    for (const QByteArray& line : output.split('\n'))
        if (line.startsWith("id "))
            ids_.push_back(line.mid(3).toUInt());
    return ids_.size() == specs.size();
}

HelperWindows::~HelperWindows()
{
    if (!process_)
        return;
    process_->closeWriteChannel(); // the helper quits when its input closes
    if (!process_->waitForFinished(10000)) {
        process_->kill();
        // Lets the killed process be reaped before its QProcess is destroyed.
        process_->waitForFinished(3000);
    }
}

} // namespace vantrel::test
