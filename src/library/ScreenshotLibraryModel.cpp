#include "library/ScreenshotLibraryModel.h"

#include "app/AppPreferences.h"

namespace vantrel {

ScreenshotLibraryModel::ScreenshotLibraryModel(QObject* parent)
    : ScreenshotLibraryModel(
        [] {
            return AppPreferences::resolvedDirectory(QString::fromLatin1(AppPreferences::screenshotDirectoryKey),
                                                     AppPreferences::defaultScreenshotDirectory());
        },
        parent)
{
}

ScreenshotLibraryModel::ScreenshotLibraryModel(DirectoryProvider directory, QObject* parent)
    : MediaLibraryModel(MediaKind::screenshots(), MediaThumbnailCache::images(), std::move(directory), parent)
{
}

} // namespace vantrel
