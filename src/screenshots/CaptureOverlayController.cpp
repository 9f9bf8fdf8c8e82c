#include "screenshots/CaptureOverlayController.h"

#include "app/ActivationPolicyGate.h"
#include "app/widgets/FirstMouseHostingView.h"
#include "capture/ScreenGeometry.h"
#include "platform/GlobalShortcuts.h"
#include "platform/ScreenLookup.h"
#include "platform/ScreenSource.h"
#include "platform/WindowState.h"
#include "screenshots/CaptureOverlayToolbar.h"
#include "screenshots/CaptureOverlayView.h"
#include "screenshots/log/ScreenshotLog.h"
#include "screenshots/ScreenshotLogLines.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QRegion>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace vantrel {
namespace {

// Distance between the toolbar's bottom edge and the bottom of the screen's usable area.
constexpr int kToolbarBottomMargin = 48;
// How often, and how many times, taking the keyboard is tried again while another client
// holds it (the global chord that opened the overlay holds it until its key is released).
constexpr double kGrabRetrySec = 0.05;
constexpr int kGrabAttempts = 40;

Qt::WindowFlags paneFlags()
{
    // Above everything, at the exact screen geometry, whether or not a window manager runs.
    return Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint;
}

QString describe(const QPointF& p)
{
    return QStringLiteral("(%1, %2)").arg(p.x(), 0, 'f', 1).arg(p.y(), 0, 'f', 1);
}

QString describe(const QRectF& r)
{
    return QStringLiteral("(%1, %2, %3, %4)")
        .arg(r.x(), 0, 'f', 1)
        .arg(r.y(), 0, 'f', 1)
        .arg(r.width(), 0, 'f', 1)
        .arg(r.height(), 0, 'f', 1);
}

// Minimum edges inside, maximum edges outside.
bool frameContains(const QRectF& frame, const QPointF& p)
{
    return p.x() >= frame.left() && p.x() < frame.right() && p.y() >= frame.top() && p.y() < frame.bottom();
}

std::vector<QRect> screenFrames()
{
    std::vector<QRect> frames;
    for (QScreen* screen : QGuiApplication::screens())
        frames.push_back(screen->geometry());
    return frames;
}

// A still picture of the screen, taken before any pane covers it.
QImage grabScreen(QScreen* screen)
{
    const qreal dpr = screen->devicePixelRatio();
    const QRect frame = screen->geometry();
    const QRect pixels(QPoint(qRound(frame.x() * dpr), qRound(frame.y() * dpr)),
                       QSize(qRound(frame.width() * dpr), qRound(frame.height() * dpr)));
    GrabRequest request;
    request.kind = GrabRequest::Kind::area;
    request.area = pixels;
    request.outputSize = pixels.size();
    auto buffer = ScreenSource::captureOnce(request);
    if (!buffer || !*buffer) {
        qCWarning(ScreenshotLog::logger())
            << "overlay: could not capture the screen for its background:" << (buffer ? QString() : buffer.error());
        return {};
    }
    QImage image = (*buffer)->wrapped(QImage::Format_RGB32).copy();
    image.setDevicePixelRatio(dpr);
    return image;
}

} // namespace

