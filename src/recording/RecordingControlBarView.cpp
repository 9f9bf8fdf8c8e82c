/*
 * Draws the bar's two faces and turns its clicks and drags into calls. setState() stores what the
 * recorder reports and refresh() rewrites the labels, the dot and the button looks from it, so a
 * click on pause or stop changes nothing here until a new state comes back. The discard question
 * and the drag are the exceptions, kept in the view itself. The annotation buttons follow
 * LiveDrawing's signals through refreshAnnotation() instead. The constructor builds both faces,
 * connects the handlers and then runs both refreshes, because several buttons have no glyph before
 * that.
 */
#include "recording/RecordingControlBarView.h"

#include "recording/LiveDrawing.h"
#include "app/widgets/PanelStyle.h"
#include "app/widgets/Symbols.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <cmath>

namespace vantrel {

namespace {

// The same 386 x 44 stand in RecordingControlBar as width and height. A change to one pair needs
// the other, or the two sizes disagree.
constexpr int kBarWidth = 386;
constexpr int kBarHeight = 44;

QColor white(double opacity)
{
    return QColor::fromRgbF(1, 1, 1, static_cast<float>(opacity));
}

// The few glyphs of the bar that the shared symbol set does not draw.
void paintGlyph(QPainter& p, const QString& name, const QRectF& box, const QColor& color)
{
    if (isKnownSymbol(name)) {
        paintSymbol(p, name, box, color);
        return;
    }
    // The glyph gets the largest centred square of the box, so it keeps its proportions in an
    // oblong one. The fractions below are shares of that side.
    const double side = std::min(box.width(), box.height());
    const QRectF s(box.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    if (name == QLatin1String("pause.fill")) {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        // With a side of 14 the bars are 3.08 wide: the left one runs from 2.8 to 5.88, the right
        // one from 8.12 to 11.2, with the same margin at both ends.
        const double w = side * 0.22;
        p.drawRoundedRect(QRectF(s.left() + side * 0.2, s.top() + side * 0.15, w, side * 0.7), w * 0.3, w * 0.3);
        p.drawRoundedRect(QRectF(s.right() - side * 0.2 - w, s.top() + side * 0.15, w, side * 0.7), w * 0.3, w * 0.3);
    } else if (name == QLatin1String("play.fill")) {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        QPainterPath path;
        path.moveTo(s.left() + side * 0.25, s.top() + side * 0.12);
        path.lineTo(s.right() - side * 0.15, s.center().y());
        path.lineTo(s.left() + side * 0.25, s.bottom() - side * 0.12);
        path.closeSubpath();
        p.drawPath(path);
    } else if (name == QLatin1String("trash")) {
        p.setPen(QPen(color, side * 0.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        const double top = s.top() + side * 0.25;
        p.drawLine(QPointF(s.left() + side * 0.15, top), QPointF(s.right() - side * 0.15, top));
        p.drawLine(QPointF(s.center().x() - side * 0.12, s.top() + side * 0.12),
                   QPointF(s.center().x() + side * 0.12, s.top() + side * 0.12));
        QPainterPath can;
        can.moveTo(s.left() + side * 0.25, top);
        can.lineTo(s.left() + side * 0.3, s.bottom() - side * 0.1);
        can.lineTo(s.right() - side * 0.3, s.bottom() - side * 0.1);
        can.lineTo(s.right() - side * 0.25, top);
        p.drawPath(can);
    } else {
        paintSymbol(p, name, box, color);
    }
    p.restore();
}

// A borderless button of the bar: a rounded backing with a glyph, or with a text.
class BarButton final : public QAbstractButton {
public:
    explicit BarButton(QWidget* parent) : QAbstractButton(parent)
    {
        // Without this a click would give the button the keyboard focus, which the bar must never
        // take.
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::ArrowCursor);
    }

    // A symbol look and a text look exclude each other. This one empties the text and sets a fixed
    // 30 x 26; paintEvent() insets that by 8 and 6 on each side, which leaves the glyph 14 x 14.
    void setLook(const QString& symbol, const QColor& tint, const QColor& fill)
    {
        symbol_ = symbol;
        tint_ = tint;
        fill_ = fill;
        setText(QString());
        setFixedSize(30, 26);
        update();
    }
    // Sizes the button to its text: the measured width plus the padding on both sides. Clearing
    // the symbol matters, because paintEvent() draws a symbol first and then never reaches the
    // text. A leading symbol is not counted, so the caller has to allow for it in the padding.
    void setTextLook(const QString& text, const QColor& fill, QFont font, int padding, int height)
    {
        symbol_.clear();
        fill_ = fill;
        tint_ = Qt::white;
        setFont(font);
        setText(text);
        setFixedSize(QFontMetrics(font).horizontalAdvance(text) + 2 * padding, height);
        update();
    }
    void setLeadingSymbol(const QString& symbol) { leading_ = symbol; }
    void setRadius(double radius) { radius_ = radius; }
    const QString& symbol() const { return symbol_; }
    QColor fill() const { return fill_; }
    QColor tint() const { return tint_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);
        p.setBrush(fill_);
        p.drawRoundedRect(QRectF(rect()), radius_, radius_);
        if (!symbol_.isEmpty()) {
            paintGlyph(p, symbol_, QRectF(rect()).adjusted(8, 6, -8, -6), tint_);
            return;
        }
        p.setFont(font());
        p.setPen(tint_);
        QRectF area = QRectF(rect());
        if (!leading_.isEmpty()) {
            const QFontMetricsF fm(font());
            const double textWidth = fm.horizontalAdvance(text());
            const double icon = 14;
            // Glyph, gap of 6 and text are centred as one group. For a text 100 wide the group is
            // 120, so in a button 140 wide the glyph starts at 10 and the text at 30.
            const double total = icon + 6 + textWidth;
            const double left = area.center().x() - total / 2;
            paintGlyph(p, leading_, QRectF(left, area.center().y() - icon / 2, icon, icon), tint_);
            p.drawText(QRectF(left + icon + 6, area.top(), textWidth + 1, area.height()), Qt::AlignVCenter, text());
            return;
        }
        p.drawText(area, Qt::AlignCenter, text());
    }

private:
    QString symbol_;
    QString leading_;
    QColor tint_ = Qt::white;
    QColor fill_ = white(0.12);
    double radius_ = 6;
};

// The recording dot.
class Dot final : public QWidget {
public:
    explicit Dot(QWidget* parent) : QWidget(parent) { setFixedSize(10, 10); }
    void setLook(const QColor& color)
    {
        color_ = color;
        update();
    }
    QColor color() const { return color_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);
        p.setBrush(color_);
        p.drawEllipse(QRectF(rect()));
    }

private:
    QColor color_;
};

QLabel* makeLabel(QWidget* parent, const QFont& font, const QColor& color)
{
    auto* label = new QLabel(parent);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    // Presses pass through the label to what lies behind it, so the bar can be dragged by its
    // texts too.
    label->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    return label;
}

} // namespace

// The widgets belong to their Qt parents; these pointers only borrow them. The two annotation
// buttons stay null when the view is made without a LiveDrawing, so code that uses them has to
// test first.
struct RecordingControlBarView::Ui {
    QStackedLayout* faces = nullptr;
    QWidget* idleFace = nullptr;
    QWidget* recordingFace = nullptr;
    BarButton* start = nullptr;
    QLabel* mode = nullptr;
    QLabel* hotKey = nullptr;
    BarButton* idleAnnotation = nullptr;
    BarButton* close = nullptr;
    Dot* dot = nullptr;
    QLabel* elapsed = nullptr;
    BarButton* pause = nullptr;
    BarButton* recordingAnnotation = nullptr;
    BarButton* stop = nullptr;
    BarButton* discard = nullptr;
    QPoint dragOffset;
    bool dragging = false;
};

RecordingControlBarView::RecordingControlBarView(Actions actions, LiveDrawing* annotation, Clock& clock,
                                                 QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)), annotation_(annotation), clock_(clock), ui_(std::make_unique<Ui>())
{
    setFixedSize(kBarWidth, kBarHeight);
    setAttribute(Qt::WA_TranslucentBackground, false);
    setObjectName(QStringLiteral("RecordingControlBarView"));

    ui_->faces = new QStackedLayout(this);
    ui_->faces->setContentsMargins(0, 0, 0, 0);

    // Idle face: start, mode and key, spacer, annotation, close.
    ui_->idleFace = new QWidget(this);
    auto* idle = new QHBoxLayout(ui_->idleFace);
    idle->setContentsMargins(14, 0, 14, 0);
    idle->setSpacing(10);
    ui_->start = new BarButton(ui_->idleFace);
    //: Control bar start button
    ui_->start->setTextLook(tr("Start recording"), QColor::fromRgbF(1, 0.231f, 0.188f, 0.9f),
                            PanelStyle::font(13, QFont::DemiBold), 10 + 10, 28);
    // Padding of 20 a side makes the button 40 wider than its text. The symbol takes 14 and its
    // gap 6 of that, which leaves 10 free at each end.
    ui_->start->setLeadingSymbol(QStringLiteral("record.circle"));
    ui_->start->setRadius(7);
    // An action may be left empty, and calling an empty std::function throws, so the handlers test
    // before they call.
    connect(ui_->start, &QAbstractButton::clicked, this, [this] {
        if (actions_.toggle)
            actions_.toggle();
    });
    idle->addWidget(ui_->start);

    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);
    ui_->mode = makeLabel(ui_->idleFace, PanelStyle::font(11, QFont::Medium), white(0.9));
    ui_->hotKey = makeLabel(ui_->idleFace, PanelStyle::font(12, QFont::Medium), white(0.6));
    column->addWidget(ui_->mode);
    column->addWidget(ui_->hotKey);
    column->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    idle->addLayout(column);
    idle->addStretch(1);
    if (annotation_) {
        ui_->idleAnnotation = new BarButton(ui_->idleFace);
        idle->addWidget(ui_->idleAnnotation);
    }
    ui_->close = new BarButton(ui_->idleFace);
    ui_->close->setLook(QStringLiteral("xmark"), Qt::white, white(0.12));
    //: Control bar close button tooltip
    ui_->close->setToolTip(tr("Hide this bar (it comes back on the Record tab)"));
    connect(ui_->close, &QAbstractButton::clicked, this, [this] {
        if (actions_.close)
            actions_.close();
    });
    idle->addWidget(ui_->close);

    // Recording face: one centred group.
    ui_->recordingFace = new QWidget(this);
    auto* rec = new QHBoxLayout(ui_->recordingFace);
    rec->setContentsMargins(14, 0, 14, 0);
    rec->setSpacing(10);
    // This stretch and its twin at the end keep the group centred while its width changes, as when
    // the discard button grows from a glyph to its question.
    rec->addStretch(1);
    ui_->dot = new Dot(ui_->recordingFace);
    rec->addWidget(ui_->dot);
    ui_->elapsed = makeLabel(ui_->recordingFace, PanelStyle::font(14, QFont::DemiBold), Qt::white);
    ui_->elapsed->setMinimumWidth(48);
    ui_->elapsed->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    rec->addWidget(ui_->elapsed);
    auto* divider = new QWidget(ui_->recordingFace);
    divider->setFixedSize(1, 18);
    divider->setAutoFillBackground(true);
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::Window, white(0.25));
    divider->setPalette(dividerPalette);
    rec->addWidget(divider);
    ui_->pause = new BarButton(ui_->recordingFace);
    connect(ui_->pause, &QAbstractButton::clicked, this, [this] {
        // Picked at the moment of the click: the one button serves both ways, and state_ says
        // which one its glyph offers.
        const auto& action = state_.isPaused ? actions_.resume : actions_.pause;
        if (action)
            action();
    });
    rec->addWidget(ui_->pause);
    if (annotation_) {
        ui_->recordingAnnotation = new BarButton(ui_->recordingFace);
        rec->addWidget(ui_->recordingAnnotation);
    }
    ui_->stop = new BarButton(ui_->recordingFace);
    ui_->stop->setLook(QStringLiteral("stop.fill"), PanelStyle::systemRed(), white(0.12));
    //: Control bar stop button tooltip
    ui_->stop->setToolTip(tr("Stop and save"));
    connect(ui_->stop, &QAbstractButton::clicked, this, [this] {
        if (actions_.stop)
            actions_.stop();
    });
    rec->addWidget(ui_->stop);
    ui_->discard = new BarButton(ui_->recordingFace);
    //: Control bar discard button tooltip
    ui_->discard->setToolTip(tr("Discard the recording without saving"));
    connect(ui_->discard, &QAbstractButton::clicked, this, &RecordingControlBarView::discardClicked);
    rec->addWidget(ui_->discard);
    rec->addStretch(1);

    ui_->faces->addWidget(ui_->idleFace);
    ui_->faces->addWidget(ui_->recordingFace);

    for (BarButton* button : {ui_->idleAnnotation, ui_->recordingAnnotation}) {
        if (!button)
            continue;
        connect(button, &QAbstractButton::clicked, this, [this] {
            // The QPointer empties itself if the LiveDrawing is destroyed first; the buttons then
            // stay but do nothing.
            if (!annotation_)
                return;
            if (annotation_->isActive())
                annotation_->deactivate();
            else
                annotation_->activate();
        });
    }
    if (annotation_) {
        connect(annotation_, &LiveDrawing::isActiveChanged, this, &RecordingControlBarView::refreshAnnotation);
        connect(annotation_, &LiveDrawing::hotKeyChanged, this, &RecordingControlBarView::refreshAnnotation);
    }
    refresh();
    refreshAnnotation();
}

