/*
 * Builds the row of markup controls and keeps it in step with the document and the editing state
 * it is given. A pick goes into the state, with the selected item handed along for style changes,
 * and the state's signals come back to refresh highlights, tooltips, the slider and the shortcuts.
 * Selecting an item runs the other way and copies its style into the state. A width drag is
 * bracketed by widthEditingChanged(true) and widthEditingChanged(false), with liveWidth writing to
 * the item in between, so the whole drag is one continuous edit. Keys arrive through window
 * shortcuts or, from the pickers, through routeKey.
 */
#include "annotation/markup/AnnotationEditToolbar.h"

#include "annotation/markup/AnnotationEditingState.h"
#include "annotation/markup/AnnotationLineStylePicker.h"
#include "annotation/markup/AnnotationToolStrip.h"
#include "annotation/markup/AnnotationPopover.h"
#include "annotation/markup/ToolbarControls.h"
#include "annotation/model/AnnotationDocument.h"
#include "annotation/model/AnnotationItemDefaults.h"
#include "app/widgets/PanelStyle.h"
#include "app/widgets/Symbols.h"
#include "ui/theme/EditorTheme.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShortcut>
#include <QSlider>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

namespace vantrel {
namespace {

constexpr int kSpacing = 12;
constexpr int kGroupSpacing = 6;
constexpr int kSwatchSide = 18;
constexpr qreal kSmallButtonRadius = 5;
constexpr qreal kEmojiLabelSize = 15;
constexpr qreal kFontLabelSize = 13;
constexpr qreal kSampleWidth = 2.5;
// Drawn on the emoji button only while the state's emoji is empty; it is not written into the
// state.
const QString kDefaultEmoji = QStringLiteral("\U0001F642");

// The emoji, typeface and line-style buttons: 26 × 20 on a rounded plate, the label drawn by
// the owner.
class SmallPopoverButton final : public QAbstractButton {
public:
    using Label = std::function<void(QPainter&, const QRectF&)>;

    // The label is called on every paint and must not be empty, since calling an empty
    // std::function throws. NoFocus leaves the keyboard focus where it was when the button is
    // clicked.
    SmallPopoverButton(Label label, QWidget* parent) : QAbstractButton(parent), label_(std::move(label))
    {
        setFixedSize(26, 20);
        setFocusPolicy(Qt::NoFocus);
    }

    void setHighlighted(bool highlighted)
    {
        // updateLabels calls this after many kinds of state change, so an unchanged value returns
        // before scheduling a repaint.
        if (highlighted_ == highlighted)
            return;
        highlighted_ = highlighted;
        update();
    }
    bool isHighlighted() const { return highlighted_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(PanelStyle::withAlpha(Qt::white, highlighted_ ? 0.18 : 0.06));
        p.drawRoundedRect(QRectF(rect()), kSmallButtonRadius, kSmallButtonRadius);
        // The painter arrives here with no pen and the plate's brush still set, so a label has to
        // choose its own pen before it draws text or lines.
        label_(p, QRectF(rect()));
    }

private:
    Label label_;
    bool highlighted_ = false;
};

// One quick colour: a circle, outlined brighter while it is the colour in use.
class ColorSwatch final : public QAbstractButton {
public:
    ColorSwatch(AnnotationColor color, QWidget* parent) : QAbstractButton(parent), color_(color)
    {
        setFixedSize(kSwatchSide, kSwatchSide);
        setFocusPolicy(Qt::NoFocus);
    }

    const AnnotationColor& color() const { return color_; }
    void setMarked(bool marked)
    {
        if (marked_ == marked)
            return;
        marked_ = marked;
        update();
    }

protected:
    // Limits clicks to the round shape, measured from the pixel's centre. With a side of 18 the
    // radius is 9: pixel (9, 0) lies about 8.5 from the centre and hits, while the corner pixel
    // (0, 0) lies about 12 away and misses.
    bool hitButton(const QPoint& pos) const override
    {
        const QPointF d = QPointF(pos) + QPointF(0.5, 0.5) - QRectF(rect()).center();
        return std::hypot(d.x(), d.y()) <= kSwatchSide / 2.0;
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The inset leaves a radius of 8, so the 2-wide outline of a marked swatch, centred on the
        // edge, reaches exactly 9 and is not cut off by the 18-pixel widget.
        const QRectF circle = QRectF(rect()).adjusted(1, 1, -1, -1);
        p.setPen(Qt::NoPen);
        p.setBrush(color_.toQColor());
        p.drawEllipse(circle);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(PanelStyle::withAlpha(Qt::white, marked_ ? 0.9 : 0.25), marked_ ? 2.0 : 1.0));
        p.drawEllipse(circle);
    }

private:
    AnnotationColor color_;
    bool marked_ = false;
};

// The frame has no shape of its own; the line is visible only because the 1 × 20 background is
// filled with the palette's Window colour.
QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFixedSize(1, 20);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, EditorTheme::border());
    line->setPalette(palette);
    return line;
}

