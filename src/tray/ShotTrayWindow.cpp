/*
 * Assembles the stitching window from a toolbar, an annotation bar, a canvas with its filmstrip, a
 * side rail and a bottom bar. The controls write to the tray model or the view state, and the
 * refresh functions bring the widgets back in line when those signal a change. Images arrive by
 * drop, paste or file picker and end in the model's importImages(); the finished image leaves
 * through the outputs, once any running composition is done. The constructor creates the widgets
 * before it connects the model's signals and runs the refreshes, because these use the widgets
 * without checking them. Annotate mode decides which of two shortcut groups is live.
 */
#include "tray/ShotTrayWindow.h"

#include "app/widgets/WindowPresenter.h"
#include "app/widgets/PanelStyle.h"
#include "app/widgets/ReducedMotion.h"
#include "app/widgets/Symbols.h"
#include "editor/inspectors/BackgroundPresetPicker.h"
#include "ui/theme/EditorTheme.h"
#include "library/panels/RailChrome.h"
#include "tray/ImageImportPanel.h"
#include "tray/ShotTrayModel.h"
#include "tray/ShotTrayRail.h"
#include "tray/ShotTrayViewState.h"
#include "tray/TrayFilmstrip.h"
#include "tray/TrayOutputs.h"
#include "tray/TrayPreviewArea.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSpinBox>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace vantrel {

namespace {

// Side of the square icons in logical units; layoutIcon() paints at twice that, 32 by 32 device
// pixels.
constexpr qreal kIconSize = 16;

// An icon for the symbol the button names: our own drawing when there is one, else the
// desktop theme's icon of that purpose, else none.
QIcon buttonIcon(const QString& symbol, const char* themeName)
{
    if (isKnownSymbol(symbol))
        return symbolIcon(symbol, EditorTheme::textPrimary(), kIconSize);
    return QIcon::fromTheme(QString::fromLatin1(themeName));
}

// The layout picker's segment icons: the arrangement of each layout in outline.
QIcon layoutIcon(StitchLayoutKind kind)
{
    // Each box is x, y, width and height on the symbol grid, not in pixels. The vertical pair, for
    // example, covers y 3 to 11 and 13 to 21, which leaves a gap of 2 between the boxes.
    QList<QRectF> boxes;
    // There is no default branch: a layout kind added without its own case would leave the list
    // empty and the icon blank.
    switch (kind) {
    case StitchLayoutKind::vertical:
        boxes = {{5, 3, 14, 8}, {5, 13, 14, 8}};
        break;
    case StitchLayoutKind::horizontal:
        boxes = {{3, 5, 8, 14}, {13, 5, 8, 14}};
        break;
    case StitchLayoutKind::grid:
        boxes = {{3, 3, 8, 8}, {13, 3, 8, 8}, {3, 13, 8, 8}, {13, 13, 8, 8}};
        break;
    case StitchLayoutKind::bento:
        boxes = {{3, 3, 8, 18}, {13, 3, 8, 8}, {13, 13, 8, 8}};
        break;
    case StitchLayoutKind::freeform:
        // The only pair that overlaps: the first box ends at (14, 13) and the second starts at
        // (10, 11), so they share an area 4 wide and 2 high.
        boxes = {{3, 4, 11, 9}, {10, 11, 11, 9}};
        break;
    }
    QIcon icon;
    // Both modes are drawn here, so the greyed look is this drawing at 40% opacity and not one the
    // style derives.
    for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled}) {
        const qreal ratio = 2.0;
        QPixmap pixmap(QSize(kIconSize * ratio, kIconSize * ratio));
        // With the ratio set, the painter works in logical units: the 32 pixel pixmap is addressed
        // as 0 to 16.
        pixmap.setDevicePixelRatio(ratio);
        // A new pixmap starts with undefined content, so it has to be cleared before the outlines
        // go on.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        if (mode == QIcon::Disabled)
            painter.setOpacity(0.4);
        paintOnSymbolGrid(painter, QRectF(0, 0, kIconSize, kIconSize), [&boxes](QPainter& grid) {
            grid.setPen(QPen(EditorTheme::textPrimary(), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            grid.setBrush(Qt::NoBrush);
            for (const QRectF& box : boxes)
                grid.drawRoundedRect(box, 1.5, 1.5);
        });
        // The painter has to release the pixmap before the icon takes it; the next pass starts
        // with a new one.
        painter.end();
        icon.addPixmap(pixmap, mode);
    }
    return icon;
}

// The look of the buttons of the toolbar and the bottom bar; kept on each bar so that it does
// not reach the rail and the canvas below.
QString barButtonStyle()
{
    // The colours fill the placeholders in order: %1 text, %2 button ground, %3 border and hover
    // ground, %4 secondary text, %5 disabled ground, %6 accent, %7 red. The id selectors must
    // match the object names given in makeBottomBar(). Their ":enabled" matters: an id rule
    // outranks a plain type rule, so without it the export and clear buttons would keep their
    // colours while disabled.
    return QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3; border-radius: 5px;"
                          " padding: 4px 10px; }"
                          "QPushButton:hover { background: %3; }"
                          "QPushButton:disabled { color: %4; background: %5; }"
                          "QPushButton:checked, QPushButton#exportButton:enabled { background: %6; border-color: %6;"
                          " color: white; }"
                          "QPushButton#clearTrayButton:enabled { color: %7; }"
                          "QSpinBox { color: %4; }")
        .arg(EditorTheme::textPrimary().name(), EditorTheme::surfaceHi().name(), EditorTheme::border().name(),
             EditorTheme::textSecondary().name(), EditorTheme::surface().name(), PanelStyle::accent().name(),
             PanelStyle::systemRed().name());
}

