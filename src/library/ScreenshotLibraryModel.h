#pragma once

#include "library/MediaLibraryModel.h"

#include <functional>

namespace vantrel {

class ShotTrayHost;

// The screenshots folder's list: png, jpg, jpeg and heic files that are not stitched
// images, with the 264-pixel image cache. The folder comes from `directory`, asked for at
// every use (the application hands it the preferences' screenshot folder).
class ScreenshotLibraryModel final : public MediaLibraryModel {
    Q_OBJECT
public:
    explicit ScreenshotLibraryModel(DirectoryProvider directory, QObject* parent = nullptr);
    // For tests: their own cache and workspace.
    ScreenshotLibraryModel(DirectoryProvider directory, std::shared_ptr<MediaThumbnailCache> thumbnails,
                           Workspace& workspace, QObject* parent = nullptr);

    // Decodes the file through the tray's import and adds it as a new, selected shot; a file
    // that cannot be decoded is named in errorText. `done` (optional) runs when it is over.
    void add(const MediaLibraryEntry& entry, ShotTrayHost& tray, std::function<void()> done = {});
};

} // namespace vantrel