QPushButton* iconButton(const QString& symbol, const QString& tooltip, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setIcon(symbolIcon(symbol, EditorTheme::textPrimary(), 16));
    button->setToolTip(tooltip);
    // The button shows only an icon, so the tooltip text also serves as its name for screen
    // readers.
    button->setAccessibleName(tooltip);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

// The pickers receive closures rather than values, so they read the state as it is at the moment
// they ask. Those callbacks reach the tool strip and the other children, so they must not run
// before the body has created them. The body builds the widgets first, then connects the signals,
// and ends with explicit update calls because no signal has yet reported the initial state.
AnnotationEditToolbar::AnnotationEditToolbar(AnnotationDocument& document, QList<AnnotationEditTool> tools,
                                             AnnotationEditingState& state, QWidget* accessory, QWidget* parent)
    : QWidget(parent),
      document_(document),
      tools_(std::move(tools)),
      state_(state),
      pickers_(
          {[this] { return state_.emoji(); }, [this] { return state_.fontFamily(); },
           [this] { return state_.fontWeight(); }, [this] { return state_.lineStyle(); }},
          {[this](const QString& emoji) { pickEmoji(emoji); },
           [this](AnnotationFontFamily family, AnnotationFontWeight weight) { applyFont(family, weight); },
           [this](AnnotationLineStyle style) { applyLineStyle(style); }},
          [this](QKeyEvent* event) { return routeKey(*event); }, [this] { updateShortcuts(); })
{
    setPalette(markupDarkPalette());
    setFocusPolicy(Qt::NoFocus);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 8, 14, 8);
    row->setSpacing(kSpacing);

    toolStrip_ = new AnnotationToolStrip(tools_, state_, true, this);
    row->addWidget(toolStrip_, 0, Qt::AlignVCenter);

    // The label closure reads the state while painting, so a new emoji needs only an update() of
    // the button, which updateLabels gives it. The typeface and line-style buttons work the same
    // way.
    auto* emoji = new SmallPopoverButton(
        [this](QPainter& p, const QRectF& box) {
            QFont font = this->font();
            font.setPixelSize(int(kEmojiLabelSize));
            p.setFont(font);
            p.setPen(Qt::white);
            p.drawText(box, Qt::AlignCenter, state_.emoji().isEmpty() ? kDefaultEmoji : state_.emoji());
        },
        this);
    //: Tooltip of the markup toolbar's emoji button
    emoji->setToolTip(tr("Insert an emoji sticker"));
    connect(emoji, &QAbstractButton::clicked, this, &AnnotationEditToolbar::toggleEmojiTool);
    emojiButton_ = emoji;
    pickers_.setAnchor(AnnotationPicker::emoji, emoji);
    row->addWidget(emoji, 0, Qt::AlignVCenter);

    auto* typeface = new SmallPopoverButton(
        [this](QPainter& p, const QRectF& box) {
            p.setFont(AnnotationFont::font(state_.fontFamily(), state_.fontWeight(), kFontLabelSize, *p.device()));
            p.setPen(Qt::white);
            p.drawText(box, Qt::AlignCenter, QStringLiteral("Aa"));
        },
        this);
    connect(typeface, &QAbstractButton::clicked, this, &AnnotationEditToolbar::toggleFontPicker);
    fontButton_ = typeface;
    pickers_.setAnchor(AnnotationPicker::font, typeface);
    row->addWidget(typeface, 0, Qt::AlignVCenter);

    row->addWidget(divider(this), 0, Qt::AlignVCenter);

    auto* swatchRow = new QHBoxLayout;
    swatchRow->setSpacing(kGroupSpacing);
    for (const AnnotationColor& color : AnnotationPalette::quick()) {
        auto* swatch = new ColorSwatch(color, this);
        // The colour is captured by value because the slot runs long after the loop variable is
        // gone.
        connect(swatch, &QAbstractButton::clicked, this, [this, color] { applyColor(color); });
        swatches_.append(swatch);
        swatchRow->addWidget(swatch);
    }
    row->addLayout(swatchRow);

    row->addWidget(divider(this), 0, Qt::AlignVCenter);

    auto* stroke = new QHBoxLayout;
    stroke->setSpacing(kGroupSpacing);
    auto* weightIcon = new QLabel(this);
    weightIcon->setPixmap(symbolIcon(QStringLiteral("lineweight"), EditorTheme::textSecondary(), 16).pixmap(16, 16));
    stroke->addWidget(weightIcon);
    widthSlider_ = ToolbarWidthSlider::make(kMinWidth, kMaxWidth, this);
    //: Tooltip of the markup toolbar's stroke width slider
    widthSlider_->setToolTip(tr("Stroke width"));
    stroke->addWidget(widthSlider_);

    auto* lineStyle = new SmallPopoverButton(
        [this](QPainter& p, const QRectF& box) {
            AnnotationLineStyleSample::paint(p, box, state_.lineStyle(), kSampleWidth, Qt::white);
        },
        this);
    connect(lineStyle, &QAbstractButton::clicked, this, &AnnotationEditToolbar::toggleLineStylePicker);
    lineStyleButton_ = lineStyle;
    pickers_.setAnchor(AnnotationPicker::lineStyle, lineStyle);
    stroke->addWidget(lineStyle);
    row->addLayout(stroke);

    // The accessory is optional; setParent makes the toolbar its owner, so it is destroyed with
    // the toolbar.
    if (accessory) {
        accessory->setParent(this);
        row->addWidget(accessory, 0, Qt::AlignVCenter);
    }
    // The stretch takes up the spare width and so pushes undo, redo and the delete buttons to the
    // right end.
    row->addStretch(1);

    //: Tooltip of the markup toolbar's undo button
    undoButton_ = iconButton(QStringLiteral("arrow.uturn.backward"), tr("Undo (Ctrl+Z)"), this);
    //: Tooltip of the markup toolbar's redo button
    redoButton_ = iconButton(QStringLiteral("arrow.uturn.forward"), tr("Redo (Ctrl+Shift+Z)"), this);
    //: Tooltip of the markup toolbar's delete button
    deleteButton_ = iconButton(QStringLiteral("trash"), tr("Delete the selected item (Ctrl+Backspace)"), this);
    //: Markup toolbar button that removes every annotation and the crop
    deleteAllButton_ = new QPushButton(tr("Delete all"), this);
    deleteAllButton_->setFocusPolicy(Qt::NoFocus);
    QPalette destructive = deleteAllButton_->palette();
    destructive.setColor(QPalette::ButtonText, PanelStyle::systemRed());
    deleteAllButton_->setPalette(destructive);
    for (QPushButton* button : {undoButton_, redoButton_, deleteButton_, deleteAllButton_})
        row->addWidget(button, 0, Qt::AlignVCenter);
    connect(undoButton_, &QPushButton::clicked, this, &AnnotationEditToolbar::undo);
    connect(redoButton_, &QPushButton::clicked, this, &AnnotationEditToolbar::redo);
    connect(deleteButton_, &QPushButton::clicked, this, &AnnotationEditToolbar::deleteSelected);
    connect(deleteAllButton_, &QPushButton::clicked, this, &AnnotationEditToolbar::deleteAll);

    // The slider: a drag is one continuous edit; a click on its track one step.
    connect(widthSlider_, &QSlider::sliderPressed, this, [this] { widthEditingChanged(true); });
    connect(widthSlider_, &QSlider::sliderReleased, this, [this] { widthEditingChanged(false); });
    // The setter writes only to the state. The item is changed by way of lineWidthChanged and
    // liveWidth, which is why the begin and end calls have to surround it.
    ToolbarWidthSlider::onWidth(
        *widthSlider_, this, [this] { return draggingWidth_; }, [this] { widthEditingChanged(true); },
        [this](double width) { state_.setLineWidth(width); }, [this] { widthEditingChanged(false); });

    // These shortcuts have the default window context, so they fire wherever the focus is in the
    // window and would take the keys from a text field if updateShortcuts did not disable them.
    auto* undoKey = new QShortcut(ToolbarKeys::undo(), this);
    connect(undoKey, &QShortcut::activated, this, &AnnotationEditToolbar::undoKey);
    auto* redoKey = new QShortcut(ToolbarKeys::redo(), this);
    connect(redoKey, &QShortcut::activated, this, &AnnotationEditToolbar::redoKey);
    auto* deleteKey = new QShortcut(ToolbarKeys::deleteSelection(), this);
    connect(deleteKey, &QShortcut::activated, this, &AnnotationEditToolbar::deleteKey);
    documentShortcuts_ = {undoKey, redoKey, deleteKey};

    connect(&document_, &AnnotationDocument::canUndoChanged, this, &AnnotationEditToolbar::updateEnabled);
    connect(&document_, &AnnotationDocument::canRedoChanged, this, &AnnotationEditToolbar::updateEnabled);
    connect(&document_, &AnnotationDocument::hasContentChanged, this, &AnnotationEditToolbar::updateEnabled);
    connect(&document_, &AnnotationDocument::cropRectChanged, this, &AnnotationEditToolbar::updateEnabled);
    // Copying the selected item's style fires further state signals; liveWidth then just moves the
    // slider as long as no width drag is under way.
    connect(&state_, &AnnotationEditingState::selectedIDChanged, this, [this] {
        updateEnabled();
        syncFromSelection();
    });
    connect(&state_, &AnnotationEditingState::lineWidthChanged, this, &AnnotationEditToolbar::liveWidth);
    connect(&state_, &AnnotationEditingState::editingTextIDChanged, this, &AnnotationEditToolbar::updateShortcuts);
    // The braced list compiles only because these signals share one member-pointer type; a signal
    // with other parameters needs its own connect.
    for (auto signal : {&AnnotationEditingState::toolChanged, &AnnotationEditingState::colorChanged,
                        &AnnotationEditingState::lineStyleChanged, &AnnotationEditingState::emojiChanged,
                        &AnnotationEditingState::fontFamilyChanged, &AnnotationEditingState::fontWeightChanged})
        connect(&state_, signal, this, &AnnotationEditToolbar::updateLabels);

    updateEnabled();
    updateLabels();
    updateShortcuts();
    liveWidth(); // only places the slider: nothing is being dragged
}

