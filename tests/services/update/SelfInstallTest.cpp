// Keeping the previous program while a new one is put in place: the kept file is locked from
// the moment its name appears, so another copy's clean-up of leftovers never removes it, and
// it goes back in place when asked.
#include "platform/FilePlacement.h"
#include "services/update/SelfInstall.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "support/FileBytes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <expected>
#include <thread>
#include <unistd.h>

using namespace vantrel;

namespace {

using test::writeExecutable;

// The user the installation runs as: this one, or, for a test run by the superuser (whose copy
// never replaces itself), another who is given the program and its folder.
SelfInstall::User installer(const QString& executable)
{
    if (::geteuid() != 0)
        return SelfInstall::User::effective();
    const SelfInstall::User someone{4242, 4242};
    for (const QString& path : {QFileInfo(executable).absolutePath(), executable})
        EXPECT_EQ(::chown(QFile::encodeName(path).constData(), someone.uid, someone.gid), 0) << path.toStdString();
    return someone;
}

QStringList keptNames(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral(".vantrel.previous-*")}, QDir::Files | QDir::Hidden | QDir::System);
}

// Installs over `executable` on another thread while this one, as another copy starting,
// removes leftovers the moment a kept previous file shows; returns what that removed.
struct Raced {
    std::expected<std::unique_ptr<SelfInstall::Installation>, UpdateError> installed = std::unexpected(
        UpdateError{QStringLiteral("not run")});
    QStringList removed;
    bool seen = false;
};

Raced installWhileAnotherCopyCleansUp(const QString& executable, const QByteArray& program)
{
    Raced raced;
    const SelfInstall::User user = installer(executable);
    std::atomic<bool> done{false};
    std::thread installer([&] {
        raced.installed = SelfInstall::install(executable, program, user);
        done = true;
    });
    const QString folder = QFileInfo(executable).absolutePath();
    QElapsedTimer waited;
    waited.start();
    while (!done && waited.elapsed() < 120000) {
        if (!keptNames(folder).isEmpty()) {
            raced.seen = true;
            raced.removed = SelfInstall::removeLeftovers(executable);
            break;
        }
        std::this_thread::yield();
    }
    installer.join();
    raced.removed += SelfInstall::removeLeftovers(executable);
    return raced;
}

} // namespace

// Where the file system has no hard links the previous program is copied, which takes a while
// for a large program: all that time another copy's clean-up finds the copy locked and leaves
// it, and restore() puts it back.
TEST(SelfInstallTest, ACopiedPreviousProgramIsLockedFromItsFirstMoment)
{
    QTemporaryDir dir;
    const QString executable = dir.filePath(QStringLiteral("vantrel"));
    const QByteArray oldProgram = QByteArray(48 << 20, 'o');
    ASSERT_TRUE(writeExecutable(executable, oldProgram));

    FilePlacement::testing::refuseCalls(0, EPERM); // no hard links, as on SMB/CIFS
    Raced raced = installWhileAnotherCopyCleansUp(executable, "new program");
    FilePlacement::testing::refuseCalls(0, 0);
    ASSERT_TRUE(raced.installed.has_value()) << raced.installed.error().reason.toStdString();
    EXPECT_TRUE(raced.seen);
    EXPECT_TRUE(raced.removed.isEmpty()) << raced.removed.join(u' ').toStdString();
    auto& installation = **raced.installed;
    EXPECT_EQ(test::readBytes(executable), QByteArray("new program"));
    ASSERT_EQ(keptNames(dir.path()).size(), 1);

    ASSERT_TRUE(installation.restore().has_value());
    EXPECT_TRUE(test::readBytes(executable) == oldProgram);
    EXPECT_TRUE(keptNames(dir.path()).isEmpty());
}

// With hard links the kept name is a second link to the program itself; the lock taken on the
// program before that link holds it, so clean-ups while the installation lasts leave it, and
// keep() removes it.
TEST(SelfInstallTest, ALinkedPreviousProgramIsKeptUntilTheInstallationEnds)
{
    QTemporaryDir dir;
    const QString executable = dir.filePath(QStringLiteral("vantrel"));
    ASSERT_TRUE(writeExecutable(executable, "old program"));

    Raced raced = installWhileAnotherCopyCleansUp(executable, "new program");
    ASSERT_TRUE(raced.installed.has_value()) << raced.installed.error().reason.toStdString();
    EXPECT_TRUE(raced.removed.isEmpty()) << raced.removed.join(u' ').toStdString();
    const QStringList kept = keptNames(dir.path());
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(test::readBytes(dir.filePath(kept.first())), QByteArray("old program"));

    (*raced.installed)->keep();
    EXPECT_TRUE(keptNames(dir.path()).isEmpty());
    EXPECT_EQ(test::readBytes(executable), QByteArray("new program"));
}

// Another copy cleaning up all the while, many installations over: the kept previous program
// is never taken, so each can be put back.
TEST(SelfInstallTest, ACleanUpRunningAllTheWhileNeverTakesTheKeptProgram)
{
    struct Case {
        const char* name;
        int linkError;
    };
    for (const Case& c : {Case{"linked", 0}, Case{"copied", EPERM}}) {
        QTemporaryDir dir;
        const QString executable = dir.filePath(QStringLiteral("vantrel"));
        ASSERT_TRUE(writeExecutable(executable, "old program"));
        const SelfInstall::User user = installer(executable);
        FilePlacement::testing::refuseCalls(0, c.linkError);
        std::atomic<bool> stop{false};
        std::atomic<int> taken{0};
        std::thread cleaner([&] {
            while (!stop)
                taken += static_cast<int>(SelfInstall::removeLeftovers(executable).size());
        });
        int failures = 0;
        for (int round = 0; round < 300 && failures == 0; ++round) {
            // A copy run by the superuser for another user leaves the superuser's copy back in
            // place: it is given to that user again.
            if (round > 0 && user.uid != ::geteuid())
                (void)installer(executable);
            auto installed = SelfInstall::install(executable, "new program", user);
            if (!installed) {
                ADD_FAILURE() << c.name << ": " << installed.error().reason.toStdString();
                ++failures;
                continue;
            }
            if (auto restored = (*installed)->restore(); !restored) {
                ADD_FAILURE() << c.name << ": " << restored.error().reason.toStdString();
                ++failures;
            } else if (test::readBytes(executable) != "old program") {
                ADD_FAILURE() << c.name << ": the program put back is not the previous one";
                ++failures;
            }
        }
        stop = true;
        cleaner.join();
        FilePlacement::testing::refuseCalls(0, 0);
        EXPECT_EQ(taken.load(), 0) << c.name;
    }
}
