#include "library/panels/VideoLibraryPanel.h"

namespace vantrel {

VideoLibraryPanel::VideoLibraryPanel(VideoLibraryModel& library, TimelineHost& model, QWidget* parent)
    : QWidget(parent), library_(library), model_(model)
{
}

VideoLibraryPanel::~VideoLibraryPanel() = default;

} // namespace vantrel
