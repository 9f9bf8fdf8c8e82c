#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel::test {

// Folders made read-only (0555) while the object lives, as a user's chmod makes them, and
// writable again by makeWritable() or as it goes. The superuser, whom no mode stops, meanwhile
// runs as an ordinary user (the effective id of the whole process: glibc sets it on every
// thread), for whom the folders above are made searchable: the program meets the same
// "Permission denied" a user's would. Those stay searchable: test processes running side by
// side share the scratch folders above their own, and one that put a mode back would shut
// another out in the middle of its test.
class ReadOnlyFolders {
public:
    explicit ReadOnlyFolders(const QStringList& folders)
    {
        for (const QString& folder : folders) {
            if (!lock(folder, 0555))
                return;
        }
        if (::geteuid() != 0 || folders.isEmpty())
            return;
        for (QString above = QFileInfo(folders.constFirst()).absolutePath();; above = QFileInfo(above).path()) {
            struct stat status {};
            if (::stat(QFile::encodeName(above).constData(), &status) != 0) {
                fail(above);
                return;
            }
            // The group's bit too: the process keeps the superuser's groups.
            constexpr mode_t searchable = S_IXGRP | S_IXOTH;
            if ((status.st_mode & searchable) != searchable
                && ::chmod(QFile::encodeName(above).constData(), (status.st_mode & 07777) | searchable) != 0) {
                fail(above);
                return;
            }
            if (QDir(above).isRoot())
                break;
        }
        if (::seteuid(ordinaryUser) != 0) {
            fail(QStringLiteral("seteuid"));
            return;
        }
        switched_ = true;
    }
    ~ReadOnlyFolders() { makeWritable(); }
    ReadOnlyFolders(const ReadOnlyFolders&) = delete;
    ReadOnlyFolders& operator=(const ReadOnlyFolders&) = delete;

    // Empty when the folders are read-only for this process; else what could not be done.
    const QString& problem() const { return problem_; }

    // The modes and the user as they were.
    void makeWritable()
    {
        if (switched_ && ::seteuid(0) == 0)
            switched_ = false;
        for (auto it = changed_.crbegin(); it != changed_.crend(); ++it)
            ::chmod(QFile::encodeName(it->path).constData(), it->mode);
        changed_.clear();
    }

private:
    // The "nobody" user of most systems.
    static constexpr uid_t ordinaryUser = 65534;

    struct Changed {
        QString path;
        mode_t mode;
    };

    bool lock(const QString& path, mode_t mode)
    {
        struct stat status {};
        const QByteArray name = QFile::encodeName(path);
        if (::stat(name.constData(), &status) != 0 || ::chmod(name.constData(), mode) != 0) {
            fail(path);
            return false;
        }
        changed_.append({path, status.st_mode & 07777});
        return true;
    }
    void fail(const QString& what)
    {
        problem_ = what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
    }

    QList<Changed> changed_;
    bool switched_ = false;
    QString problem_;
};

} // namespace vantrel::test
