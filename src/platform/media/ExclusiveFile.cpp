/*
 * Creates output files under names not yet taken, or with no name at all, and later places them
 * under a final name or removes them. An object carries the open descriptor, the current path, an
 * O_PATH anchor that outlives the descriptor, and the key of a crash record. Placing works from
 * the open descriptor, so it has to come before close(); it then closes the descriptor and turns
 * path and anchor to the placed file. remove() uses the anchor to tell whether the name still
 * belongs to this object.
 */
#include "platform/media/ExclusiveFile.h"

#include "platform/FilePlacement.h"
#include "platform/PlatformLog.h"
#include "platform/UnfinishedFiles.h"

#include <QFile>
#include <QFileInfo>

extern "C" {
#include <libavutil/error.h>
}

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace vantrel::media {

std::expected<ExclusiveFile, MediaError> ExclusiveFile::create(const QString& path, int firstNumber)
{
    for (int number = std::max(firstNumber, 1); number <= maxAttempts; ++number) {
        auto file = createAt(numberedPath(path, number));
        // Only a taken name moves on to the next number; success or another error, such as a full
        // disk, ends the search at once.
        if (file || file.error().code != AVERROR(EEXIST))
            return file;
    }
    return std::unexpected(MediaError::fromErrno(EEXIST, path));
}

std::expected<ExclusiveFile, MediaError> ExclusiveFile::createAt(const QString& path)
{
    auto fd = FilePlacement::createExclusive(path);
    if (!fd)
        return std::unexpected(MediaError::fromErrno(fd.error().code, path));
    return ExclusiveFile(*fd, path);
}

std::expected<ExclusiveFile, MediaError> ExclusiveFile::createNameless(const QString& hiddenPath)
{
    // An empty path marks the file as nameless, which remove() checks. If this fails for whatever
    // reason, a file with a name takes its place.
    if (auto fd = FilePlacement::createNameless(QFileInfo(hiddenPath).path()); fd)
        return ExclusiveFile(*fd, QString());
    auto file = create(hiddenPath);
    if (!file)
        return file;
    // Recorded before a byte is written; a file that cannot be recorded is still written (it
    // is removed on every way out but a crash).
    auto recorded = UnfinishedFiles::record(file->fd(), file->path());
    if (recorded)
        file->record_ = *recorded;
    else
        qCWarning(lcMedia).noquote() << QStringLiteral("%1 is not recorded for removal after a crash: %2")
                                            .arg(file->path(), recorded.error().message());
    return file;
}

QString ExclusiveFile::numberedPath(const QString& path, int number)
{
    return FilePlacement::numberedPath(path, number);
}

namespace {

// A descriptor that only holds the file; `follow` for the descriptor links of /proc.
int openAnchor(const QByteArray& path, bool follow = false)
{
    // The links in /proc must be followed to reach the file itself; elsewhere O_NOFOLLOW makes
    // O_PATH open a symbolic link itself, not its target.
    return ::open(path.constData(), O_PATH | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
}

} // namespace

// Takes ownership of `fd`. The anchor keeps the inode in use after `fd` is closed, so its number
// cannot pass to another file and mislead a later comparison. If it cannot be opened it stays -1,
// and remove() then leaves the name alone.
ExclusiveFile::ExclusiveFile(int fd, QString path)
    : fd_(fd), path_(std::move(path)), anchor_(openAnchor("/proc/self/fd/" + QByteArray::number(fd), true))
{
}

void ExclusiveFile::anchorAt(const QString& placed)
{
    // Where no link or rename was possible the name holds a copy made just now, not our file.
    if (FilePlacement::nameIsOurs(fd_, placed))
        return;
    dropAnchor();
    anchor_ = openAnchor(QFile::encodeName(placed));
}

void ExclusiveFile::dropAnchor()
{
    if (anchor_ >= 0)
        ::close(std::exchange(anchor_, -1));
}

void ExclusiveFile::forgetRecord()
{
    UnfinishedFiles::forget(std::exchange(record_, QString()));
}

std::expected<QString, MediaError> ExclusiveFile::placeNew(const QString& finalPath, int firstNumber)
{
    auto placed = FilePlacement::placeNew(fd_, path_, finalPath, firstNumber);
    if (!placed)
        return std::unexpected(MediaError::fromErrno(placed.error().code, placed.error().path));
    // Must run before the descriptor is closed, because it compares the placed name with fd_.
    anchorAt(*placed);
    ::close(std::exchange(fd_, -1));
    path_ = *placed;
    // Comes last, so a crash before the file is placed still finds the record.
    forgetRecord();
    return *placed;
}

std::expected<void, MediaError> ExclusiveFile::placeOver(const QString& target, mode_t mode)
{
    auto placed = FilePlacement::placeOver(fd_, path_, target, mode);
    if (!placed)
        return std::unexpected(MediaError::fromErrno(placed.error().code, placed.error().path));
    anchorAt(target);
    ::close(std::exchange(fd_, -1));
    path_ = target;
    forgetRecord();
    return {};
}

ExclusiveFile::ExclusiveFile(ExclusiveFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      anchor_(std::exchange(other.anchor_, -1)),
      record_(std::exchange(other.record_, QString()))
{
}

ExclusiveFile& ExclusiveFile::operator=(ExclusiveFile&& other) noexcept
{
    // Without this check, self-assignment would close the object's own descriptor.
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
        dropAnchor();
        anchor_ = std::exchange(other.anchor_, -1);
        record_ = std::exchange(other.record_, QString());
    }
    return *this;
}

ExclusiveFile::~ExclusiveFile()
{
    if (fd_ >= 0)
        ::close(fd_);
    dropAnchor();
}

std::expected<void, MediaError> ExclusiveFile::close()
{
    if (fd_ < 0)
        return {};
    // Given up before the result is known: Linux frees the descriptor even when close() fails, and
    // a second close could hit a reused number. EINTR therefore counts as closed.
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0 && errno != EINTR)
        return std::unexpected(MediaError::fromErrno(errno, path_));
    return {};
}

std::expected<void, std::error_code> ExclusiveFile::remove()
{
    if (fd_ >= 0)
        ::close(std::exchange(fd_, -1));
    if (path_.isEmpty()) {
        dropAnchor();
        return {};
    }
    const QByteArray native = QFile::encodeName(path_);
    // Only the file this object made goes, never one someone put under its name since.
    const bool ours = anchor_ >= 0 && FilePlacement::nameIsOurs(anchor_, path_);
    // A name already gone counts as removed. After another failure path, anchor and record stay,
    // so the call can be repeated.
    if (ours && ::unlink(native.constData()) != 0 && errno != ENOENT)
        return std::unexpected(std::error_code(errno, std::generic_category()));
    dropAnchor();
    forgetRecord();
    // Forget the name, so a later call can never remove a new file someone made under it.
    path_.clear();
    return {};
}

} // namespace vantrel::media