QWidget* makeBar(const QString& objectName, int spacing, QWidget* parent)
{
    auto* bar = new QWidget(parent);
    bar->setObjectName(objectName);
    // A plain child widget does not paint its own ground; this makes it fill itself with the
    // Window colour set below.
    bar->setAutoFillBackground(true);
    QPalette colours = bar->palette();
    colours.setColor(QPalette::Window, EditorTheme::surface());
    bar->setPalette(colours);
    bar->setStyleSheet(barButtonStyle());
    // makeToolbar() and makeBottomBar() cast the bar's layout back to QHBoxLayout unchecked, so
    // the row must stay of that type.
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(spacing);
    return bar;
}

QPushButton* makeButton(const QString& objectName, const QString& text, const QIcon& icon, QWidget* parent)
{
    auto* button = new QPushButton(icon, text, parent);
    button->setObjectName(objectName);
    // The button can be reached with Tab, but a click leaves the keyboard focus where it was.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

QFrame* makeVerticalDivider(QWidget* parent)
{
    QFrame* divider = RailChrome::makeDivider(parent);
    // Height limits on the divider are lifted and its width is pinned to 1, so it stretches down
    // the row as an upright line.
    divider->setMinimumHeight(0);
    divider->setMaximumHeight(QWIDGETSIZE_MAX);
    divider->setFixedWidth(1);
    return divider;
}

void setSecondaryText(QWidget& widget)
{
    widget.setFont(PanelStyle::captionFont());
    QPalette colours = widget.palette();
    // Labels draw with WindowText and input fields with Text; setting both lets one helper serve
    // the status label and the columns field.
    colours.setColor(QPalette::WindowText, EditorTheme::textSecondary());
    colours.setColor(QPalette::Text, EditorTheme::textSecondary());
    widget.setPalette(colours);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Drop highlight

TrayDropHighlight::TrayDropHighlight(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("dropHighlight"));
    // The highlight covers the whole column, so mouse events must pass through it to the preview
    // and the filmstrip.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    // The animation looks the property up by its name at run time, so renaming the property means
    // changing this string too.
    fade_ = new QPropertyAnimation(this, "opacity", this);
    fade_->setDuration(EditorTheme::fadeMotion().durationMs());
    fade_->setEasingCurve(EditorTheme::fadeMotion().easingCurve());
    hide();
}

// Fades from wherever the opacity is now to fully shown or hidden. A drag that leaves when the
// highlight has reached 0.4 fades from 0.4 back to 0, without first jumping to 1.
void TrayDropHighlight::setTargeted(bool targeted)
{
    const qreal target = targeted ? 1.0 : 0.0;
    // Stopped before anything else, since a fade still running would overwrite the opacity set
    // directly below or carry on towards the old target.
    fade_->stop();
    if (ReducedMotion::isOn()) {
        setOpacity(target);
        return;
    }
    // qFuzzyCompare() is a relative comparison and does not work against 0, so both sides are
    // shifted by 1: 0 against 0 becomes 1 against 1.
    if (qFuzzyCompare(opacity_ + 1.0, target + 1.0))
        return;
    fade_->setStartValue(opacity_);
    fade_->setEndValue(target);
    fade_->start();
}

void TrayDropHighlight::setOpacity(qreal opacity)
{
    // An easing curve may overshoot its end values; a step of 1.02 is cut to 1.
    opacity_ = std::clamp(opacity, 0.0, 1.0);
    // At opacity 0 the widget is hidden outright, so a finished fade-out leaves nothing to paint
    // over the canvas.
    setVisible(opacity_ > 0.0);
    if (isVisible())
        raise();
    update();
}

QString TrayDropHighlight::labelText() const
{
    //: Stitch tray: the label over the canvas while files are dragged over it
    return tr("Drop to add to the tray");
}

void TrayDropHighlight::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The opacity applies to everything drawn after it, so tint, outline, plate and label fade as
    // one.
    painter.setOpacity(opacity_);
    const QColor accent = PanelStyle::accent();
    painter.fillRect(rect(), PanelStyle::withAlpha(accent, kTintAlpha));

    QPen dashes(accent, kLineWidth, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    dashes.setMiterLimit(10);
    // Qt counts dashes in line widths.
    dashes.setDashPattern({10.0 / kLineWidth, 6.0 / kLineWidth});
    painter.setPen(dashes);
    painter.setBrush(Qt::NoBrush);
    const qreal half = kLineWidth / 2.0;
    // A pen is centred on its path. Moving the path in by a further half line keeps the outer edge
    // of the stroke exactly kInset from the widget's edge.
    const QRectF outline = QRectF(rect()).adjusted(kInset + half, kInset + half, -kInset - half, -kInset - half);
    painter.drawRoundedRect(outline, kCornerRadius, kCornerRadius);

    QFont font = PanelStyle::title3Font();
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    const QString text = labelText();
    // The icon is as tall as a line of the label, so the two line up at any font size.
    const qreal iconSide = metrics.height();
    const qreal gap = 6.0;
    const QSizeF content(iconSide + gap + metrics.horizontalAdvance(text), metrics.height());
    const QSizeF plate = content + QSizeF(24, 24);
    const QRectF plateRect(QPointF(width() / 2.0 - plate.width() / 2.0, height() / 2.0 - plate.height() / 2.0), plate);
    painter.setPen(Qt::NoPen);
    painter.setBrush(EditorTheme::surface());
    painter.drawRoundedRect(plateRect, 8, 8);
    const QRectF inner = plateRect.adjusted(12, 12, -12, -12);
    paintSymbol(painter, QStringLiteral("square.and.arrow.down"), QRectF(inner.topLeft(), QSizeF(iconSide, iconSide)),
                EditorTheme::textPrimary());
    painter.setPen(EditorTheme::textPrimary());
    painter.drawText(inner.adjusted(iconSide + gap, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
}

// ---------------------------------------------------------------------------------------------
// Canvas column

TrayCanvasColumn::TrayCanvasColumn(ShotTrayModel& model, ShotTrayViewState& state, QWidget* parent)
    : QWidget(parent), model_(model), state_(state)
{
    setObjectName(QStringLiteral("canvasColumn"));
    setAcceptDrops(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    previewArea_ = new TrayPreviewArea(model, state, this);
    column->addWidget(previewArea_, 1);
    column->addWidget(RailChrome::makeDivider(this));

    strip_ = new QScrollArea(this);
    strip_->setObjectName(QStringLiteral("filmstripStrip"));
    strip_->setFixedHeight(ShotTrayWindow::kFilmstripHeight);
    strip_->setFrameShape(QFrame::NoFrame);
    // A scroll bar would take its height out of the fixed strip. Hiding the bars does not stop the
    // contents from being scrolled.
    strip_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip_->setWidgetResizable(true);
    QPalette surface = strip_->palette();
    surface.setColor(QPalette::Window, EditorTheme::surface());
    strip_->setPalette(surface);
    strip_->setAutoFillBackground(true);
    // The viewport lies over the scroll area's own ground, so it needs the colour and the fill as
    // well.
    strip_->viewport()->setPalette(surface);
    strip_->viewport()->setAutoFillBackground(true);
    filmstrip_ = new TrayFilmstrip(model, state, strip_);
    strip_->setWidget(filmstrip_);
    column->addWidget(strip_);

    // Made last, so it starts above its siblings, and kept out of the layout, so it takes no room;
    // resizeEvent() gives it its size.
    highlight_ = new TrayDropHighlight(this);
    connect(&state_, &ShotTrayViewState::dropTargetedChanged, highlight_, &TrayDropHighlight::setTargeted);
}

// Accepts a decoded picture, at least one local file, or an encoded image format. A drag with
// nothing but web links is refused. File types are not looked at: a local text file passes here
// too, and what is usable is settled in the import.
bool TrayCanvasColumn::carriesFilesOrImages(const QMimeData& data)
{
    if (data.hasImage() || std::ranges::any_of(data.urls(), [](const QUrl& url) { return url.isLocalFile(); }))
        return true;
    // A source may offer just encoded data, such as image/webp, which hasImage() does not report.
    const QStringList formats = data.formats();
    return std::ranges::any_of(formats, [](const QString& format) { return format.startsWith(u"image/"); });
}

void TrayCanvasColumn::dragEnterEvent(QDragEnterEvent* event)
{
    if (!event->mimeData() || !carriesFilesOrImages(*event->mimeData())) {
        // Ignoring the event lets Qt offer the drag to a parent that accepts drops, here the
        // window, which takes text drags.
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    state_.setDropTargeted(true);
}

void TrayCanvasColumn::dragMoveEvent(QDragMoveEvent* event)
{
    // Move events reach just the widget that accepted the enter, so the contents have already been
    // checked.
    event->acceptProposedAction();
}

void TrayCanvasColumn::dragLeaveEvent(QDragLeaveEvent* event)
{
    state_.setDropTargeted(false);
    QWidget::dragLeaveEvent(event);
}

void TrayCanvasColumn::dropEvent(QDropEvent* event)
{
    // A drop comes without a leave event, so the highlight has to be switched off here as well,
    // before the early return below.
    state_.setDropTargeted(false);
    const QMimeData* data = event->mimeData();
    if (!data || !carriesFilesOrImages(*data)) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // The images arrive when their decoding is done; the tray appends them after its last shot
    // and says in its status line what came of it.
    ImageImport::loadDroppedSources(*data, this,
                                    [model = &model_](QList<ShotSource> sources) { model->importImages(sources); });
}

void TrayCanvasColumn::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // No layout manages the highlight, so it is fitted to the column on each resize.
    highlight_->setGeometry(rect());
}

// ---------------------------------------------------------------------------------------------
// Window

ShotTrayWindow::ShotTrayWindow(ScreenshotLibraryModel& library, ShotTrayModel& model, StitchOutputs& outputs,
                               UserDefaults& defaults, std::function<void()> onClose, QWidget* parent)
    : QWidget(parent, Qt::Window),
      model_(model),
      outputs_(outputs),
      onClose_(std::move(onClose)),
      state_(new ShotTrayViewState(defaults, this))
{
    setObjectName(QStringLiteral("stitchTrayWindow"));
    WindowPresenter::closeOnCtrlW(*this);
    //: Stitch tray window title
    setWindowTitle(tr("Stitch images"));
    setAutoFillBackground(true);
    setPalette(EditorTheme::darkPalette(palette()));
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    resize(kWidth, kHeight);
    // Text dropped outside a thumbnail ends a filmstrip drag.
    setAcceptDrops(true);

    auto* content = new QVBoxLayout(this);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(0);
    content->addWidget(makeToolbar());
    content->addWidget(RailChrome::makeDivider(this));
    annotateBar_ = new TrayAnnotateBar(model_, *state_, this);
    content->addWidget(annotateBar_);
    content->addWidget(makeMainRow(library), 1);
    content->addWidget(RailChrome::makeDivider(this));
    content->addWidget(makeBottomBar());

    // Creates a shortcut that fires whichever widget of the window has the focus, and files it in
    // a group that refreshModeDependent() switches on or off as a whole.
    const auto shortcut = [this](QKeySequence keys, QList<QShortcut*>& group, auto action) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, action);
        group.append(shortcut);
    };
    // The plain Ctrl combinations are live only outside annotate mode, so that they do not act on
    // the tray while the user is drawing. Layout undo and redo remain available there with Alt
    // added.
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_V), browseShortcuts_, [this] { pasteFromClipboard(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Z), browseShortcuts_, [this] { model_.undo(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), browseShortcuts_, [this] { model_.redo(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Z), annotateShortcuts_, [this] { model_.undo(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_Z), annotateShortcuts_, [this] { model_.redo(); });
    shortcut(QKeySequence(Qt::Key_Escape), annotateShortcuts_,
             [this] { canvasColumn_->previewArea()->endTextEditing(true); });

    // The buttons' enabled states follow the tray, its undo steps and its annotations.
    connect(&model_, &ShotTrayModel::shotsChanged, this, &ShotTrayWindow::refreshEnabled);
    // One loop can connect these signals because their pointers share a type: declared in
    // ShotTrayModel, without arguments. shotsChanged() is inherited, so its pointer belongs to the
    // base class and is connected separately above; a signal with arguments would need its own
    // connect too.
    for (const auto signal :
         {&ShotTrayModel::layoutKindChanged, &ShotTrayModel::gridColumnsChanged, &ShotTrayModel::freeformFramesChanged,
          &ShotTrayModel::styleChanged, &ShotTrayModel::selectionChanged, &ShotTrayModel::rendered,
          &ShotTrayModel::historyChanged})
        connect(&model_, signal, this, &ShotTrayWindow::refreshEnabled);
    // Annotation content and the crop both count towards whether there is anything to clear, see
    // refreshEnabled().
    connect(&model_.annotations(), &AnnotationDocument::hasContentChanged, this, &ShotTrayWindow::refreshEnabled);
    connect(&model_.annotations(), &AnnotationDocument::cropRectChanged, this, &ShotTrayWindow::refreshEnabled);
    connect(&model_, &ShotTrayModel::statusTextChanged, this, &ShotTrayWindow::refreshStatus);
    connect(&model_, &ShotTrayModel::saveProblemChanged, this, &ShotTrayWindow::refreshStatus);
    connect(&model_, &ShotTrayModel::layoutKindChanged, this, &ShotTrayWindow::refreshLayoutKind);
    connect(&model_, &ShotTrayModel::gridColumnsChanged, this, [this] {
        // Without the blocker the box would send the value back to the model. A count above
        // kMaxGridColumns would even come back changed, because the box limits it to its range.
        const QSignalBlocker quiet(columns_);
        columns_->setValue(model_.gridColumns());
    });
    connect(&model_, &ShotTrayModel::backgroundPresetChanged, this,
            [this] { backgroundPicker_->setSelection(model_.backgroundPreset()); });
    connect(state_, &ShotTrayViewState::annotateModeChanged, this, &ShotTrayWindow::refreshModeDependent);

    // The model can already hold shots, a layout and undo steps when a window opens, and its
    // signals report later changes only, so each refresh runs once by hand.
    refreshStatus();
    refreshLayoutKind();
    refreshEnabled();
    refreshModeDependent();
}

ShotTrayWindow::~ShotTrayWindow() = default;

QWidget* ShotTrayWindow::makeToolbar()
{
    QWidget* bar = makeBar(QStringLiteral("trayToolbar"), 12, this);
    auto* row = static_cast<QHBoxLayout*>(bar->layout());

    QStringList names;
    for (const StitchLayoutKind kind : allStitchLayoutKinds)
        names.append(QStringLiteral("layout-") + rawValue(kind));
    //: Stitch tray: the layout picker's accessible name
    const RailChrome::Segments picker = RailChrome::makeSegments(names, tr("Layout"), bar);
    picker.picker->setObjectName(QStringLiteral("layoutPicker"));
    picker.picker->layout()->setContentsMargins(0, 0, 0, 0);
    picker.picker->setMaximumWidth(kLayoutPickerMaxWidth);
    // Five labelled segments share the picker's width: a narrower padding keeps every label whole.
    picker.picker->setStyleSheet(picker.picker->styleSheet() + QStringLiteral("QToolButton { padding: 3px 3px; }"));
    // Position i stands for the same kind in the names, the segments and layoutButtons_.
    // refreshLayoutKind() looks a button up by the enum's numeric value instead, so
    // allStitchLayoutKinds must list the kinds in enum order.
    for (size_t i = 0; i < allStitchLayoutKinds.size(); ++i) {
        const StitchLayoutKind kind = allStitchLayoutKinds[i];
        // The unchecked cast relies on makeSegments() building tool buttons; the text-beside-icon
        // style below exists only on those.
        auto* segment = static_cast<QToolButton*>(picker.buttons.at(static_cast<qsizetype>(i)));
        segment->setText(label(kind));
        segment->setIcon(layoutIcon(kind));
        segment->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        segment->setIconSize(QSize(14, 14));
        segment->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        segment->setFont(PanelStyle::captionFont());
        // Connected to clicked() and not toggled(), so the setChecked() in refreshLayoutKind()
        // does not write the layout back to the model.
        connect(segment, &QAbstractButton::clicked, this, [this, kind] { model_.setLayoutKind(kind); });
        layoutButtons_.at(i) = segment;
    }
    row->addWidget(picker.picker);

    columns_ = new QSpinBox(bar);
    columns_->setObjectName(QStringLiteral("gridColumnsStepper"));
    //: Stitch tray: the grid layout's column count, before the number
    columns_->setPrefix(tr("Columns: "));
    columns_->setRange(1, kMaxGridColumns);
    // Set after the range, which would otherwise limit it to the default bounds, and before the
    // connect below, so opening a window does not write a limited count into the model.
    columns_->setValue(std::clamp(model_.gridColumns(), 1, kMaxGridColumns));
    columns_->setFrame(false);
    setSecondaryText(*columns_);
    // Its field lies on the bar, not on a light editing ground.
    QPalette field = columns_->palette();
    field.setColor(QPalette::Base, EditorTheme::surface());
    columns_->setPalette(field);
    columns_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(columns_, &QSpinBox::valueChanged, this, [this](int value) { model_.setGridColumns(value); });
    row->addWidget(columns_);
    row->addStretch(1);

    //: Stitch tray: the toolbar button that picks image files
    addImages_ = makeButton(QStringLiteral("addImagesButton"), tr("Add images…"),
                            buttonIcon(QStringLiteral("photo.badge.plus"), "insert-image"), bar);
    addImages_->setToolTip(tr("Pick image files to add to the tray, or drag them onto the canvas"));
    connect(addImages_, &QPushButton::clicked, this, [this] {
        ImageImport::presentOpenPanel(this, [model = &model_](QList<ShotSource> sources) {
            // A cancelled dialog brings nothing and changes nothing.
            if (!sources.isEmpty())
                model->importImages(sources);
        });
    });
    row->addWidget(addImages_);

    //: Stitch tray: the toolbar button that adds the clipboard's image
    paste_ = makeButton(QStringLiteral("pasteButton"), tr("Paste"),
                        buttonIcon(QStringLiteral("doc.on.clipboard"), "edit-paste"), bar);
    paste_->setToolTip(tr("Paste an image from the clipboard (Ctrl+V)"));
    connect(paste_, &QPushButton::clicked, this, &ShotTrayWindow::pasteFromClipboard);
    row->addWidget(paste_);

    //: Stitch tray: the toolbar button that turns annotate mode on and off
    annotate_ = makeButton(QStringLiteral("annotateButton"), tr("Annotate"),
                           buttonIcon(QStringLiteral("pencil.tip.crop.circle"), "draw-freehand"), bar);
    annotate_->setCheckable(true);
    // toggled() also fires when the code checks the button, which is why refreshModeDependent()
    // blocks its signals while doing so.
    connect(annotate_, &QPushButton::toggled, this, &ShotTrayWindow::setAnnotateMode);
    row->addWidget(annotate_);

    QList<BackgroundPreset> presets(allBackgroundPresets.begin(), allBackgroundPresets.end());
    backgroundPicker_ = new BackgroundPresetPicker(model_.backgroundPreset(), presets, bar);
    backgroundPicker_->setObjectName(QStringLiteral("backgroundPicker"));
    backgroundPicker_->setFixedWidth(kBackgroundPickerWidth);
    // The choice goes to the model, and backgroundPresetChanged() then sets the picker's
    // selection, so a preset taken from a stored tray shows up by the same path.
    connect(backgroundPicker_, &BackgroundPresetPicker::presetChosen, this,
            [this](BackgroundPreset preset) { model_.setBackgroundPreset(preset); });
    row->addWidget(backgroundPicker_);
    return bar;
}

QWidget* ShotTrayWindow::makeMainRow(ScreenshotLibraryModel& library)
{
    auto* mainRow = new QWidget(this);
    mainRow->setObjectName(QStringLiteral("trayMainRow"));
    auto* row = new QHBoxLayout(mainRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    canvasColumn_ = new TrayCanvasColumn(model_, *state_, mainRow);
    // The canvas takes all width the window gains; the rail column keeps kRailWidth.
    row->addWidget(canvasColumn_, 1);
    row->addWidget(makeVerticalDivider(mainRow));

    auto* railColumn = new QWidget(mainRow);
    railColumn->setObjectName(QStringLiteral("railColumn"));
    railColumn->setFixedWidth(kRailWidth);
    railColumn->setAutoFillBackground(true);
    QPalette surface = railColumn->palette();
    surface.setColor(QPalette::Window, EditorTheme::surface());
    railColumn->setPalette(surface);
    auto* railLayout = new QVBoxLayout(railColumn);
    railLayout->setContentsMargins(0, 0, 0, 0);
    railLayout->setSpacing(0);
    rail_ = new ShotTrayRail(library, model_, *state_, &outputs_, railColumn);
    railLayout->addWidget(rail_);
    row->addWidget(railColumn);
    return mainRow;
}

QWidget* ShotTrayWindow::makeBottomBar()
{
    QWidget* bar = makeBar(QStringLiteral("trayBottomBar"), 10, this);
    auto* row = static_cast<QHBoxLayout*>(bar->layout());

    undo_ = makeButton(QStringLiteral("undoButton"), QString(),
                       buttonIcon(QStringLiteral("arrow.uturn.backward"), "edit-undo"), bar);
    //: Stitch tray: accessible name of the layout undo button
    undo_->setAccessibleName(tr("Undo"));
    // Acts on the tray's layout steps in both modes, whichever shortcut is live.
    connect(undo_, &QPushButton::clicked, this, [this] { model_.undo(); });
    row->addWidget(undo_);
    redo_ = makeButton(QStringLiteral("redoButton"), QString(),
                       buttonIcon(QStringLiteral("arrow.uturn.forward"), "edit-redo"), bar);
    //: Stitch tray: accessible name of the layout redo button
    redo_->setAccessibleName(tr("Redo"));
    connect(redo_, &QPushButton::clicked, this, [this] { model_.redo(); });
    row->addWidget(redo_);

    //: Stitch tray: the button that empties the tray
    clear_ = makeButton(QStringLiteral("clearTrayButton"), tr("Clear tray"), QIcon(), bar);
    clear_->setToolTip(tr("Remove every image and annotation from the tray"));
    connect(clear_, &QPushButton::clicked, this, [this] { model_.clear(); });
    row->addWidget(clear_);

    status_ = new QLabel(bar);
    status_->setObjectName(QStringLiteral("trayStatus"));
    setSecondaryText(*status_);
    status_->setWordWrap(false);
    // A long status line is cut, never widening the window.
    status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The stretch gives the status line the spare width and so pushes the output buttons to the
    // right edge.
    row->addWidget(status_, 1);

    //: Stitch tray: the button that copies the stitched image
    copy_ = makeButton(QStringLiteral("copyButton"), tr("Copy"), buttonIcon(QStringLiteral("doc.on.doc"), "edit-copy"),
                       bar);
    // Without an image nothing is copied and the status line stays as it is. The outputs wait
    // for an image being composed.
    connect(copy_, &QPushButton::clicked, this,
            [this] { outputs_.whenComposed([outputs = &outputs_] { outputs->copyStitched(); }); });
    row->addWidget(copy_);
    //: Stitch tray: the button that saves the stitched image in the screenshots folder
    quickSave_ = makeButton(QStringLiteral("quickSaveButton"), tr("Quick save"),
                            buttonIcon(QStringLiteral("square.and.arrow.down"), "document-save"), bar);
    // The waiting action holds the outputs and not the window, so it does not need the window to
    // be open still when a large image is ready.
    connect(quickSave_, &QPushButton::clicked, this,
            [this] { outputs_.whenComposed([outputs = &outputs_] { outputs->quickSave(ImageFormat::png); }); });
    row->addWidget(quickSave_);
    //: Stitch tray: the button that asks where to save the stitched image
    export_ = makeButton(QStringLiteral("exportButton"), tr("Export…"),
                         buttonIcon(QStringLiteral("square.and.arrow.up"), "document-save-as"), bar);
    connect(export_, &QPushButton::clicked, this,
            [this] { outputs_.whenComposed([outputs = &outputs_] { outputs->exportWithPanel(); }); });
    row->addWidget(export_);
    //: Stitch tray: the button that closes the window
    close_ = makeButton(QStringLiteral("closeButton"), tr("Close"), QIcon(), bar);
    connect(close_, &QPushButton::clicked, this, [this] {
        // Calling an empty std::function throws, so without a callback the button does nothing.
        // Closing is left to the callback; closed() is sent from closeEvent().
        if (onClose_)
            onClose_();
    });
    row->addWidget(close_);
    return bar;
}

void ShotTrayWindow::pasteFromClipboard()
{
    // Read and decoded off the main thread: a large picture, or an owner slow to send it,
    // would hold the window still.
    ImageImport::loadClipboard(this, [model = &model_](QList<ShotSource> sources) { model->importImages(sources); });
}

// The annotate button's toggled() arrives here, the state takes the mode, and
// annotateModeChanged() runs refreshModeDependent(), which sets the button and the shortcuts. A
// mode set directly on the state joins the same path at its signal.
void ShotTrayWindow::setAnnotateMode(bool on)
{
    if (on == state_->annotateMode())
        return;
    // A text being edited is finished before the canvas goes; the tool stays as it is.
    if (!on)
        canvasColumn_->previewArea()->endTextEditing(false);
    state_->setAnnotateMode(on);
}

void ShotTrayWindow::refreshStatus()
{
    // A tray that is not kept on disk says so first, so a narrow window never cuts it off.
    const QString problem = model_.saveProblem();
    status_->setText(problem.isEmpty() ? model_.statusText() : problem + QStringLiteral("  ·  ") + model_.statusText());
    // The tooltip holds the whole problem text even where the label is cut; an empty one removes
    // the tooltip.
    status_->setToolTip(problem);
}

void ShotTrayWindow::refreshLayoutKind()
{
    const StitchLayoutKind kind = model_.layoutKind();
    // Checking the segment emits no clicked(), so the model is not called again.
    layoutButtons_.at(static_cast<size_t>(kind))->setChecked(true);
    // The column count has a meaning for the grid alone; the hidden box keeps its value for the
    // next time.
    columns_->setVisible(kind == StitchLayoutKind::grid);
}

void ShotTrayWindow::refreshEnabled()
{
    const bool hasShot = !model_.shots().isEmpty();
    undo_->setEnabled(model_.canUndo());
    redo_->setEnabled(model_.canRedo());
    const AnnotationDocument& annotations = model_.annotations();
    // A tray without shots can still have something to clear: a leftover crop, annotations or
    // records held back at the restore each keep the button enabled.
    clear_->setEnabled(hasShot || annotations.hasContent() || annotations.cropRect().has_value()
                       || model_.keepsHeldBackRecords());
    // The output buttons need just a shot, not a finished image: they stay enabled during a
    // composition, and their actions wait for it.
    copy_->setEnabled(hasShot);
    quickSave_->setEnabled(hasShot);
    export_->setEnabled(hasShot);
}

void ShotTrayWindow::refreshModeDependent()
{
    const bool annotating = state_->annotateMode();
    {
        // The state already holds this mode, so the blocked toggled() would only lead back to
        // setAnnotateMode(), which returns on an equal value.
        const QSignalBlocker quiet(annotate_);
        annotate_->setChecked(annotating);
    }
    // The two groups get opposite values, so exactly one of them is live at any time.
    for (QShortcut* shortcut : browseShortcuts_)
        shortcut->setEnabled(!annotating);
    for (QShortcut* shortcut : annotateShortcuts_)
        shortcut->setEnabled(annotating);
    // The button does the same in both modes; the tooltip changes because the shortcut does.
    undo_->setToolTip(annotating ?
                                 //: Stitch tray: the undo button's tooltip while annotating
                          tr("Undo layout change (Ctrl+Alt+Z)")
                                 :
                                 //: Stitch tray: the undo button's tooltip
                          tr("Undo (Ctrl+Z)"));
}

void ShotTrayWindow::closeEvent(QCloseEvent* event)
{
    // The base class handles the event first, so closed() goes out only for a close that was
    // accepted. At that moment the window has not been hidden yet.
    QWidget::closeEvent(event);
    if (event->isAccepted())
        emit closed();
}

void ShotTrayWindow::dragEnterEvent(QDragEnterEvent* event)
{
    // Without accepting the enter, the window would get no drop event, and dropEvent() could not
    // end a filmstrip drag released here.
    if (event->mimeData() && event->mimeData()->hasText())
        event->acceptProposedAction();
    else
        event->ignore();
}

void ShotTrayWindow::dropEvent(QDropEvent* event)
{
    // Clearing the id ends the drag for whatever follows the state; with no drag running the
    // setter emits nothing. The drop is then ignored because the window takes no data from it.
    state_->setDraggingID(std::nullopt);
    event->ignore();
}

} // namespace vantrel

#include "moc_ShotTrayWindow.cpp"
