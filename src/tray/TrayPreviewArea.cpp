/*
 * Shows the tray's current picture in one of four views and keeps that view in step with the
 * model. Model and view-state signals lead to refresh, which either builds another view or updates
 * the one showing; edits to the annotation document go straight to the content update. In the
 * preview states the picture sits in a Stage inside the zoom container, so the inner view can be
 * swapped while the container stays. The same state, model and document references serve the
 * annotate bar, which follows annotate mode by its own connection.
 */
#include "tray/TrayPreviewArea.h"

#include "annotation/markup/AnnotationEditCanvas.h"
#include "annotation/markup/AnnotationEditTool.h"
#include "annotation/markup/AnnotationEditToolbar.h"
#include "annotation/markup/AnnotationEditingState.h"
#include "annotation/markup/ArrowBendCoachmark.h"
#include "annotation/markup/TextEditingSession.h"
#include "annotation/model/AnnotationDocument.h"
#include "annotation/model/AnnotationRendering.h"
#include "app/widgets/Symbols.h"
#include "ui/theme/EditorTheme.h"
#include "ui/catchers/RightClickCatcher.h"
#include "library/panels/RailChrome.h"
#include "tray/FreeformCanvasView.h"
#include "tray/RailTab.h"
#include "tray/ShotTrayModel.h"
#include "tray/ShotTrayViewState.h"
#include "ui/canvas/CanvasZoom.h"
#include "ui/canvas/ZoomableCanvas.h"
#include "tray/engine/StitchLayout.h"

#include <QDynamicPropertyChangeEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace vantrel {
namespace {

// The hints lie this far below the top of the area.
constexpr int kHintTop = 10;

// Takes the palette by value, so the widget's own palette stays as it is until the caller hands
// the changed copy to setPalette.
QPalette withColor(QPalette palette, QPalette::ColorRole role, const QColor& color)
{
    palette.setColor(role, color);
    return palette;
}

// Built once and owned by its parent. The stretches above and below the icon and text share the
// spare height, which keeps the pair vertically centred at any size.
QWidget* makeEmptyState(QWidget* parent)
{
    auto* empty = new QWidget(parent);
    empty->setObjectName(QStringLiteral("stitchPreviewEmpty"));
    empty->setAutoFillBackground(true);
    empty->setPalette(withColor(empty->palette(), QPalette::Window, EditorTheme::background()));
    auto* column = new QVBoxLayout(empty);
    column->setSpacing(8);
    column->setContentsMargins(24, 0, 24, 0);
    column->addStretch(1);
    auto* icon = new QLabel(empty);
    icon->setPixmap(symbolIcon(QStringLiteral("photo.on.rectangle.angled"), EditorTheme::textSecondary(), 40)
                        .pixmap(QSize(40, 40), empty->devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);
    //: Stitch window: the preview area while the tray has no images
    auto* text = new QLabel(
        TrayPreviewArea::tr("No images yet — click one in the Library on the right, drag files here, or press "
                            "Ctrl+V to paste"),
        empty);
    text->setObjectName(QStringLiteral("stitchPreviewEmptyText"));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    text->setPalette(withColor(text->palette(), QPalette::WindowText, EditorTheme::textSecondary()));
    QFont callout = text->font();
    callout.setPixelSize(12);
    text->setFont(callout);
    column->addWidget(text);
    column->addStretch(1);
    return empty;
}

// A free function has no translation context of its own, so the text goes through
// TrayPreviewArea::tr.
QString noticeText(int count)
{
    //: Stitch window, freeform layout: annotations anchored to no shot, which only annotate mode shows
    return TrayPreviewArea::tr("%1 background annotations — click Annotate to view or edit").arg(count);
}

} // namespace

// The content of a preview zoom container: it holds one inner view at its own size and hands
// on the zoom it is shown at, so the inner view can be replaced (a new canvas size) while the
// container, with the user's zoom and scroll, stays.
class TrayPreviewArea::Stage final : public QWidget {
public:
    Stage() { setObjectName(QStringLiteral("stitchPreviewStage")); }

