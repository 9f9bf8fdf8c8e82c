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
    : QObject(parent)
    , annotationHotKey_(HotKeyCombo::load(actionId(), defaultHotKey()))
    , hotKey_(std::make_unique<GlobalHotKey>(hotKeyNumber, annotationHotKey_))
{
    hotKey_->onFire = [self = QPointer<AnnotationController>(this)] {
        if (self)
            self->toggle();
    };
    connect(hotKey_.get(), &GlobalHotKey::registeredChanged, this,
            &AnnotationController::annotationHotKeyRegisteredChanged);
    hotKey_->registerCombo(annotationHotKey_);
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
    if (!hotKey_->registerCombo(combo)) {
        hotKey_->registerCombo(annotationHotKey_);
        return false;
    }
    if (annotationHotKey_ != combo) {
        annotationHotKey_ = combo;
        emit annotationHotKeyChanged(annotationHotKey_);
    }
    annotationHotKey_.save(actionId());
    return true;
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
