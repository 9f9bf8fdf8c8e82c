/*
 * Builds the video editor's window content and joins its widgets to the model's document, playback
 * and exporter. Clip and zoom changes recompute the timeline content's width and then the caret's
 * place; status and export changes redraw the whole bottom bar. Wheel and pinch both end in
 * zoomKeepingTime, which sets the zoom, widens the content and only then scrolls, an order the
 * scroll bar's range depends on. The event filter supplies what signals do not: the visible width,
 * native pinches, and the Export button's enabled state, which the Return shortcuts copy.
 */
#include "editor/window/PreviewView.h"

#include "app/widgets/Symbols.h"
#include "editor/PreviewModel.h"
#include "ui/theme/EditorTheme.h"
#include "editor/track/TimelineDropDelegate.h"
#include "editor/track/TimelineRulerView.h"
#include "editor/track/TimelineTrackView.h"
#include "editor/transport/PlayerLayerView.h"
#include "editor/transport/TransportBar.h"
#include "timeline/TimelineClip.h"
#include "ui/catchers/ScrollWheelZoom.h"
#include "editor/window/EditorRail.h"
#include "export/sheet/ExportDestination.h"
#include "export/sheet/ExportOptionsSheet.h"
#include "library/VideoLibraryModel.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace vantrel {
namespace {

// The system's red for an error on a dark background.
const QColor kErrorRed = QColor::fromRgb(255, 69, 58);
// How long the drop caret takes to fade in or out.
const Motion kCaretFade{Motion::Curve::easeOut, 0.0, 1.0, 0.0, 0.12};
constexpr int kCaretWidth = 2;

// pointSizeF is -1 for a font sized in pixels; such a font gets 9 points, while a 10-point font
// also becomes 9.
QFont captionFont(QFont font)
{
    font.setPointSizeF(font.pointSizeF() > 0 ? font.pointSizeF() - 1 : 9);
    return font;
}

// Changes one role in a copy of the widget's own palette, so its other colours stay. The colour
// goes into the active, inactive and disabled groups alike.
void paintWith(QWidget& widget, QPalette::ColorRole role, const QColor& color)
{
    QPalette colours = widget.palette();
    colours.setColor(role, color);
    widget.setPalette(colours);
}

// A one-point line in the theme's border colour, across or down.
QWidget* divider(Qt::Orientation orientation, QWidget* parent)
{
    auto* line = new QWidget(parent);
    line->setObjectName(QStringLiteral("divider"));
    if (orientation == Qt::Horizontal)
        line->setFixedHeight(1);
    else
        line->setFixedWidth(1);
    // A plain QWidget paints no background of its own; without this the palette colour set next
    // would not show.
    line->setAutoFillBackground(true);
    paintWith(*line, QPalette::Window, EditorTheme::border());
    return line;
}

// The line where a hovering drop would insert: the accent colour at the caret's opacity. It
// never takes the mouse.
class InsertionCaret final : public QWidget {
public:
    explicit InsertionCaret(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("insertionCaret"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    double opacity() const { return opacity_; }
    void setOpacity(double opacity)
    {
        opacity_ = opacity;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // At opacity 0 the caret stays a visible widget in its place and merely paints nothing, so
        // fading needs no show or hide.
        if (opacity_ <= 0)
            return;
        QPainter painter(this);
        painter.setOpacity(opacity_);
        painter.fillRect(rect(), QApplication::palette().color(QPalette::Highlight));
    }

private:
    double opacity_ = 0.0;
};

// The status line: one line, shortened in the middle when it does not fit.
class StatusLine final : public QLabel {
public:
    explicit StatusLine(QWidget* parent) : QLabel(parent)
    {
        setObjectName(QStringLiteral("editorStatusLine"));
        // A QLabel's text width would otherwise be its least width, and a long status would push
        // the bar's other widgets or the window wider. Together with minimumSizeHint this lets the
        // layout squeeze the line.
        setMinimumWidth(1);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }

    void setFullText(const QString& text)
    {
        full_ = text;
        // The size hint depends on full_, so the layout has to ask for it again. The text is
        // shortened at once for the present width, since a resize may not follow.
        updateGeometry();
        elide();
    }

    QSize sizeHint() const override
    {
        const QMargins m = contentsMargins();
        // Measured from the full text, not from the shortened one QLabel holds. Otherwise a line
        // once squeezed would ask only for its shortened width and never grow back. Two pixels are
        // added as slack.
        return {fontMetrics().horizontalAdvance(full_) + m.left() + m.right() + 2, QLabel::sizeHint().height()};
    }
    QSize minimumSizeHint() const override { return {1, QLabel::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        elide();
    }

private:
    // Each pass starts from full_ and writes only QLabel's text, so letters dropped in a narrow
    // bar return when it widens.
    void elide() { QLabel::setText(fontMetrics().elidedText(full_, Qt::ElideMiddle, contentsRect().width())); }

    QString full_;
};

// The bottom bar's ground: the surface colour with a line along its top edge.
class BottomBar final : public QWidget {
public:
    explicit BottomBar(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("bottomBar")); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The ground goes first; the other way round it would cover the border line.
        painter.fillRect(rect(), EditorTheme::surface());
        painter.fillRect(QRect(0, 0, width(), 1), EditorTheme::border());
    }
};

} // namespace

// Children are made before the signals are connected, because the handlers use the rail, scroll
// area, caret and bottom-bar pointers without null checks. The refresh calls at the end set the
// first state, since the signals only report later changes.
PreviewView::PreviewView(PreviewModel& model, VideoLibraryModel& library, std::function<void()> onClose,
                         QWidget* parent)
    : QWidget(parent), model_(model), library_(library), onClose_(std::move(onClose))
{
    setObjectName(QStringLiteral("previewView"));
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    setAutoFillBackground(true);
    setPalette(EditorTheme::darkPalette(palette()));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* mainRow = new QHBoxLayout;
    mainRow->setSpacing(0);
    // Stretch 1 against the rail's 0 gives the video column the spare width.
    mainRow->addWidget(makeVideoColumn(), 1);
    mainRow->addWidget(divider(Qt::Vertical, this));
    rail_ = new EditorRail(library_, model_, this);
    mainRow->addWidget(rail_);
    column->addLayout(mainRow, 1);
    column->addWidget(divider(Qt::Horizontal, this));
    column->addWidget(makeBottomBar());

    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    // Escape cancels a running export (the cancel button's key); otherwise it clears the
    // selection.
    connect(escape, &QShortcut::activated, this, [this] {
        if (model_.exporter().isExporting())
            cancelExport();
        else
            model_.document().setSelectedClipID(std::nullopt);
    });
    // Return presses Export while it can be pressed; otherwise the key goes on to the focused
    // widget.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        // Qt reports the main Return key and the keypad's Enter as two keys, so each gets its own
        // shortcut.
        auto* exportKey = new QShortcut(QKeySequence(key), this);
        exportKey->setContext(Qt::WindowShortcut);
        // Takes the button's present state; later changes arrive through eventFilter. The button
        // must therefore already exist, which makeBottomBar above sees to.
        exportKey->setEnabled(exportButton_->isEnabled());
        connect(exportKey, &QShortcut::activated, exportButton_, &QAbstractButton::click);
        exportKeys_.append(exportKey);
    }
    // Installed before the refreshStatus below, so a change of the button's state there already
    // reaches the shortcuts.
    exportButton_->installEventFilter(this);

