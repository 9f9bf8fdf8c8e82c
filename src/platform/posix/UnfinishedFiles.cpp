#include "platform/UnfinishedFiles.h"

#include "platform/RegularFile.h"
#include "platform/StateFolder.h"
#include "platform/TestHold.h"

#include <QDebug>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel::UnfinishedFiles {

namespace {

constexpr const char* recordSuffix = ".record";
// A placeholder's record: the same bytes as a file's, under its own suffix.
constexpr const char* placeholderSuffix = ".placeholder";

// "<device> <inode>\n<path>": the path last, as it is, so that any byte of a name survives.
QByteArray encode(const struct stat& info, const QString& path)
{
    return QByteArray::number(quint64(info.st_dev)) + ' ' + QByteArray::number(quint64(info.st_ino)) + '\n'
           + QFile::encodeName(path);
}

// A build for tests holds the sweep where a stalled mount would, for good and deaf to any
// stop: in the open of the pipe VANTREL_TEST_HOLD_SWEEP names, until something opens it to write.
void holdForTests()
{
    TestHold::onPipe("VANTREL_TEST_HOLD_SWEEP", "the sweep of unfinished files");
}

enum class Outcome { removed, held, replaced };

Outcome sweepOne(const Record& recorded, Kind kind)
{
    int fd = -1;
    do {
        fd = ::open(recorded.path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return Outcome::replaced;
    struct stat info {};
    Outcome outcome = Outcome::replaced;
    // A placeholder that holds bytes is a file written since, by whoever: never removed.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && quint64(info.st_dev) == recorded.device
        && quint64(info.st_ino) == recorded.inode && (kind == Kind::file || info.st_size == 0)) {
        // The writer holds its lock while it runs: a held file is still being written.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
            outcome = Outcome::held;
        else if (FilePlacement::nameIsOurs(fd, QFile::decodeName(recorded.path))
                 && ::unlink(recorded.path.constData()) == 0)
            outcome = Outcome::removed;
    }
    ::close(fd);
    return outcome;
}

} // namespace

QString folder()
{
    return stateFolder() + QStringLiteral("/unfinished");
}

std::expected<QString, FileError> record(int fd, const QString& path, Kind kind)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return std::unexpected(FileError{path, errno});
    const QString records = folder();
    if (!QDir().mkpath(records))
        return std::unexpected(FileError{records, EACCES});
    const QString name = QDir(records).filePath(FilePlacement::randomLetters(12)
                                                + QLatin1String(kind == Kind::file ? recordSuffix : placeholderSuffix));
    // The record itself needs none.
    auto file = FilePlacement::HiddenFile::forNew(name, 0600, FilePlacement::Leftover::unrecorded);
    if (!file)
        return std::unexpected(file.error());
    if (auto written = file->write(encode(info, path)); !written)
        return std::unexpected(written.error());
    return file->placeNew(name);
}

std::optional<Record> parseRecord(const QByteArray& bytes)
{
    const qsizetype newline = bytes.indexOf('\n');
    if (newline < 0)
        return std::nullopt;
    const QList<QByteArray> numbers = bytes.left(newline).split(' ');
    if (numbers.size() != 2)
        return std::nullopt;
    bool deviceOk = false;
    bool inodeOk = false;
    Record record{numbers[0].toULongLong(&deviceOk), numbers[1].toULongLong(&inodeOk), bytes.mid(newline + 1)};
    // Only an absolute path, and one a file name can have (no NUL byte).
    if (!deviceOk || !inodeOk || !record.path.startsWith('/') || record.path.contains('\0'))
        return std::nullopt;
    return record;
}

void forget(const QString& record)
{
    if (!record.isEmpty())
        (void)::unlink(QFile::encodeName(record).constData());
}

Swept sweep()
{
    holdForTests();
    Swept swept;
    const QDir records(folder());
    const QStringList names = records.entryList(
        {QStringLiteral("*") + QLatin1String(recordSuffix), QStringLiteral("*") + QLatin1String(placeholderSuffix)},
        QDir::Files);
    for (const QString& name : names) {
        const QString recordPath = records.filePath(name);
        // A link at the name is followed; the open never waits (a pipe), and only a regular
        // file of at most the bound is read. One that cannot be opened or read whole (a device,
        // a larger file) is no record this program could have written: it is left where it is.
        const auto bytes = RegularFile::read(recordPath, maxRecordBytes, RegularFile::Links::follow);
        if (!bytes) {
            if (bytes.error().isNoDocument())
                qWarning().noquote() << "[Vantrel] the record of an unfinished write" << recordPath
                                     << "is left as it is:" << bytes.error().message();
            continue;
        }
        const std::optional<Record> recorded = parseRecord(*bytes);
        if (!recorded) {
            forget(recordPath);
            continue;
        }
        const QString path = QFile::decodeName(recorded->path);
        const Kind kind = name.endsWith(QLatin1String(placeholderSuffix)) ? Kind::placeholder : Kind::file;
        switch (sweepOne(*recorded, kind)) {
        case Outcome::removed:
            swept.removed << path;
            forget(recordPath);
            break;
        case Outcome::held:
            swept.held << path;
            break;
        case Outcome::replaced:
            swept.replaced << path;
            forget(recordPath);
            break;
        }
    }
    // A record that a process died writing, where the state folder has no nameless files: the
    // folder is this program's own, and nobody holds such a file once its writer is gone.
    for (const QString& name : records.entryList({QStringLiteral(".*")}, QDir::Files | QDir::Hidden)) {
        const QByteArray native = QFile::encodeName(records.filePath(name));
        const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && FilePlacement::nameIsOurs(fd, QFile::decodeName(native)))
            (void)::unlink(native.constData());
        ::close(fd);
    }
    return swept;
}

} // namespace vantrel::UnfinishedFiles
