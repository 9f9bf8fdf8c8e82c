// "tray.json" as the stitch tray restores it, and the document it read written back.

#include "FuzzSupport.h"

#include "tray/engine/TrayDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vantrel;
    const auto document = TrayDocumentData::decoded(fuzz::bytes(data, size));
    if (!document)
        return 0;
    for (const auto& shot : document->shots)
        (void)TrayDocumentData::isBareFileName(shot.file);
    (void)document->encoded();
    return 0;
}
