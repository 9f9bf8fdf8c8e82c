/*
 * Builds the strip's buttons, colour well and width slider and ties them to the annotation
 * controller and the store. A click or pick goes to the controller as the tool or style in use,
 * and style picks also go to the store for the selected item; signals from both come back through
 * updateEnabled and updateStyle. Colours and widths can arrive many times in one user action, so a
 * colour run and a width gesture bracket them into single undo steps. One hover key serves the
 * pill buttons, set by the event filter. The strip paints itself blended, or in one solid colour
 * after setOpaque.
 */
#include "annotation/screen/AnnotationToolbarView.h"

#include "annotation/markup/AnnotationLineStylePicker.h"
#include "annotation/markup/AnnotationPopover.h"
#include "annotation/markup/ToolbarControls.h"
#include "annotation/screen/AnnotationController.h"
#include "annotation/screen/ToolbarParts.h"
#include "app/widgets/CaptureExclusion.h"
#include "app/widgets/PanelStyle.h"
#include "app/widgets/ShapedPainting.h"

#include <QAbstractButton>
#include <QColorDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QShortcut>
#include <QSlider>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

namespace vantrel {
namespace {

const QColor kWhite(Qt::white);

using ToolbarParts::centred;
using ToolbarParts::kPlateSide;
using ToolbarParts::symbolLabel;

// The dynamic property that holds a control's hover key. eventFilter reads it to tell which
// control the pointer is on, and toolButton() finds a tool's button by it.
const char* const kHoverKey = "vantrelHoverKey";

// Adds a row with tighter spacing, 3 against the strip's 10, so that related buttons read as one
// group. The strip's layout owns the row; the pointer is only for adding widgets.
QHBoxLayout* group(QHBoxLayout* strip)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(3);
    strip->addLayout(row);
    return row;
}

} // namespace

