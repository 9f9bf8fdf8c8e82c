#include "annotation/screen/AnnotationPanels.h"

#include "annotation/screen/AnnotationCanvasView.h"
#include "annotation/screen/AnnotationChromeView.h"
#include "annotation/screen/AnnotationController.h"
#include "annotation/screen/AnnotationPanelLayout.h"
#include "annotation/screen/AnnotationToolbarView.h"
#include "app/widgets/FirstMouseHostingView.h"
#include "app/widgets/CaptureExclusion.h"
#include "app/widgets/OverlayPanel.h"
#include "app/widgets/ShapedSurface.h"
#include "platform/InputCatcher.h"
#include "platform/WindowShape.h"
#include "platform/WindowStacking.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QStyleHints>
#include <QVBoxLayout>
#include <QWindow>
#include <QtMath>

namespace vantrel {

namespace {

Qt::WindowFlags panelFlags()
{
    return OverlayPanel::defaultFlags() | Qt::X11BypassWindowManagerHint | Qt::NoDropShadowWindowHint;
}

std::unique_ptr<OverlayPanel> makePanel(const char* name, Qt::WindowFlags extra, bool translucent)
{
    auto panel = std::make_unique<OverlayPanel>(nullptr, panelFlags() | extra);
    panel->setObjectName(QString::fromLatin1(name));
    if (translucent) {
        panel->setAttribute(Qt::WA_TranslucentBackground, true);
        panel->setAttribute(Qt::WA_NoSystemBackground, true);
    }
    return panel;
}

void host(QWidget* panel, QWidget* content)
{
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(content);
}

WId windowOf(const QWidget* widget)
{
    return widget && widget->windowHandle() ? widget->windowHandle()->winId() : 0;
}

// The windows the toolbar has open (its popovers, the colour dialog).
QList<QWidget*> ownWindowsOf(const QWidget* toolbar)
{
    QList<QWidget*> windows;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->parentWidget() && toolbar->isAncestorOf(window))
            windows.append(window);
    return windows;
}

} // namespace

AnnotationPanels::AnnotationPanels(AnnotationController& controller, QScreen* screen, bool shaped)
    : controller_(controller), screen_(screen), shaped_(shaped)
{
    const QRect screenFrame = screen->geometry();
    const bool translucent = !shaped;

    // The canvas: the drags, and what they draw. Kept in screenshots and recordings.
    canvasPanel_ = makePanel("AnnotationCanvasPanel", {}, translucent);
    CaptureExclusion::setExcluded(canvasPanel_.get(), false);
    canvas_ = new AnnotationCanvasView(controller_);
    auto* canvasHost = new FirstMouseHostingView(canvas_);
    // A right click hands the mouse back to the windows below.
    canvasHost->setOnRightMouseDown([controller = QPointer<AnnotationController>(&controller_)] {
        if (controller)
            controller->setTool(AnnotationTool::passThrough);
    });
    host(canvasPanel_.get(), canvasHost);
    // The keys belong to the canvas, or to the editor of the text it is editing: a press on an
    // item view or a format bar, which take no focus, must not hand them to the panel itself.
    canvasPanel_->setFocusPolicy(Qt::NoFocus);

    // The chrome: the arrow handles, never taking the mouse or the keyboard.
    chromePanel_ = makePanel("AnnotationChromePanel", Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus,
                             translucent);
    chromePanel_->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    chrome_ = new AnnotationChromeView(controller_);
    host(chromePanel_.get(), chrome_);

    // The toolbar, at its content's size.
    toolbarPanel_ = makePanel("AnnotationToolbarPanel", {}, translucent);
    toolbar_ = new AnnotationToolbarView(controller_);
    toolbar_->setOpaque(shaped_);
    host(toolbarPanel_.get(), new FirstMouseHostingView(toolbar_));

    for (QWidget* panel : {canvasPanel_.get(), chromePanel_.get(), toolbarPanel_.get()}) {
        panel->setScreen(screen);
        panel->winId(); // the native window exists before it is shaped or stacked
    }
    canvasPanel_->setGeometry(screenFrame);
    chromePanel_->setGeometry(screenFrame);
    toolbarPanel_->resize(toolbar_->sizeHint());
    placeToolbar();

    if (shaped_) {
        canvasSurface_ = std::make_unique<ShapedSurface>(canvasPanel_.get());
        chromeSurface_ = std::make_unique<ShapedSurface>(chromePanel_.get());
        toolbarPanel_->setMask(AnnotationToolbarView::opaqueShape(toolbarPanel_->size()));
        catcher_ = std::make_unique<InputCatcher>([this](const CaughtPointerEvent& event) { forward(event); });
        catcher_->setGeometry(screenFrame);
    }

    // The panels' events are watched from the application, before any handler of the
    // window's own can take them (the canvas's right press is swallowed there).
    qApp->installEventFilter(this);
    connect(&controller_, &AnnotationController::recordingAreaChanged, this, [this] {
        placeToolbar();
        updateInputHoles();
    });
    connect(toolbar_, &AnnotationToolbarView::ownWindowShown, this, &AnnotationPanels::restack);
}

