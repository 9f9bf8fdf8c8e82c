#include "annotation/screen/AnnotationController.h"

#include "annotation/screen/AnnotationLog.h"
#include "platform/ScreenLookup.h"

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
    if (isActive_)
        return;
    // The panels open on the screen under the pointer; without any screen nothing opens.
    if (!ScreenLookup::underMouse()) {
        qCInfo(lcAnnotation) << "screen annotation: no screen under the pointer";
        return;
    }
    // The annotation panels are not part of this build (isAvailable() is false): nothing
    // opens and the controller stays inactive.
    qCInfo(lcAnnotation) << "screen annotation: not available in this build";
}

void AnnotationController::deactivate()
{
    setSelectedItemID(std::nullopt);
    setDraft(std::nullopt);
    setHoveredHandle(std::nullopt);
    setHandleDrag(std::nullopt);
    setActive(false);
    setCapturingMouse(false);
}

void AnnotationController::setTool(AnnotationTool tool)
{
    const bool changed = tool_ != tool;
    tool_ = tool;
    if (changed)
        emit toolChanged(tool);
    applyMouseMode();
}

namespace {

template <typename T> bool assign(T& slot, const T& value)
{
    if (slot == value)
        return false;
    slot = value;
    return true;
}

} // namespace

void AnnotationController::setColor(const AnnotationColor& color)
{
    if (assign(color_, color))
        emit styleChanged();
}

void AnnotationController::setStrokeWidth(double width)
{
    if (assign(strokeWidth_, width))
        emit styleChanged();
}

void AnnotationController::setLineStyle(AnnotationLineStyle style)
{
    if (assign(lineStyle_, style))
        emit styleChanged();
}

void AnnotationController::setFontFamily(AnnotationFontFamily family)
{
    if (assign(fontFamily_, family))
        emit styleChanged();
}

void AnnotationController::setFontWeight(AnnotationFontWeight weight)
{
    if (assign(fontWeight_, weight))
        emit styleChanged();
}

void AnnotationController::setSelectedEmoji(const QString& emoji)
{
    if (assign(selectedEmoji_, emoji))
        emit styleChanged();
}

void AnnotationController::applyMouseMode()
{
    setCapturingMouse(capturesMouse(isActive_, tool_));
    if (!keepsSelection(tool_))
        setSelectedItemID(std::nullopt);
}

void AnnotationController::setSelectedItemID(const std::optional<QUuid>& id)
{
    if (selectedItemID_ == id)
        return;
    selectedItemID_ = id;
    emit selectedItemIDChanged();
}

void AnnotationController::setDraft(const std::optional<AnnotationItem>& draft)
{
    if (draft_ == draft)
        return;
    draft_ = draft;
    emit draftChanged();
}

void AnnotationController::setHoveredHandle(const std::optional<ArrowHandle>& handle)
{
    if (assign(hoveredHandle_, handle))
        emit handlesChanged();
}

void AnnotationController::setHandleDrag(const std::optional<ArrowHandleDrag>& drag)
{
    if (assign(handleDrag_, drag))
        emit handlesChanged();
}

void AnnotationController::setToolbarDeadZone(const QRectF& zone)
{
    if (assign(toolbarDeadZone_, zone))
        emit toolbarDeadZoneChanged();
}

void AnnotationController::setShapedForm(bool shaped)
{
    if (assign(shapedForm_, shaped))
        emit shapedFormChanged(shaped);
}

void AnnotationController::focusCanvas()
{
    if (onFocusCanvas)
        onFocusCanvas();
}

std::optional<AnnotationItem> AnnotationController::handledArrow(AnnotationTool tool, bool drawing,
                                                                 const std::optional<QUuid>& selectedItemID,
                                                                 const AnnotationStore& store)
{
    if (tool != AnnotationTool::select && tool != AnnotationTool::arrow)
        return std::nullopt;
    if (drawing || !selectedItemID)
        return std::nullopt;
    std::optional<AnnotationItem> item = store.item(*selectedItemID);
    if (!item || item->kind != AnnotationKind::arrow || item->points.size() < 2)
        return std::nullopt;
    return item;
}

std::optional<AnnotationItem> AnnotationController::handledArrow(const AnnotationStore& store) const
{
    return handledArrow(tool_, draft_.has_value(), selectedItemID_, store);
}

void AnnotationController::setRecordingArea(const AnnotationRecordingArea& area)
{
    if (recordingArea_ == area)
        return;
    recordingArea_ = area;
    emit recordingAreaChanged();
}

QRect AnnotationController::toolbarFrame(const QRect& availableFrame, QSize size) const
{
    return AnnotationPanelLayout::toolbarFrame(availableFrame, size, recordingArea_);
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