AnnotationToolbarView::AnnotationToolbarView(AnnotationController& controller, QWidget* parent)
    : QWidget(parent),
      controller_(controller),
      store_(controller.store()),
      // No emoji cell is marked: the emoji in use is not shown as current here.
      pickers_({{},
                [this] { return controller_.fontFamily(); },
                [this] { return controller_.fontWeight(); },
                [this] { return controller_.lineStyle(); }},
               {[this](const QString& emoji) { pickEmoji(emoji); },
                [this](AnnotationFontFamily family, AnnotationFontWeight weight) { applyFont(family, weight); },
                [this](AnnotationLineStyle style) { applyLineStyle(style); }},
               [this](QKeyEvent* event) { return routeKey(*event); })
{
    // A click on the strip itself leaves the keyboard focus where it is.
    setFocusPolicy(Qt::NoFocus);
    auto* strip = new QHBoxLayout(this);
    // The pill's own inset inside the outer margin its shadow would take.
    strip->setContentsMargins(24, 20, 24, 20);
    strip->setSpacing(10);

    // Makes the function a button uses to ask whether it is hovered. The key is captured by value
    // because that function outlives the constructor; with nothing hovered, hovered_ is empty and
    // the comparison is false.
    const auto hoveredIs = [this](const QString& key) { return [this, key] { return hovered_ == key; }; };
    // This lambda may capture by reference, as it runs only inside the constructor. The ones it
    // hands to the button and to connect run later, so they copy the tool.
    const auto toolButton = [&](AnnotationTool tool) {
        auto* button = new ToolbarPillButton(
            ToolbarPillButton::Plate::tool, symbolLabel(AnnotationTools::systemImage(tool), true),
            [this, tool] { return controller_.tool() == tool; }, hoveredIs(rawValue(tool)), this);
        button->setToolTip(AnnotationTools::help(tool));
        button->setAccessibleName(AnnotationTools::help(tool));
        connect(button, &QAbstractButton::clicked, this, [this, tool] { controller_.setTool(tool); });
        // The raw value serves both as hover key and as the key toolButton() searches for, so the
        // two must stay the same string.
        watchHover(button, rawValue(tool));
        toolButtons_.append(button);
        return button;
    };

    QHBoxLayout* modes = group(strip);
    for (AnnotationTool tool : annotationModeTools)
        modes->addWidget(toolButton(tool));
    strip->addWidget(new ToolbarDivider(this), 0, Qt::AlignVCenter);

    QHBoxLayout* drawing = group(strip);
    for (AnnotationTool tool : annotationDrawingTools)
        drawing->addWidget(toolButton(tool));
    // Shown as active while the sticker tool is current, yet a click only toggles the grid: the
    // tool changes in pickEmoji, once there is an emoji to place.
    emojiButton_ = new ToolbarPillButton(
        ToolbarPillButton::Plate::tool, symbolLabel(QStringLiteral("face.smiling.inverse"), true),
        [this] { return controller_.tool() == AnnotationTool::sticker; }, hoveredIs(QStringLiteral("emoji")), this);
    //: Tooltip of the on-screen annotation toolbar's emoji button
    emojiButton_->setToolTip(tr("Insert an emoji sticker"));
    emojiButton_->setAccessibleName(emojiButton_->toolTip());
    connect(emojiButton_, &QAbstractButton::clicked, this, &AnnotationToolbarView::toggleEmoji);
    pickers_.setAnchor(AnnotationPicker::emoji, emojiButton_);
    watchHover(emojiButton_, QStringLiteral("emoji"));
    drawing->addWidget(emojiButton_);
    strip->addWidget(new ToolbarDivider(this), 0, Qt::AlignVCenter);

    QHBoxLayout* style = group(strip);
    colorWell_ = new ToolbarColorWell([this] { return controller_.color().toQColor(); }, this);
    //: Tooltip of the on-screen annotation toolbar's colour well
    colorWell_->setToolTip(tr("Colour"));
    colorWell_->setAccessibleName(colorWell_->toolTip());
    connect(colorWell_, &QAbstractButton::clicked, this, &AnnotationToolbarView::openColorDialog);
    style->addWidget(colorWell_);

    // The face is painted from the controller's current line style, so a repaint is enough to show
    // a new one. The empty third argument stands where the tool buttons pass their active test:
    // this button opens a picker and is never the current tool.
    lineStyleButton_ = new ToolbarPillButton(
        ToolbarPillButton::Plate::popup,
        [this](QPainter& p, const QRectF& box, const ToolbarPillButton&) {
            AnnotationLineStyleSample::paint(p, centred(box, kPlateSide), controller_.lineStyle(), 2.5, Qt::white);
        },
        {}, hoveredIs(QStringLiteral("lineStyle")), this);
    connect(lineStyleButton_, &QAbstractButton::clicked, this, &AnnotationToolbarView::toggleLineStyle);
    pickers_.setAnchor(AnnotationPicker::lineStyle, lineStyleButton_);
    watchHover(lineStyleButton_, QStringLiteral("lineStyle"));
    style->addWidget(lineStyleButton_);

    fontButton_ = new ToolbarPillButton(
        ToolbarPillButton::Plate::popup,
        [this](QPainter& p, const QRectF& box, const ToolbarPillButton&) {
            // The letters are set in the chosen family and weight but at a fixed size of 14, so
            // the button previews the typeface without outgrowing its plate.
            p.setFont(AnnotationFont::font(controller_.fontFamily(), controller_.fontWeight(), 14, *p.device()));
            p.setPen(PanelStyle::withAlpha(kWhite, 0.85));
            //: Face of the on-screen annotation toolbar's typeface button
            p.drawText(box, Qt::AlignCenter, tr("Aa"));
        },
        {}, hoveredIs(QStringLiteral("font")), this);
    connect(fontButton_, &QAbstractButton::clicked, this, &AnnotationToolbarView::toggleFont);
    pickers_.setAnchor(AnnotationPicker::font, fontButton_);
    watchHover(fontButton_, QStringLiteral("font"));
    style->addWidget(fontButton_);

    strokeControl_ = new StrokeWidthCapsule(this);
    //: Tooltip of the on-screen annotation toolbar's stroke width control
    strokeControl_->setToolTip(tr("Stroke width"));
    strokeControl_->setAccessibleName(strokeControl_->toolTip());
    auto* stroke = new QHBoxLayout(strokeControl_);
    stroke->setContentsMargins(10, 0, 10, 0);
    stroke->setSpacing(8);
    // The dot follows the width on a reduced scale: 12 gives 12 / 24 * 14 + 4 = 11, and the
    // largest width, 24, gives 18.
    strokeDot_ = new StrokeWidthDot([this] { return strokeDotDiameter(controller_.strokeWidth()); }, strokeControl_);
    stroke->addWidget(strokeDot_, 0, Qt::AlignVCenter);
    widthSlider_ = ToolbarWidthSlider::make(kMinStrokeWidth, kMaxStrokeWidth, strokeControl_);
    stroke->addWidget(widthSlider_, 0, Qt::AlignVCenter);
    style->addWidget(strokeControl_, 0, Qt::AlignVCenter);
    strip->addWidget(new ToolbarDivider(this), 0, Qt::AlignVCenter);

    QHBoxLayout* actions = group(strip);
    // Makes the button and its hover key only; the click is connected below, because undo, redo
    // and clear belong to the store and close to the controller.
    const auto actionButton = [&](const QString& symbol, const QString& id, const QString& help) {
        auto* button = new ToolbarPillButton(ToolbarPillButton::Plate::action, symbolLabel(symbol, false), {},
                                             hoveredIs(id), this);
        button->setToolTip(help);
        button->setAccessibleName(help);
        watchHover(button, id);
        actions->addWidget(button);
        return button;
    };
    // These help texts are the same in every language.
    undoButton_ = actionButton(QStringLiteral("arrow.uturn.backward"), QStringLiteral("undo"),
                               QStringLiteral("Undo (Ctrl+Z)"));
    redoButton_ = actionButton(QStringLiteral("arrow.uturn.forward"), QStringLiteral("redo"),
                               QStringLiteral("Redo (Ctrl+Shift+Z)"));
    clearButton_ = actionButton(QStringLiteral("trash"), QStringLiteral("clear"), QStringLiteral("Delete all"));
    closeButton_ = actionButton(QStringLiteral("xmark"), QStringLiteral("close"), QStringLiteral("Close annotation"));
    // These go straight to the store without asking canUndo or canRedo. A disabled button emits no
    // click, so updateEnabled does the job of the checks that the key paths make themselves.
    connect(undoButton_, &QAbstractButton::clicked, &store_, &AnnotationStore::undo);
    connect(redoButton_, &QAbstractButton::clicked, &store_, &AnnotationStore::redo);
    connect(clearButton_, &QAbstractButton::clicked, &store_, &AnnotationStore::clear);
    connect(closeButton_, &QAbstractButton::clicked, &controller_, &AnnotationController::deactivate);

    // A press is one edit, held open until its release: a drag of the handle, or a press on the
    // track that pages the slider while it is held. Any other change is an edit of its own.
    widthSlider_->installEventFilter(this);
    // The helper gets editingWidth_ as a function so that it can tell a change within a held
    // press, whose edit eventFilter has already opened, from any other change, which needs a begin
    // and an end around it.
    ToolbarWidthSlider::onWidth(
        *widthSlider_, this, [this] { return editingWidth_; }, [this] { beginWidthEdit(); },
        [this](double width) { applyWidth(width); }, [this] { endWidthEdit(); });

    // Shortcuts act on keys that reach the strip's own window. Keys pressed in a picker popover
    // come through routeKey instead, which the constructor handed to pickers_, so a change to undo
    // or redo has to be made in both places.
    auto* undoKey = new QShortcut(ToolbarKeys::undo(), this);
    connect(undoKey, &QShortcut::activated, this, [this] {
        if (store_.canUndo())
            store_.undo();
    });
    auto* redoKey = new QShortcut(ToolbarKeys::redo(), this);
    connect(redoKey, &QShortcut::activated, this, [this] {
        if (store_.canRedo())
            store_.redo();
    });

    // One loop can connect all three because the signals share a signature, which the braced list
    // of member pointers requires. itemsChanged is among them for the clear button, which depends
    // on whether there are items.
    for (auto signal :
         {&AnnotationStore::itemsChanged, &AnnotationStore::canUndoChanged, &AnnotationStore::canRedoChanged})
        connect(&store_, signal, this, &AnnotationToolbarView::updateEnabled);
    // The emoji button is synced separately because toolButtons_ holds only the buttons made by
    // the toolButton lambda. The casts hold as long as that list and emojiButton_ get nothing but
    // ToolbarPillButton objects.
    connect(&controller_, &AnnotationController::toolChanged, this, [this] {
        for (QAbstractButton* button : toolButtons_)
            static_cast<ToolbarPillButton*>(button)->syncActive();
        static_cast<ToolbarPillButton*>(emojiButton_)->syncActive();
        update();
    });
    connect(&controller_, &AnnotationController::styleChanged, this, &AnnotationToolbarView::updateStyle);
    connect(&controller_, &AnnotationController::isActiveChanged, this, [this](bool active) {
        if (active)
            return;
        // The colour dialog is a window of its own, so it has to be closed explicitly when the
        // mode ends.
        closeColorDialog();
        pickers_.closeAll();
    });

    // The signals report changes only, so the first state has to be fetched here, after all the
    // controls exist.
    updateEnabled();
    updateStyle();
}

