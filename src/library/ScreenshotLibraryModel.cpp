#include "library/ScreenshotLibraryModel.h"

#include "library/LibraryHosts.h"
#include "platform/Workspace.h"
#include "screenshots/log/ScreenshotLog.h"

#include <QFileInfo>
#include <QPointer>

#include <memory>
#include <utility>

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
    // then. A tray that goes first may never answer: the add ends when it goes, so the file
    // does not stay marked as being added. Whichever comes first ends it, once.
    QPointer<ScreenshotLibraryModel> self(this);
    QPointer<ShotTrayHost> host(&tray);
    auto finish = std::make_shared<std::function<void(std::optional<QImage>, bool)>>();
    auto trayGone = std::make_shared<QMetaObject::Connection>();
    *finish = [self, host, path, trayGone, done = std::move(done)](std::optional<QImage> image, bool trayWent) mutable {
        QObject::disconnect(*trayGone);
        if (self) {
            if (trayWent || !host) {
                // Nothing to add to, and nothing went wrong with the file.
            } else if (image && !image->isNull()) {
                host->addShotAndSelect(*image, path);
            } else {
                //: Screenshot library error
                self->setError(tr("Could not read %1").arg(QFileInfo(path).fileName()));
            }
            self->endAdding(path);
        }
        if (done)
            std::exchange(done, {})();
    };
    const auto once = [finish](std::optional<QImage> image, bool trayWent) {
        if (auto run = std::exchange(*finish, {}))
            run(std::move(image), trayWent);
    };
    *trayGone = connect(&tray, &QObject::destroyed, this, [once] { once(std::nullopt, true); });
    tray.decodeImage(path, [once](std::optional<QImage> image) { once(std::move(image), false); });
}

} // namespace vantrel

#include "moc_ScreenshotLibraryModel.cpp"
