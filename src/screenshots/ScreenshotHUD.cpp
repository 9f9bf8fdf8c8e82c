/*
 * Shows and times a small notice in one frameless window that takes neither focus nor input. A
 * flash puts a fresh view in the panel, places and fades it in, and schedules the dismissal; the
 * dismissal fades it out and schedules the order-out, which destroys the panel. The methods share
 * panel_, which is null whenever no notice exists, and two timer handles, one for each pending
 * step; resetting a handle calls its step off.
 */
#include "screenshots/ScreenshotHUD.h"

#include "app/widgets/OverlayPanel.h"
#include "app/widgets/ShapedPainting.h"
#include "platform/ScreenLookup.h"
#include "platform/WindowState.h"
#include "screenshots/ScreenshotHUDView.h"

#include <QApplication>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

namespace vantrel {

ScreenshotHUD::ScreenshotHUD(Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {}

// Defined here, where OverlayPanel is a complete type: the header only declares it, and unique_ptr
// needs the full type to delete it.
ScreenshotHUD::~ScreenshotHUD() = default;

QWidget* ScreenshotHUD::panel() const
{
    return panel_.get();
}

QString ScreenshotHUD::message() const
{
    // message_ keeps its last text after the order-out, so the panel's existence decides whether
    // there is a message.
    return panel_ ? message_ : QString();
}

bool ScreenshotHUD::isVisible() const
{
    return panel_ && panel_->isVisible();
}

void ScreenshotHUD::flash(const QString& message, const QImage& thumbnail)
{
    dismissTimer_.reset();
    QScreen* screen = ScreenLookup::mainScreen();
    if (!screen)
        return;
    // A flash during the fade-out keeps its panel: the pending order-out is called off.
    orderOutTimer_.reset();

    auto* view = new ScreenshotHUDView(message, thumbnail);
    view->adjustSize();
    const QSize size = view->sizeHint().expandedTo(view->minimumSizeHint());

    if (!panel_) {
        panel_ = std::make_unique<OverlayPanel>(
            nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
                         | Qt::WindowTransparentForInput | Qt::X11BypassWindowManagerHint);
        panel_->setObjectName(QStringLiteral("screenshotHUD"));
        panel_->setAttribute(Qt::WA_ShowWithoutActivating);
        panel_->setAttribute(Qt::WA_TranslucentBackground);
        panel_->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* layout = new QVBoxLayout(panel_.get());
        layout->setContentsMargins(0, 0, 0, 0);
    }
    // The new plate replaces the previous one.
    QLayout* layout = panel_->layout();
    // takeAt hands over the item but not its widget, so both are deleted; deleting the item alone
    // would leave the old plate as a child of the panel.
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    layout->addWidget(view);
    message_ = message;

    panel_->setFixedSize(size);
    panel_->setMask(ShapedPainting::roundedRectRegion(size, ScreenshotHUDView::cornerRadius));
    const QRect frame = screen->geometry();
    // QRect::center() rounds down on even widths, hence the + 1: on a screen 1920 wide starting at
    // 0 the centre is 959, so a plate 300 wide starts at 960 - 150 = 810.
    panel_->move(frame.center().x() + 1 - size.width() / 2, frame.top() + topInset);

    // Transparent before show(), so the new plate does not appear at full strength ahead of its
    // fade-in.
    panel_->setWindowOpacity(0.0);
    panel_->show();
    panel_->raise();
    fadeTo(1.0, fadeInSec);

    dismissTimer_ = clock_.schedule(holdSec, this, [this] { dismiss(); });
}

void ScreenshotHUD::dismiss()
{
    dismissTimer_.reset();
    if (panel_)
        fadeTo(0.0, fadeOutSec);
    // The order-out comes 10 ms after the fade's nominal end (0.26 s against 0.25 s), so the panel
    // is not destroyed in mid-fade.
    orderOutTimer_ = clock_.schedule(orderOutSec, this, [this] { orderOut(); });
}

void ScreenshotHUD::orderOut()
{
    orderOutTimer_.reset();
    // The animation is a child of the panel and targets it, so it is stopped before the panel
    // goes.
    if (fade_)
        fade_->stop();
    panel_.reset();
}

void ScreenshotHUD::hideNow()
{
    dismissTimer_.reset();
    orderOut();
}

void ScreenshotHUD::fadeTo(qreal opacity, double seconds)
{
    if (fade_)
        fade_->stop();
    if (!panel_)
        return;
    // Without a compositing manager the window's opacity means nothing: the change is
    // made at once.
    if (!WindowState::compositorRunning()) {
        panel_->setWindowOpacity(opacity);
        return;
    }
    auto* animation = new QPropertyAnimation(panel_.get(), "windowOpacity", panel_.get());
    animation->setDuration(static_cast<int>(seconds * 1000));
    // Starting from the present opacity lets a fade that interrupts another carry on without a
    // jump.
    animation->setStartValue(panel_->windowOpacity());
    animation->setEndValue(opacity);
    fade_ = animation;
    // The animation deletes itself once stopped or finished; fade_ is a QPointer, so it then turns
    // null instead of dangling.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace vantrel

#include "moc_ScreenshotHUD.cpp"
