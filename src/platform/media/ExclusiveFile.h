#pragma once

#include "platform/FilePlacement.h"
#include "platform/media/MediaError.h"

#include <QString>

#include <expected>
#include <sys/types.h>
#include <system_error>

namespace vantrel::media {

// A new file that this process created and nobody else had: it is made with O_EXCL and
// O_NOFOLLOW (FilePlacement::createExclusive), so an existing file (or a link planted under
// the name) is never opened, truncated or replaced. It is open for reading and writing.
// When the name is taken, the next free name is used: "<base>-2<.ext>", "<base>-3<.ext>", ...
// The file stays open for writing, and locked (flock) by this process, until close() or the
// object goes. The lock is taken before the name appears (the file is made without a name
// and then linked in), so that nobody who looks for unlocked files meets it unlocked; on a
// file system without nameless files the name shows a moment before the lock.
class ExclusiveFile {
public:
    // How many names are tried before giving up.
    static constexpr int maxAttempts = FilePlacement::maxAttempts;

    // Tries the names from numberedPath(path, firstNumber) on.
    static std::expected<ExclusiveFile, MediaError> create(const QString& path, int firstNumber = 1);
    // Exactly `path`: fails (EEXIST) when it is taken.
    static std::expected<ExclusiveFile, MediaError> createAt(const QString& path);
    // A file that nothing outlives but under the name it is placed at: without a name in the
    // folder of `hiddenPath` (path() is empty until placed), so that a process that dies
    // leaves nothing. Where the file system has no nameless files, create(hiddenPath)
    // instead, recorded in UnfinishedFiles until it is placed or removed, so that the next
    // launch removes it when this process dies first.
    static std::expected<ExclusiveFile, MediaError> createNameless(const QString& hiddenPath);

    // The name tried on attempt `number`: the path itself for 1, else "-<number>" put before
    // the extension of the file name (its last dot, not a leading one).
    static QString numberedPath(const QString& path, int number);

    ExclusiveFile(ExclusiveFile&& other) noexcept;
    ExclusiveFile& operator=(ExclusiveFile&& other) noexcept;
    ExclusiveFile(const ExclusiveFile&) = delete;
    ExclusiveFile& operator=(const ExclusiveFile&) = delete;
    ~ExclusiveFile();

    // The name the file got (empty once removed, and while nameless).
    const QString& path() const { return path_; }
    // The open descriptor, -1 once closed.
    int fd() const { return fd_; }

    // Gives the file (a hidden one, written through fd()) its name, as FilePlacement::placeNew
    // or placeOver do; afterwards the descriptor is closed and path() is the name taken. On
    // failure the file stays open under its hidden name.
    std::expected<QString, MediaError> placeNew(const QString& finalPath, int firstNumber = 1);
    std::expected<void, MediaError> placeOver(const QString& target, mode_t mode);

    // Closes the descriptor, reporting a failed close (late write errors surface there).
    std::expected<void, MediaError> close();
    // Closes the descriptor and removes the file; a file already gone counts as removed, and
    // so does a file put under the name since (it is not ours: it stays). Afterwards path()
    // is empty and a second call does nothing.
    std::expected<void, std::error_code> remove();

private:
    ExclusiveFile(int fd, QString path);
    // After placing: holds the file now under `placed` (ours, or the copy made of it).
    void anchorAt(const QString& placed);
    void dropAnchor();
    // Drops the UnfinishedFiles record, once the file is placed or removed.
    void forgetRecord();

    int fd_ = -1;
    QString path_;
    // The file itself, held open (O_PATH: no lock, no access) until it is removed, so that its
    // name can be checked to be still ours even after close(), and its inode number is never
    // given to a new file meanwhile.
    int anchor_ = -1;
    // The UnfinishedFiles record of a hidden file that stands in for a nameless one.
    QString record_;
};

} // namespace vantrel::media