// Defaulted here rather than in the header because Ui must be a complete type where the unique_ptr
// deletes it.
RecordingControlBarView::~RecordingControlBarView() = default;

// Counts half seconds: an even count is bright, an odd one dim. At 1.2 s the count is floor(2.4) =
// 2 and the result 1.0; at 1.7 s it is 3 and the result 0.35.
double RecordingControlBarView::blinkOpacity(double elapsed, bool paused)
{
    if (paused)
        return 1.0;
    // Infinity or NaN has no valid conversion to an integer, so such a time counts as bright.
    if (!std::isfinite(elapsed))
        return 1.0;
    const auto n = static_cast<long long>(std::floor(elapsed * 2));
    return n % 2 == 0 ? 1.0 : 0.35;
}

void RecordingControlBarView::setState(const ControlBarState& state)
{
    // Compared before state_ is overwritten. When a recording ends its discard question goes with
    // it; a question left standing would turn the first discard click of the next recording into
    // the confirming one.
    const bool ended = state_.isRecording && !state.isRecording;
    state_ = state;
    if (ended) {
        discardTimers_.clear();
        confirmingDiscard_ = false;
    }
    refresh();
}

// Rewrites both faces from state_ and confirmingDiscard_, the hidden one included, so a switch of
// faces shows current content. It may run as often as wanted, since it keeps nothing of its own.
void RecordingControlBarView::refresh()
{
    ui_->faces->setCurrentWidget(state_.isRecording ? ui_->recordingFace : ui_->idleFace);

    //: Control bar start button tooltip, followed by the record key
    ui_->start->setToolTip(tr("Start recording %1").arg(state_.recordHotKeyText));
    ui_->mode->setText(state_.modeLabel);
    ui_->hotKey->setText(state_.recordHotKeyText);

    QColor dot = state_.isPaused ? PanelStyle::orange() : PanelStyle::systemRed();
    // The blink has no timer here: it moves on when a new state brings a new elapsed time.
    dot.setAlphaF(static_cast<float>(blinkOpacity(state_.elapsed, state_.isPaused)));
    ui_->dot->setLook(dot);
    ui_->elapsed->setText(state_.elapsedText);

    if (state_.isPaused) {
        ui_->pause->setLook(QStringLiteral("play.fill"), Qt::white, white(0.12));
        //: Control bar resume button tooltip
        ui_->pause->setToolTip(tr("Resume"));
    } else {
        ui_->pause->setLook(QStringLiteral("pause.fill"), Qt::white, white(0.12));
        //: Control bar pause button tooltip
        ui_->pause->setToolTip(tr("Pause"));
    }

    if (confirmingDiscard_) {
        QFont caption = PanelStyle::captionFont();
        caption.setWeight(QFont::DemiBold);
        //: Control bar discard button while it asks for confirmation
        ui_->discard->setTextLook(tr("Discard the recording?"), QColor::fromRgbF(1, 0.231f, 0.188f, 0.85f), caption, 8,
                                  26);
    } else {
        ui_->discard->setLook(QStringLiteral("trash"), white(0.85), white(0.12));
    }
}

