#include "annotation/screen/AnnotationController.h"

#include "annotation/screen/AnnotationLog.h"

#include <QLoggingCategory>
#include <QPointer>

namespace vantrel {

HotKeyCombo AnnotationController::defaultHotKey()
{
    return HotKeyCombo::make(MacKeyCodes::Keys::A, HotKeyCombo::optionCommandMask);
}

AnnotationController::AnnotationController(QObject* parent)
    : QObject(parent), hotKey_(std::make_unique<HotKeyOwner>(hotKeyNumber, actionId(), defaultHotKey()))
{
    hotKey_->onFire = [self = QPointer<AnnotationController>(this)] {
        if (self)
            self->toggle();
    };
    connect(hotKey_.get(), &HotKeyOwner::comboChanged, this, &AnnotationController::annotationHotKeyChanged);
    connect(hotKey_.get(), &HotKeyOwner::registeredChanged, this,
            &AnnotationController::annotationHotKeyRegisteredChanged);
}

AnnotationController::~AnnotationController() = default;

bool AnnotationController::isAnnotationHotKeyRegistered() const
{
    return hotKey_->isRegistered();
}

void AnnotationController::toggle()
{
    if (isActive_)
        deactivate();
    else
        activate();
}

void AnnotationController::activate()
{
    // The annotation panels are not part of this build (isAvailable() is false): nothing
    // opens and the controller stays inactive.
    qCInfo(lcAnnotation) << "screen annotation: not available in this build";
}

void AnnotationController::deactivate()
{
    setActive(false);
    setCapturingMouse(false);
}

void AnnotationController::setHotKeyEnabled(bool enabled)
{
    hotKey_->setEnabled(enabled);
}

bool AnnotationController::updateAnnotationHotKey(const HotKeyCombo& combo)
{
    return hotKey_->update(combo);
}

void AnnotationController::setActive(bool active)
{
    if (isActive_ == active)
        return;
    isActive_ = active;
    emit isActiveChanged(active);
}

void AnnotationController::setCapturingMouse(bool capturing)
{
    if (isCapturingMouse_ == capturing)
        return;
    isCapturingMouse_ = capturing;
    emit isCapturingMouseChanged(capturing);
}

} // namespace vantrel
