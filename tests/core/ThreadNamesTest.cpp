#include "core/ThreadNames.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <thread>

#include <unistd.h>

using namespace vantrel;

namespace {

// The calling thread's name as the kernel keeps it (what `top -H` shows).
std::string kernelName()
{
    QFile comm(QStringLiteral("/proc/thread-self/comm"));
    if (!comm.open(QIODevice::ReadOnly))
        return {};
    return comm.readAll().trimmed().toStdString();
}

bool onRecord(pid_t tid)
{
    return std::ranges::any_of(ThreadNames::live(), [tid](const ThreadNames::Live& live) { return live.tid == tid; });
}

} // namespace

TEST(ThreadNamesTest, EveryThreadShowsItsWholeName)
{
    for (const ThreadName name : ThreadNames::all) {
        std::string seen;
        std::thread([&] {
            ThreadNames::nameCurrentThread(name);
            seen = kernelName();
        }).join();
        EXPECT_EQ(seen, name.text());
    }
}

// A thread named from the table is on the record of ours, under that name, until it ends.
TEST(ThreadNamesTest, ANamedThreadIsRecordedUntilItEnds)
{
    pid_t tid = 0;
    bool whileAlive = false;
    std::optional<ThreadName> nameSeen;
    std::thread([&] {
        tid = ::gettid();
        EXPECT_FALSE(onRecord(tid)) << "not before it is named";
        ThreadNames::nameCurrentThread(ThreadNames::exporter);
        whileAlive = onRecord(tid);
        for (const ThreadNames::Live& live : ThreadNames::live())
            if (live.tid == tid)
                nameSeen = live.name;
    }).join();
    EXPECT_TRUE(whileAlive);
    ASSERT_TRUE(nameSeen);
    EXPECT_EQ(*nameSeen, ThreadNames::exporter);
    EXPECT_FALSE(onRecord(tid)) << "let go as it ended";
}

// The architecture notes name every thread and pool of ours, as the table has it.
TEST(ThreadNamesTest, TheArchitectureNotesNameEveryThread)
{
    QFile notes(QStringLiteral(VANTREL_ARCHITECTURE_NOTES));
    ASSERT_TRUE(notes.open(QIODevice::ReadOnly)) << VANTREL_ARCHITECTURE_NOTES;
    const QByteArray text = notes.readAll();
    for (const ThreadName name : ThreadNames::all) {
        const QByteArray quoted = '"' + QByteArray(name.text().data(), qsizetype(name.text().size())) + '"';
        EXPECT_TRUE(text.contains(quoted)) << quoted.constData() << " is not in " << VANTREL_ARCHITECTURE_NOTES;
    }
}
