// The export's stored options as the app reads them, then on into the plan they make for
// canvases from tiny to large: every size of the plan is a whole, even number of pixels of at
// least 2, the crop lies inside the canvas, and nothing is scaled up.

#include "StoredRecord.h"

#include "export/ExportOptions.h"
#include "export/geometry/ExportGeometry.h"

#include <cmath>
#include <cstdlib>

namespace {

using namespace vantrel;

void planWith(const ExportOptions& options)
{
    const QSizeF canvases[] = {{2, 2}, {3, 7}, {1920, 1080}, {1080, 1920}, {3841, 2159}, {7680, 4320}, {33, 20000}};
    for (const QSizeF canvas : canvases) {
        const ExportGeometry::Plan plan = ExportGeometry::plan(canvas, options);
        const auto evenAtLeastTwo = [](double side) {
            return std::isfinite(side) && side >= 2 && std::fmod(side, 2.0) == 0.0;
        };
        if (!evenAtLeastTwo(plan.renderSize.width()) || !evenAtLeastTwo(plan.renderSize.height()))
            std::abort();
        const QRectF crop = plan.cropRect;
        if (!(crop.left() >= 0 && crop.top() >= 0 && crop.right() <= canvas.width() + 1
              && crop.bottom() <= canvas.height() + 1))
            std::abort();
        if (plan.renderSize.width() > crop.width() + 2 || plan.renderSize.height() > crop.height() + 2)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return fuzz::decodeStoredRecord<ExportOptions>(data, size, QString::fromLatin1(ExportOptions::storageKey),
                                                   [](const ExportOptions& r) {
                                                       const ExportOptions sound = r.sanitized();
                                                       planWith(sound);
                                                       return sound;
                                                   });
}
