// The updated copy's reports that it has started and that it is up: each file is created
// exclusively, never through a link, 0600, with the process id; the variable is taken out of
// the environment.
#include "platform/RelaunchReport.h"

#include <QFile>
#include <QTemporaryDir>

#include "support/FileBytes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include <unistd.h>

using namespace vantrel;

namespace {

TEST(RelaunchReport, BothStagesHoldTheProcessIdAndOnlyTheirOwnerReadsThem)
{
    QTemporaryDir dir;
    const QString token = dir.filePath(QStringLiteral("started"));
    const QString ready = RelaunchReport::readyPath(token);
    EXPECT_EQ(ready, dir.filePath(QStringLiteral("started.ready")));
    // Both functions are given the token, not the file they write: reportReady has to derive its
    // own path from it. Each stage is paired with the file expected to appear.
    for (const auto& [file, report] :
         {std::pair{token, &RelaunchReport::reportStarted}, std::pair{ready, &RelaunchReport::reportReady}}) {
        SCOPED_TRACE(file.toStdString());
        const auto reported = report(token);
        ASSERT_TRUE(reported.has_value()) << reported.error().toStdString();
        EXPECT_EQ(test::readBytes(file), QByteArray::number(::getpid()) + '\n');
        // Qt also sets the User bits, which describe the current user's access, so they are masked
        // out. What is left must be exactly the owner's read and write: a group, other or execute
        // bit fails the comparison.
        EXPECT_EQ(QFile::permissions(file) & ~(QFile::ReadUser | QFile::WriteUser),
                  QFile::ReadOwner | QFile::WriteOwner);
        // A stage is reported once.
        EXPECT_FALSE(report(token).has_value());
    }
}

TEST(RelaunchReport, AnExistingFileOrALinkIsNeverWritten)
{
    QTemporaryDir dir;
    const QString existing = dir.filePath(QStringLiteral("existing"));
    {
        // The inner scope closes the file, so its bytes are written out before a report tries the
        // path.
        QFile file(existing);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("someone else's");
    }
    const QString target = dir.filePath(QStringLiteral("target"));
    const QString link = dir.filePath(QStringLiteral("link"));
    // The target is never created, so the link dangles. A report that followed it would create the
    // target, which the last check would show.
    ASSERT_TRUE(QFile::link(target, link));

    for (const QString& token : {existing, link, dir.filePath(QStringLiteral("missing/started"))}) {
        SCOPED_TRACE(token.toStdString());
        const auto reported = RelaunchReport::reportStarted(token);
        ASSERT_FALSE(reported.has_value());
        EXPECT_TRUE(reported.error().contains(token)) << reported.error().toStdString();
    }
    EXPECT_EQ(test::readBytes(existing), "someone else's");
    EXPECT_FALSE(QFile::exists(target));
}

TEST(RelaunchReport, TheVariableIsTakenOutOfTheEnvironment)
{
    struct Case {
        const char* value; // nullptr: unset
        std::optional<QString> token;
        QString ignored;
    };
    // An empty value counts as unset. A relative path gives no token but is handed back through
    // the out parameter; an absolute one is the token.
    const Case cases[] = {
        {nullptr, std::nullopt, {}},
        {"", std::nullopt, {}},
        {"relative/started", std::nullopt, QStringLiteral("relative/started")},
        {"/run/user/1000/vantrel/started", QStringLiteral("/run/user/1000/vantrel/started"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.value)
            ::setenv(RelaunchReport::environmentVariable, c.value, 1);
        else
            ::unsetenv(RelaunchReport::environmentVariable);
        QString ignored;
        EXPECT_EQ(RelaunchReport::takeFromEnvironment(&ignored), c.token);
        EXPECT_EQ(ignored, c.ignored);
        // Holds for the refused value too: taking removes the variable whether or not it gave a
        // token.
        EXPECT_EQ(std::getenv(RelaunchReport::environmentVariable), nullptr);
    }
}

} // namespace
