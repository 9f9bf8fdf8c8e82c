#include "platform/x11/XConnection.h"

#include <QtGlobal>

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

using namespace vantrel;

// The input listeners, the cursor source and the hot keys each open a connection of their own
// on their own thread, and may do so at the same moment. Every one answers; and the opening,
// which reads the authority file's name from a static buffer of libXau, is one at a time (a
// ThreadSanitizer build reports the overlap otherwise).
TEST(XConnectionTest, ConnectionsOpenedOnManyThreadsAtOnceAllAnswer)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs the X session of scripts/test";
    constexpr int threads = 8;
    constexpr int rounds = 4;
    std::latch start(threads);
    std::atomic<int> answered = 0;
    std::vector<std::jthread> openers;
    for (int i = 0; i < threads; ++i) {
        openers.emplace_back([&] {
            start.arrive_and_wait();
            for (int round = 0; round < rounds; ++round) {
                auto connection = x11::XConnection::open();
                if (connection && !connection->hasError())
                    ++answered;
            }
        });
    }
    openers.clear();
    EXPECT_EQ(answered, threads * rounds);
}