AnnotationEditToolbar::~AnnotationEditToolbar() = default;

bool AnnotationEditToolbar::isEditingText() const
{
    return state_.editingTextID().has_value();
}

// Governs the single-letter tool keys. An open emoji or font popover turns them off, but an open
// line-style popover does not.
bool AnnotationEditToolbar::shortcutsEnabled() const
{
    return !isEditingText() && !pickers_.isOpen(AnnotationPicker::emoji) && !pickers_.isOpen(AnnotationPicker::font);
}

// Empty when nothing is selected, and also when the document yields no item for the selected id,
// so callers have to handle both.
std::optional<AnnotationItem> AnnotationEditToolbar::selectedItem() const
{
    const std::optional<QUuid>& id = state_.selectedID();
    return id ? document_.item(*id) : std::nullopt;
}

// Finds the item a width change should reach; when the result is empty, moving the slider changes
// only the state.
std::optional<QUuid> AnnotationEditToolbar::widthTargetID() const
{
    return AnnotationItemDefaults::styleTarget(selectedItem(), AnnotationStyleField::lineWidth);
}

std::optional<QUuid> AnnotationEditToolbar::lineStyleTargetID() const
{
    return AnnotationItemDefaults::styleTarget(selectedItem(), AnnotationStyleField::lineStyle);
}

