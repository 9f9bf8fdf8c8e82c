#include "recording/RegionSelector.h"

#include "app/widgets/OverlayPanel.h"
#include "platform/ServerSync.h"
#include "recording/RegionSelectView.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>

namespace vantrel {

struct RegionSelector::Pane {
    std::unique_ptr<OverlayPanel, void (*)(OverlayPanel*)> panel{nullptr, [](OverlayPanel* p) {
                                                                     p->hide();
                                                                     p->deleteLater();
                                                                 }};
    QPointer<RegionSelectView> view;
};

RegionSelector::RegionSelector(QObject* parent) : QObject(parent) {}

RegionSelector::~RegionSelector()
{
    finish(std::nullopt, false);
}

std::vector<QRectF> RegionSelector::screenFrames()
{
    std::vector<QRectF> frames;
    for (QScreen* screen : QGuiApplication::screens())
        frames.emplace_back(screen->geometry());
    return frames;
}

std::vector<RegionSelectView*> RegionSelector::views() const
{
    std::vector<RegionSelectView*> result;
    for (const auto& pane : panes_)
        result.push_back(pane->view.data());
    return result;
}

void RegionSelector::begin(Completion completion)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty()) {
        if (completion)
            completion(std::nullopt);
        return;
    }
    finish(std::nullopt, false);

    completion_ = std::move(completion);
    screenSnapshot_ = screenFrames();

    // The still pictures are taken before any pane shows, so they hold the desktop only.
    std::vector<std::unique_ptr<Pane>> panes;
    for (QScreen* screen : screens)
        panes.push_back(makePane(screen));

    const QPoint mouse = QCursor::pos();
    Pane* key = panes.front().get();
    for (const auto& pane : panes) {
        if (pane->panel->geometry().contains(mouse)) {
            key = pane.get();
            break;
        }
    }

    for (const auto& pane : panes) {
        pane->panel->show();
        pane->panel->raise();
    }
    // The panes bypass the window manager, which therefore gives them no focus: the key
    // pane takes the keyboard itself, so Escape reaches it whatever had the focus.
    key->panel->activateWindow();
    key->view->setFocus(Qt::OtherFocusReason);
    key->view->grabKeyboard();

    panes_ = std::move(panes);

    const auto watch = [this](QScreen* screen) {
        screenObservers_.push_back(connect(screen, &QScreen::geometryChanged, this, &RegionSelector::screensChanged));
    };
    for (QScreen* screen : screens)
        watch(screen);
    screenObservers_.push_back(connect(qGuiApp, &QGuiApplication::screenAdded, this, [this, watch](QScreen* screen) {
        watch(screen);
        screensChanged();
    }));
    screenObservers_.push_back(
        connect(qGuiApp, &QGuiApplication::screenRemoved, this, &RegionSelector::screensChanged));
    emit activeChanged(true);
}

std::unique_ptr<RegionSelector::Pane> RegionSelector::makePane(QScreen* screen)
{
    const QRect frame = screen->geometry();
    // Without a compositing manager a translucent window paints black, so the pane shows a
    // still picture of its screen, dimmed, instead of the live screen through a tint.
    QImage still = screen->grabWindow(0).toImage();

    auto pane = std::make_unique<Pane>();
    pane->panel.reset(new OverlayPanel(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                                                    | Qt::X11BypassWindowManagerHint));
    pane->panel->setObjectName(QStringLiteral("RegionSelectorPane"));
    pane->panel->setScreen(screen);
    pane->panel->setGeometry(frame);

    auto* view = new RegionSelectView(std::move(still), pane->panel.get());
    auto* layout = new QVBoxLayout(pane->panel.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    pane->view = view;

    QPointer<RegionSelector> self(this);
    const QPointF origin = frame.topLeft();
    view->onFinish = [self, origin](const QRectF& selection) {
        if (self)
            self->finish(selection.translated(origin), true);
    };
    view->onCancel = [self] {
        if (self)
            self->finish(std::nullopt, true);
    };
    QPointer<RegionSelectView> weakView(view);
    view->onEntered = [weakView] {
        // The keyboard follows the pointer, so Escape works on the screen the mouse is on.
        if (!weakView || QWidget::keyboardGrabber() == weakView.data())
            return;
        weakView->window()->activateWindow();
        weakView->setFocus(Qt::OtherFocusReason);
        weakView->grabKeyboard();
    };
    return pane;
}

void RegionSelector::cancel()
{
    if (isActive())
        finish(std::nullopt, true);
}

void RegionSelector::screensChanged()
{
    if (!isActive())
        return;
    if (screenFrames() != screenSnapshot_)
        finish(std::nullopt, true);
}

void RegionSelector::finish(std::optional<QRectF> result, bool notify)
{
    for (const auto& connection : screenObservers_)
        disconnect(connection);
    screenObservers_.clear();

    const bool wasActive = isActive();
    for (const auto& pane : panes_) {
        if (pane->view)
            pane->view->releaseKeyboard();
    }
    // The panes go away after the current event (a view may be inside its own handler).
    panes_.clear();
    screenSnapshot_.clear();
    // A recording may start from the completion: the panes are hidden above, and the X
    // server has unmapped them before the first frame is grabbed.
    if (wasActive && notify)
        ServerSync::roundTrip();

    Completion completion = std::move(completion_);
    completion_ = nullptr;
    if (wasActive)
        emit activeChanged(false);
    if (notify && completion)
        completion(result);
}

} // namespace vantrel

#include "moc_RegionSelector.cpp"
