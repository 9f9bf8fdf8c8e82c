// Installs the crash reporter, writes this run's record path and a line break to stdout, then
// ends the way its one argument says:
//   segv      reads through a null pointer
//   abort     calls abort()
//   overflow  overflows the main thread's stack
//   threads   two threads read through a null pointer at the same moment
//   wait      waits for a signal from outside
// Exit code 3: the reporter could not be installed; 2: unknown argument.
#include "services/CrashReporter.h"

#include <QByteArray>

#include <cstdlib>
#include <cstring>
#include <latch>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

volatile int* volatile nowhere = nullptr;

// Reading through the null pointer is the point: the undefined-behaviour sanitizer would stop
// the program at the read before the fault the crash reporter is to see.
__attribute__((noinline, no_sanitize("undefined"))) int readNowhere()
{
    return *nowhere;
}

// Deep enough to overflow any stack; the array keeps each frame large and the sum keeps the
// call from becoming a loop.
int descend(int depth)
{
    volatile char frame[4096];
    frame[0] = static_cast<char>(depth);
    if (depth < 0)
        return 0;
    return descend(depth + 1) + frame[0];
}

} // namespace

int main(int argc, char** argv)
{
    // No core files from the crashes on purpose.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);

    if (argc != 2)
        return 2;
    vantrel::CrashReporter& reporter = vantrel::CrashReporter::shared();
    if (!reporter.install())
        return 3;
    const QByteArray line = reporter.recordPath().toLocal8Bit() + '\n';
    if (::write(STDOUT_FILENO, line.constData(), std::size_t(line.size())) != line.size())
        return 3;

    const char* mode = argv[1];
    if (std::strcmp(mode, "segv") == 0)
        return readNowhere();
    if (std::strcmp(mode, "abort") == 0)
        std::abort();
    if (std::strcmp(mode, "overflow") == 0)
        return descend(argc);
    if (std::strcmp(mode, "threads") == 0) {
        std::latch start(2);
        const auto crash = [&start] {
            start.arrive_and_wait();
            readNowhere();
        };
        std::thread first(crash);
        std::thread second(crash);
        first.join();
        second.join();
        return 0;
    }
    if (std::strcmp(mode, "wait") == 0) {
        for (;;)
            ::pause();
    }
    return 2;
}
