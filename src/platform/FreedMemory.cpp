#include "platform/FreedMemory.h"

#include "platform/PlatformLog.h"

#include <QElapsedTimer>

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace vantrel::FreedMemory {

namespace {

std::atomic<int> busyCount{0};

// The resident memory of the process in MB (-1 when unreadable).
double residentMB()
{
    std::FILE* statm = std::fopen("/proc/self/statm", "re");
    if (!statm)
        return -1.0;
    unsigned long size = 0;
    unsigned long resident = 0;
    const int read = std::fscanf(statm, "%lu %lu", &size, &resident);
    std::fclose(statm);
    if (read != 2)
        return -1.0;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Takes the huge-page advice back from every anonymous mapping that has it, the heap too.
// An encoder asks for huge pages for its frame buffers (x264 does); once they are freed,
// their ranges sit in the allocator's arena still marked, and the kernel keeps or rebuilds
// a whole 2 MB page over any of them that holds a single live byte, so a trim cannot shrink
// them. Without the advice the pages that hold nothing can go. The next encoder asks again
// for its own.
void dropHugePageAdvice()
{
    std::FILE* smaps = std::fopen("/proc/self/smaps", "re");
    if (!smaps)
        return;
    char line[4096]; // longer than any path, so every header is read whole
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    bool anonymous = false;
    while (std::fgets(line, sizeof line, smaps)) {
        unsigned long from = 0;
        unsigned long to = 0;
        int pathAt = 0;
        // A mapping's header: "from-to perms offset dev inode [path]".
        if (std::sscanf(line, "%lx-%lx %*s %*s %*s %*s %n", &from, &to, &pathAt) == 2 && pathAt > 0) {
            start = from;
            end = to;
            const char* path = line + pathAt;
            anonymous = *path == '\n' || *path == '\0' || std::strncmp(path, "[heap]", 6) == 0
                        || std::strncmp(path, "[anon", 5) == 0;
            continue;
        }
        if (anonymous && std::strncmp(line, "VmFlags:", 8) == 0 && std::strstr(line, " hg")) {
            // The header lines of smaps say where the mapping is; a mapping that changed
            // since it was read makes madvise fail harmlessly.
            madvise(reinterpret_cast<void*>(start), end - start, MADV_NOHUGEPAGE);
        }
    }
    std::fclose(smaps);
}

} // namespace

void keepOneArena()
{
    mallopt(M_ARENA_MAX, 1);
}

bool release()
{
    if (busyCount.load() > 0)
        return false;
    QElapsedTimer timer;
    timer.start();
    const double before = residentMB();
    dropHugePageAdvice();
    const bool released = malloc_trim(0) != 0;
    qCInfo(lcMemory, "Gave freed memory back: resident %.1f MB -> %.1f MB in %lld ms", before, residentMB(),
           static_cast<long long>(timer.elapsed()));
    return released;
}

Busy::Busy()
{
    busyCount.fetch_add(1);
}

Busy::~Busy()
{
    busyCount.fetch_sub(1);
}

} // namespace vantrel::FreedMemory
