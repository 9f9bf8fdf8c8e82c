/*
 * Runs the on-screen annotation mode: a hot key toggles it, activation covers the screen under the
 * pointer with panels, and deactivation closes them while the tool, styles and drawn items stay.
 * Setters announce a value only when it really changes. The mouse mode follows from the tool and
 * the active flag together, so applyMouseMode() has to run after activation, after panels are
 * remade and after a tool is set. A compositing manager that starts or stops has the panels closed
 * and opened again in the other form.
 */
#include "annotation/screen/AnnotationController.h"

#include "annotation/model/ArrowHandleGesture.h"
#include "annotation/screen/AnnotationLog.h"
#include "annotation/screen/AnnotationPanels.h"
#include "platform/CompositorWatch.h"
#include "platform/ScreenLookup.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPointer>
#include <QScreen>

#include <algorithm>

namespace vantrel {

HotKeyCombo AnnotationController::defaultHotKey()
{
    return HotKeyCombo::annotateDefault();
}

AnnotationController::AnnotationController(UserDefaults& defaults, QObject* parent)
    : QObject(parent), hotKey_(std::make_unique<HotKeyOwner>(hotKeyNumber, actionId(), defaultHotKey(), defaults))
{
    hotKey_->onFire = [self = QPointer<AnnotationController>(this)] {
        if (self)
            self->toggle();
    };
    connect(hotKey_.get(), &HotKeyOwner::comboChanged, this, &AnnotationController::annotationHotKeyChanged);
    connect(hotKey_.get(), &HotKeyOwner::registeredChanged, this,
            &AnnotationController::annotationHotKeyRegisteredChanged);
    // panels_ is looked up at each call rather than captured, so one function serves panels that
    // are closed and remade later, and does nothing while none are open.
    onFocusCanvas = [this] {
        if (panels_)
            panels_->focusCanvas();
    };
    // A screen that goes away while the mode is on it ends the mode; the drawing stays.
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, [this](QScreen* screen) {
        if (panels_ && panels_->screen() == screen) {
            qCInfo(lcAnnotation) << "screen annotation: its screen went away";
            deactivate();
        }
    });
}

AnnotationController::~AnnotationController()
{
    panels_.reset();
    // Panels closed in the last moments, whose deletion was still due: they reach into the
    // store, so they go before it.
    qDeleteAll(findChildren<AnnotationPanels*>(Qt::FindDirectChildrenOnly));
}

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
    QScreen* screen = ScreenLookup::underMouse();
    if (!screen) {
        qCInfo(lcAnnotation) << "screen annotation: no screen under the pointer";
        return;
    }
    // The watch is made on the first activation and kept for later ones. It must exist before
    // openPanels(), which asks it for the form without a null check.
    if (!compositorWatch_) {
        compositorWatch_ = std::make_unique<CompositorWatch>();
        connect(compositorWatch_.get(), &CompositorWatch::runningChanged, this, [this](bool running) {
            // The panels take the other form; the drawing, the tool and the styles stay.
            if (!panels_ || panels_->isShaped() == !running)
                return;
            qCInfo(lcAnnotation) << "screen annotation: compositing manager" << (running ? "started" : "stopped");
            // Read before closePanels(), which empties panels_. The screen can be null by now, and
            // then the mode ends instead of reopening.
            QScreen* current = panels_->screen();
            closePanels();
            if (current)
                openPanels(current);
            else
                deactivate();
            applyMouseMode();
        });
    }
    // The order matters: applyMouseMode() needs panels_ for the pass-through setting and isActive_
    // for capturing, so run before setActive(true) it would leave the mouse uncaptured.
    openPanels(screen);
    setActive(true);
    applyMouseMode();
}

void AnnotationController::openPanels(QScreen* screen)
{
    const bool shaped = !compositorWatch_->running();
    // Published before the panels are built, so views that read isShapedForm() while they are made
    // or shown see the form of this opening.
    setShapedForm(shaped);
    panels_ = std::make_unique<AnnotationPanels>(*this, screen, shaped);
    panels_->show();
    qCInfo(lcAnnotation) << "screen annotation: on" << screen->name() << (shaped ? "(shaped)" : "(composited)");
}

void AnnotationController::closePanels()
{
    // Gestures in progress end with the panels, also when these are only being remade. The
    // selection is not touched here, so a change of form does not clear it at this point;
    // deactivate() clears it itself.
    setDraft(std::nullopt);
    setHoveredHandle(std::nullopt);
    setHandleDrag(std::nullopt);
    if (panels_) {
        // The panels leave the screen now and go once the current event is handled: the press
        // that ends the mode may come from one of their own controls (the toolbar's close).
        panels_->hide();
        // Releasing empties panels_ at once, so new panels can open before the old object is
        // deleted. As a child of the controller it is found by the destructor if the event loop
        // has not deleted it by then.
        AnnotationPanels* closing = panels_.release();
        closing->setParent(this);
        closing->deleteLater();
    }
    setToolbarDeadZone({});
}

void AnnotationController::deactivate()
{
    setSelectedItemID(std::nullopt);
    closePanels();
    setActive(false);
    setCapturingMouse(false);
}

void AnnotationController::setTool(AnnotationTool tool)
{
    // Compared before the assignment, so toolChanged goes out only for a real change, whereas the
    // mouse mode is applied each time. Directly connected listeners run before that, with the old
    // pass-through and capture still in place.
    const bool changed = tool_ != tool;
    tool_ = tool;
    if (changed)
        emit toolChanged(tool);
    applyMouseMode();
}

namespace {

// Stores `value` and returns true if it differs from the slot, so callers can emit once the new
// value is readable. Two empty optionals count as equal, so clearing what is already clear stays
// silent.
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

// Derives pass-through, capturing and selection from the tool and isActive_. In an active mode the
// arrow tool captures the mouse but drops the selection, and the pass-through tool ends capturing
// although the mode stays active.
void AnnotationController::applyMouseMode()
{
    if (panels_)
        panels_->setPassThrough(passesClicksThrough(tool_));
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

bool AnnotationController::tookMouse(std::optional<quint32> pressServerTimeMs) const
{
    if (isCapturingMouse_)
        return true;
    return pressServerTimeMs
           && std::find(takenPresses_.begin(), takenPresses_.end(), pressServerTimeMs) != takenPresses_.end();
}

void AnnotationController::notePressTaken(quint32 serverTimeMs)
{
    // Overwrites the oldest time once the ring is full: with 8 slots the index goes from 7 to (7 +
    // 1) % 8 = 0, so the ninth press replaces the first.
    takenPresses_[nextTakenPress_] = serverTimeMs;
    nextTakenPress_ = (nextTakenPress_ + 1) % takenPresses_.size();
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
    const bool handlesArrows = tool == AnnotationTool::select || tool == AnnotationTool::arrow;
    return ArrowHandleGesture::handledArrow(handlesArrows, drawing,
                                            selectedItemID ? store.item(*selectedItemID) : std::nullopt);
}

std::optional<AnnotationItem> AnnotationController::handledArrow(const AnnotationStore& store) const
{
    return handledArrow(tool_, draft_.has_value(), selectedItemID_, store);
}

void AnnotationController::setRecordingArea(const AnnotationRecordingArea& area)
{
    if (recordingArea_ == area)
        return;
    // Only stores and announces the area; the toolbar's place is computed from it when
    // toolbarFrame() is called.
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

#include "moc_AnnotationController.cpp"