// While the emoji tool is active, a click closes the popover and returns to select. Otherwise it
// only toggles the popover, and the tool stays as it is until pickEmoji runs.
void AnnotationEditToolbar::toggleEmojiTool()
{
    if (state_.tool() == AnnotationEditTool::emoji) {
        closePopover(AnnotationPicker::emoji);
        state_.setTool(AnnotationEditTool::select);
        return;
    }
    togglePopover(AnnotationPicker::emoji);
}

void AnnotationEditToolbar::toggleFontPicker()
{
    togglePopover(AnnotationPicker::font);
}

void AnnotationEditToolbar::toggleLineStylePicker()
{
    togglePopover(AnnotationPicker::lineStyle);
}

void AnnotationEditToolbar::applyColor(const AnnotationColor& color)
{
    ToolbarStylePicks::color(state_, document_, selectedItem(), color);
}

void AnnotationEditToolbar::pickEmoji(const QString& emoji)
{
    // The emoji is stored before the tool changes, so whatever reacts to the tool change already
    // finds the new emoji.
    state_.setEmoji(emoji);
    state_.setTool(AnnotationEditTool::emoji);
    pickers_.picked(AnnotationPicker::emoji);
    updateShortcuts();
}

void AnnotationEditToolbar::applyFont(AnnotationFontFamily family, AnnotationFontWeight weight)
{
    ToolbarStylePicks::font(state_, document_, selectedItem(), family, weight);
}