    QWidget* inner() const { return inner_; }

    // Takes a non-null view. The old one is hidden at once because deleteLater only removes it
    // when control is back in the event loop. The zoom and geometry are set before show, so the
    // first paint already has the right scale, and show is needed because setParent hides a
    // widget.
    void setInner(QWidget* inner)
    {
        if (inner_) {
            inner_->hide();
            inner_->deleteLater();
        }
        inner_ = inner;
        inner_->setParent(this);
        handOnZoom();
        inner_->setGeometry(rect());
        inner_->show();
    }

protected:
    // Only the zoom property is passed on. It is set on the inner view, not on this widget, so
    // handing it on does not bring this handler back.
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::DynamicPropertyChange
            && static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName() == CanvasZoom::kProperty)
            handOnZoom();
        return QWidget::event(event);
    }

    void resizeEvent(QResizeEvent*) override
    {
        if (inner_)
            inner_->setGeometry(rect());
    }

private:
    // Setting the property sends the inner view its own change event, which is what makes
    // StaticLayerView repaint at the new zoom.
    void handOnZoom()
    {
        if (inner_)
            inner_->setProperty(CanvasZoom::kProperty, property(CanvasZoom::kProperty));
    }

    // Becomes null by itself if the view is destroyed elsewhere, so the null tests in this class
    // hold.
    QPointer<QWidget> inner_;
};

// The read-only preview: the stitched image with the document's resolved items and blur
// rectangles over it, drawn at the zoom it is shown at; with a crop, the cropped part.
class TrayPreviewArea::StaticLayerView final : public QWidget {
public:
    StaticLayerView()
    {
        setObjectName(QStringLiteral("stitchStaticPreview"));
        // Promises Qt that each paint covers its whole area, so Qt erases nothing beforehand; the
        // fill at the start of paintEvent keeps that promise.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

    void setLayer(AnnotationStaticLayer layer, std::optional<QRectF> crop)
    {
        layer_ = std::move(layer);
        crop_ = crop;
        update();
    }

    const AnnotationStaticLayer& layer() const { return layer_; }

protected:
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::DynamicPropertyChange)
            update();
        return QWidget::event(event);
    }

    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        painter.fillRect(event->rect(), EditorTheme::background());
        // Set before the scaling below, since the event's region is in widget pixels and a clip is
        // read in the painter's current coordinates.
        painter.setClipRegion(event->region());
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal zoom = CanvasZoom::of(this);
        // Scaling comes first so that the crop offset counts in canvas units: at zoom 2, a crop
        // starting at (100, 50) moves the picture by 200 and 100 widget pixels, putting the crop's
        // corner at the widget's origin.
        painter.scale(zoom, zoom);
        if (crop_)
            painter.translate(-crop_->topLeft());
        layer_.paint(painter);
    }

private:
    AnnotationStaticLayer layer_;
    std::optional<QRectF> crop_;
};

// The order of the tests matters: annotate mode wins over the freeform layout, but only once a
// preview exists. Freeform with shots and no preview shows the freeform canvas even in annotate
// mode, while any other layout without a preview is empty, as is a preview left over without
// shots.
TrayPreviewArea::Shown TrayPreviewArea::stateFor(bool hasPreview, bool hasShots, bool annotateMode, bool freeformLayout)
{
    if (hasPreview && hasShots && annotateMode)
        return Shown::editCanvas;
    if (freeformLayout && hasShots)
        return Shown::freeformCanvas;
    if (hasPreview && hasShots)
        return Shown::staticPreview;
    return Shown::empty;
}