CaptureOverlayController::CaptureOverlayController(Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {}

CaptureOverlayController::~CaptureOverlayController()
{
    completion_ = nullptr;
    hideOverlay();
}

void CaptureOverlayController::setMode(CaptureOverlayMode mode)
{
    const bool changed = mode_ != mode;
    mode_ = mode;
    lastHit_.reset();
    for (const Pane& pane : panes_) {
        pane.view->setMode(mode);
        pane.view->setHoverRect(std::nullopt);
        pane.view->setHoverLabel(std::nullopt);
        pane.view->setHintOverride(std::nullopt);
    }
    if (changed)
        emit modeChanged(mode);
}

void CaptureOverlayController::setShowsCursor(bool shows)
{
    if (showsCursor_ == shows)
        return;
    showsCursor_ = shows;
    emit showsCursorChanged(shows);
}

void CaptureOverlayController::setWindowList(WindowList list)
{
    windowList_ = std::move(list);
}

QList<CaptureOverlayView*> CaptureOverlayController::paneViews() const
{
    QList<CaptureOverlayView*> views;
    for (const Pane& pane : panes_)
        views.append(pane.view);
    return views;
}

QWidget* CaptureOverlayController::toolbarPanel() const
{
    return toolbarPanel_.get();
}

void CaptureOverlayController::begin(CaptureOverlayMode mode, bool showsCursor, Completion completion)
{
    // An opening still pending is closed silently: its completion is never called. Its
    // pictures of the screens serve the new opening while the screens are the same: the
    // screens now would show its panes, which have only just been asked to go.
    std::vector<QImage> backdrops;
    if (isOpen() && screenFrames() == screenSnapshot_)
        for (const Pane& pane : panes_)
            backdrops.push_back(pane.view->backdrop());
    completion_ = nullptr;
    hideOverlay();
    setMode(mode);
    setShowsCursor(showsCursor);
    completion_ = std::move(completion);
    showOverlay(std::move(backdrops));
}

void CaptureOverlayController::showOverlay(std::vector<QImage> backdrops)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty()) {
        finishInternal(std::nullopt);
        return;
    }
    screenSnapshot_ = screenFrames();

    // Every picture first, so no pane is in any of them.
    if (backdrops.size() != size_t(screens.size())) {
        backdrops.clear();
        for (QScreen* screen : screens)
            backdrops.push_back(grabScreen(screen));
    }

    std::vector<Pane> panes;
    for (qsizetype i = 0; i < screens.size(); ++i) {
        panes.push_back(makePane(screens[i]));
        panes.back().view->setBackdrop(backdrops[static_cast<size_t>(i)]);
    }

    const QPoint mouse = QCursor::pos();
    size_t keyIndex = 0;
    for (size_t i = 0; i < panes.size(); ++i)
        if (panes[i].panel->geometry().contains(mouse)) {
            keyIndex = i;
            break;
        }
    QScreen* toolbarScreen = screens.front();
    for (QScreen* screen : screens)
        if (screen->geometry().contains(mouse)) {
            toolbarScreen = screen;
            break;
        }
    toolbarPanel_ = makeToolbar(toolbarScreen);

    ActivationPolicyGate::acquire(ActivationHolder::captureOverlay);

    panes_ = std::move(panes);
    for (const Pane& pane : panes_) {
        pane.panel->show();
        pane.panel->raise();
    }
    const Pane& key = panes_[keyIndex];
    key.panel->activateWindow();
    key.view->setFocus(Qt::ActiveWindowFocusReason);
    toolbarPanel_->show();
    toolbarPanel_->raise();

    if (!keyFilterInstalled_) {
        qApp->installEventFilter(this);
        keyFilterInstalled_ = true;
    }
    installScreenObserver();
    keyView_ = key.view;
    takeKeyboard(key.view, kGrabAttempts);
    emit isOpenChanged(true);
}

CaptureOverlayController::Pane CaptureOverlayController::makePane(QScreen* screen)
{
    const QRect frame = screen->geometry();
    ScreenGeometry geometry;
    geometry.screenFrame = QRectF(frame);
    geometry.primaryHeight = ScreenLookup::primaryHeight().value_or(QRectF(frame).bottom());

    Pane pane;
    pane.panel = std::make_unique<OverlayPanel>(nullptr, paneFlags());
    pane.panel->setObjectName(QStringLiteral("captureOverlayPane"));
    pane.panel->setAttribute(Qt::WA_ShowWithoutActivating, false);
    pane.panel->setFocusPolicy(Qt::StrongFocus);
    pane.view = new CaptureOverlayView(QSizeF(frame.size()), geometry, pane.panel.get());
    pane.view->setDelegate(this, this);
    pane.view->setMode(mode_);
    pane.view->setGeometry(0, 0, frame.width(), frame.height());
    pane.panel->setFocusProxy(pane.view);
    pane.panel->setGeometry(frame);
    return pane;
}

std::unique_ptr<OverlayPanel> CaptureOverlayController::makeToolbar(QScreen* screen)
{
    auto panel = std::make_unique<OverlayPanel>(nullptr, paneFlags() | Qt::WindowDoesNotAcceptFocus);
    panel->setObjectName(QStringLiteral("captureOverlayToolbarPanel"));
    auto* host = new FirstMouseHostingView(new CaptureOverlayToolbar(this), panel.get());
    host->adjustSize();
    const QSize size = host->sizeHint().expandedTo(host->minimumSizeHint());
    host->setGeometry(0, 0, size.width(), size.height());
    // The window around the rounded strip: see-through where a compositing manager blends
    // it, otherwise cut to the strip's outline, so no square corners of its own show.
    if (WindowState::compositorRunning())
        panel->setAttribute(Qt::WA_TranslucentBackground, true);
    else
        panel->setMask(CaptureOverlayToolbar::outline(size));
    const QRect frame = screen->geometry();
    const QRect usable = screen->availableGeometry();
    panel->setGeometry(frame.x() + frame.width() / 2 - size.width() / 2,
                       usable.y() + usable.height() - kToolbarBottomMargin - size.height(), size.width(),
                       size.height());
    return panel;
}

