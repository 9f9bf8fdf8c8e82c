// The update feed's text: its items, and the one offered to the running version.

#include "FuzzSupport.h"

#include "services/update/UpdateFeed.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vantrel;
    const auto items = UpdateFeed::parse(fuzz::bytes(data, size));
    if (items) {
        (void)UpdateFeed::newestUpdate(*items, QStringLiteral("1.0.0"));
        (void)UpdateFeed::newestUpdate(*items, QStringLiteral("0.1.0"));
    }
    return 0;
}
