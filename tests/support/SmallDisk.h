#pragma once

#include <QString>
#include <QTemporaryDir>

namespace vantrel::test {

// A small file system of its own (tmpfs) for the cases of a full disk: mounted on a fresh
// folder when the test may mount (as root: here and in CI), unmounted when the object goes.
// A test skips itself when mounted() is false; reason() tells why.
class SmallDisk {
public:
    explicit SmallDisk(qint64 bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    const QString& reason() const { return reason_; }
    // The mounted folder.
    QString path() const { return folder_.path(); }
    QString filePath(const QString& name) const { return folder_.filePath(name); }

    // Bytes still free for new data.
    qint64 freeBytes() const;
    // Writes a file ("filler", beside whatever the test writes) until at most `leftBytes` are free.
    bool fillUntil(qint64 leftBytes);

    // Whether the folder refuses every new name, rename and removal in it (the immutable
    // attribute: a folder that takes no change, whoever asks), as a folder that cannot take
    // the finished movie. False when the attribute cannot be set here.
    bool setFolderFrozen(bool frozen);

private:
    QTemporaryDir folder_;
    bool mounted_ = false;
    bool frozen_ = false;
    QString reason_;
};

} // namespace vantrel::test