TrayPreviewArea::TrayPreviewArea(ShotTrayModel& model, ShotTrayViewState& state, QWidget* parent)
    : QWidget(parent), model_(model), state_(state)
{
    setObjectName(QStringLiteral("stitchPreviewArea"));
    setAutoFillBackground(true);
    setPalette(withColor(palette(), QPalette::Window, EditorTheme::background()));
    setFocusPolicy(Qt::ClickFocus);

    // The empty state and the catcher live as long as the area and are only shown or hidden; build
    // creates and deletes the other children.
    empty_ = makeEmptyState(this);
    catcher_ = new RightClickCatcher(this);
    catcher_->setOnRightClick([this] { endTextEditing(true); });
    catcher_->hide();

    // The tray offers no cropping: the crop being dragged stays none.
    AnnotationEditingState& editing = state_.editing();
    editing.setCropDraft(std::nullopt);
    // Clearing the draft may signal again; the test ends that second round because the draft is
    // then none.
    connect(&editing, &AnnotationEditingState::cropDraftChanged, this, [&editing] {
        if (editing.cropDraft())
            editing.setCropDraft(std::nullopt);
    });

    // Text editing ends before refresh, while the edit canvas is still in place.
    connect(&state_, &ShotTrayViewState::annotateModeChanged, this, [this](bool on) {
        if (!on)
            endTextEditing(false);
        refresh();
    });
    // The loop deduces one type for the whole list, so a signal added here must have the same
    // signature as the others.
    for (auto signal : {&ShotTrayModel::previewChanged, &ShotTrayModel::layoutKindChanged, &ShotTrayModel::styleChanged,
                        &ShotTrayModel::freeformFramesChanged})
        connect(&model_, signal, this, &TrayPreviewArea::refresh);
    connect(&model_, &ShotTrayModel::shotsChanged, this, &TrayPreviewArea::refresh);
    AnnotationDocument& document = model_.annotations();
    for (auto signal : {&AnnotationDocument::itemsChanged, &AnnotationDocument::redactionsChanged,
                        &AnnotationDocument::cropRectChanged})
        connect(&document, signal, this, &TrayPreviewArea::updateContent);
    connect(&document, &AnnotationDocument::unanchoredCountChanged, this, &TrayPreviewArea::updateNotice);
    // Comes last, when the children that build and placeChildren use without a null test exist.
    refresh();
}

TrayPreviewArea::~TrayPreviewArea() = default;

AnnotationEditCanvas* TrayPreviewArea::editCanvas() const
{
    // The cast holds because updateContent puts nothing but an AnnotationEditCanvas into the stage
    // in this state. The inner view is still null between the creation of the stage and the first
    // content update.
    return shown_ == Shown::editCanvas && stage_ ? static_cast<AnnotationEditCanvas*>(stage_->inner()) : nullptr;
}

QSizeF TrayPreviewArea::annotationDisplaySize() const
{
    const QImage& preview = model_.preview();
    return TrayLayout::annotationDisplaySize(preview.isNull() ? std::nullopt
                                                              : std::optional<QSizeF>(QSizeF(preview.size())));
}

QSizeF TrayPreviewArea::previewContentSize() const
{
    const std::optional<QRectF> crop = model_.annotations().cropRect();
    return crop ? crop->size() : annotationDisplaySize();
}

qreal TrayPreviewArea::previewPixelWidth() const
{
    // With a crop the readout measures the crop against the preview pixels it covers.
    const qreal width = model_.preview().width();
    const std::optional<QRectF> crop = model_.annotations().cropRect();
    const qreal canvasWidth = annotationDisplaySize().width();
    // A preview 2000 pixels wide on a canvas 1000 wide gives a crop 250 wide a readout of 250 *
    // 2000 / 1000 = 500 pixels. The width test keeps an empty canvas from dividing by zero.
    return crop && canvasWidth > 0 ? crop->width() * width / canvasWidth : width;
}

void TrayPreviewArea::refresh()
{
    const Shown next = stateFor(!model_.preview().isNull(), !model_.shots().isEmpty(), state_.annotateMode(),
                                model_.layoutKind() == StitchLayoutKind::freeform);
    // Since shown_ starts out as empty, an area whose first state is empty would pass for built
    // without the built_ test.
    if (!built_ || next != shown_)
        build(next);
    else
        updateContent();
}