// Runs at construction and on the two LiveDrawing signals, not from refresh(), since nothing in
// ControlBarState bears on it. Once the drawing is gone the buttons keep their last look.
void RecordingControlBarView::refreshAnnotation()
{
    if (!annotation_)
        return;
    const bool active = annotation_->isActive();
    const QString display = annotation_->hotKey().display;
    for (BarButton* button : {ui_->idleAnnotation, ui_->recordingAnnotation}) {
        if (!button)
            continue;
        button->setLook(
            active ? QStringLiteral("pencil.tip.crop.circle.fill") : QStringLiteral("pencil.tip.crop.circle"),
            active ? QColor(Qt::black) : QColor(Qt::white), active ? QColor::fromRgbF(1, 0.8f, 0, 0.9f) : white(0.12));
        button->setToolTip(active ?
                                  //: Control bar annotation button tooltip while annotating, followed by its key
                               tr("Turn annotation off %1").arg(display)
                                  //: Control bar annotation button tooltip, followed by its key
                                  : tr("Annotate on screen %1").arg(display));
    }
}

// The first click asks and the second one acts. A click at 0 s sets the question; another at 2 s
// discards; with none, the timer withdraws the question at 3 s and the next click asks anew.
void RecordingControlBarView::discardClicked()
{
    if (confirmingDiscard_) {
        setConfirmingDiscard(false);
        if (actions_.discard)
            actions_.discard();
        return;
    }
    setConfirmingDiscard(true);
    // Each click's wait ends on its own; a later click does not restart an earlier one.
    QPointer<RecordingControlBarView> self(this);
    discardTimers_.push_back(clock_.schedule(discardConfirmSec, this, [self] {
        if (self)
            self->setConfirmingDiscard(false);
    }));
}

