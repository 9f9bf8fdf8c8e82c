#include "recording/RecordingControlBar.h"

#include "app/widgets/CaptureExclusion.h"
#include "app/widgets/FirstMouseHostingView.h"
#include "capture/CaptureMode.h"
#include "platform/WindowPositionWatch.h"
#include "recording/RecordingControlBarView.h"
#include "recording/RecordingCoordinator.h"
#include "recording/RecordingHotKeys.h"

#include <QGuiApplication>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QVBoxLayout>

namespace vantrel {

namespace {

ControlBarState stateOf(const RecordingCoordinator& coordinator, const RecordingHotKeys& hotKeys)
{
    ControlBarState state;
    state.isRecording = coordinator.isRecording();
    state.isPaused = coordinator.isPaused();
    state.elapsed = coordinator.elapsed();
    state.elapsedText = coordinator.elapsedText();
    state.modeLabel = label(coordinator.settings().captureMode);
    state.recordHotKeyText = hotKeys.recordHotKey().display;
    return state;
}

// The bar's rounded outline as a window shape, so the corners show what lies below without
// needing a compositing manager.
QRegion roundedShape(const QSize& size, double radius)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), radius, radius);
    return QRegion(path.toFillPolygon().toPolygon());
}

} // namespace

RecordingControlBar::RecordingControlBar(Actions actions, Clock& clock, QObject* parent)
    : QObject(parent), actions_(std::move(actions)), clock_(clock)
{
}

RecordingControlBar::~RecordingControlBar()
{
    hide();
}

bool RecordingControlBar::isShown() const
{
    return panel_ != nullptr;
}
QWidget* RecordingControlBar::window() const
{
    return panel_.get();
}
RecordingControlBarView* RecordingControlBar::view() const
{
    return view_.data();
}

QRectF RecordingControlBar::placement(const QRectF& available, const QRectF& frame, std::optional<QRectF> avoid)
{
    const QSizeF size(width, height);
    const QRectF usual(QPointF(available.center().x() - width / 2.0, available.top() + topMargin), size);
    if (!avoid || !avoid->normalized().intersects(usual))
        return usual;
    const QRectF region = avoid->normalized();
    // An X server cannot leave the bar out of the recorded picture, so it steps outside the
    // region: above it, else below it, else beside it.
    const QRectF above(QPointF(usual.left(), region.top() - regionGap - height), size);
    if (above.top() >= frame.top())
        return above;
    const QRectF below(QPointF(usual.left(), region.bottom() + regionGap), size);
    if (below.bottom() <= frame.bottom())
        return below;
    const QRectF left(QPointF(region.left() - regionGap - width, usual.top()), size);
    if (left.left() >= frame.left())
        return left;
    const QRectF right(QPointF(region.right() + regionGap, usual.top()), size);
    if (right.right() <= frame.right())
        return right;
    return usual;
}

QScreen* RecordingControlBar::screenContaining(const QRectF& bounds)
{
    if (!(bounds.width() > 0) || !(bounds.height() > 0))
        return nullptr;
    const QPointF centre = bounds.center();
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRectF frame = screen->geometry();
        // Edges count as inside, as with a frame test on the original platform.
        if (centre.x() >= frame.left() && centre.x() <= frame.left() + frame.width() && centre.y() >= frame.top()
            && centre.y() <= frame.top() + frame.height())
            return screen;
    }
    return nullptr;
}

void RecordingControlBar::show(RecordingCoordinator& coordinator, RecordingHotKeys& hotKeys, LiveDrawing* annotation,
                               QScreen* screen, std::optional<QRectF> avoid)
{
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen && !QGuiApplication::screens().isEmpty())
        screen = QGuiApplication::screens().front();
    if (!screen)
        return;

    const QRect place = placement(screen->availableGeometry(), screen->geometry(), avoid).toRect();
    if (panel_) {
        panel_->move(place.topLeft());
        panel_->raise();
        return;
    }

    // A plain panel that never takes the keyboard: not an overlay panel.
    panel_ = std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                                                    | Qt::WindowDoesNotAcceptFocus);
    panel_->setObjectName(QStringLiteral("RecordingControlBar"));
    CaptureExclusion::setExcluded(panel_.get());
    panel_->setAttribute(Qt::WA_ShowWithoutActivating, true);
    // Never the active window, so its buttons' tooltips must be asked for.
    panel_->setAttribute(Qt::WA_AlwaysShowToolTips, true);
    panel_->setFixedSize(width, height);
    panel_->setMask(roundedShape(QSize(width, height), 12));

    RecordingControlBarView::Actions viewActions{
        .toggle = actions_.toggle,
        .pause = actions_.pause,
        .resume = actions_.resume,
        .stop = actions_.stop,
        .discard = actions_.discard,
        .close =
            [this] {
                if (actions_.dismiss)
                    actions_.dismiss();
                hide();
            },
    };
    auto* view = new RecordingControlBarView(std::move(viewActions), annotation, clock_);
    auto* host = new FirstMouseHostingView(view, panel_.get());
    auto* layout = new QVBoxLayout(panel_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(host);
    view_ = view;
    bind(coordinator, hotKeys);

    panel_->setScreen(screen);
    panel_->move(place.topLeft());
    panel_->show();
    panel_->raise();
    // The window manager frames the bar as it maps it, and may leave Qt with the frame's
    // first place; the canvas's hole for the bar and the bar's drag go by Qt's.
    new WindowPositionWatch(panel_->windowHandle());
}

void RecordingControlBar::bind(RecordingCoordinator& coordinator, RecordingHotKeys& hotKeys)
{
    for (const auto& connection : bindings_)
        disconnect(connection);
    bindings_.clear();
    QPointer<RecordingCoordinator> source(&coordinator);
    QPointer<RecordingHotKeys> keys(&hotKeys);
    const auto push = [this, source, keys] {
        if (source && keys && view_)
            view_->setState(stateOf(*source, *keys));
    };
    bindings_.push_back(connect(&coordinator, &RecordingCoordinator::isRecordingChanged, this, push));
    bindings_.push_back(connect(&coordinator, &RecordingCoordinator::isPausedChanged, this, push));
    bindings_.push_back(connect(&coordinator, &RecordingCoordinator::elapsedChanged, this, push));
    bindings_.push_back(connect(&coordinator, &RecordingCoordinator::elapsedTextChanged, this, push));
    bindings_.push_back(connect(&coordinator, &RecordingCoordinator::settingsChanged, this, push));
    bindings_.push_back(connect(&hotKeys, &RecordingHotKeys::recordHotKeyChanged, this, push));
    push();
}

void RecordingControlBar::hide()
{
    for (const auto& connection : bindings_)
        disconnect(connection);
    bindings_.clear();
    if (!panel_)
        return;
    CaptureExclusion::hide(panel_.get());
    // The close button that called this is inside the panel: delete it after the event.
    panel_.release()->deleteLater();
    view_.clear();
}

} // namespace vantrel

#include "moc_RecordingControlBar.cpp"
