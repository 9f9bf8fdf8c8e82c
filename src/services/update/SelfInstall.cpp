#include "services/update/SelfInstall.h"

#include "platform/FilePlacement.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace vantrel::SelfInstall {

namespace {

// Whether the permission bits grant us `mode` (S_IWOTH-style bits shifted into place). The
// bits decide, not whether the superuser could override them: a copy marked read-only stays
// untouched whoever runs it.
bool granted(const QByteArray& path, mode_t otherBits)
{
    struct stat info {};
    if (::stat(path.constData(), &info) != 0)
        return false;
    mode_t bits = otherBits;
    if (info.st_uid == ::geteuid())
        bits = otherBits << 6;
    else if (info.st_gid == ::getegid())
        bits = otherBits << 3;
    return (info.st_mode & bits) == bits;
}

} // namespace

bool canReplace(const QString& executable)
{
    const QFileInfo file(executable);
    if (!file.isFile() || file.isSymLink())
        return false;
    return granted(QFile::encodeName(file.absoluteFilePath()), S_IWOTH)
           && granted(QFile::encodeName(file.absolutePath()), S_IWOTH | S_IXOTH);
}

std::expected<void, UpdateError> replace(const QString& executable, const QByteArray& program)
{
    const QFileInfo target(executable);
    if (!canReplace(executable))
        return std::unexpected(UpdateError{QStringLiteral("%1 or its folder is not writable").arg(executable)});
    // The new program goes into a hidden file beside the old one, written through the
    // descriptor that created it, and is renamed over the old one only when complete.
    const QString path = target.absoluteFilePath();
    // The old program's permission bits, and executable by its owner.
    struct stat old {};
    if (::stat(QFile::encodeName(path).constData(), &old) != 0)
        return std::unexpected(UpdateError{QStringLiteral("%1 cannot be read").arg(executable)});
    const mode_t mode = (old.st_mode & 0777) | S_IXUSR;
    auto staged = FilePlacement::HiddenFile::beside(path, mode, QStringLiteral("update"));
    if (!staged)
        return std::unexpected(
            UpdateError{QStringLiteral("cannot write beside %1: %2").arg(executable, staged.error().reason())});
    if (auto written = staged->write(program); !written)
        return std::unexpected(
            UpdateError{QStringLiteral("cannot write the new program: %1").arg(written.error().reason())});
    if (auto placed = staged->placeOver(path, mode); !placed)
        return std::unexpected(
            UpdateError{QStringLiteral("cannot put the new program in place: %1").arg(placed.error().reason())});
    return {};
}

} // namespace vantrel::SelfInstall
