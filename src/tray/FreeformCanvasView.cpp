#include "tray/FreeformCanvasView.h"

#include "tray/ShotTrayModel.h"

namespace vantrel {

FreeformCanvasView::FreeformCanvasView(ShotTrayModel& model, std::function<void()> onSelectShot, QWidget* parent)
    : QWidget(parent), model_(model), onSelectShot_(std::move(onSelectShot))
{
    setObjectName(QStringLiteral("freeformCanvas"));
}

FreeformCanvasView::~FreeformCanvasView() = default;

void FreeformCanvasView::setCanvasSize(QSizeF size)
{
    canvasSize_ = size;
    update();
}

} // namespace vantrel