AnnotationToolbarView::~AnnotationToolbarView()
{
    // A drag torn down with the view ends its step here; the popovers and the dialog must not
    // call back into a view that is going away.
    widthGesture_.end();
    // The disconnect also drops the destroyed handler that would have ended the colour run, so the
    // run is ended by hand. As a child, the dialog is deleted by the QWidget base destructor, when
    // this class's members are already gone.
    if (colorDialog_) {
        colorDialog_->disconnect(this);
        store_.endColorRun();
    }
}

// The loop finds the nine tools that have a button of their own, two modes and seven drawing
// tools. The sticker tool falls through to the emoji button, whose hover key is "emoji" and not
// the tool's raw value.
QAbstractButton* AnnotationToolbarView::toolButton(AnnotationTool tool) const
{
    for (QAbstractButton* button : toolButtons_)
        if (button->property(kHoverKey).toString() == rawValue(tool))
            return button;
    return tool == AnnotationTool::sticker ? emojiButton_ : nullptr;
}

// Looked up afresh on each call, since the selection can change between two events. The result is
// a copy: changing it does not change the drawing, so edits must go through the store.
std::optional<AnnotationItem> AnnotationToolbarView::selected() const
{
    const std::optional<QUuid>& id = controller_.selectedItemID();
    return id ? store_.item(*id) : std::nullopt;
}

