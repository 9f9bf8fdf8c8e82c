/*
 * Builds the annotation window and links its document, editing state, canvas and buttons. Changes
 * travel by signal: a new tool, crop draft or crop refreshes the crop controls, and a new crop
 * also refreshes the readout and the zoomable canvas. Crops are kept in canvas coordinates and
 * turned into image pixels by cropPixels(). Done and the tray button both go through bakeThen(),
 * which flattens the image and hands it to the caller's callback or shows an error.
 */
#include "annotation/markup/MarkupView.h"

#include "app/widgets/WindowPresenter.h"
#include "annotation/markup/AnnotationEditCanvas.h"
#include "annotation/markup/AnnotationEditToolbar.h"
#include "annotation/markup/AnnotationEditingState.h"
#include "annotation/markup/ArrowBendCoachmark.h"
#include "annotation/markup/TextEditingSession.h"
#include "annotation/model/AnnotationDocument.h"
#include "annotation/model/AnnotationFlattening.h"
#include "annotation/model/AnnotationRendering.h"
#include "app/widgets/Symbols.h"
#include "ui/theme/EditorTheme.h"
#include "ui/catchers/RightClickCatcher.h"
#include "ui/canvas/ZoomableCanvas.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace vantrel {
namespace {

// The window's smallest size is 720 × 560: the canvas area keeps what the bars leave of it.
constexpr int kMinimumWidth = 720;
// 474 points remain for the canvas area.
constexpr int kMinimumCanvasAreaHeight = 560 - 40 - 2 - 44;

// A line is just its filled background, as the frame itself draws nothing. A horizontal one is 1
// high and as wide as its layout allows; a vertical one is fixed at 1 × 20.
QFrame* dividerLine(QWidget* parent, Qt::Orientation orientation = Qt::Horizontal)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::NoFrame);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, EditorTheme::border());
    line->setPalette(palette);
    if (orientation == Qt::Horizontal)
        line->setFixedHeight(1);
    else
        line->setFixedSize(1, 20);
    return line;
}

void setTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

QFont captionFont()
{
    QFont font;
    font.setPixelSize(11);
    return font;
}

// The canvas area's stack: the zoomable canvas filling it, the catcher covering it, and the
// coachmark centred 10 points below its top.
class CanvasArea final : public QWidget {
public:
    using QWidget::QWidget;
    // Set by buildEditor() once the children exist; each may be null until then, which
    // resizeEvent() allows for.
    QWidget* fill = nullptr;
    QWidget* cover = nullptr;
    QWidget* top = nullptr;

protected:
    void resizeEvent(QResizeEvent*) override
    {
        if (fill)
            fill->setGeometry(rect());
        if (cover) {
            cover->setGeometry(rect());
            cover->raise();
        }
        // Raised after the cover, so it ends up above it and takes its own clicks. In an area 900
        // wide, a coachmark 300 wide sits at x = 300.
        if (top) {
            top->move((width() - top->width()) / 2, 10);
            top->raise();
        }
    }
};

} // namespace

QSizeF MarkupView::canvasSize(QSize pixels)
{
    const qreal w = pixels.width();
    const qreal h = pixels.height();
    if (!(w >= 1 && h >= 1))
        return {maxDisplay, maxDisplay};
    // The smallest factor wins and 1 caps it: 1720 × 1000 gives min(0.5, 0.86, 1) = 0.5 and so 860
    // × 500, while 430 × 200 stays as it is.
    const qreal s = std::min({maxDisplay / w, maxDisplay / h, 1.0});
    return {w * s, h * s};
}

std::optional<QRect> MarkupView::cropPixels(QSize pixels, const std::optional<QRectF>& crop)
{
    if (!crop)
        return std::nullopt;
    // Image pixels per canvas point, 1720 / 860 = 2 for an image 1720 wide. The width alone is
    // enough, since canvasSize() scales both directions by the same factor.
    const qreal c = canvasSize(pixels).width();
    const qreal scale = c > 0 ? pixels.width() / c : 1;
    return MarkupGeometry::pixelRect(*crop, scale, pixels);
}

