#pragma once

#include "core/BackgroundWork.h"
#include "library/panels/LibraryPanel.h"

namespace vantrel {

class ScreenshotLibraryModel;
class ShotTrayHost;

// The screenshots folder as a grid of thumbnails in the stitch tray's rail: a click puts a
// screenshot on the canvas or takes it off, the badges count its shots in the tray.
class ScreenshotLibraryPanel : public LibraryPanel {
    Q_OBJECT
public:
    // The host owns both objects; they outlive the panel.
    ScreenshotLibraryPanel(ScreenshotLibraryModel& library, ShotTrayHost& model, QWidget* parent = nullptr);
    ~ScreenshotLibraryPanel() override;

private:
    ScreenshotLibraryModel& library_;
    ShotTrayHost& model_;
    // Decodes the thumbnails the cache does not hold yet; joined as the panel goes.
    BackgroundPool decoders_{ThreadNames::libraryDecode, 2};
};

} // namespace vantrel
