/*
 * Mounts a size-limited tmpfs on a temporary folder so that a test can meet a really full or
 * unchangeable disk. The constructor leaves either mounted_ or a reason, and the destructor undoes
 * only what succeeded. Filling works by measuring the free space again before each block.
 */
#include "support/SmallDisk.h"

#include <QFile>
#include <QProcess>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace vantrel::test {

SmallDisk::SmallDisk(qint64 bytes)
{
    if (!folder_.isValid()) {
        reason_ = QStringLiteral("no temporary folder");
        return;
    }
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
    if (::mount("tmpfs", QFile::encodeName(folder_.path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                options.constData())
        != 0) {
        reason_ = QStringLiteral("cannot mount a small file system here (%1); it needs root")
                      .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    mounted_ = true;
}

SmallDisk::~SmallDisk()
{
    if (!mounted_)
        return;
    if (frozen_)
        setFolderFrozen(false);
    // Lazily: a program of the test that still has a file open there does not keep it.
    (void)::umount2(QFile::encodeName(folder_.path()).constData(), MNT_DETACH);
}

qint64 SmallDisk::freeBytes() const
{
    struct statvfs info {};
    if (::statvfs(QFile::encodeName(folder_.path()).constData(), &info) != 0)
        return -1;
    // f_bavail counts units of f_frsize: 256 units of 4096 bytes are 1048576 bytes.
    return static_cast<qint64>(info.f_bavail) * static_cast<qint64>(info.f_frsize);
}

bool SmallDisk::fillUntil(qint64 leftBytes)
{
    const int fd = ::open(QFile::encodeName(filePath(QStringLiteral("filler"))).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // Whole blocks are written, so the end can lie below leftBytes: from 20480 free with 10000
    // wanted, three blocks leave 8192. A failed or short write ends the loop with false.
    const std::vector<char> block(4096, 'f');
    bool ok = true;
    while (ok && freeBytes() > leftBytes)
        ok = ::write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size());
    ::close(fd);
    return ok;
}

bool SmallDisk::setFolderFrozen(bool frozen)
{
    const int status = QProcess::execute(QStringLiteral("chattr"),
                                         {frozen ? QStringLiteral("+i") : QStringLiteral("-i"), folder_.path()});
    // A chattr that cannot be started also gives a non-zero status. frozen_ changes only on
    // success, so the destructor clears the attribute only where it was set.
    if (status != 0)
        return false;
    frozen_ = frozen;
    return true;
}

} // namespace vantrel::test
