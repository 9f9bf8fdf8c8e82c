// The running copy's socket and the second launch's hand-over, in one process: the second
// launch's side runs on a thread of its own, as it blocks.
#include "shell/SingleInstance.h"

#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <future>

using namespace vantrel;
using namespace std::chrono_literals;

namespace {

constexpr int limitMs = 30000;

template <class T> bool waitFor(std::future<T>& result)
{
    return QTest::qWaitFor([&] { return result.wait_for(0ms) == std::future_status::ready; }, limitMs);
}

TEST(SingleInstance, EachConfigurationFolderHasAPlaceOfItsOwn)
{
    const auto ann = SingleInstance::placeFor(QStringLiteral("/home/ann/.config/Vantrel"), QStringLiteral("/run/u"));
    const auto again = SingleInstance::placeFor(QStringLiteral("/home/ann/.config/Vantrel"), QStringLiteral("/run/u"));
    const auto bob = SingleInstance::placeFor(QStringLiteral("/home/bob/.config/Vantrel"), QStringLiteral("/run/u"));
    EXPECT_EQ(ann.lockFile, again.lockFile);
    EXPECT_EQ(ann.socket, again.socket);
    EXPECT_NE(ann.lockFile, bob.lockFile);
    EXPECT_NE(ann.socket, bob.socket);
    EXPECT_TRUE(ann.lockFile.startsWith(QStringLiteral("/run/u/vantrel-"))) << ann.lockFile.toStdString();
    EXPECT_TRUE(ann.lockFile.endsWith(QStringLiteral(".lock")));
    EXPECT_TRUE(ann.socket.endsWith(QStringLiteral(".socket")));
}

// A socket file that a crashed copy left behind is replaced; a hand-over then reaches the
// listening copy, which is asked once for its panel.
TEST(SingleInstance, AHandOverReachesTheListeningCopy)
{
    QTemporaryDir dir;
    const QString socket = dir.filePath(QStringLiteral("vantrel.socket"));
    {
        QFile stale(socket);
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    }
    SingleInstance running;
    QSignalSpy asked(&running, &SingleInstance::panelRequested);
    const auto listening = running.listen(socket);
    ASSERT_TRUE(listening.has_value()) << listening.error().toStdString();

    auto handed = std::async(std::launch::async, [socket] { return SingleInstance::handOver(socket, 60s); });
    ASSERT_TRUE(waitFor(handed));
    const auto result = handed.get();
    EXPECT_TRUE(result.has_value()) << result.error().toStdString();
    EXPECT_EQ(asked.count(), 1);
}

// A copy that took the lock but does not listen yet is tried again until it does.
TEST(SingleInstance, AHandOverWaitsForACopyThatIsStillStarting)
{
    QTemporaryDir dir;
    const QString socket = dir.filePath(QStringLiteral("vantrel.socket"));
    auto handed = std::async(std::launch::async, [socket] { return SingleInstance::handOver(socket, 60s); });
    SingleInstance running;
    QSignalSpy asked(&running, &SingleInstance::panelRequested);
    ASSERT_TRUE(running.listen(socket).has_value());
    ASSERT_TRUE(waitFor(handed));
    EXPECT_TRUE(handed.get().has_value());
    EXPECT_EQ(asked.count(), 1);
}

TEST(SingleInstance, AHandOverToNobodyFailsAtTheLimit)
{
    QTemporaryDir dir;
    const QString socket = dir.filePath(QStringLiteral("vantrel.socket"));
    const auto result = SingleInstance::handOver(socket, 300ms);
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().contains(socket)) << result.error().toStdString();
}

// Anything but the one request is dropped unanswered and opens nothing.
TEST(SingleInstance, AnotherRequestIsDropped)
{
    QTemporaryDir dir;
    const QString socket = dir.filePath(QStringLiteral("vantrel.socket"));
    SingleInstance running;
    QSignalSpy asked(&running, &SingleInstance::panelRequested);
    ASSERT_TRUE(running.listen(socket).has_value());

    for (const QByteArray& request : {QByteArray("quit\n"), QByteArray(200, 'x')}) {
        SCOPED_TRACE(request.left(20).toStdString());
        auto answer = std::async(std::launch::async, [socket, request] {
            QLocalSocket client;
            client.connectToServer(socket);
            if (!client.waitForConnected(limitMs))
                return QByteArray("<not connected>");
            client.write(request);
            client.waitForBytesWritten(limitMs);
            QByteArray read;
            while (client.waitForReadyRead(limitMs))
                read += client.readAll();
            return read + client.readAll();
        });
        ASSERT_TRUE(waitFor(answer));
        EXPECT_EQ(answer.get(), QByteArray());
    }
    EXPECT_EQ(asked.count(), 0);
}

} // namespace
