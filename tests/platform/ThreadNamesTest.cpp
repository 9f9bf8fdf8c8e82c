/*
 * Names a short-lived thread, reads the name back from the kernel on that same thread and compares
 * it with what was expected.
 */
#include "platform/ThreadNames.h"

#include <QFile>

#include <gtest/gtest.h>

#include <string>
#include <thread>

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

std::string nameOnAThread(std::string_view name)
{
    std::string seen;
    // The join comes before seen is read, so the two threads never touch it at once.
    std::thread([&] {
        ThreadNames::nameCurrentThread(name);
        seen = kernelName();
    }).join();
    return seen;
}

} // namespace

TEST(ThreadNamesTest, EveryThreadShowsItsWholeName)
{
    for (std::string_view name : ThreadNames::all)
        EXPECT_EQ(nameOnAThread(name), name);
}

TEST(ThreadNamesTest, ALongerNameIsCutToFifteenBytes)
{
    // Linux keeps 16 bytes, the ending zero included.
    EXPECT_EQ(nameOnAThread("vt-0123456789abcdef"), "vt-0123456789ab");
}