AnnotationPanels::~AnnotationPanels()
{
    // The input window goes first, so no press reaches a canvas being torn down.
    catcher_.reset();
    canvas_ = nullptr;
    chrome_ = nullptr;
    canvasSurface_.reset();
    chromeSurface_.reset();
    toolbarPanel_.reset();
    chromePanel_.reset();
    canvasPanel_.reset();
}

QWidget* AnnotationPanels::canvasPanel() const
{
    return canvasPanel_.get();
}

QWidget* AnnotationPanels::chromePanel() const
{
    return chromePanel_.get();
}

QWidget* AnnotationPanels::toolbarPanel() const
{
    return toolbarPanel_.get();
}

void AnnotationPanels::show()
{
    canvasPanel_->show();
    chromePanel_->show();
    toolbarPanel_->show();
    restack();
    updateInputHoles();
}

void AnnotationPanels::hide()
{
    disconnect(&controller_, nullptr, this, nullptr);
    disconnect(toolbar_, nullptr, this, nullptr);
    // The canvas and the chrome go now: the canvas ends the text being edited and the drag in
    // progress as it goes, so no store gesture outlives the mode. Nothing of theirs is on the
    // stack here (the mode ends from the toolbar, a hot key, the recorder or the desktop).
    catcher_.reset();
    canvasSurface_.reset();
    chromeSurface_.reset();
    canvas_ = nullptr;
    chrome_ = nullptr;
    canvasPanel_.reset();
    chromePanel_.reset();
    // The toolbar may be running the click that ended the mode: it only leaves the screen.
    for (QWidget* window : ownWindowsOf(toolbar_))
        window->close();
    CaptureExclusion::hide(toolbarPanel_.get());
}

void AnnotationPanels::setPassThrough(bool passThrough)
{
    passThrough_ = passThrough;
    if (QWindow* window = canvasPanel_->windowHandle())
        window->setFlag(Qt::WindowTransparentForInput, passThrough);
    if (catcher_) {
        catcher_->setMapped(!passThrough);
        if (!passThrough)
            catcher_->placeBelow(windowOf(canvasPanel_.get()));
    }
    // Taking input again gives the canvas its whole input shape back: cut the hole again.
    updateInputHoles();
}

void AnnotationPanels::updateInputHoles()
{
    if (passThrough_ || !screen_ || !canvasPanel_->isVisible())
        return;
    const QRect screenFrame = screen_->geometry();
    const QRect bar = controller_.recordingArea().barFrame.intersected(screenFrame);
    const WId canvas = windowOf(canvasPanel_.get());
    if (bar.isEmpty()) {
        WindowShape::clearInput(canvas);
        if (catcher_)
            WindowShape::clearInput(catcher_->winId());
        return;
    }
    const qreal ratio = canvasPanel_->devicePixelRatioF();
    const QRect local = bar.translated(-screenFrame.topLeft());
    const QRect nativeHole(QPoint(qFloor(local.left() * ratio), qFloor(local.top() * ratio)),
                           QPoint(qCeil((local.right() + 1) * ratio) - 1, qCeil((local.bottom() + 1) * ratio) - 1));
    const QRegion input = QRegion(QRect(QPoint(0, 0), screenFrame.size() * ratio)) - nativeHole;
    WindowShape::setInput(canvas, input);
    if (catcher_)
        WindowShape::setInput(catcher_->winId(), input);
}

void AnnotationPanels::focusCanvas()
{
    canvasPanel_->raise();
    canvasPanel_->activateWindow();
    restack();
}

