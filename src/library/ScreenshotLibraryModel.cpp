#include "library/ScreenshotLibraryModel.h"

#include "library/LibraryHosts.h"
#include "platform/Workspace.h"
#include "library/log/ScreenshotLog.h"

namespace vantrel {

ScreenshotLibraryModel::ScreenshotLibraryModel(DirectoryProvider directory, QObject* parent)
    : ScreenshotLibraryModel(std::move(directory), MediaThumbnailCache::images(), Workspace::system(), parent)
{
}

ScreenshotLibraryModel::ScreenshotLibraryModel(DirectoryProvider directory,
                                               std::shared_ptr<MediaThumbnailCache> thumbnails, Workspace& workspace,
                                               QObject* parent)
    : MediaLibraryModel(MediaKind::screenshots(), std::move(thumbnails), &ScreenshotLog::logger, std::move(directory),
                        workspace, parent)
{
}

void ScreenshotLibraryModel::add(const MediaLibraryEntry&, ShotTrayHost&, std::function<void()> done)
{
    if (done)
        done();
}

} // namespace vantrel