// The selected item if its kind has a line width. Otherwise empty, and the slider then sets only
// the controller's width.
std::optional<AnnotationItem> AnnotationToolbarView::widthTarget() const
{
    std::optional<AnnotationItem> item = selected();
    return item && takesLineWidth(item->kind) ? item : std::nullopt;
}

// Both steps are needed: the filter delivers the enter and leave events, and the property names
// the control. The colour well and the stroke capsule are not registered, so they never set
// hovered_.
void AnnotationToolbarView::watchHover(QWidget* control, const QString& key)
{
    control->setProperty(kHoverKey, key);
    control->installEventFilter(this);
}

// Watches three sources: the width slider, the colour dialog's native window and the controls
// tagged by watchHover. It only observes, so the events still reach their targets.
bool AnnotationToolbarView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == widthSlider_) {
        // A mouse event only once its type says so: the slider gets every other kind too.
        const auto leftButton = [event] { return static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton; };
        // The filter sees the press before the slider does, so the edit is already open when the
        // slider's first value change arrives.
        if (event->type() == QEvent::MouseButtonPress && leftButton())
            beginWidthEdit();
        else if (event->type() == QEvent::MouseButtonRelease && leftButton() && editingWidth_)
            endWidthEdit();
        return false;
    }
    // The filter sits on the native window, not on the dialog widget, so a press anywhere in the
    // dialog is seen, including one on a child field. The press is passed on and still acts on
    // what it hit.
    if (colorDialog_ && watched == colorDialog_->windowHandle()) {
        if (event->type() == QEvent::MouseButtonPress && !colorDialog_->isActiveWindow())
            colorDialog_->activateWindow();
        return false;
    }
    // An object without the property yields an empty string and is left alone.
    const QString key = watched->property(kHoverKey).toString();
    if (!key.isEmpty()) {
        if (event->type() == QEvent::Enter)
            setHovered(key);
        // A late leave of the control the pointer came from keeps the key of the one it entered.
        else if (event->type() == QEvent::Leave && hovered_ == key)
            setHovered(std::nullopt);
    }
    return QWidget::eventFilter(watched, event);
}

