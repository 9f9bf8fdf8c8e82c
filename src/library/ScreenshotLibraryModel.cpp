#include "library/ScreenshotLibraryModel.h"

namespace vantrel {

ScreenshotLibraryModel::ScreenshotLibraryModel(DirectoryProvider directory, QObject* parent)
    : MediaLibraryModel(MediaKind::screenshots(), MediaThumbnailCache::images(), std::move(directory), parent)
{
}

} // namespace vantrel
