// The stored ExportOptions record (sanitized, as its readers do).

#include "StoredRecord.h"

#include "export/ExportOptions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vantrel;
    return fuzz::decodeStoredRecord<ExportOptions>(data, size, QString::fromLatin1(ExportOptions::storageKey),
                                                   [](const ExportOptions& r) { return r.sanitized(); });
}
