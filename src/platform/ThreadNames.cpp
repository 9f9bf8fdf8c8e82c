/*
 * Names the calling thread, cutting first because pthread_setname_np refuses longer names instead
 * of shortening them.
 */
#include "platform/ThreadNames.h"

#include <pthread.h>

#include <string>

namespace vantrel::ThreadNames {

void nameCurrentThread(std::string_view name)
{
    const std::string cut(name.substr(0, maxLength));
    pthread_setname_np(pthread_self(), cut.c_str());
}

} // namespace vantrel::ThreadNames