QString MarkupView::outputSizeText(QSize pixels, const std::optional<QRectF>& crop)
{
    if (const std::optional<QRect> rect = cropPixels(pixels, crop)) {
        //: Markup size readout
        return tr("%1×%2 px (cropped)").arg(rect->width()).arg(rect->height());
    }
    return QStringLiteral("%1×%2 px").arg(pixels.width()).arg(pixels.height());
}

MarkupView::MarkupView(QImage image, ImageCallback onExport, ImageCallback onAddToTray, std::function<void()> onCancel,
                       UserDefaults& defaults, QWidget* parent)
    : QWidget(parent, Qt::Window),
      image_(std::move(image)),
      onExport_(std::move(onExport)),
      onAddToTray_(std::move(onAddToTray)),
      onCancel_(std::move(onCancel))
{
    //: Markup window title
    setWindowTitle(tr("Annotate image"));
    setObjectName(QStringLiteral("MarkupView"));
    WindowPresenter::closeOnCtrlW(*this);
    // Set before the children are built: the bar and the Done button copy the palette they have at
    // that moment and change a few roles in it.
    setPalette(EditorTheme::darkPalette(palette()));
    setAutoFillBackground(true);
    // At least 720 × 560, and never narrower than the toolbar needs (with the crop controls it
    // needs more): the layout's minimum holds, so controls are never squeezed over each other.
    resize(900, 680);

    // Both must exist before buildEditor(), which passes them by reference to the toolbar, canvas
    // and coachmark. As children of the window they are deleted with it.
    document_ = new AnnotationDocument(this);
    state_ = new AnnotationEditingState(defaults, this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The crop controls: the toolbar's accessory.
    cropControls_ = new QWidget(this);
    auto* cropRow = new QHBoxLayout(cropControls_);
    cropRow->setContentsMargins(0, 0, 0, 0);
    cropRow->addWidget(dividerLine(cropControls_, Qt::Vertical));
    applyCrop_ = new QPushButton(tr("Crop"), cropControls_);
    applyCrop_->setObjectName(QStringLiteral("markupApplyCrop"));
    applyCrop_->setToolTip(tr("Apply the crop rectangle you are dragging"));
    // Without focus on click, pressing a crop button leaves the keyboard where it was.
    applyCrop_->setFocusPolicy(Qt::NoFocus);
    resetCrop_ = new QPushButton(tr("Reset crop"), cropControls_);
    resetCrop_->setObjectName(QStringLiteral("markupResetCrop"));
    resetCrop_->setToolTip(tr("Back to the original size"));
    resetCrop_->setFocusPolicy(Qt::NoFocus);
    cropRow->addWidget(applyCrop_);
    cropRow->addWidget(resetCrop_);
    // Their room is kept while they are hidden: picking the crop tool must not widen the window
    // and move the picture under the pointer that is about to drag.
    for (QWidget* keep : {static_cast<QWidget*>(cropControls_), static_cast<QWidget*>(resetCrop_)}) {
        QSizePolicy policy = keep->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        keep->setSizePolicy(policy);
    }
    connect(applyCrop_, &QPushButton::clicked, this, [this] {
        if (const std::optional<QRectF> draft = state_->cropDraft()) {
            // The crop is set from a local copy of the draft, so clearing the draft next cannot
            // affect it. The two setters' signals bring the crop controls up to date.
            document_->setCrop(*draft);
            state_->setCropDraft(std::nullopt);
            state_->setSelectedID(std::nullopt);
        }
    });
    connect(resetCrop_, &QPushButton::clicked, this, [this] { document_->setCrop(std::nullopt); });

    buildEditor(column);

    column->addWidget(dividerLine(this));

    // The bottom bar.
    auto* bar = new QWidget(this);
    bar->setAutoFillBackground(true);
    QPalette barPalette = bar->palette();
    barPalette.setColor(QPalette::Window, EditorTheme::surface());
    bar->setPalette(barPalette);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(10);
    cancel_ = new QPushButton(tr("Cancel"), bar);
    cancel_->setObjectName(QStringLiteral("markupCancel"));
    cancel_->setAutoDefault(false);
    readout_ = new QLabel(bar);
    readout_->setObjectName(QStringLiteral("markupSizeReadout"));
    // Digits of equal width keep the readout from shifting as the numbers change.
    QFont digits = captionFont();
    digits.setFamily(QStringLiteral("monospace"));
    digits.setStyleHint(QFont::Monospace);
    readout_->setFont(digits);
    setTextColor(readout_, EditorTheme::textSecondary());
    error_ = new QLabel(bar);
    error_->setObjectName(QStringLiteral("markupError"));
    error_->setFont(captionFont());
    setTextColor(error_, QColor(255, 69, 58));
    // Hidden until bakeThen() fails to get an image.
    error_->hide();
    addToTray_ = new QPushButton(symbolIcon(QStringLiteral("square.stack.3d.up"), EditorTheme::textPrimary(), 14),
                                 tr("Add to stitch tray"), bar);
    addToTray_->setObjectName(QStringLiteral("markupAddToTray"));
    addToTray_->setAutoDefault(false);
    // Without a tray to add to, the button has nothing to do.
    addToTray_->setEnabled(static_cast<bool>(onAddToTray_));
    done_ = new QPushButton(symbolIcon(QStringLiteral("checkmark"), Qt::white, 14), tr("Done"), bar);
    done_->setObjectName(QStringLiteral("markupDone"));
    done_->setAutoDefault(false);
    done_->setToolTip(tr("Done (Return)"));
    QPalette prominent = done_->palette();
    prominent.setColor(QPalette::Button, palette().color(QPalette::Highlight));
    prominent.setColor(QPalette::ButtonText, Qt::white);
    done_->setPalette(prominent);
    row->addWidget(cancel_);
    row->addWidget(readout_);
    row->addWidget(error_);
    row->addStretch(1);
    row->addWidget(addToTray_);
    row->addWidget(done_);
    column->addWidget(bar);

    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (onCancel_)
            onCancel_();
    });
    connect(addToTray_, &QPushButton::clicked, this, [this] { bakeThen(onAddToTray_); });
    connect(done_, &QPushButton::clicked, this, [this] { bakeThen(onExport_); });

    connect(state_, &AnnotationEditingState::toolChanged, this, [this] {
        // Any tool but crop discards the crop being dragged.
        if (state_->tool() != AnnotationEditTool::crop)
            state_->setCropDraft(std::nullopt);
        // Needed besides the draft's own signal: the controls' visibility depends on the tool,
        // which can change while there is no draft to discard.
        updateCropControls();
    });
    connect(state_, &AnnotationEditingState::cropDraftChanged, this, &MarkupView::updateCropControls);
    connect(document_, &AnnotationDocument::cropRectChanged, this, [this] {
        updateCropControls();
        updateReadout();
    });
    // The signals tell of later changes only, so the first state is applied by hand.
    updateCropControls();
    updateReadout();
}

