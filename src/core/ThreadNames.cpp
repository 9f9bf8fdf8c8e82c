/*
 * Gives the calling thread its system name and lists it in one process-wide registry. Naming goes
 * through a thread-local entry, whose destructor removes the thread from the list as it ends. One
 * mutex guards adding, removing and reading.
 */
#include "core/ThreadNames.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <string>

namespace vantrel {
namespace {

struct Registry {
    std::mutex mutex;
    std::vector<ThreadNames::Live> threads;
};

// Never destroyed: threads may still end after the statics have gone.
Registry& registry()
{
    static auto* instance = new Registry;
    return *instance;
}

// This thread's entry in the registry, taken out as the thread ends.
struct Entry {
    bool registered = false;

    void set(ThreadName name)
    {
        Registry& r = registry();
        const pid_t tid = ::gettid();
        std::lock_guard lock(r.mutex);
        // A thread named a second time keeps its one row, with the new name.
        auto it = std::find_if(r.threads.begin(), r.threads.end(), [tid](const auto& live) { return live.tid == tid; });
        if (it != r.threads.end())
            it->name = name;
        else
            r.threads.push_back({tid, name});
        registered = true;
    }

    ~Entry()
    {
        if (!registered)
            return;
        Registry& r = registry();
        const pid_t tid = ::gettid();
        std::lock_guard lock(r.mutex);
        std::erase_if(r.threads, [tid](const auto& live) { return live.tid == tid; });
    }
};

thread_local Entry entry;

} // namespace

void ThreadNames::nameCurrentThread(ThreadName name)
{
    // The copy into a std::string supplies the terminating null that a string_view does not
    // promise.
    pthread_setname_np(pthread_self(), std::string(name.text()).c_str());
    entry.set(name);
}

std::vector<ThreadNames::Live> ThreadNames::live()
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // The copy is made before the lock is released, so callers hold a snapshot.
    return r.threads;
}

} // namespace vantrel
