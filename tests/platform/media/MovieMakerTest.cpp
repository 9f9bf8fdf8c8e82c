#include "MediaFixtures.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sched.h>

using namespace vantrel::test;

namespace {

// Runs `make` while this thread (and so every thread it starts, the encoder's among them) may
// use only the processors in `allowed`; the thread's own set is restored afterwards.
template <typename Make> void withProcessors(const cpu_set_t& allowed, Make make)
{
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    ASSERT_EQ(sched_setaffinity(0, sizeof allowed, &allowed), 0);
    make();
    ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
}

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// A fixture movie must not depend on the machine that makes it: the tests compare its decoded
// pixels, and a CI machine has fewer cores than a developer's.
TEST(MovieMakerTest, TheSameSpecMakesTheSameFileOnOneProcessorAsOnAll)
{
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    if (CPU_COUNT(&all) < 2)
        GTEST_SKIP() << "this process may use one processor only";
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }

    const struct {
        const char* name;
        bool lossless;
    } cases[] = {{"lossy", false}, {"lossless", true}};
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MovieSpec spec;
        spec.lossless = c.lossless;
        const QString onOne = dir.filePath(QStringLiteral("%1-one.mp4").arg(QLatin1String(c.name)));
        const QString onAll = dir.filePath(QStringLiteral("%1-all.mp4").arg(QLatin1String(c.name)));
        withProcessors(one, [&] { ASSERT_TRUE(writeMovie(onOne, spec)); });
        withProcessors(all, [&] { ASSERT_TRUE(writeMovie(onAll, spec)); });
        const QByteArray first = bytesOf(onOne);
        ASSERT_FALSE(first.isEmpty());
        EXPECT_TRUE(first == bytesOf(onAll)) << "the movies differ";
    }
}
