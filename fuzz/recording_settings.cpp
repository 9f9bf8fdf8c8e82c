// The stored RecordingSettings record (used as read).

#include "StoredRecord.h"

#include "recording/settings/RecordingSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vantrel;
    return fuzz::decodeStoredRecord<RecordingSettings>(data, size, QStringLiteral("recording.settings"),
                                                       [](const RecordingSettings& r) { return r; });
}
