// Giving freed memory back: the huge-page advice an encoder leaves on its ranges is taken
// back from every anonymous mapping once no work is busy, and what the memory holds is
// untouched.
#include "platform/FreedMemory.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <optional>

using namespace vantrel;

namespace {

// The VmFlags of the mapping that holds `address`, as /proc/self/smaps shows them.
std::optional<QList<QByteArray>> vmFlagsAt(const void* address)
{
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    const auto at = reinterpret_cast<quintptr>(address);
    bool inside = false;
    // A file of /proc has no size: read until a line comes back empty.
    for (QByteArray line = smaps.readLine(); !line.isEmpty(); line = smaps.readLine()) {
        const QList<QByteArray> range = line.split(' ').first().split('-');
        bool fromOk = false;
        bool toOk = false;
        const quintptr from = range.size() == 2 ? range[0].toULongLong(&fromOk, 16) : 0;
        const quintptr to = range.size() == 2 ? range[1].toULongLong(&toOk, 16) : 0;
        if (fromOk && toOk)
            inside = from <= at && at < to;
        else if (inside && line.startsWith("VmFlags:"))
            return line.mid(8).trimmed().split(' ');
    }
    return std::nullopt;
}

struct Mapping {
    explicit Mapping(std::size_t bytes) : size(bytes)
    {
        void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        data = p == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(p);
    }
    ~Mapping()
    {
        if (data)
            munmap(data, size);
    }
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    std::size_t size;
    std::uint8_t* data = nullptr;
};

} // namespace

// While work is busy the advice stays (its encoder still uses the pages); after, it goes.
TEST(FreedMemory, TakesBackHugePageAdviceOnceNoWorkIsBusyAndKeepsTheContents)
{
    constexpr std::size_t bytes = 8u << 20;
    Mapping advised(bytes);
    Mapping plain(bytes);
    ASSERT_TRUE(advised.data && plain.data);
    if (madvise(advised.data, bytes, MADV_HUGEPAGE) != 0)
        GTEST_SKIP() << "this kernel has no transparent huge pages";
    for (std::size_t i = 0; i < bytes; ++i) {
        advised.data[i] = static_cast<std::uint8_t>(i * 7);
        plain.data[i] = static_cast<std::uint8_t>(i * 13);
    }
    const auto before = vmFlagsAt(advised.data);
    ASSERT_TRUE(before);
    ASSERT_TRUE(before->contains("hg")) << before->join(' ').constData();

    {
        const FreedMemory::Busy recording;
        EXPECT_FALSE(FreedMemory::release());
        const auto during = vmFlagsAt(advised.data);
        ASSERT_TRUE(during);
        EXPECT_TRUE(during->contains("hg")) << during->join(' ').constData();
    }

    FreedMemory::release();
    const auto after = vmFlagsAt(advised.data);
    ASSERT_TRUE(after);
    EXPECT_FALSE(after->contains("hg")) << after->join(' ').constData();
    EXPECT_TRUE(after->contains("nh")) << after->join(' ').constData();
    for (std::size_t i = 0; i < bytes; ++i) {
        ASSERT_EQ(advised.data[i], static_cast<std::uint8_t>(i * 7)) << "byte " << i;
        ASSERT_EQ(plain.data[i], static_cast<std::uint8_t>(i * 13)) << "byte " << i;
    }
    // A mapping nobody advised keeps the system's default.
    const auto untouched = vmFlagsAt(plain.data);
    ASSERT_TRUE(untouched);
    EXPECT_FALSE(untouched->contains("nh")) << untouched->join(' ').constData();
}
