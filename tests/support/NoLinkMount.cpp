/*
 * Runs a helper process on two temporary folders and ties the resulting mount to the life of one
 * object. The constructor polls this process's mount table until the mount point is listed, the
 * helper ends or 30 s pass, and leaves either mounted_ set or a reason in why_. The destructor
 * goes from gentle to forced: ask the helper to stop, detach a mount that is still listed, then
 * kill the helper.
 */
#include "support/NoLinkMount.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <sys/mount.h>

namespace vantrel::test {
namespace {

// Whether `path` is a mount point of this process's mount table.
bool isMountPoint(const QString& path)
{
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    // The table holds resolved paths, so a symbolic link in the temporary path would keep the
    // comparison below from matching.
    const QByteArray wanted = QFile::encodeName(QFileInfo(path).canonicalFilePath());
    for (const QByteArray& line : table.readAll().split('\n')) {
        // In "36 35 98:0 / /tmp/x rw" the mount point /tmp/x is field 4, counted from 0.
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() > 4 && fields[4] == wanted)
            return true;
    }
    return false;
}

} // namespace

NoLinkMount::NoLinkMount(int linkError)
{
#ifndef VANTREL_NOLINK_FS
    (void)linkError;
    why_ = QStringLiteral("nolink_fs was not built (libfuse 3 missing)");
#else
    if (!backing_.isValid() || !mountPoint_.isValid()) {
        why_ = QStringLiteral("no temporary folder");
        return;
    }
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start(QStringLiteral(VANTREL_NOLINK_FS),
                   {backing_.path(), mountPoint_.path(), QString::number(linkError)});
    if (!process_.waitForStarted(30000)) {
        why_ = QStringLiteral("nolink_fs did not start: ") + process_.errorString();
        return;
    }
    // The mount shows in the table once the helper is serving it; a helper that cannot mount
    // exits with its reason.
    const QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        if (isMountPoint(mountPoint_.path())) {
            mounted_ = true;
            return;
        }
        // The 20 ms wait is also the pause between polls. The state is tested first because
        // waitForFinished() returns false for a process that has already ended.
        if (process_.state() == QProcess::NotRunning || process_.waitForFinished(20))
            break;
    }
    why_ = QStringLiteral("nolink_fs could not mount: ") + QString::fromLocal8Bit(process_.readAll()).trimmed();
#endif
}

NoLinkMount::~NoLinkMount()
{
    if (process_.state() != QProcess::NotRunning) {
        // The helper unmounts when told to stop.
        process_.terminate();
        process_.waitForFinished(30000);
    }
    if (isMountPoint(mountPoint_.path()))
        (void)::umount2(QFile::encodeName(mountPoint_.path()).constData(), MNT_DETACH);
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(30000);
    }
}

} // namespace vantrel::test
