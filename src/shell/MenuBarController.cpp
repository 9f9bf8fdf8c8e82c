#include "shell/MenuBarController.h"

#include "app/widgets/MenuBarIcon.h"
#include "app/widgets/WindowPresenter.h"
#include "shell/ControlPanelView.h"
#include "recording/Recorder.h"
#include "recording/RecordingCoordinator.h"
#include "screenshots/ScreenshotCoordinator.h"
#include "shell/UpdateGateView.h"
#include "services/UpdateManager.h"
#include "platform/WindowState.h"

#include <QCursor>
#include <QDateTime>
#include <QEvent>
#include <QImage>
#include <QPixmap>
#include <QKeyEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>

namespace vantrel {

PanelWindow::PanelWindow(Style style, QWidget* parent) : QWidget(parent), style_(style)
{
    setStyle(style);
    // A screenshot's trigger closes the panel rather than leaving it out of the picture.
    setProperty(closesForCaptureProperty, true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

bool PanelWindow::justClosedByFocusLoss() const
{
    return autoHiddenAtMs_ >= 0 && QDateTime::currentMSecsSinceEpoch() - autoHiddenAtMs_ < 300;
}

void PanelWindow::setStyle(Style style)
{
    style_ = style;
    if (style == Style::Popup) {
        // A tool window, not Qt::Popup: a popup grabs the keyboard and would silence the
        // global chords while the panel is open.
        setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    } else {
        setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint);
        setWindowTitle(QStringLiteral("Vantrel"));
    }
}

void PanelWindow::keyPressEvent(QKeyEvent* event)
{
    // As a pop-up under the tray icon, Esc closes it; as the app's own window (no tray),
    // nothing else could bring it back.
    if (style_ == Style::Popup && event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool PanelWindow::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show:
        emit shown();
        break;
    case QEvent::WindowDeactivate:
        // Closes when the user turns to another window; not on the deactivation Qt sends
        // while the panel is being hidden.
        if (style_ != Style::Popup || !isVisible() || isHidden())
            break;
        switch (WindowState::keyboardFocusPlace(internalWinId())) {
        case WindowState::FocusPlace::onWindow:
            // The late word of a loss the server has undone already (the window manager
            // moved the focus away and back while the panel opened again): Qt hears the
            // focus come back next.
            break;
        case WindowState::FocusPlace::nowhere:
            // The window manager took the focus to itself, as it does when the window it had
            // focused goes away, and it may do so late, after the panel was shown again:
            // nobody turned elsewhere, so the panel asks for the focus back.
            activateWindow();
            break;
        case WindowState::FocusPlace::elsewhere:
            autoHiddenAtMs_ = QDateTime::currentMSecsSinceEpoch();
            hide();
            break;
        }
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

MenuBarController::MenuBarController(Recorder& recorder, AnnotationController& annotation,
                                     ScreenshotCoordinator& screenshot, UpdateManager& updates,
                                     CancelAllHotKey& cancelAll, SettingsWindowController& settingsWindow,
                                     AboutWindow& aboutWindow, PanelTabWatcher& panelTab, QObject* parent)
    : QObject(parent), coordinator_(recorder.coordinator()), updates_(updates)
{
    usesTray_ = QSystemTrayIcon::isSystemTrayAvailable();
    window_ = new PanelWindow(usesTray_ ? PanelWindow::Style::Popup : PanelWindow::Style::Window);
    stack_ = new QStackedWidget(window_);
    window_->layout()->addWidget(stack_);
    panel_ = new ControlPanelView(recorder, annotation, screenshot, updates, cancelAll, settingsWindow, aboutWindow,
                                  panelTab, stack_);
    auto* gate = new UpdateGateView(updates, stack_);
    connect(gate, &UpdateGateView::quitRequested, this, &MenuBarController::quitRequested);
    gate_ = gate;
    stack_->addWidget(panel_);
    stack_->addWidget(gate_);

    connect(panel_, &ControlPanelView::requestClose, this, [this] {
        if (window_->style() == PanelWindow::Style::Popup)
            hidePanel();
    });
    connect(panel_, &ControlPanelView::quitRequested, this, &MenuBarController::quitRequested);
    connect(window_, &PanelWindow::shown, this, [this] {
        if (stack_->currentWidget() == panel_)
            panel_->panelWillAppear();
    });

    tray_ = new QSystemTrayIcon(this);
    //: Tray icon tooltip
    tray_->setToolTip(tr("Vantrel"));
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        switch (reason) {
        case QSystemTrayIcon::Trigger:
        case QSystemTrayIcon::Context:
        case QSystemTrayIcon::DoubleClick:
            togglePanel();
            break;
        default:
            break;
        }
    });

    connect(&coordinator_, &RecordingCoordinator::isRecordingChanged, this, &MenuBarController::refreshIcon);
    connect(&updates_, &UpdateManager::pendingVersionChanged, this, &MenuBarController::refreshIcon);
    connect(&updates_, &UpdateManager::isBlockedChanged, this, &MenuBarController::refreshContent);
    refreshIcon();
    refreshContent();
    tray_->show();

    // The tray docks the icon a moment after it is shown; its panel's colour is read once it
    // sits there, and again whenever the panel opens (the tray may have moved or changed).
    if (usesTray_) {
        panelProbe_ = new QTimer(this);
        panelProbe_->setInterval(500);
        connect(panelProbe_, &QTimer::timeout, this, [this, tries = 0]() mutable {
            if (probePanelColour() || ++tries >= 120)
                panelProbe_->stop();
        });
        panelProbe_->start();
        connect(window_, &PanelWindow::shown, this, [this] { probePanelColour(); });
    }

    if (!usesTray_)
        showPanel();
}

MenuBarController::~MenuBarController()
{
    delete window_;
}

void MenuBarController::refreshIcon()
{
    tray_->setIcon(
        MenuBarIcon::vantrel(coordinator_.isRecording(), updates_.pendingVersion().has_value(), panelIsLight_));
}

bool MenuBarController::probePanelColour()
{
    const QRect icon = tray_->geometry();
    QScreen* screen = icon.isEmpty() ? nullptr : QGuiApplication::screenAt(icon.center());
    // Before it docks the icon sits at the origin, or partly off the screen.
    if (!screen || icon.topLeft() == QPoint(0, 0) || !screen->geometry().contains(icon))
        return false;
    const QRect local = icon.translated(-screen->geometry().topLeft());
    const QImage pixels = screen->grabWindow(0, local.x(), local.y(), local.width(), local.height()).toImage();
    if (pixels.isNull())
        return false;
    const bool light = MenuBarIcon::isLightPanel(pixels);
    if (light != panelIsLight_) {
        panelIsLight_ = light;
        refreshIcon();
    }
    return true;
}

void MenuBarController::refreshContent()
{
    QWidget* current = updates_.isBlocked() ? gate_ : static_cast<QWidget*>(panel_);
    stack_->setCurrentWidget(current);
    // The stack takes the size of its current page.
    for (int i = 0; i < stack_->count(); ++i) {
        QWidget* page = stack_->widget(i);
        page->setSizePolicy(page == current ? QSizePolicy::Preferred : QSizePolicy::Ignored,
                            page == current ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    }
    // Both pages have a fixed width, and a stacked layout is never narrower than its widest
    // page's minimum: pin the stack to the current page's width so the window is exactly as
    // wide as what it shows (no strip of the bare window beside a narrower page).
    stack_->setFixedWidth(current->minimumWidth());
    stack_->adjustSize();
    window_->adjustSize();
}

QPoint MenuBarController::popupPosition(const QRect& iconRect, const QPoint& pointer, const QSize& panelSize,
                                        const QRect& available)
{
    constexpr int gap = 6;
    QPoint anchor = iconRect.isEmpty() ? pointer : iconRect.center();
    int x = anchor.x() - panelSize.width() / 2;
    int y;
    if (iconRect.isEmpty()) {
        y = pointer.y() + gap;
        if (y + panelSize.height() > available.bottom())
            y = pointer.y() - gap - panelSize.height();
    } else if (iconRect.center().y() < available.center().y()) {
        y = iconRect.bottom() + gap; // a tray along the top: open below the icon
    } else {
        y = iconRect.top() - gap - panelSize.height(); // along the bottom: open above it
    }
    x = std::clamp(x, available.left(), std::max(available.left(), available.right() + 1 - panelSize.width()));
    y = std::clamp(y, available.top(), std::max(available.top(), available.bottom() + 1 - panelSize.height()));
    return {x, y};
}

void MenuBarController::showPanel()
{
    window_->adjustSize();
    if (window_->style() == PanelWindow::Style::Popup) {
        const QRect iconRect = tray_->geometry();
        const QPoint pointer = QCursor::pos();
        QScreen* screen = QGuiApplication::screenAt(iconRect.isEmpty() ? pointer : iconRect.center());
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
        window_->move(popupPosition(iconRect, pointer, window_->sizeHint(), available));
    }
    WindowPresenter::present(*window_);
}

void MenuBarController::hidePanel()
{
    window_->hide();
}

void MenuBarController::togglePanel()
{
    if (window_->isVisible())
        hidePanel();
    else if (!window_->justClosedByFocusLoss())
        showPanel();
}

} // namespace vantrel

#include "moc_MenuBarController.cpp"
