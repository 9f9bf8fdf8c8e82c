// A crash record left by an earlier run, as the next launch reads it.

#include "FuzzSupport.h"

#include "platform/CrashRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vantrel;
    const auto record = CrashRecord::parse(fuzz::bytes(data, size));
    if (record) {
        (void)CrashRecord::signalName(record->signal);
        (void)record->serialized();
    } else {
        (void)CrashRecord::describe(record.error());
    }
    return 0;
}
