#include "tray/TrayPreviewArea.h"

#include "tray/ShotTrayModel.h"
#include "tray/ShotTrayViewState.h"

namespace vantrel {

TrayPreviewArea::TrayPreviewArea(ShotTrayModel& model, ShotTrayViewState& state, QWidget* parent)
    : QWidget(parent), model_(model), state_(state)
{
    setObjectName(QStringLiteral("stitchPreviewArea"));
}

TrayPreviewArea::~TrayPreviewArea() = default;

void TrayPreviewArea::endTextEditing(bool)
{
}

TrayAnnotateBar::TrayAnnotateBar(ShotTrayModel& model, ShotTrayViewState& state, QWidget* parent)
    : QWidget(parent), model_(model), state_(state)
{
    setObjectName(QStringLiteral("stitchAnnotateBar"));
    setVisible(state_.annotateMode());
}

TrayAnnotateBar::~TrayAnnotateBar() = default;

} // namespace vantrel
