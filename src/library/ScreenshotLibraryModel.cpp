#include "library/ScreenshotLibraryModel.h"

#include "library/LibraryHosts.h"
#include "platform/Workspace.h"
#include "library/log/ScreenshotLog.h"

#include <QFileInfo>
#include <QPointer>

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

void ScreenshotLibraryModel::add(const MediaLibraryEntry& entry, ShotTrayHost& tray, std::function<void()> done)
{
    const QString path = entry.path;
    if (!beginAdding(path)) {
        if (done)
            done();
        return;
    }
    // The import answers later, on the main thread; the library or the tray may be gone by
    // then.
    QPointer<ScreenshotLibraryModel> self(this);
    QPointer<ShotTrayHost> host(&tray);
    tray.decodeImage(path, [self, host, path, done = std::move(done)](std::optional<QImage> image) {
        if (self) {
            if (image && !image->isNull()) {
                if (host)
                    host->addShotAndSelect(*image, path);
            } else {
                //: Screenshot library error
                self->setError(tr("Could not read %1").arg(QFileInfo(path).fileName()));
            }
            self->endAdding(path);
        }
        if (done)
            done();
    });
}

} // namespace vantrel