void CaptureOverlayController::takeKeyboard(CaptureOverlayView* view, int attemptsLeft)
{
    grabRetry_.reset();
    if (!view || !isOpen())
        return;
    view->grabKeyboard();
    QWindow* window = view->window()->windowHandle();
    // Qt does not report whether the grab succeeded; asking again does, and renews a grab
    // this client already holds.
    if (window && window->setKeyboardGrabEnabled(true)) {
        qCDebug(ScreenshotLog::logger()) << "overlay: the keyboard is held";
        return;
    }
    if (!window || attemptsLeft <= 1)
        return;
    QPointer<CaptureOverlayView> target(view);
    grabRetry_ = clock_.schedule(kGrabRetrySec, this, [this, target, attemptsLeft] {
        if (target && QWidget::keyboardGrabber() == target)
            takeKeyboard(target, attemptsLeft - 1);
    });
}

void CaptureOverlayController::installScreenObserver()
{
    for (const auto& c : std::as_const(screenConnections_))
        disconnect(c);
    screenConnections_.clear();
    auto* app = qGuiApp;
    screenConnections_.append(
        connect(app, &QGuiApplication::screenAdded, this, [this](QScreen*) { screensChanged(); }));
    screenConnections_.append(
        connect(app, &QGuiApplication::screenRemoved, this, [this](QScreen*) { screensChanged(); }));
    screenConnections_.append(
        connect(app, &QGuiApplication::primaryScreenChanged, this, [this](QScreen*) { screensChanged(); }));
    for (QScreen* screen : QGuiApplication::screens())
        screenConnections_.append(
            connect(screen, &QScreen::geometryChanged, this, [this](const QRect&) { screensChanged(); }));
}

void CaptureOverlayController::screensChanged()
{
    if (!isOpen())
        return;
    // Only a change of the screens' frames (count, order or any frame) closes the overlay:
    // its panes no longer match the screens.
    if (screenFrames() != screenSnapshot_)
        finishInternal(std::nullopt);
}

bool CaptureOverlayController::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show && isOpen() && keyView_ && watched == keyView_->window()) {
        // A grab of the screen while the overlay is open (the full-screen chord) withdraws the
        // panes and gives them back; X ends a keyboard grab as its window is unmapped, so the
        // pane takes the keyboard again, or Space, Return and Escape would go to the window
        // behind.
        keyView_->window()->activateWindow();
        keyView_->setFocus(Qt::ActiveWindowFocusReason);
        takeKeyboard(keyView_, kGrabAttempts);
        return QObject::eventFilter(watched, event);
    }
    if (event->type() != QEvent::KeyPress || !isOpen())
        return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // While the pane holds the keyboard the X server gives no global chord to its grab,
    // ours included: a press of one of our chords (the capture chord again, cancel-all) is
    // handed on to the hot keys, as if the grab had taken it. The chords come first, so one
    // on Return, Space or Escape with modifiers reaches its hot key; a chord always has a
    // modifier, so the plain keys below keep their meaning. A held chord fires once.
    if (GlobalShortcuts::shared().activateFromOwnGrab(*key))
        return true;
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        captureFullscreen();
        return true;
    case Qt::Key_Space:
        setMode(mode_ == CaptureOverlayMode::region ? CaptureOverlayMode::window : CaptureOverlayMode::region);
        return true;
    case Qt::Key_Escape:
        finishInternal(std::nullopt);
        return true;
    default:
        return QObject::eventFilter(watched, event);
    }
}

QPointF CaptureOverlayController::globalPoint(const CaptureOverlayView* view, QPointF point) const
{
    return view->geometry().screenFrame.topLeft() + point;
}

std::vector<HitWindow> CaptureOverlayController::readWindows() const
{
    return windowList_ ? windowList_() : WindowHitTester::onScreenWindows();
}

void CaptureOverlayController::overlayDidMoveTo(CaptureOverlayView* view, QPointF point)
{
    if (mode_ != CaptureOverlayMode::window || !isOpen())
        return;
    const QPointF g = globalPoint(view, point);
    const std::optional<HitWindow> hit = WindowHitTester::pick(readWindows(), g);
    lastHit_ = hit;
    for (const Pane& pane : panes_) {
        CaptureOverlayView* w = pane.view;
        w->setHintOverride(std::nullopt);
        std::optional<QRectF> rect;
        if (hit)
            rect = hit->frame.translated(-w->geometry().screenFrame.topLeft());
        if (rect != w->hoverRect())
            w->setHoverRect(rect);
        w->setHoverLabel(hit && w == view ? std::optional<QString>(hit->ownerName) : std::nullopt);
    }
}