void RecordingControlBarView::setConfirmingDiscard(bool confirming)
{
    if (confirmingDiscard_ == confirming)
        return;
    confirmingDiscard_ = confirming;
    refresh();
}

QAbstractButton* RecordingControlBarView::startButton() const
{
    return ui_->start;
}
QAbstractButton* RecordingControlBarView::closeButton() const
{
    return ui_->close;
}
QAbstractButton* RecordingControlBarView::pauseButton() const
{
    return ui_->pause;
}
QAbstractButton* RecordingControlBarView::stopButton() const
{
    return ui_->stop;
}
QAbstractButton* RecordingControlBarView::discardButton() const
{
    return ui_->discard;
}
QAbstractButton* RecordingControlBarView::annotationButton() const
{
    return state_.isRecording ? static_cast<QAbstractButton*>(ui_->recordingAnnotation)
                              : static_cast<QAbstractButton*>(ui_->idleAnnotation);
}
QLabel* RecordingControlBarView::elapsedLabel() const
{
    return ui_->elapsed;
}
QLabel* RecordingControlBarView::modeLabel() const
{
    return ui_->mode;
}
QLabel* RecordingControlBarView::hotKeyLabel() const
{
    return ui_->hotKey;
}
bool RecordingControlBarView::showsRecordingFace() const
{
    return ui_->faces->currentWidget() == ui_->recordingFace;
}
QColor RecordingControlBarView::dotColor() const
{
    return ui_->dot->color();
}