// Updating the strip also repaints the buttons on it, whose hover functions compare against this
// key. The early return saves that repaint when nothing has changed.
void AnnotationToolbarView::setHovered(const std::optional<QString>& key)
{
    if (hovered_ == key)
        return;
    hovered_ = key;
    update();
}

void AnnotationToolbarView::toggleEmoji()
{
    togglePopover(AnnotationPicker::emoji);
}

void AnnotationToolbarView::toggleFont()
{
    togglePopover(AnnotationPicker::font);
}

void AnnotationToolbarView::toggleLineStyle()
{
    togglePopover(AnnotationPicker::lineStyle);
}

void AnnotationToolbarView::openColorDialog()
{
    // colorDialog_ is a guarded pointer that turns null when the closed dialog is deleted. While
    // it is set, another click brings the same dialog forward, so there are never two competing
    // for one colour run.
    if (colorDialog_) {
        colorDialog_->raise();
        colorDialog_->activateWindow();
        return;
    }
    // Each colour applies at once, so the dialog has no buttons; its colours for the same item
    // make one undo step until it closes.
    store_.endColorRun();
    auto* dialog = new QColorDialog(controller_.color().toQColor(), this);
    // Like the panels it belongs to, the dialog bypasses the window manager, so it can stand
    // above them.
    dialog->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                           | Qt::X11BypassWindowManagerHint);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Part of the toolbar, it stays out of screenshots as the toolbar does.
    CaptureExclusion::setExcluded(dialog);
    dialog->setOptions(QColorDialog::NoButtons | QColorDialog::DontUseNativeDialog);
    //: Title of the colour dialog of the on-screen annotation toolbar
    dialog->setWindowTitle(tr("Colour"));
    // Connected only after the dialog was built with the current colour, so opening it does not
    // itself apply a colour to the selected item.
    connect(dialog, &QColorDialog::currentColorChanged, this,
            [this](const QColor& color) { applyColor(AnnotationColor::fromQColor(color)); });
    // Covers a dialog dismissed on its own, for example with Escape, which does not pass through
    // closeColorDialog.
    connect(dialog, &QObject::destroyed, this, [this] { store_.endColorRun(); });
    colorDialog_ = dialog;
    // No window manager gives the dialog the keys: a press on it takes them, so its fields
    // can be typed into.
    dialog->winId();
    // windowHandle() is null until the native window exists. The winId() call forces its creation,
    // so the filter can be installed before the dialog is shown.
    dialog->windowHandle()->installEventFilter(this);

    // Above the toolbar, centred on the well, kept on the toolbar's screen.
    dialog->adjustSize();
    // The dialog has not been shown yet, so the larger of its hint and its adjusted size is used
    // for placing it.
    const QSize size = dialog->sizeHint().expandedTo(dialog->size());
    const QRect toolbar(mapToGlobal(QPoint(0, 0)), this->size());
    const QPoint well = colorWell_->mapToGlobal(colorWell_->rect().center());
    // With the well's centre at x = 600 and a dialog 500 wide, the left edge starts at 350; the
    // screen limits are applied after this.
    QRect frame(QPoint(well.x() - size.width() / 2, toolbar.top() - size.height() - AnnotationPopover::kGap), size);
    if (const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        // QRect::right() is left + width - 1, hence the + 1: on a screen from 0 to 1919, a dialog
        // 500 wide may start at 1420 at most. The inner max keeps the upper limit from falling
        // below the lower one, which std::clamp does not allow; a dialog wider than the screen
        // starts at its left edge.
        frame.moveLeft(std::clamp(frame.left(), available.left(),
                                  std::max(available.left(), available.right() - size.width() + 1)));
        // If there is too little room above the strip, the dialog moves down to the top of the
        // available area and may then cover the strip.
        frame.moveTop(std::max(frame.top(), available.top()));
    }
    dialog->move(frame.topLeft());
    dialog->show();
    emit ownWindowShown();
}