void AnnotationEditToolbar::applyLineStyle(AnnotationLineStyle style)
{
    // The helper is given the pickers as well, so the shortcuts are worked out again afterwards in
    // case a popover's state has changed.
    ToolbarStylePicks::lineStyle(state_, document_, pickers_, selectedItem(), style);
    updateShortcuts();
}

// The target is fixed at the press, so the whole drag writes to the item that was selected then.
// No step is opened here; liveWidth does that at the first real change.
void AnnotationEditToolbar::widthEditingChanged(bool editing)
{
    if (editing) {
        draggingWidth_ = true;
        widthEditTarget_ = widthTargetID();
        // Ends whatever an earlier drag may have left, because liveWidth opens a step only when
        // none is open.
        widthEdit_.end();
        return;
    }
    // An end without a matching begin is ignored, so a repeated release does nothing.
    if (!draggingWidth_)
        return;
    draggingWidth_ = false;
    // The flag and the target are cleared before the document is touched, so a liveWidth call set
    // off by the writes below stops at its guard.
    const std::optional<QUuid> target = std::exchange(widthEditTarget_, std::nullopt);
    // An unopened step means the width never changed, and the document is left alone. Otherwise
    // the final width is written before the step closes, so that it belongs to the same step.
    if (target && widthEdit_.isOpen()) {
        document_.setLineWidth(state_.lineWidth(), *target);
        document_.endContinuousEdit(widthEdit_);
    }
}

// Runs on every change of the state's width, whatever caused it; outside a drag it only moves the
// slider. For an item of width 4 dragged to 6 by way of 5, the press opens nothing, 5 opens the
// step and is written, 6 is only written, and the release closes one step from 4 to 6.
void AnnotationEditToolbar::liveWidth()
{
    ToolbarWidthSlider::show(*widthSlider_, state_.lineWidth());
    if (!draggingWidth_ || !widthEditTarget_)
        return;
    // The step opens at the first real change, so a press that changes nothing leaves no step.
    if (!widthEdit_.isOpen()) {
        // An item that is no longer in the document opens no step either.
        const std::optional<AnnotationItem> item = document_.item(*widthEditTarget_);
        if (!item || item->lineWidth == state_.lineWidth())
            return;
        document_.beginContinuousEdit(widthEdit_);
    }
    document_.setLineWidth(state_.lineWidth(), *widthEditTarget_);
}

void AnnotationEditToolbar::syncFromSelection()
{
    // Nothing for a blur rectangle: it has no style.
    const std::optional<AnnotationItem> item = selectedItem();
    if (!item)
        return;
    // Every item hands over its colour, but width, line style and font are copied only from kinds
    // that have them, so selecting any other kind keeps the state's values for the next item
    // drawn.
    state_.setColor(item->color);
    if (takesLineWidth(item->kind))
        state_.setLineWidth(item->lineWidth);
    if (takesLineStyle(item->kind))
        state_.setLineStyle(item->lineStyle);
    if (item->kind == AnnotationKind::text) {
        state_.setFontFamily(item->fontFamily);
        state_.setFontWeight(item->fontWeight);
    }
}

void AnnotationEditToolbar::undo()
{
    document_.undo();
}

void AnnotationEditToolbar::redo()
{
    document_.redo();
}

void AnnotationEditToolbar::deleteSelected()
{
    // The id is copied rather than held by reference, so it stays valid even if removing the item
    // changes the selection.
    const std::optional<QUuid> id = state_.selectedID();
    if (!id)
        return;
    document_.remove(*id);
    state_.setSelectedID(std::nullopt);
}

void AnnotationEditToolbar::deleteAll()
{
    // The button's enabled state doubles as the test for content or a crop, so a direct call with
    // neither leaves both the document and the selection untouched.
    if (!deleteAllButton_->isEnabled())
        return;
    document_.clear();
    state_.setSelectedID(std::nullopt);
}

