/*
 * Forwards the recorder's live-drawing calls to the annotation controller and relays the
 * controller's change signals. The controller is held by a pointer that clears itself when the
 * controller is destroyed, and each call tests it first.
 */
#include "shell/AnnotationLiveDrawing.h"

#include "annotation/screen/AnnotationController.h"

namespace vantrel {

AnnotationLiveDrawing::AnnotationLiveDrawing(AnnotationController& controller, QObject* parent)
    : LiveDrawing(parent), controller_(&controller)
{
    // Signal to signal: nothing is cached on the way, so a listener that calls isActive() or
    // hotKey() in answer reads the controller's present state.
    connect(&controller, &AnnotationController::isActiveChanged, this, &LiveDrawing::isActiveChanged);
    connect(&controller, &AnnotationController::annotationHotKeyChanged, this, &LiveDrawing::hotKeyChanged);
}

AnnotationLiveDrawing::~AnnotationLiveDrawing() = default;

bool AnnotationLiveDrawing::isActive() const
{
    return controller_ && controller_->isActive();
}

void AnnotationLiveDrawing::activate()
{
    if (controller_)
        controller_->activate();
}

void AnnotationLiveDrawing::deactivate()
{
    if (controller_)
        controller_->deactivate();
}

HotKeyCombo AnnotationLiveDrawing::hotKey() const
{
    // The empty combo stands in once the controller is gone.
    return controller_ ? controller_->annotationHotKey() : HotKeyCombo{};
}

bool AnnotationLiveDrawing::tookMouse(std::optional<quint32> pressServerTimeMs) const
{
    return controller_ && controller_->tookMouse(pressServerTimeMs);
}

void AnnotationLiveDrawing::setRecordingArea(const QRect& region, const QRect& barFrame)
{
    if (controller_)
        controller_->setRecordingArea(AnnotationRecordingArea{region, barFrame});
}

} // namespace vantrel

#include "moc_AnnotationLiveDrawing.cpp"
