// A record of a hidden file left by an earlier run, as the next launch's sweep reads it.

#include "FuzzSupport.h"

#include "platform/UnfinishedFiles.h"

#include <QFile>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vantrel;
    if (const auto record = UnfinishedFiles::parseRecord(fuzz::bytes(data, size)))
        (void)QFile::decodeName(record->path);
    return 0;
}
