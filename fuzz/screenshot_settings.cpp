// The stored ScreenshotSettings record (used as read).

#include "StoredRecord.h"

#include "screenshots/ScreenshotSettings.h"

// Decodes the input under the key screenshot.settings through the shared stored-record helper; the
// callback hands the record back unchanged, with no sanitizing step.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vantrel;
    return fuzz::decodeStoredRecord<ScreenshotSettings>(data, size, QStringLiteral("screenshot.settings"),
                                                        [](const ScreenshotSettings& r) { return r; });
}
