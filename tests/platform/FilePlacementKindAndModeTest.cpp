// What a placed file keeps of its origin: a hidden file made again in a fallback keeps the kind
// a clean-up looks for, and a user document gets the bits of the user's umask, or those of the
// file it replaces, while the program's own files keep exactly the bits they ask for.
#include "platform/FilePlacement.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vantrel;

namespace {

mode_t bitsOf(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 07777 + 1; // no file: matches no mode
    return info.st_mode & 07777;
}

bool writeFile(const QString& path, const QByteArray& bytes, mode_t mode)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()
           && ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// The names created in a folder, as inotify saw them.
class CreatedNames {
public:
    explicit CreatedNames(const QString& folder)
    {
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ >= 0)
            ::inotify_add_watch(fd_, QFile::encodeName(folder).constData(), IN_CREATE | IN_MOVED_TO);
    }
    ~CreatedNames()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool watching() const { return fd_ >= 0; }
    // Everything seen so far (the events are queued by the kernel: nothing is missed).
    QStringList take()
    {
        QStringList names;
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            if (got <= 0)
                return names;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0)
                    names << QFile::decodeName(event->name);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int fd_ = -1;
};

} // namespace

// When something else was put at the hidden name, the bytes go through a new hidden file:
// that one carries the same kind, so a clean-up that looks for "<name>.update-…" files finds
// it if the process dies before it takes the name.
TEST(FilePlacementKind, TheFallbackHiddenFileKeepsTheKind)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("vantrel"));
    ASSERT_TRUE(writeFile(target, "old program", 0755));
    auto hidden = FilePlacement::HiddenFile::kept(target, 0755, QStringLiteral("update"));
    ASSERT_TRUE(hidden.has_value());
    ASSERT_TRUE(hidden->write("new program"));
    const QString hiddenName = hidden->path();
    // Another file takes the hidden name.
    const QString planted = dir.filePath(QStringLiteral("planted"));
    ASSERT_TRUE(writeFile(planted, "not ours", 0644));
    ASSERT_EQ(::rename(QFile::encodeName(planted).constData(), QFile::encodeName(hiddenName).constData()), 0);

    CreatedNames created(dir.path());
    ASSERT_TRUE(created.watching());
    ASSERT_TRUE(hidden->placeOver(target, 0755));

    QFile placed(target);
    ASSERT_TRUE(placed.open(QIODevice::ReadOnly));
    EXPECT_EQ(placed.readAll(), QByteArray("new program"));
    const QRegularExpression updateFile(QStringLiteral("^\\.vantrel\\.update-[A-Za-z0-9]{6}$"));
    const QStringList names = created.take();
    QStringList hiddenMade;
    for (const QString& name : names)
        if (name != QStringLiteral("vantrel"))
            hiddenMade << name;
    ASSERT_FALSE(hiddenMade.isEmpty()) << names.join(u' ').toStdString();
    for (const QString& name : hiddenMade)
        EXPECT_TRUE(updateFile.match(name).hasMatch()) << name.toStdString();
    // What was put at the hidden name stays as it was.
    QFile stays(hiddenName);
    ASSERT_TRUE(stays.open(QIODevice::ReadOnly));
    EXPECT_EQ(stays.readAll(), QByteArray("not ours"));
}

TEST(FilePlacementKind, TheKindIsReadBackFromTheHiddenName)
{
    const struct {
        const char* hidden;
        const char* kind;
    } cases[] = {
        {"/f/.vantrel.update-Ab12Cd", "update"},
        {"/f/.vantrel.previous-Ab12Cd", "previous"},
        {"/f/.vantrel.Ab12Cd", ""},
        {"/f/.clip.gif.part", ""},
        {"/f/.other.update-Ab12Cd", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FilePlacement::kindOf(QString::fromUtf8(c.hidden), QStringLiteral("/f/vantrel")),
                  QString::fromUtf8(c.kind))
            << c.hidden;
}

namespace {

struct ModeCase {
    const char* name;
    mode_t umask;
    int existing; // the bits of a file already at the name, -1: none
    bool ownFile; // the program's own file (asks for 0600), not a user document
    mode_t expected;
};

const ModeCase modeCases[] = {
    {"new document, umask 022", 022, -1, false, 0644},
    {"new document, umask 077", 077, -1, false, 0600},
    {"new document, umask 002", 002, -1, false, 0664},
    {"document over a private file", 022, 0600, false, 0600},
    {"document over a group-readable file", 077, 0640, false, 0640},
    {"document over a setuid and setgid file", 022, 06755, false, 0755},
    {"document over a setgid sticky file", 022, 03664, false, 0664},
    {"own file, umask 000", 000, -1, true, 0600},
    {"own file over a readable file", 022, 0644, true, 0600},
};

class FilePlacementMode : public testing::TestWithParam<ModeCase> {};

// The umask is read once per process, so each case runs in a process of its own, started
// afresh (the threadsafe death-test style runs the test again in a new process).
void placeAndCheck(const ModeCase& c, const QString& folder)
{
    ::umask(c.umask);
    const QString target = folder + QStringLiteral("/picture.png");
    if (c.existing >= 0 && !writeFile(target, "old", static_cast<mode_t>(c.existing)))
        ::_exit(2);
    if (c.ownFile) {
        if (!FilePlacement::writeReplacing(target, "new", 0600))
            ::_exit(3);
    } else if (c.existing >= 0) {
        if (!FilePlacement::writeReplacing(target, "new", FilePlacement::documentModeFor(target)))
            ::_exit(3);
    } else {
        auto placed = FilePlacement::writeNew(target, "new");
        if (!placed || *placed != target)
            ::_exit(3);
    }
    if (bitsOf(target) != c.expected) {
        std::fprintf(stderr, "mode %o, want %o\n", unsigned(bitsOf(target)), unsigned(c.expected));
        ::_exit(1);
    }
    ::_exit(0);
}

} // namespace

TEST_P(FilePlacementMode, TheBitsAreThoseOfTheUmaskOrOfTheReplacedFile)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_EXIT(placeAndCheck(GetParam(), dir.path()), testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, FilePlacementMode, testing::ValuesIn(modeCases),
                         [](const testing::TestParamInfo<ModeCase>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c)))
                                     name += *c;
                             return name;
                         });
