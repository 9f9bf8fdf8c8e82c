#pragma once

#include "library/MediaLibraryModel.h"

namespace vantrel {

// The screenshots folder's list: png, jpg, jpeg and heic files that are not stitched
// images, with the 264-pixel image cache. The folder is the screenshot folder preference,
// else the default one, asked for at every use.
class ScreenshotLibraryModel final : public MediaLibraryModel {
    Q_OBJECT
public:
    explicit ScreenshotLibraryModel(QObject* parent = nullptr);
    ScreenshotLibraryModel(DirectoryProvider directory, QObject* parent = nullptr);
};

} // namespace vantrel