// Replaces the zoom container and the hints, then fills the new ones through updateContent and
// updateNotice. It discards the user's zoom and scroll, so refresh calls it only for the first
// state or a changed one.
void TrayPreviewArea::build(Shown shown)
{
    // A text edited in the canvas that goes is finished first.
    if (shown_ == Shown::editCanvas && shown != Shown::editCanvas)
        TextEditingSession::finish(model_.annotations(), state_.editing());
    // Must be set before updateContent below, which does nothing while it is false.
    built_ = true;
    shown_ = shown;
    for (QWidget* old :
         {static_cast<QWidget*>(zoom_), static_cast<QWidget*>(coachmark_), static_cast<QWidget*>(notice_)}) {
        if (old) {
            old->hide();
            old->deleteLater();
        }
    }
    // Cleared before the switch because each state creates only some of these; updateNotice,
    // placeChildren and the accessors take null to mean that the state has no such widget.
    zoom_ = nullptr;
    stage_ = nullptr;
    freeform_ = nullptr;
    coachmark_ = nullptr;
    notice_ = nullptr;

    switch (shown) {
    case Shown::editCanvas:
    case Shown::staticPreview:
        // The stage starts without an inner view; updateContent at the end of this method creates
        // the one that fits the state.
        stage_ = new Stage;
        zoom_ = new ZoomableCanvas(previewContentSize(), previewPixelWidth(), stage_, this);
        if (shown == Shown::editCanvas) {
            coachmark_ = new ArrowBendCoachmark(model_.annotations(), state_.editing(), this);
        }
        break;
    case Shown::freeformCanvas:
        freeform_ = new FreeformCanvasView(model_, [this] { state_.setRailTab(RailTab::inspector); });
        // The pixel width is left open here, as updateContent sets it before this method returns.
        zoom_ = new ZoomableCanvas(TrayLayout::freeformDisplaySize(model_.layoutInput()), std::nullopt, freeform_,
                                   this);
        notice_ = new CapsuleHint(
            QString(), EditorTheme::textSecondary(),
            [](QPainter& painter, const QRectF& box) {
                paintSymbol(painter, QStringLiteral("pencil.tip.crop.circle"), box, EditorTheme::textSecondary());
            },
            this);
        notice_->setObjectName(QStringLiteral("stitchFreeformNotice"));
        break;
    case Shown::empty:
        break;
    }
    empty_->setVisible(shown == Shown::empty);
    catcher_->setVisible(shown == Shown::editCanvas);
    // A child added to a parent that is already visible stays hidden until it is shown.
    if (zoom_)
        zoom_->show();
    updateContent();
    updateNotice();
    // Not redundant: updateNotice places the children only when there is a notice, which the other
    // three states lack.
    placeChildren();
}

