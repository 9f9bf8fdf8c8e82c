// The launch of the real program sweeps the hidden files that an earlier run recorded while
// writing them (on a file system without nameless files) and that a kill cut short: a recorded
// file still the same is removed, one whose name now holds another file stays.
#include "platform/UnfinishedFiles.h"
#include "support/AppProcess.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <cstdio>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Records `path` as an export on a file system without nameless files does, in the state
// folder under `stateHome`.
bool recordIn(const QString& stateHome, const QString& path)
{
    const QByteArray saved = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", QFile::encodeName(stateHome));
    QFile file(path);
    const bool recorded = file.open(QIODevice::ReadOnly) && UnfinishedFiles::record(file.handle(), path).has_value();
    qputenv("XDG_STATE_HOME", saved);
    return recorded;
}

TEST(LaunchSweep, RemovesARecordedFileLeftByAKilledExportAndNothingElse)
{
    test::AppProcess app{QStringLiteral(VANTREL_BINARY)};
    ASSERT_TRUE(app.isValid());
    const QString videos = app.homeFile(QStringLiteral("videos"));
    const QString stateHome = app.homeFile(QStringLiteral("state"));
    const QString records = stateHome + QStringLiteral("/Vantrel/unfinished");
    ASSERT_TRUE(QDir().mkpath(videos));

    const QString left = videos + QStringLiteral("/.long_edited.mp4.part");
    ASSERT_TRUE(writeFile(left, QByteArray(64 * 1024, 'm')));
    ASSERT_TRUE(recordIn(stateHome, left));
    // A recorded name that holds another file by now (its inode differs): not ours to remove.
    const QString reused = videos + QStringLiteral("/.other.mov.part");
    ASSERT_TRUE(writeFile(reused, "first"));
    ASSERT_TRUE(recordIn(stateHome, reused));
    ASSERT_TRUE(writeFile(videos + QStringLiteral("/replacement"), "someone else's"));
    ASSERT_EQ(::rename(QFile::encodeName(videos + QStringLiteral("/replacement")).constData(),
                       QFile::encodeName(reused).constData()),
              0);
    ASSERT_EQ(QDir(records).entryList(QDir::Files).size(), 2);

    ASSERT_TRUE(app.start()) << app.log().toStdString();
    ASSERT_TRUE(app.waitForLog(QStringLiteral("removed the file of an interrupted export: ") + left, 60000))
        << app.log().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QDir(records).isEmpty(); }, 60000));
    EXPECT_FALSE(QFile::exists(left));
    QFile kept(reused);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "someone else's");
}

} // namespace