void AnnotationEditToolbar::undoKey()
{
    // The shortcut is already disabled during text editing; this check, like those in redoKey and
    // deleteKey, covers keys that arrive through routeKey, which does not look at the shortcut
    // objects.
    if (!isEditingText())
        undo();
}

void AnnotationEditToolbar::redoKey()
{
    if (!isEditingText())
        redo();
}

void AnnotationEditToolbar::deleteKey()
{
    if (!isEditingText())
        deleteSelected();
}

// Returns true when the key has been dealt with. Undo, redo and delete count as dealt with even
// while a text is being edited, when their handlers do nothing.
bool AnnotationEditToolbar::routeKey(const QKeyEvent& event)
{
    const QKeySequence sequence = ToolbarKeys::sequence(event);
    if (sequence == ToolbarKeys::undo()) {
        undoKey();
        return true;
    }
    if (sequence == ToolbarKeys::redo()) {
        redoKey();
        return true;
    }
    if (sequence == ToolbarKeys::deleteSelection()) {
        deleteKey();
        return true;
    }
    // Tool letters count only without modifiers and only while shortcutsEnabled() holds; with the
    // emoji or font popover open a plain letter is returned to the caller unhandled.
    if (!shortcutsEnabled() || sequence[0].keyboardModifiers() != Qt::NoModifier)
        return false;
    // As the strip's own letters do: a click on the tool's button.
    for (AnnotationEditTool tool : tools_) {
        // Parsing the letter as a key sequence ignores its case, so 'r' from the table matches a
        // press of the R key. A letter of a listed tool is consumed even when the strip has no
        // button for it.
        if (QKeySequence(QString(AnnotationEditTools::shortcutKey(tool))) == sequence) {
            if (QAbstractButton* button = toolStrip_->button(tool))
                button->click();
            return true;
        }
    }
    return false;
}

void AnnotationEditToolbar::updateEnabled()
{
    undoButton_->setEnabled(document_.canUndo());
    redoButton_->setEnabled(document_.canRedo());
    deleteButton_->setEnabled(state_.selectedID().has_value());
    // The crop is tested separately from the content, so a document with only a crop can still be
    // reset.
    deleteAllButton_->setEnabled(document_.hasContent() || document_.cropRect().has_value());
}

void AnnotationEditToolbar::updateLabels()
{
    for (QAbstractButton* button : std::as_const(swatches_)) {
        // The cast relies on the constructor putting nothing but ColorSwatch objects into this
        // list; the cast of the emoji button below relies on its type in the same way.
        auto* swatch = static_cast<ColorSwatch*>(button);
        swatch->setMarked(swatch->color() == state_.color());
    }
    static_cast<SmallPopoverButton*>(emojiButton_)->setHighlighted(state_.tool() == AnnotationEditTool::emoji);
    //: Tooltip of the markup toolbar's typeface button: the family's and the weight's names
    fontButton_->setToolTip(tr("Typeface: %1 · %2").arg(label(state_.fontFamily()), label(state_.fontWeight())));
    //: Tooltip of the markup toolbar's line-style button: the style's name
    lineStyleButton_->setToolTip(tr("Line style: %1").arg(label(state_.lineStyle())));
    pickers_.showFont(state_.fontFamily(), state_.fontWeight());
    // These buttons draw their labels from the state, and setHighlighted repaints only when the
    // flag flips, so each one is repainted explicitly here.
    emojiButton_->update();
    fontButton_->update();
    lineStyleButton_->update();
}

void AnnotationEditToolbar::updateShortcuts()
{
    // While a text is edited in place these keys belong to its field.
    for (QShortcut* shortcut : std::as_const(documentShortcuts_))
        shortcut->setEnabled(!isEditingText());
    // The strip follows a stricter condition than the document keys: with the emoji popover open
    // and no text being edited, Ctrl+Z stays enabled while the tool letters are off.
    toolStrip_->setShortcutsEnabled(shortcutsEnabled());
}

// Opening and closing go through this method and closePopover so that the tool letters are
// re-evaluated right after the popover changes.
void AnnotationEditToolbar::togglePopover(AnnotationPicker picker)
{
    pickers_.toggle(picker);
    updateShortcuts();
}

void AnnotationEditToolbar::closePopover(AnnotationPicker picker)
{
    pickers_.close(picker);
    updateShortcuts();
}

void AnnotationEditToolbar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), EditorTheme::surface());
}

} // namespace vantrel

#include "moc_AnnotationEditToolbar.cpp"