QString RecordingControlBarView::buttonSymbol(const QAbstractButton* button)
{
    // BarButton has no Q_OBJECT, so qobject_cast cannot pick it out; dynamic_cast can, and gives
    // null for a foreign button or a null pointer.
    if (const auto* bar = dynamic_cast<const BarButton*>(button))
        return bar->symbol();
    return {};
}

void RecordingControlBarView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    // The window is opaque (no compositing manager needed); its corners are cut by a mask,
    // so the corner pixels outside the rounded shape are filled to match the edge.
    p.fillRect(rect(), QColor(20, 20, 20));
    // Half a pixel inwards puts the centre of the 1 pixel outline on pixel centres, so it covers
    // whole pixels and none of it falls outside the widget.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(QColor(64, 64, 64), 1)); // white at 0.18 over the bar's black at 0.82
    p.setBrush(QColor(20, 20, 20));
    p.drawRoundedRect(shape, 12, 12);
}

void RecordingControlBarView::mousePressEvent(QMouseEvent* event)
{
    // The bar moves when dragged by its background.
    if (event->button() == Qt::LeftButton) {
        // Buttons accept their own left presses, so only presses on the background and the labels
        // arrive here.
        ui_->dragging = true;
        // Measured against the frame, because move() places the frame. Pressed at (500, 40) with
        // the window at (400, 12), the offset is (100, 28); a pointer at (520, 60) then puts the
        // window at (420, 32).
        ui_->dragOffset = event->globalPosition().toPoint() - window()->frameGeometry().topLeft();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void RecordingControlBarView::mouseMoveEvent(QMouseEvent* event)
{
    // The button state is tested as well, so that a move arriving after a missed release does not
    // drag the window along.
    if (ui_->dragging && (event->buttons() & Qt::LeftButton)) {
        window()->move(event->globalPosition().toPoint() - ui_->dragOffset);
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void RecordingControlBarView::mouseReleaseEvent(QMouseEvent* event)
{
    ui_->dragging = false;
    QWidget::mouseReleaseEvent(event);
}

} // namespace vantrel

#include "moc_RecordingControlBarView.cpp"
