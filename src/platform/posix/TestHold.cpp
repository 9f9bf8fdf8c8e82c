#include "platform/TestHold.h"

#include <QtGlobal>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

// Set to 1 by the build for tests (the CMake option VANTREL_TEST_OVERRIDES), on this file only.
#ifndef VANTREL_TEST_OVERRIDES
#define VANTREL_TEST_OVERRIDES 0
#endif

namespace vantrel::TestHold {

void onPipe(const char* variable, const char* what)
{
    if (VANTREL_TEST_OVERRIDES == 0)
        return;
    const char* pipe = std::getenv(variable);
    if (!pipe || !*pipe)
        return;
    qInfo("[Vantrel] %s waits for a writer of %s (%s)", what, pipe, variable);
    int fd = -1;
    do {
        fd = ::open(pipe, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0)
        ::close(fd);
}

} // namespace vantrel::TestHold
