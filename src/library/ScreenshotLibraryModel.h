#pragma once

#include "library/MediaLibraryModel.h"

namespace vantrel {

// The screenshots folder's list: png, jpg, jpeg and heic files that are not stitched
// images, with the 264-pixel image cache. The folder comes from `directory`, asked for at
// every use (the application hands it the preferences' screenshot folder).
class ScreenshotLibraryModel final : public MediaLibraryModel {
    Q_OBJECT
public:
    explicit ScreenshotLibraryModel(DirectoryProvider directory, QObject* parent = nullptr);
};

} // namespace vantrel