MarkupView::~MarkupView() = default;

void MarkupView::buildEditor(QVBoxLayout* column)
{
    toolbar_ = new AnnotationEditToolbar(*document_, AnnotationEditTools::markupTools(), *state_, cropControls_, this);
    column->addWidget(toolbar_);
    column->addWidget(dividerLine(this));

    // The canvas area: the zoomable canvas, the right-press catcher over it, the coachmark on top.
    auto* area = new CanvasArea(this);
    // The canvas and the zoomable container start from the same size, the one cropPixels() and
    // bake() also work from, so coordinates agree between drawing, cropping and flattening.
    const QSizeF size = canvasSize(image_.size());
    canvas_ = new AnnotationEditCanvas(image_, size, *document_, *state_);
    //: Accessible name of the markup window's drawing area
    canvas_->setAccessibleName(tr("Annotation canvas"));
    zoom_ = new ZoomableCanvas(size, image_.width(), canvas_, area);
    auto* catcher = new RightClickCatcher(area);
    catcher->setOnRightClick([this] { endEditing(); });
    coachmark_ = new ArrowBendCoachmark(*document_, *state_, area);
    // Assigned before the area joins the column, so the layout's first resize already places all
    // three.
    area->fill = zoom_;
    area->cover = catcher;
    area->top = coachmark_;
    area->setMinimumSize(kMinimumWidth, kMinimumCanvasAreaHeight);
    column->addWidget(area, 1);
    connect(document_, &AnnotationDocument::cropRectChanged, this, &MarkupView::updateZoomContent);
    updateZoomContent();
}