void CaptureOverlayController::overlayDidClickWindowAt(CaptureOverlayView* view, QPointF point)
{
    if (!isOpen())
        return;
    const QPointF g = globalPoint(view, point);
    std::optional<HitWindow> pick;
    if (lastHit_ && frameContains(lastHit_->frame, g))
        pick = lastHit_;
    else
        pick = WindowHitTester::pick(readWindows(), g);

    if (pick) {
        qCInfo(ScreenshotLog::logger()).noquote() << QString::fromUtf8(ScreenshotLogLines::windowClicked)
                                                         .arg(pick->id)
                                                         .arg(pick->ownerName, describe(pick->frame));
        CaptureRequest request;
        request.target = CaptureTarget::window(pick->id);
        request.showsCursor = showsCursor_;
        request.fallbackRegion = pick->frame;
        finishInternal(request);
        return;
    }
    qCWarning(ScreenshotLog::logger()).noquote()
        << QString::fromUtf8(ScreenshotLogLines::noWindowAtClick).arg(describe(g));
    for (const Pane& pane : panes_) {
        pane.view->setHoverRect(std::nullopt);
        pane.view->setHoverLabel(std::nullopt);
    }
    view->setHintOverride(CaptureOverlayView::noWindowHint());
}

void CaptureOverlayController::overlayDidCommitRegion(CaptureOverlayView* view, QRectF selection)
{
    if (!isOpen())
        return;
    CaptureRequest request;
    request.target = CaptureTarget::region(selection.translated(view->geometry().screenFrame.topLeft()));
    request.showsCursor = showsCursor_;
    finishInternal(request);
}

void CaptureOverlayController::overlayDidToggleMode()
{
    setMode(mode_ == CaptureOverlayMode::region ? CaptureOverlayMode::window : CaptureOverlayMode::region);
}

void CaptureOverlayController::overlayDidRequestFullscreen()
{
    captureFullscreen();
}

void CaptureOverlayController::overlayDidCancel()
{
    finishInternal(std::nullopt);
}

void CaptureOverlayController::captureFullscreen()
{
    QScreen* screen = ScreenLookup::underMouse();
    const std::optional<quint32> id = screen ? ScreenLookup::displayID(screen) : std::nullopt;
    if (!id) {
        finishInternal(std::nullopt);
        return;
    }
    CaptureRequest request;
    request.target = CaptureTarget::display(*id);
    request.showsCursor = showsCursor_;
    finishInternal(request);
}

void CaptureOverlayController::cancel()
{
    if (isOpen())
        finishInternal(std::nullopt);
}

void CaptureOverlayController::finishInternal(std::optional<CaptureRequest> request)
{
    Completion completion = std::move(completion_);
    completion_ = nullptr;
    hideOverlay();
    if (!completion)
        return;
    std::erase_if(pendingAnswers_, [](const std::unique_ptr<TimerHandle>& h) { return !h || !h->isActive(); });
    const double delay = request ? requestDelaySec : 0.0;
    pendingAnswers_.push_back(clock_.schedule(
        delay, this, [completion = std::move(completion), request = std::move(request)] { completion(request); }));
}

void CaptureOverlayController::hideOverlay()
{
    if (keyFilterInstalled_) {
        qApp->removeEventFilter(this);
        keyFilterInstalled_ = false;
    }
    for (const auto& c : std::as_const(screenConnections_))
        disconnect(c);
    screenConnections_.clear();
    grabRetry_.reset();
    keyView_.clear();

    const bool wasOpen = isOpen();
    if (QWidget* grabber = QWidget::keyboardGrabber())
        for (const Pane& pane : panes_)
            if (grabber == pane.view)
                grabber->releaseKeyboard();

    // The panels may be hiding from inside one of their own event handlers (a release that
    // committed a region, the toolbar's cancel button): they go at the next turn of the loop.
    if (toolbarPanel_) {
        toolbarPanel_->hide();
        toolbarPanel_.release()->deleteLater();
    }
    for (Pane& pane : panes_) {
        pane.view->setDelegate(nullptr, nullptr);
        pane.panel->hide();
        pane.panel.release()->deleteLater();
    }
    panes_.clear();
    screenSnapshot_.clear();
    ActivationPolicyGate::release(ActivationHolder::captureOverlay);
    if (wasOpen)
        emit isOpenChanged(false);
}

} // namespace vantrel

#include "moc_CaptureOverlayController.cpp"
