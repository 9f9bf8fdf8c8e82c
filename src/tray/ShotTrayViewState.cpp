/*
 * Keeps one window's interface values behind setters that drop an equal value and store a new one
 * before emitting. Slots therefore read the new value, and a slot that writes back what it was
 * just told ends the round there.
 */
#include "tray/ShotTrayViewState.h"

#include "annotation/markup/AnnotationEditingState.h"

namespace vantrel {

ShotTrayViewState::ShotTrayViewState(UserDefaults& defaults, QObject* parent)
    : QObject(parent), editing_(new AnnotationEditingState(defaults, this))
{
}

ShotTrayViewState::~ShotTrayViewState() = default;

void ShotTrayViewState::setAnnotateMode(bool on)
{
    if (annotateMode_ == on)
        return;
    annotateMode_ = on;
    emit annotateModeChanged(on);
}

void ShotTrayViewState::setRailTab(RailTab tab)
{
    if (railTab_ == tab)
        return;
    railTab_ = tab;
    emit railTabChanged(tab);
}

void ShotTrayViewState::setDraggingID(const std::optional<QUuid>& id)
{
    // Two empty optionals compare equal, so ending a drag when none is running emits nothing.
    if (draggingID_ == id)
        return;
    draggingID_ = id;
    emit draggingIDChanged();
}

void ShotTrayViewState::setDropTargeted(bool targeted)
{
    if (isDropTargeted_ == targeted)
        return;
    isDropTargeted_ = targeted;
    emit dropTargetedChanged(targeted);
}

} // namespace vantrel

#include "moc_ShotTrayViewState.cpp"