    connect(&model_.document(), &TimelineDocument::timelineChanged, this, [this] {
        updateContentWidth();
        placeCaret();
    });
    // Boundaries are drawn at seconds times zoom, so a new zoom moves the caret as well as the
    // content's end, just as an edit of the clips does.
    connect(&model_.playback(), &PreviewPlayback::timelineZoomChanged, this, [this] {
        updateContentWidth();
        placeCaret();
    });
    connect(&model_, &PreviewModel::statusChanged, this, &PreviewView::refreshStatus);
    connect(&model_.exporter(), &ExportController::exportStateChanged, this, &PreviewView::refreshStatus);
    connect(&model_.exporter(), &ExportController::exportSheetPresentedChanged, this, &PreviewView::presentExportSheet);
    refreshStatus();
    updateContentWidth();
    placeCaret();
}

PreviewView::~PreviewView() = default;

QWidget* PreviewView::makeVideoColumn()
{
    auto* videoColumn = new QWidget(this);
    videoColumn->setObjectName(QStringLiteral("videoColumn"));
    auto* stack = new QVBoxLayout(videoColumn);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    player_ = new PlayerLayerView(model_.playback().player(), videoColumn);
    player_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    stack->addWidget(player_, 1);
    // The callback reads timelineWidth_ when it runs, not now, while it is still 0 before the
    // first layout.
    transportBar_ = new TransportBar(
        model_, [this] { model_.playback().zoomToFit(timelineWidth_); }, videoColumn);
    stack->addWidget(transportBar_);
    // The area is created as a child of this view; adding it to the column's layout reparents it
    // to videoColumn.
    stack->addWidget(makeTimeline());
    return videoColumn;
}

QWidget* PreviewView::makeTimeline()
{
    timelineArea_ = new QWidget(this);
    timelineArea_->setObjectName(QStringLiteral("timelineArea"));
    auto* areaLayout = new QVBoxLayout(timelineArea_);
    areaLayout->setContentsMargins(0, 0, 0, 0);

    scroll_ = new QScrollArea(timelineArea_);
    scroll_->setObjectName(QStringLiteral("timelineScroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    // The content's size is set by updateContentWidth. A resizable widget would be fitted to the
    // viewport by the scroll area instead.
    scroll_->setWidgetResizable(false);
    // A bar that is always there keeps the viewport's height constant, which the fixed height of
    // the area below counts on.
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    scroll_->viewport()->setAutoFillBackground(true);
    paintWith(*scroll_->viewport(), QPalette::Window, EditorTheme::surface());
    areaLayout->addWidget(scroll_);
    // The content is 82 high; the scroll bar sits under it.
    timelineArea_->setFixedHeight(kTimelineHeight + scroll_->horizontalScrollBar()->sizeHint().height());

    // Made without a parent: setWidget below hands it to the scroll area, which then owns it.
    content_ = new QWidget;
    content_->setObjectName(QStringLiteral("timelineContent"));
    auto* rows = new QVBoxLayout(content_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    ruler_ = new TimelineRulerView(model_, 0, content_);
    rows->addWidget(ruler_);
    track_ = new TimelineTrackView(
        model_, 0, [this] { clipSelected(); }, content_);
    rows->addWidget(track_);
    // Over the ruler and the clips; it places itself at the playhead.
    playhead_ = new PlayheadView(model_, kTimelineHeight, content_);
    caret_ = new InsertionCaret(content_);
    // Width 0 is a start value; the viewport's first resize and updateContentWidth give the real
    // one. The height stays fixed.
    content_->resize(0, kTimelineHeight);
    scroll_->setWidget(content_);
    dropDelegate_ = new TimelineDropDelegate(
        model_, library_, [this](std::optional<int> index) { setDropInsertionIndex(index); }, this);
    dropDelegate_->install(content_);

    // The animation only produces numbers; setDropInsertionIndex sets both ends of each fade.
    // caret_ is a plain QWidget pointer because InsertionCaret is local to this source, and the
    // cast holds since caret_ is assigned only here.
    caretFade_ = new QVariantAnimation(this);
    caretFade_->setDuration(kCaretFade.durationMs());
    caretFade_->setEasingCurve(kCaretFade.easingCurve());
    connect(caretFade_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { static_cast<InsertionCaret*>(caret_)->setOpacity(value.toDouble()); });

    wheelZoom_ = new ScrollWheelZoom(timelineArea_);
    wheelZoom_->setModifiers(Qt::ControlModifier);
    // The overlay is laid exactly over the frameless scroll area, so the x it reports can be used
    // as a distance from the viewport's left edge.
    wheelZoom_->setOnZoom([this](qreal factor, bool, QPointF point) { zoomByWheel(factor, point.x()); });

    // Follows scrolling by the user and by Qt. The value is whole pixels; scrollTimelineTo puts
    // back the fraction after its own scrolls.
    connect(scroll_->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) { scrollX_ = value; });
    timelineArea_->installEventFilter(this);
    // A pinch over the ruler, the track or the playhead goes up to the scroll area when they
    // leave it: it is seen there, and they keep their own gestures.
    scroll_->installEventFilter(this);
    // The viewport's resizes give timelineWidth_, while those of timelineArea_ above place the
    // zoom overlay.
    scroll_->viewport()->installEventFilter(this);
    return timelineArea_;
}

// Needs bottomBar_ to be set already, since it becomes the parent. Without a focus policy, a click
// leaves the keyboard focus where it was.
QPushButton* PreviewView::captionButton(const QString& text, const QString& name, const QString& symbol)
{
    auto* button = new QPushButton(text, bottomBar_);
    button->setObjectName(name);
    button->setIcon(symbolIcon(symbol, EditorTheme::textSecondary(), 12));
    button->setFont(captionFont(font()));
    button->setFlat(true);
    button->setFocusPolicy(Qt::NoFocus);
    paintWith(*button, QPalette::ButtonText, EditorTheme::textSecondary());
    return button;
}

QWidget* PreviewView::makeBottomBar()
{
    bottomBar_ = new BottomBar(this);
    bottomBar_->setFixedHeight(kBottomBarHeight);
    auto* row = new QHBoxLayout(bottomBar_);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(12);

    auto* progress = new QProgressBar(bottomBar_);
    progress->setObjectName(QStringLiteral("exportProgress"));
    progress->setFixedWidth(180);
    progress->setRange(0, kProgressSteps);
    progress->setTextVisible(false);
    exportProgress_ = progress;
    row->addWidget(exportProgress_);

    auto* percent = new QLabel(bottomBar_);
    percent->setObjectName(QStringLiteral("exportPercent"));
    // Most UI fonts draw their digits at one width; room for "100%" keeps the bar still.
    percent->setFont(captionFont(font()));
    // Measured after setFont, so that the caption font's digits count and not the default font's.
    percent->setMinimumWidth(percent->fontMetrics().horizontalAdvance(QStringLiteral("100%")));
    paintWith(*percent, QPalette::WindowText, EditorTheme::textSecondary());
    exportPercent_ = percent;
    row->addWidget(exportPercent_);

    //: Video editor bottom bar: stops the running export
    QPushButton* cancel = captionButton(tr("Cancel"), QStringLiteral("cancelExportButton"),
                                        QStringLiteral("xmark.circle"));
    //: Video editor bottom bar: help of the button that stops the export
    cancel->setToolTip(tr("Cancel the export (Esc)"));
    connect(cancel, &QPushButton::clicked, this, &PreviewView::cancelExport);
    cancelExportButton_ = cancel;
    row->addWidget(cancelExportButton_);

    auto* status = new StatusLine(bottomBar_);
    status->setFont(captionFont(font()));
    statusLabel_ = status;
    row->addWidget(statusLabel_);

    //: Video editor bottom bar: puts the exported file's path on the clipboard
    QPushButton* copyPath = captionButton(tr("Copy path"), QStringLiteral("copyPathButton"),
                                          QStringLiteral("doc.on.doc"));
    connect(copyPath, &QPushButton::clicked, this, [this] { model_.exporter().copyLastExportPath(); });
    copyPathButton_ = copyPath;
    row->addWidget(copyPathButton_);
    // Takes the spare width, keeping Close and Export at the right edge whatever is shown on the
    // left.
    row->addStretch(1);

    //: Video editor bottom bar: closes the editor
    auto* close = new QPushButton(tr("Close"), bottomBar_);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setFlat(true);
    close->setFocusPolicy(Qt::NoFocus);
    paintWith(*close, QPalette::ButtonText, EditorTheme::textSecondary());
    connect(close, &QPushButton::clicked, this, [this] {
        if (onClose_)
            onClose_();
    });
    closeButton_ = close;
    row->addWidget(closeButton_);

    //: Video editor bottom bar: exports the timeline to a movie file
    auto* exportButton = new QPushButton(tr("Export"), bottomBar_);
    exportButton->setObjectName(QStringLiteral("exportButton"));
    exportButton->setIcon(symbolIcon(QStringLiteral("square.and.arrow.down"), EditorTheme::textPrimary(), 16));
    exportButton->setFocusPolicy(Qt::NoFocus);
    // Only the disabled group is changed: half-transparent secondary text while an export runs,
    // the inherited text colour otherwise. paintWith would have dimmed the button in every state.
    QPalette exportColours = exportButton->palette();
    QColor dimmed = EditorTheme::textSecondary();
    dimmed.setAlphaF(0.5f);
    exportColours.setColor(QPalette::Disabled, QPalette::ButtonText, dimmed);
    exportButton->setPalette(exportColours);
    connect(exportButton, &QPushButton::clicked, this, [this] { model_.exporter().exportTimeline(); });
    exportButton_ = exportButton;
    row->addWidget(exportButton_);
    return bottomBar_;
}

// With a 700-point viewport at 50 points per second, 30 seconds of clips give 1500, while 10
// seconds need only 500 and so give 700.
double PreviewView::contentWidth() const
{
    return std::max(timelineWidth_,
                    Timeline::totalDuration(model_.document().clips()) * model_.playback().timelineZoom());
}

EditorRailTab PreviewView::railTab() const
{
    return rail_->tab();
}

void PreviewView::setRailTab(EditorRailTab tab)
{
    rail_->setTab(tab);
}

// An unchanged index returns early, so repeated hover reports do not restart the fade. Moving from
// one boundary to another moves the caret at once; only the change between some index and none
// starts a fade.
void PreviewView::setDropInsertionIndex(std::optional<int> index)
{
    if (index == dropInsertionIndex_)
        return;
    const bool wasShown = dropInsertionIndex_.has_value();
    dropInsertionIndex_ = index;
    placeCaret();
    if (wasShown != index.has_value()) {
        caretFade_->stop();
        // Starts from the opacity shown now, so a drop that leaves at 0.4, halfway into the fade,
        // fades from 0.4 without a jump to 1.
        caretFade_->setStartValue(static_cast<InsertionCaret*>(caret_)->opacity());
        caretFade_->setEndValue(index ? 1.0 : 0.0);
        caretFade_->start();
    }
}

double PreviewView::caretOpacity() const
{
    return static_cast<const InsertionCaret*>(caret_)->opacity();
}

void PreviewView::placeCaret()
{
    const QList<double> boundaries = Timeline::boundaries(model_.document().clips());
    const qsizetype last = boundaries.size() - 1;
    // The clamp keeps an index left over from a longer timeline in range: with four boundaries, 7
    // becomes 3. It needs at least one boundary, for an empty timeline too.
    const qsizetype index = dropInsertionIndex_ ? std::clamp<qsizetype>(*dropInsertionIndex_, 0, last) : 0;
    // The line is centred on the boundary.
    const double x = boundaries[index] * model_.playback().timelineZoom() - kCaretWidth / 2.0;
    // A boundary at 12 seconds and zoom 50 lies at 600; less half the caret's width, the line
    // starts at 599 and covers pixels 599 and 600.
    caret_->setGeometry(static_cast<int>(std::lround(x)), 0, kCaretWidth, kTimelineHeight);
    // Keeps the line above its siblings: the ruler, the clips and the playhead.
    caret_->raise();
}

void PreviewView::updateContentWidth()
{
    // Widened before any scroll to a new offset, so the offset is not held to the old range.
    const int width = static_cast<int>(std::ceil(contentWidth()));
    // The width was rounded up so that a last fraction of a point is not cut off. Ruler, track and
    // content share it and stay aligned.
    ruler_->setWidth(width);
    track_->setWidth(width);
    content_->resize(width, kTimelineHeight);
    QScrollBar* bar = scroll_->horizontalScrollBar();
    // Set directly, so that a scroll right after this call already meets the new range. Content of
    // 1500 in a viewport of 700 can scroll to 800.
    bar->setRange(0, std::max(0, width - scroll_->viewport()->width()));
}

void PreviewView::scrollTimelineTo(double x)
{
    // setValue may fire valueChanged, which stores the rounded value in scrollX_. The exact one is
    // written afterwards: 312.4 puts the bar at 312 and leaves scrollX_ at 312.4, so rounding does
    // not add up over many zoom steps.
    scroll_->horizontalScrollBar()->setValue(static_cast<int>(std::lround(x)));
    scrollX_ = x;
}

void PreviewView::zoomKeepingTime(double zoom, double time, double viewportX)
{
    const double width = timelineWidth_;
    // Tested for finiteness first because std::clamp would pass a NaN through.
    const double held = std::isfinite(zoom) ? std::clamp(zoom, PreviewPlayback::minZoom, PreviewPlayback::maxZoom)
                                            : PreviewPlayback::minZoom;
    model_.playback().setTimelineZoom(held);
    updateContentWidth();
    // Read back from the model, so the offset fits the zoom it really holds.
    const double newZoom = model_.playback().timelineZoom();
    // Second 10 at zoom 80 lies at 800; to stay 300 points from the left edge the offset must be
    // 500. The clamp below holds it between 0 and the last full view, which is 0 when the clips
    // are narrower than the area.
    double offset = time * newZoom - viewportX;
    if (!std::isfinite(offset))
        offset = 0.0;
    else
        offset = std::clamp(offset, 0.0,
                            std::max(0.0, Timeline::totalDuration(model_.document().clips()) * newZoom - width));
    scrollTimelineTo(offset);
}

void PreviewView::zoomByWheel(double factor, double viewportX)
{
    const double zoom = model_.playback().timelineZoom();
    // With scroll 200, pointer 300 and zoom 50, x is 500, or second 10. A factor of 1.6 then asks
    // for zoom 80, and zoomKeepingTime scrolls to 500.
    const double x = std::max(0.0, scrollX_ + viewportX);
    zoomKeepingTime(factor * zoom, x / zoom, viewportX);
}

PreviewView::PinchAnchor PreviewView::beginPinch(QPointF startFraction)
{
    PinchAnchor anchor;
    // A start at 0.25 of an 800-point area is viewportX 200; with scroll 100 and zoom 50 the
    // anchor's time is 300 / 50 = 6 seconds.
    anchor.viewportX = startFraction.x() * timelineWidth_;
    anchor.zoom = model_.playback().timelineZoom();
    anchor.time = std::max(0.0, scrollX_ + anchor.viewportX) / anchor.zoom;
    pinchAnchor_ = anchor;
    return anchor;
}

// Scales the anchor's zoom, not the current one, because the magnification counts from the pinch's
// start. From zoom 50, scales of 1.2 and then 1.5 give 60 and 75; multiplying the current zoom
// would give 90. A change without a started pinch sets the anchor itself.
void PreviewView::pinchChanged(double magnification, QPointF startFraction)
{
    const PinchAnchor anchor = pinchAnchor_ ? *pinchAnchor_ : beginPinch(startFraction);
    zoomKeepingTime(magnification * anchor.zoom, anchor.time, anchor.viewportX);
}

void PreviewView::endPinch()
{
    pinchAnchor_.reset();
}

void PreviewView::clipSelected()
{
    // Any other tab stays as the user left it.
    if (railTab() == EditorRailTab::library)
        setRailTab(EditorRailTab::clip);
}

// Works out the whole bar from the model each time, so both the status and the export signals can
// use it in any order.
void PreviewView::refreshStatus()
{
    const bool exporting = model_.exporter().isExporting();
    exportProgress_->setVisible(exporting);
    exportPercent_->setVisible(exporting);
    cancelExportButton_->setVisible(exporting);
    const double fraction = std::clamp(model_.exporter().exportProgress(), 0.0, 1.0);
    // Rounded to the nearest of the bar's steps, whereas the label rounds down: 0.9996 fills the
    // bar with 1000 steps but still reads 99%.
    exportProgress_->setValue(static_cast<int>(std::lround(fraction * kProgressSteps)));
    exportPercent_->setText(percentText(fraction));

    auto* status = static_cast<StatusLine*>(statusLabel_);
    status->setFullText(model_.statusText());
    status->setVisible(!exporting && !model_.statusText().isEmpty());
    // Set on each refresh, so the red of an error goes away with the next ordinary status.
    paintWith(*status, QPalette::WindowText, model_.isStatusError() ? kErrorRed : EditorTheme::textSecondary());
    // The path is offered only beside a visible status, when no export runs and the exporter has a
    // last file.
    const bool canCopy = !exporting && !model_.statusText().isEmpty() && model_.exporter().lastExportURL();
    copyPathButton_->setVisible(canCopy);
    copyPathButton_->setToolTip(model_.exporter().lastExportURL().value_or(QString()));
    // A real change here sends EnabledChange to the button, and eventFilter then switches the
    // Return shortcuts.
    exportButton_->setEnabled(!exporting);
}

QString PreviewView::percentText(double fraction)
{
    return QStringLiteral("%1%").arg(static_cast<int>(std::floor(std::clamp(fraction, 0.0, 1.0) * 100.0)));
}

void PreviewView::cancelExport()
{
    if (!model_.exporter().isExporting())
        return;
    //: Video editor status while an export stops
    model_.setStatus(tr("Cancelling…"), false);
    // Only asks the task to stop; the progress controls go away when the exporter reports its new
    // state to refreshStatus.
    if (model_.exporter().exportTask())
        model_.exporter().exportTask()->cancel();
}

void PreviewView::presentExportSheet()
{
    // The signal also fires when the flag is cleared, which ends here. The second test keeps a
    // sheet that is still open from getting a twin.
    if (!model_.exporter().isExportSheetPresented() || exportSheet_)
        return;
    auto* sheet = new ExportOptionsSheet(model_.exporter().exportOptions(), model_.document().clips(),
                                         model_.document().sources(), window());
    // Closing deletes the sheet, and exportSheet_, a QPointer, then becomes null by itself, so the
    // next request can open a new one.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    exportSheet_ = sheet;
    // finished comes after accepting as well as rejecting, so the exporter's flag is cleared
    // either way.
    connect(sheet, &QDialog::finished, this, [this] { model_.exporter().setExportSheetPresented(false); });
    connect(sheet, &ExportOptionsSheet::exportRequested, this,
            [this](const ExportOptions& options) { exportTo(options); });
    // open() makes the sheet modal to its window and returns at once; the result arrives through
    // the signals connected above.
    sheet->open();
}

void PreviewView::exportTo(const ExportOptions& options)
{
    // The controller stores the choices first, then asks here for the file: the save dialog
    // over this window, whose answer goes back to the controller.
    model_.exporter().exportTimeline(
        options, [window = QPointer<QWidget>(window())](const QString& sourcePath, const ExportOptions& chosen,
                                                        ExportController::DestinationAnswer answer) {
            // The window is held by a QPointer, so one deleted before the exporter asks is passed
            // as null and not as a dangling pointer.
            ExportDestination::choose(sourcePath, chosen, window, std::move(answer));
        });
}

void PreviewView::layoutTimelineOverlays()
{
    const QRect area = scroll_->geometry();
    // Child widgets do not follow a sibling's geometry, so the overlay is placed again on each
    // resize of the area and raised above the scroll area.
    wheelZoom_->setGeometry(area);
    wheelZoom_->raise();
}

void PreviewView::followPinch(const QNativeGestureEvent& gesture)
{
    // The event keeps the position it had for the widget it was sent to first.
    const QPointF position = timelineArea_->mapFromGlobal(gesture.globalPosition());
    // A share of the area's size, with 0 in place of a division by an empty side. The area's
    // layout has no margins, so beginPinch can multiply the share by the viewport's width.
    const auto fraction = [&] {
        const QSizeF size = timelineArea_->size();
        return QPointF(size.width() > 0 ? position.x() / size.width() : 0.0,
                       size.height() > 0 ? position.y() / size.height() : 0.0);
    };
    switch (gesture.gestureType()) {
    case Qt::BeginNativeGesture:
        // Only notes the start. The zoom anchor is taken at the first change, so a gesture that
        // ends without one leaves the zoom alone.
        pinchStart_ = fraction();
        magnification_ = 1.0;
        break;
    case Qt::ZoomNativeGesture:
        // A zoom report without a begin before it starts the pinch here.
        if (!pinchStart_) {
            pinchStart_ = fraction();
            magnification_ = 1.0;
        }
        // Each report is the change since the one before.
        magnification_ *= 1.0 + gesture.value();
        pinchChanged(magnification_, *pinchStart_);
        break;
    case Qt::EndNativeGesture:
        pinchStart_.reset();
        // Drops the anchor, so the next pinch measures from the zoom and scroll it finds.
        endPinch();
        break;
    default:
        break;
    }
}

// Only watches: the event is passed to the base class whatever was done here, so the watched
// widgets still handle it.
bool PreviewView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == exportButton_ && event->type() == QEvent::EnabledChange) {
        for (QShortcut* key : std::as_const(exportKeys_))
            key->setEnabled(exportButton_->isEnabled());
    }
    if (watched == scroll_ && event->type() == QEvent::NativeGesture)
        followPinch(*static_cast<QNativeGestureEvent*>(event));
    if (event->type() == QEvent::Resize) {
        if (watched == timelineArea_) {
            layoutTimelineOverlays();
        } else if (watched == scroll_->viewport()) {
            // Stored first, because contentWidth reads it. The caret needs no new place, as it
            // depends only on clips and zoom.
            timelineWidth_ = scroll_->viewport()->width();
            updateContentWidth();
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace vantrel

#include "moc_PreviewView.cpp"