void MarkupView::updateZoomContent()
{
    // With a crop the container shows the crop, and its readout compares the crop's width on
    // screen with the crop's pixels, not the whole image's.
    const std::optional<QRectF> crop = document_->cropRect();
    const QSizeF size = canvasSize(image_.size());
    // Size and pixel width change together to keep their ratio. With an image 1720 wide shown at
    // 860, a crop 400 wide covers 800 pixels, still 2 per point. A crop that covers no whole pixel
    // falls back to the image's width.
    zoom_->setContentSize(crop ? crop->size() : size);
    const std::optional<QRect> pixels = cropPixels(image_.size(), crop);
    zoom_->setPixelWidth(pixels ? pixels->width() : image_.width());
}

bool MarkupView::showsBendCoachmark() const
{
    return ArrowBendCoachmark::applies(*document_, *state_);
}

QString MarkupView::errorText() const
{
    // The text counts even if the label is not visible, since isVisible() is also false while the
    // window itself is hidden.
    return error_->isVisible() || !error_->text().isEmpty() ? error_->text() : QString();
}

std::optional<QImage> MarkupView::bake() const
{
    // A crop alone is reason enough to flatten, even with nothing drawn. Otherwise the screenshot
    // is returned with its pixels untouched.
    if (!document_->hasContent() && !document_->cropRect())
        return image_;
    return AnnotationBaker::bake(image_, *document_, canvasSize(image_.size()));
}

void MarkupView::bakeThen(const ImageCallback& callback)
{
    if (!callback)
        return;
    if (const std::optional<QImage> result = bake()) {
        // The callback may close this window, as those from MarkupController do, so nothing of the
        // window is used after it returns.
        callback(*result);
        return;
    }
    //: Markup error
    error_->setText(tr("Could not produce the resulting image."));
    error_->show();
}

void MarkupView::updateCropControls()
{
    // With the crop tool and no crop yet, Crop shows, disabled until a rectangle is dragged, and
    // Reset stays hidden. Once a crop is set, the controls remain under any tool, so it can still
    // be undone.
    const bool hasCrop = document_->cropRect().has_value();
    cropControls_->setVisible(state_->tool() == AnnotationEditTool::crop || hasCrop);
    applyCrop_->setEnabled(state_->cropDraft().has_value());
    resetCrop_->setVisible(hasCrop);
}

void MarkupView::updateReadout()
{
    readout_->setText(outputSizeText(image_.size(), document_->cropRect()));
}

void MarkupView::endEditing()
{
    // Text editing is finished before the tool changes. Leaving the crop tool this way also
    // discards a crop being dragged, through the toolChanged handler.
    TextEditingSession::finish(*document_, *state_);
    state_->setTool(AnnotationEditTool::select);
}

void MarkupView::closeEvent(QCloseEvent* event)
{
    if (onClosedByUser) {
        // Moved to a local and cleared first, so a further close event does not report the closing
        // twice and the function outlives its own call even if the member is reassigned meanwhile.
        // It is already empty when the controller closes the window.
        const std::function<void()> closed = std::move(onClosedByUser);
        onClosedByUser = nullptr;
        closed();
    }
    QWidget::closeEvent(event);
}

void MarkupView::keyPressEvent(QKeyEvent* event)
{
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    if (event->key() == Qt::Key_Escape || (ctrl && event->key() == Qt::Key_Period)) {
        endEditing();
        return;
    }
    // A focused text field takes Return first; one that reaches the window is Done.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        // Goes through the button, so Return and a click on Done share one path. That path may
        // close the window, hence the immediate return.
        done_->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace vantrel

#include "moc_MarkupView.cpp"
