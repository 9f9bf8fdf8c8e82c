#include "library/panels/ScreenshotLibraryPanel.h"

namespace vantrel {

ScreenshotLibraryPanel::ScreenshotLibraryPanel(ScreenshotLibraryModel& library, ShotTrayHost& model, QWidget* parent)
    : QWidget(parent), library_(library), model_(model)
{
}

ScreenshotLibraryPanel::~ScreenshotLibraryPanel() = default;

} // namespace vantrel
