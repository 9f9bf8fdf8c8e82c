#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <cerrno>

namespace vantrel::test {

// A fresh empty folder mounted through nolink_fs (tests/support/nolinkfs): a real file system
// on which a rename that refuses an existing name fails with EINVAL and a hard link with
// `linkError`, as on SMB/CIFS and many FUSE mounts. Unmounted when the object goes.
// mounted() is false, and why() says why, where the helper was not built or mounting is not
// allowed (no /dev/fuse, no privilege): the caller skips.
class NoLinkMount {
public:
    explicit NoLinkMount(int linkError = EPERM);
    ~NoLinkMount();
    NoLinkMount(const NoLinkMount&) = delete;
    NoLinkMount& operator=(const NoLinkMount&) = delete;

    bool mounted() const { return mounted_; }
    QString why() const { return why_; }
    // The mounted folder.
    QString path() const { return mountPoint_.path(); }
    QString filePath(const QString& name) const { return mountPoint_.filePath(name); }

private:
    QTemporaryDir backing_;
    QTemporaryDir mountPoint_;
    QProcess process_;
    bool mounted_ = false;
    QString why_;
};

} // namespace vantrel::test
