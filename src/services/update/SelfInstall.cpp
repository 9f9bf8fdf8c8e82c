#include "services/update/SelfInstall.h"

#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace vantrel::SelfInstall {

bool canReplace(const QString& executable)
{
    const QFileInfo file(executable);
    if (!file.isFile() || file.isSymLink())
        return false;
    const QByteArray self = QFile::encodeName(file.absoluteFilePath());
    const QByteArray folder = QFile::encodeName(file.absolutePath());
    return ::access(self.constData(), W_OK) == 0 && ::access(folder.constData(), W_OK | X_OK) == 0;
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