void AnnotationPanels::restack()
{
    QList<WId> order{windowOf(canvasPanel_.get()), windowOf(chromePanel_.get()), windowOf(toolbarPanel_.get())};
    // The toolbar's own windows (popovers, the colour dialog) stay above it.
    for (const QWidget* window : ownWindowsOf(toolbar_))
        order.append(windowOf(window));
    order.removeAll(WId(0));
    WindowStacking::stackInOrder(order);
    if (catcher_ && !passThrough_)
        catcher_->placeBelow(windowOf(canvasPanel_.get()));
}

void AnnotationPanels::placeToolbar()
{
    if (!screen_)
        return;
    const QRect frame = controller_.toolbarFrame(screen_->availableGeometry(), toolbarPanel_->size());
    toolbarPanel_->move(frame.topLeft());
    controller_.setToolbarDeadZone(AnnotationPanelLayout::deadZone(frame, screen_->geometry()));
}

void AnnotationPanels::forward(const CaughtPointerEvent& event)
{
    QWindow* window = canvasPanel_ ? canvasPanel_->windowHandle() : nullptr;
    if (!window || passThrough_)
        return;
    QEvent::Type type = QEvent::MouseMove;
    switch (event.kind) {
    case CaughtPointerEvent::Kind::press:
        type = QEvent::MouseButtonPress;
        break;
    case CaughtPointerEvent::Kind::release:
        type = QEvent::MouseButtonRelease;
        break;
    case CaughtPointerEvent::Kind::move:
        type = QEvent::MouseMove;
        break;
    case CaughtPointerEvent::Kind::enter:
    case CaughtPointerEvent::Kind::leave:
        // The canvas's hover follows the motion; crossings of the input window mean nothing
        // to it.
        return;
    }
    // The catcher covers the canvas exactly, so its coordinates are the canvas's.
    const QPointF local = QPointF(event.position);
    const QPointF global = local + QPointF(canvasPanel_->geometry().topLeft());
    QMouseEvent mouse(type, local, local, global, event.button, event.buttons, event.modifiers);
    mouse.setTimestamp(event.timestamp);
    QCoreApplication::sendEvent(window, &mouse);
    if (type == QEvent::MouseButtonPress && isDoubleClick(event)) {
        // Qt makes double clicks only of the presses the window system hands it, so these
        // make their own, after the press as Qt's come.
        QMouseEvent twice(QEvent::MouseButtonDblClick, local, local, global, event.button, event.buttons,
                          event.modifiers);
        twice.setTimestamp(event.timestamp);
        if (!passThrough_ && window == (canvasPanel_ ? canvasPanel_->windowHandle() : nullptr))
            QCoreApplication::sendEvent(window, &twice);
    }
}

bool AnnotationPanels::isDoubleClick(const CaughtPointerEvent& press)
{
    const QStyleHints* hints = QGuiApplication::styleHints();
    const bool twice = lastPress_ && lastPress_->button == press.button
                       && uint32_t(press.timestamp - lastPress_->timestamp)
                              < uint32_t(hints->mouseDoubleClickInterval())
                       && (press.position - lastPress_->position).manhattanLength()
                              <= hints->mouseDoubleClickDistance();
    // A third press starts over, as with Qt's own.
    if (twice)
        lastPress_.reset();
    else
        lastPress_ = LastPress{press.button, press.timestamp, press.position};
    return twice;
}

bool AnnotationPanels::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress && watched->isWindowType()) {
        const bool onCanvas = canvasPanel_ && watched == canvasPanel_->windowHandle();
        if (onCanvas || (toolbarPanel_ && watched == toolbarPanel_->windowHandle()))
            controller_.notePressTaken(quint32(static_cast<QMouseEvent*>(event)->timestamp()));
        // A press anywhere on the canvas leaves the keys with the canvas when nothing in it
        // holds them yet (an editor keeps them).
        if (onCanvas && canvas_) {
            const QWidget* focus = canvasPanel_->focusWidget();
            if (focus != canvas_ && !canvas_->isAncestorOf(focus))
                canvas_->setFocus(Qt::MouseFocusReason);
        }
    }
    // The input window shows the canvas's cursor, as the canvas would under the pointer.
    if (watched == canvas_ && event->type() == QEvent::CursorChange && catcher_)
        catcher_->setCursor(canvas_->cursor().shape());
    return QObject::eventFilter(watched, event);
}

} // namespace vantrel

#include "moc_AnnotationPanels.cpp"