// A dialog that deletes itself on close does so later, from the event loop. The run is therefore
// ended here at once, so that edits made before then do not join it.
void AnnotationToolbarView::closeColorDialog()
{
    if (colorDialog_)
        colorDialog_->close();
    store_.endColorRun();
}

// The selection is read for every colour, so an item selected while the dialog is open receives
// the colours picked from then on.
void AnnotationToolbarView::applyColor(const AnnotationColor& color)
{
    ToolbarStylePicks::color(controller_, store_, selected(), color);
}

void AnnotationToolbarView::pickEmoji(const QString& emoji)
{
    // The emoji is set before the tool, so whatever reacts to the tool change already finds the
    // new emoji.
    controller_.setSelectedEmoji(emoji);
    controller_.setTool(AnnotationTool::sticker);
    pickers_.picked(AnnotationPicker::emoji);
}

void AnnotationToolbarView::applyLineStyle(AnnotationLineStyle style)
{
    ToolbarStylePicks::lineStyle(controller_, store_, pickers_, selected(), style);
}

void AnnotationToolbarView::applyFont(AnnotationFontFamily family, AnnotationFontWeight weight)
{
    ToolbarStylePicks::font(controller_, store_, selected(), family, weight);
}

// Any gesture still open is ended first, so two edits never share an undo step. A gesture is
// opened only when an item can take the width; editingWidth_ is set either way, because it tracks
// the edit and not the item.
void AnnotationToolbarView::beginWidthEdit()
{
    editingWidth_ = true;
    widthGesture_.end();
    if (widthTarget())
        store_.beginGesture(widthGesture_);
}

void AnnotationToolbarView::endWidthEdit()
{
    editingWidth_ = false;
    // Ends only the gesture this edit's begin opened, whatever is selected now.
    widthGesture_.end();
}

void AnnotationToolbarView::applyWidth(double width)
{
    // The controller takes the width even when no item does: it is the width in use on the strip,
    // and updateStyle shows it.
    controller_.setStrokeWidth(width);
    // Without an open gesture the item's width would change with no undo step.
    if (!widthGesture_.isOpen())
        return;
    if (const std::optional<AnnotationItem> item = widthTarget())
        store_.setLineWidth(width, item->id);
}

// Returns true for the undo and redo keys even when there is nothing to undo or redo, so the key
// counts as handled and the caller does not pass it on. Whole sequences are compared, so
// Ctrl+Shift+Z is not mistaken for Ctrl+Z.
bool AnnotationToolbarView::routeKey(const QKeyEvent& event)
{
    const QKeySequence sequence = ToolbarKeys::sequence(event);
    if (sequence == ToolbarKeys::undo()) {
        if (store_.canUndo())
            store_.undo();
        return true;
    }
    if (sequence == ToolbarKeys::redo()) {
        if (store_.canRedo())
            store_.redo();
        return true;
    }
    return false;
}

void AnnotationToolbarView::updateEnabled()
{
    undoButton_->setEnabled(store_.canUndo());
    redoButton_->setEnabled(store_.canRedo());
    clearButton_->setEnabled(!store_.items().isEmpty());
}

