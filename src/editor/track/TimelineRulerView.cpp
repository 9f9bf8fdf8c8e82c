/*
 * Draws the time ruler and the playhead, and turns left-button presses and drags on either into
 * scrubbing. Both take the zoom from the model's playback and hand pointer positions back to it as
 * x on the timeline; they keep no time of their own, and the knob moves when playback signals a
 * change. The playhead is two sibling widgets, a knob that takes the mouse and a line that lets it
 * through, so PlayheadView has to keep the line's parent, visibility, position and stacking in
 * step with the knob's.
 */
#include "editor/track/TimelineRulerView.h"

#include "editor/PreviewModel.h"
#include "ui/theme/EditorTheme.h"
#include "editor/track/TimelineGeometry.h"

#include <QFontDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <cmath>

namespace vantrel {

namespace Geometry = TimelineGeometry;

// The ruler.

TimelineRulerView::TimelineRulerView(PreviewModel& model, int width, QWidget* parent) : QWidget(parent), model_(model)
{
    setFixedSize(width, int(Geometry::rulerHeight));
    // A zoom change only repaints, with ticks worked out anew; the width stays as it is until
    // setWidth is called.
    connect(&model_.playback(), &PreviewPlayback::timelineZoomChanged, this, qOverload<>(&QWidget::update));
}

void TimelineRulerView::setWidth(int width)
{
    setFixedWidth(width);
}

QSize TimelineRulerView::sizeHint() const
{
    return size();
}

void TimelineRulerView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), EditorTheme::surface());
    const double h = height();
    const auto ticks = Geometry::rulerTicks(width(), model_.playback().timelineZoom());
    QColor faint = EditorTheme::ruler();
    faint.setAlphaF(0.4f);
    // The minor positions include those of the labelled ticks, so the taller major ticks are
    // painted afterwards, over them.
    for (double x : ticks.minor)
        painter.fillRect(QRectF(x, h - 4, 1, 4), faint);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(9);
    painter.setFont(font);
    painter.setPen(EditorTheme::ruler());
    for (qsizetype i = 0; i < ticks.major.size(); ++i) {
        const double x = ticks.major[i];
        painter.fillRect(QRectF(x, h - 9, 1, 9), EditorTheme::ruler());
        painter.drawText(QRectF(x + 3, 2, 200, h - 2), Qt::AlignLeft | Qt::AlignTop, ticks.labels[i]);
    }
}

void TimelineRulerView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        // Other buttons are passed on to the parent widget.
        event->ignore();
        return;
    }
    dragging_ = true;
    model_.playback().scrub(event->position().x());
}

void TimelineRulerView::mouseMoveEvent(QMouseEvent* event)
{
    // Set only by a left press, so a move with another button held does not scrub.
    if (dragging_)
        model_.playback().scrub(event->position().x());
}

void TimelineRulerView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        dragging_ = false;
}

// The playhead.

namespace {

// The line under the knob; clicks pass through it.
class PlayheadLine final : public QWidget {
public:
    explicit PlayheadLine(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(QStringLiteral("playheadLine"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), EditorTheme::playhead());
    }
};

} // namespace

PlayheadView::PlayheadView(PreviewModel& model, int height, QWidget* parent)
    : QWidget(parent), model_(model), height_(height)
{
    // The line is a sibling because a child would be clipped to the small knob. Without a parent
    // it would be a window of its own, so it stays hidden.
    line_ = new PlayheadLine(parent);
    if (!parent)
        line_->hide();
    connect(&model_.playback(), &PreviewPlayback::playheadChanged, this, &PlayheadView::place);
    connect(&model_.playback(), &PreviewPlayback::timelineZoomChanged, this, &PlayheadView::place);
    place();
}

PlayheadView::~PlayheadView()
{
    // The line lives beside the knob in the same parent, which may have deleted it first.
    delete line_.data();
}

void PlayheadView::setHeight(int height)
{
    height_ = height;
    place();
}

void PlayheadView::place()
{
    const double x = model_.playback().playhead() * model_.playback().timelineZoom();
    // Clamping keeps the rounded value well inside int range and widget coordinates; a position
    // that is not finite falls back to the left edge.
    const double left = std::isfinite(x) ? std::clamp(x - Geometry::playheadWidth / 2, -1e6, 16e6) : 0.0;
    // The knob, 14 × 11, centred on x; the line, 2 wide, centred on x too.
    setGeometry(int(std::lround(left)), 0, int(Geometry::playheadWidth), int(Geometry::knobHeight));
    line_->setGeometry(int(std::lround(left)) + int(Geometry::playheadWidth) / 2 - 1, 0, 2, height_);
    // Stacking works only between widgets of one parent; it keeps the knob drawn above its line.
    if (parentWidget())
        line_->stackUnder(this);
}

bool PlayheadView::event(QEvent* event)
{
    switch (event->type()) {
    // The line must follow to the new parent, whose coordinates place() uses for both widgets.
    case QEvent::ParentChange:
        // Hidden by the move, like the knob; both show again together.
        line_->setParent(parentWidget());
        line_->hide();
        place();
        break;
    // ShowToParent and HideToParent tell of the knob's own visibility, even while an ancestor is
    // hidden, so the line ends up in the same state.
    case QEvent::ShowToParent:
        if (parentWidget())
            line_->show();
        break;
    case QEvent::HideToParent:
        line_->hide();
        break;
    // Raising or lowering the knob would leave the line at its old depth, so it is put directly
    // beneath again.
    case QEvent::ZOrderChange:
        if (parentWidget())
            line_->stackUnder(this);
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void PlayheadView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath knob;
    knob.addRoundedRect(QRectF(0, 0, Geometry::playheadWidth, Geometry::knobHeight), 3, 3);
    painter.fillPath(knob, EditorTheme::playhead());
}

void PlayheadView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    dragging_ = true;
    // The knob moves under the pointer while it is dragged, so its own x is no timeline position;
    // the parent's is. A press 5 points into a knob at 143 scrubs to 148.
    model_.playback().scrub(mapToParent(event->position()).x());
}

void PlayheadView::mouseMoveEvent(QMouseEvent* event)
{
    if (dragging_)
        model_.playback().scrub(mapToParent(event->position()).x());
}

void PlayheadView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        dragging_ = false;
}

} // namespace vantrel

#include "moc_TimelineRulerView.cpp"
