// The stored BackdropStyle record (sanitized, as its readers do).

#include "StoredRecord.h"

#include "export/BackdropStyle.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vantrel;
    return fuzz::decodeStoredRecord<BackdropStyle>(data, size, QString::fromLatin1(BackdropStyle::storageKey),
                                                   [](const BackdropStyle& r) { return r.sanitized(); });
}