void AnnotationToolbarView::updateStyle()
{
    ToolbarWidthSlider::show(*widthSlider_, controller_.strokeWidth());
    //: Tooltip of the on-screen annotation toolbar's line-style button: the style's name
    lineStyleButton_->setToolTip(tr("Line style: %1").arg(label(controller_.lineStyle())));
    //: Tooltip of the on-screen annotation toolbar's typeface button: the family's and the weight's names
    fontButton_->setToolTip(
        tr("Typeface: %1 · %2").arg(label(controller_.fontFamily()), label(controller_.fontWeight())));
    // Screen readers name the two buttons by their tooltips.
    lineStyleButton_->setAccessibleName(lineStyleButton_->toolTip());
    fontButton_->setAccessibleName(fontButton_->toolTip());
    pickers_.showFont(controller_.fontFamily(), controller_.fontWeight());
    // The button faces read the controller while painting, so they need a repaint and no values
    // passed to them.
    update();
    strokeDot_->update();
}

void AnnotationToolbarView::togglePopover(AnnotationPicker picker)
{
    // Only an opening is announced: a closed popover leaves no window to keep on top.
    if (pickers_.toggle(picker))
        emit ownWindowShown();
}

namespace {

// The strip's material over its dark base, as one colour for windows that cannot blend.
QColor opaqueStripFill()
{
    // The base counts as solid black, so mixing reduces to scaling each channel by the material's
    // opacity: 40 at 0.5 gives 40 * 0.5 + 0 * 0.5 = 20. The result has full alpha.
    const QColor material = PanelStyle::ultraThinMaterial();
    const double a = material.alphaF();
    const auto over = [a](int channel) { return static_cast<int>(std::lround(channel * a)); };
    return QColor(over(material.red()), over(material.green()), over(material.blue()));
}

// Shared by paintEvent and opaqueShape, so the cut outline and the painted pixels match. Drawing
// the strip differently in one of them would leave gaps or stray pixels at the rounded ends.
void paintOpaqueStrip(QPainter& p, const QRect& rect)
{
    // Of the layout's margins of 24 and 20, these 12 lie outside the pill, which leaves the
    // controls 12 from its ends and 8 from its top and bottom.
    const QRect pill = rect.adjusted(12, 12, -12, -12);
    const int radius = pill.height() / 2;
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    p.setBrush(opaqueStripFill());
    p.drawRoundedRect(pill, radius, radius);
}

} // namespace

void AnnotationToolbarView::setOpaque(bool opaque)
{
    if (opaque_ == opaque)
        return;
    opaque_ = opaque;
    update();
}

QRegion AnnotationToolbarView::opaqueShape(QSize size)
{
    // The strip is really drawn and its pixels collected, so the region follows the painter's own
    // rounding of the ends. It depends on the size alone and must be computed again when the view
    // is resized.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        paintOpaqueStrip(p, QRect(QPoint(0, 0), size));
    }
    return ShapedPainting::drawnRegion(image);
}

void AnnotationToolbarView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (opaque_) {
        paintOpaqueStrip(p, rect());
        return;
    }
    p.setRenderHint(QPainter::Antialiasing);
    // The extra half pixel centres the edge line, 1 wide, on a pixel row: a line at 12.5 covers 12
    // to 13 and stays sharp, where one at 12 would smear over two rows.
    const QRectF pill = QRectF(rect()).adjusted(12.5, 12.5, -12.5, -12.5);
    const qreal radius = pill.height() / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(PanelStyle::withAlpha(Qt::black, 0.55));
    p.drawRoundedRect(pill, radius, radius);
    p.setBrush(PanelStyle::ultraThinMaterial());
    p.drawRoundedRect(pill, radius, radius);
    QLinearGradient edge(pill.topLeft(), pill.bottomLeft());
    edge.setColorAt(0, PanelStyle::withAlpha(kWhite, 0.28));
    edge.setColorAt(1, PanelStyle::withAlpha(kWhite, 0.04));
    p.setPen(QPen(QBrush(edge), 1));
    // Without this the last call would fill the pill with the material a second time instead of
    // only drawing its edge.
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(pill, radius, radius);
}

} // namespace vantrel

#include "moc_AnnotationToolbarView.cpp"
