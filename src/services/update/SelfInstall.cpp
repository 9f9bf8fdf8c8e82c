#include "services/update/SelfInstall.h"

#include <QFileInfo>
#include <QTemporaryFile>

#include <filesystem>
#include <system_error>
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
    QTemporaryFile staged(target.absolutePath() + QStringLiteral("/.") + target.fileName()
                          + QStringLiteral(".update-XXXXXX"));
    if (!staged.open())
        return std::unexpected(
            UpdateError{QStringLiteral("cannot write beside %1: %2").arg(executable, staged.errorString())});
    if (staged.write(program) != program.size() || !staged.flush() || ::fsync(staged.handle()) != 0)
        return std::unexpected(
            UpdateError{QStringLiteral("cannot write the new program: %1").arg(staged.errorString())});
    if (!staged.setPermissions(target.permissions() | QFileDevice::ExeOwner))
        return std::unexpected(UpdateError{QStringLiteral("cannot mark the new program executable")});
    std::error_code error;
    std::filesystem::rename(QFile::encodeName(staged.fileName()).toStdString(),
                            QFile::encodeName(target.absoluteFilePath()).toStdString(), error);
    if (error)
        return std::unexpected(UpdateError{
            QStringLiteral("cannot put the new program in place: %1").arg(QString::fromStdString(error.message()))});
    staged.setAutoRemove(false);
    return {};
}

} // namespace vantrel::SelfInstall
