/*
 * Shows a row of tool buttons that mirrors the current tool of a shared editing state. A click or
 * a letter key ends in buttonClicked, which writes to the state; the state's toolChanged signal
 * then makes the buttons refresh. Buttons keep no copy of what is active, so changes made
 * elsewhere take the same way back. The hovered tool is held once, in the strip, and the buttons
 * read it while painting. The state is held by reference and must outlive the strip.
 */
#include "annotation/markup/AnnotationToolStrip.h"

#include "annotation/markup/AnnotationEditingState.h"
#include "app/widgets/PanelStyle.h"
#include "app/widgets/Symbols.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>

namespace vantrel {

// ---- ToolShortcut ----

ToolShortcut::ToolShortcut(QChar key, bool enabled, QAbstractButton* button) : QObject(button), key_(key)
{
    // A single letter as key sequence means that key without modifiers. The button is the
    // shortcut's parent, so both go away together.
    shortcut_ = new QShortcut(QKeySequence(QString(key.toUpper())), button);
    shortcut_->setContext(Qt::WindowShortcut);
    // A second click on the active tool returns to select, so a held key with auto-repeat would
    // switch the tool on and off.
    shortcut_->setAutoRepeat(false);
    // Going through click() gives the key the same path as the mouse, and a disabled button
    // ignores it.
    connect(shortcut_, &QShortcut::activated, button, &QAbstractButton::click);
    setEnabled(enabled);
}

ToolShortcut::~ToolShortcut() = default;

bool ToolShortcut::isEnabled() const
{
    return shortcut_->isEnabled();
}

void ToolShortcut::setEnabled(bool enabled)
{
    shortcut_->setEnabled(enabled);
}

// ---- one button ----

class AnnotationToolStrip::ToolButton final : public QAbstractButton {
public:
    ToolButton(AnnotationEditTool tool, AnnotationToolStrip& strip)
        : QAbstractButton(&strip), tool_(tool), strip_(strip)
    {
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_Hover, true);
        setFixedSize(kButtonWidth, kButtonHeight);
        setObjectName(rawValue(tool));
        setAccessibleName(AnnotationEditTools::help(tool));
        // Checked exactly while its tool is active: assistive technology hears which is on.
        setCheckable(true);
        connect(this, &QAbstractButton::clicked, this, [this] { strip_.buttonClicked(tool_); });
    }

    AnnotationEditTool tool() const { return tool_; }

    // Asked from the state each time, so a button cannot disagree with the current tool.
    bool isActive() const { return strip_.state_.tool() == tool_; }

    void refresh()
    {
        setToolTip(AnnotationEditTools::helpText(tool_, isActive()));
        setAccessibleDescription(isActive() ? AnnotationToolStrip::tr("selected") : QString());
        // setChecked does not emit clicked, so following the state does not lead back into
        // buttonClicked.
        setChecked(isActive());
        update();
    }

protected:
    // A click never flips the checked state itself: the active tool decides it.
    void nextCheckState() override {}
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        const bool active = isActive();
        // The active fill wins over the hover fill; a button that is neither gets no background.
        const qreal fill = active ? 0.18 : strip_.hovered_ == tool_ ? 0.10 : 0.0;
        if (fill > 0) {
            QPainterPath shape;
            shape.addRoundedRect(QRectF(rect()), kButtonCornerRadius, kButtonCornerRadius);
            p.fillPath(shape, PanelStyle::withAlpha(Qt::white, fill));
        }
        // Centres the symbol: in a 26 by 20 button a 14-pixel symbol starts at x 6, y 3.
        const QRectF box((width() - kSymbolSize) / 2, (height() - kSymbolSize) / 2, kSymbolSize, kSymbolSize);
        paintSymbol(p, AnnotationEditTools::systemImage(tool_), box,
                    active ? QColor(Qt::white) : PanelStyle::withAlpha(Qt::white, 0.7));
    }

    void enterEvent(QEnterEvent* event) override
    {
        strip_.enter(tool_);
        QAbstractButton::enterEvent(event);
    }

    void leaveEvent(QEvent* event) override
    {
        strip_.leave(tool_);
        QAbstractButton::leaveEvent(event);
    }

private:
    AnnotationEditTool tool_;
    AnnotationToolStrip& strip_;
};

// ---- the strip ----

AnnotationToolStrip::AnnotationToolStrip(QList<AnnotationEditTool> tools, AnnotationEditingState& state,
                                         bool shortcutsEnabled, QWidget* parent)
    : QWidget(parent), tools_(std::move(tools)), state_(state), shortcutsEnabled_(shortcutsEnabled)
{
    setFocusPolicy(Qt::NoFocus);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    row->setSpacing(kSpacing);
    row->setAlignment(Qt::AlignVCenter);
    // Walks the member, because the parameter was moved from in the initialiser list.
    for (AnnotationEditTool tool : tools_) {
        auto* button = new ToolButton(tool, *this);
        row->addWidget(button);
        buttons_.append(button);
        shortcuts_.append(new ToolShortcut(AnnotationEditTools::shortcutKey(tool), shortcutsEnabled_, button));
    }
    // Taken after all buttons are in the row. Three tools give 3 * 26 + 2 * 2 + 2 * 2 = 86 wide
    // and 20 + 2 * 2 = 24 high.
    setFixedSize(row->sizeHint());
    connect(&state_, &AnnotationEditingState::toolChanged, this, &AnnotationToolStrip::toolChanged);
    // The signal reports later changes, so the first state of the buttons is set by hand.
    toolChanged();
}

AnnotationToolStrip::~AnnotationToolStrip() = default;

void AnnotationToolStrip::setShortcutsEnabled(bool enabled)
{
    // Kept beside the shortcuts so that shortcutsEnabled() also answers for a strip without tools.
    shortcutsEnabled_ = enabled;
    for (ToolShortcut* shortcut : shortcuts_)
        shortcut->setEnabled(enabled);
}

QAbstractButton* AnnotationToolStrip::button(AnnotationEditTool tool) const
{
    for (ToolButton* button : buttons_)
        if (button->tool() == tool)
            return button;
    return nullptr;
}

void AnnotationToolStrip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    p.fillPath(shape, PanelStyle::withAlpha(Qt::white, 0.05));
}

void AnnotationToolStrip::toolChanged()
{
    for (ToolButton* button : buttons_)
        button->refresh();
}

void AnnotationToolStrip::buttonClicked(AnnotationEditTool tool)
{
    // Pressing the active tool falls back to select; pressing select while it is active sets
    // select again, so some tool is current after each click. The buttons are not touched here but
    // follow through toolChanged.
    state_.setTool(state_.tool() == tool ? AnnotationEditTool::select : tool);
}

void AnnotationToolStrip::enter(AnnotationEditTool tool)
{
    hovered_ = tool;
    // All buttons are repainted because the one hovered before may still show its fill, when its
    // leave has yet to come.
    for (ToolButton* button : buttons_)
        button->update();
}

void AnnotationToolStrip::leave(AnnotationEditTool tool)
{
    // A leave that comes after the next button's enter keeps the newer hover.
    if (hovered_ == tool) {
        // Cleared before the repaint is requested, so the button left behind is drawn without its
        // hover fill. With nothing hovered the comparison above is false and nothing happens.
        hovered_.reset();
        for (ToolButton* button : buttons_)
            button->update();
    }
}

} // namespace vantrel

#include "moc_AnnotationToolStrip.cpp"
