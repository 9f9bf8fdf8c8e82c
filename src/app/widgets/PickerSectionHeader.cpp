/*
 * Keeps the caller's title apart from the upper-cased text that QLabel holds, and fills the whole
 * widget behind that text on each paint.
 */
#include "app/widgets/PickerSectionHeader.h"

#include "app/widgets/PanelStyle.h"

#include <QPainter>

namespace vantrel {

PickerSectionHeader::PickerSectionHeader(const QString& title, QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setContentsMargins(0, kVerticalPadding, 0, kVerticalPadding);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    QFont f = PanelStyle::font(kFontSize, QFont::DemiBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, kLetterSpacing);
    setFont(f);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, PanelStyle::withAlpha(Qt::white, kTextOpacity));
    setPalette(pal);
    setTitle(title);
}

PickerSectionHeader::~PickerSectionHeader() = default;

QString PickerSectionHeader::title() const
{
    return title_;
}

void PickerSectionHeader::setTitle(const QString& title)
{
    title_ = title;
    // Upper-casing can't be undone (ß becomes SS), so title() reads title_ and not the label's
    // text.
    setText(title.toUpper());
}

void PickerSectionHeader::paintEvent(QPaintEvent* event)
{
    {
        // This painter must end before QLabel opens its own on the same widget, since a paint
        // device takes one active painter at a time.
        QPainter p(this);
        p.fillRect(rect(), PanelStyle::ultraThinMaterial());
    }
    QLabel::paintEvent(event);
}

} // namespace vantrel

#include "moc_PickerSectionHeader.cpp"