void TrayPreviewArea::updateContent()
{
    if (!built_)
        return;
    const QImage& preview = model_.preview();
    switch (shown_) {
    case Shown::editCanvas: {
        const QSizeF size = annotationDisplaySize();
        auto* canvas = editCanvas();
        if (!canvas || canvas->canvasSize() != size) {
            // The canvas size is the canvas's for life: another one takes its place.
            if (canvas)
                TextEditingSession::finish(model_.annotations(), state_.editing());
            canvas = new AnnotationEditCanvas(preview, size, model_.annotations(), state_.editing());
            //: Accessible name of the stitch window's drawing area
            canvas->setAccessibleName(tr("Annotation canvas"));
            stage_->setInner(canvas);
        } else {
            // With the size unchanged the canvas stays and only its picture is replaced, without
            // ending a text edit.
            canvas->setImage(preview);
        }
        break;
    }
    case Shown::staticPreview: {
        // Null right after build, when the stage has no inner view yet; later updates reuse the
        // view and replace its whole layer.
        auto* view = static_cast<StaticLayerView*>(stage_->inner());
        if (!view) {
            view = new StaticLayerView;
            stage_->setInner(view);
        }
        const AnnotationDocument& document = model_.annotations();
        const QImage pixelated = model_.annotationPixelatedPreview();
        AnnotationStaticLayer layer;
        layer.image = preview;
        layer.items = document.items();
        layer.size = annotationDisplaySize();
        layer.redactions = document.redactions();
        if (!pixelated.isNull())
            layer.pixelatedPreview = pixelated;
        view->setLayer(std::move(layer), document.cropRect());
        break;
    }
    case Shown::freeformCanvas: {
        const QSizeF display = TrayLayout::freeformDisplaySize(model_.layoutInput());
        freeform_->setCanvasSize(display);
        zoom_->setContentSize(display);
        // The padding counts on both sides: content 1000 wide with an outer padding of 40 gives
        // 1080.
        zoom_->setPixelWidth(2 * model_.style().outerPadding
                             + TrayLayout::freeformContentSize(model_.layoutInput()).width());
        return;
    }
    case Shown::empty:
        return;
    }
    // Only the two preview states get here; the freeform and empty cases have returned, the latter
    // having no zoom container.
    zoom_->setContentSize(previewContentSize());
    zoom_->setPixelWidth(previewPixelWidth());
}

// Without background annotations the notice is hidden and keeps its last text. The children are
// placed again because a new text can change the notice's width and so its centred position.
void TrayPreviewArea::updateNotice()
{
    if (!notice_)
        return;
    const int count = model_.annotations().unanchoredCount();
    if (count >= 1)
        notice_->setText(noticeText(count));
    notice_->setVisible(count >= 1);
    placeChildren();
}

void TrayPreviewArea::placeChildren()
{
    empty_->setGeometry(rect());
    if (zoom_)
        zoom_->setGeometry(rect());
    catcher_->setGeometry(rect());
    // The order of the raises sets the stacking: the catcher goes above the zoom container, then
    // the hints above the catcher.
    catcher_->raise();
    for (QWidget* hint : {static_cast<QWidget*>(coachmark_), static_cast<QWidget*>(notice_)}) {
        if (hint) {
            // An area 800 wide puts a hint 300 wide at x = 250; a hint wider than the area gets a
            // negative x and overhangs both sides.
            hint->move((width() - hint->width()) / 2, kHintTop);
            hint->raise();
        }
    }
}

void TrayPreviewArea::resizeEvent(QResizeEvent*)
{
    placeChildren();
}

void TrayPreviewArea::keyPressEvent(QKeyEvent* event)
{
    // Escape with a modifier, or outside annotate mode, goes to the base class, which lets it
    // travel on to the parent widget. Accepting it here stops that.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && state_.annotateMode()) {
        endTextEditing(true);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TrayPreviewArea::endTextEditing(bool selectTool)
{
    TextEditingSession::finish(model_.annotations(), state_.editing());
    if (selectTool)
        state_.editing().setTool(AnnotationEditTool::select);
}

TrayAnnotateBar::TrayAnnotateBar(ShotTrayModel& model, ShotTrayViewState& state, QWidget* parent)
    : QWidget(parent), model_(model), state_(state)
{
    setObjectName(QStringLiteral("stitchAnnotateBar"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Its keys are window shortcuts of a child of this bar: they work only while it shows, and
    // the window's own Ctrl+Z and Ctrl+Shift+Z stand aside meanwhile.
    toolbar_ = new AnnotationEditToolbar(model_.annotations(), AnnotationEditTools::stitchTools(), state_.editing(),
                                         nullptr, this);
    column->addWidget(toolbar_);
    column->addWidget(RailChrome::makeDivider(this));
    // The signal reports only later changes, so the mode at construction is read once here.
    setVisible(state_.annotateMode());
    connect(&state_, &ShotTrayViewState::annotateModeChanged, this, &QWidget::setVisible);
}

TrayAnnotateBar::~TrayAnnotateBar() = default;

} // namespace vantrel

#include "moc_TrayPreviewArea.cpp"
