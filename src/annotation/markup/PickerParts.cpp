/*
 * Supplies the shared parts of dark popover pickers: a palette, a divider, a selectable row and a
 * scrolling list of sections. A row works out its label layout afresh from its current width and
 * state at each paint, so no measured text is cached. The list keeps its sections in one column,
 * where a placeholder stands in for a body until scrolling, resizing or adding a section brings it
 * within reach. Those three routes meet in buildVisible, which then also places the pinned title.
 */
#include "annotation/markup/PickerParts.h"

#include "app/widgets/PanelStyle.h"
#include "app/widgets/PickerCell.h"
#include "app/widgets/PickerSectionHeader.h"
#include "app/widgets/Symbols.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace vantrel {

namespace PickerParts {

// Child widgets inherit the palette for the roles they do not set themselves, so one call on the
// popover's top widget is enough. The three colour groups are written separately because only the
// disabled one gets dimmed text.
void applyDarkScheme(QWidget* widget)
{
    QPalette pal = widget->palette();
    const QColor window(40, 40, 42);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setColor(group, QPalette::Window, window);
        pal.setColor(group, QPalette::Base, window);
        pal.setColor(group, QPalette::AlternateBase, QColor(50, 50, 52));
        pal.setColor(group, QPalette::Button, QColor(58, 58, 60));
        const QColor text = group == QPalette::Disabled ? PanelStyle::withAlpha(Qt::white, 0.3) : QColor(Qt::white);
        pal.setColor(group, QPalette::WindowText, text);
        pal.setColor(group, QPalette::Text, text);
        pal.setColor(group, QPalette::ButtonText, text);
        pal.setColor(group, QPalette::PlaceholderText, PanelStyle::withAlpha(Qt::white, 0.35));
        pal.setColor(group, QPalette::Highlight, PanelStyle::accent());
        pal.setColor(group, QPalette::HighlightedText, Qt::white);
        pal.setColor(group, QPalette::ToolTipBase, QColor(58, 58, 60));
        pal.setColor(group, QPalette::ToolTipText, Qt::white);
    }
    widget->setPalette(pal);
    // Without this a plain child widget would not paint the Window colour set above.
    widget->setAutoFillBackground(true);
}

QWidget* makeDivider(QWidget* parent)
{
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    line->setAutoFillBackground(true);
    QPalette pal = line->palette();
    pal.setColor(QPalette::Window, PanelStyle::withAlpha(Qt::white, 0.15));
    line->setPalette(pal);
    return line;
}

} // namespace PickerParts

// ---- PickerListRow ----

namespace {

// `font` at `scale` of its size, whether that is given in pixels or in points.
QFont scaledFont(QFont font, qreal scale)
{
    // A scale of 1 or more returns the font untouched, so this only ever shrinks.
    if (scale >= 1)
        return font;
    // pixelSize() is -1 for a font sized in points. Pixel sizes are whole numbers, so the result
    // is rounded down to stay within the measured space, and kept at 1 or more because Qt rejects
    // 0: 12 px at 0.8 gives 9 px.
    if (font.pixelSize() > 0)
        font.setPixelSize(qMax(1, static_cast<int>(std::floor(font.pixelSize() * scale))));
    else
        font.setPointSizeF(font.pointSizeF() * scale);
    return font;
}

} // namespace

PickerListRow::PickerListRow(const QString& label, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), label_(label), action_(std::move(action)), labelFont_(PanelStyle::font(12))
{
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover, true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The tooltip shows the full label even when the row has to cut it off. The accessible name is
    // set by hand because the label lives in label_ and not in the button's own text().
    setToolTip(label);
    setAccessibleName(label);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (action_)
            action_();
    });
}

PickerListRow::~PickerListRow() = default;

void PickerListRow::setSelected(bool selected)
{
    if (selected_ == selected)
        return;
    selected_ = selected;
    // The checkmark is only painted, so the selection is also given to assistive tools as text. No
    // new geometry is needed, since sizeHint() does not depend on the selection.
    setAccessibleDescription(selected ? tr("selected") : QString());
    update();
}

// Selection wins over hover, so a selected row looks the same with or without the pointer on it.
QColor PickerListRow::backgroundColor() const
{
    const qreal opacity = selected_  ? PickerCell::kSelectedOpacity
                          : hovered_ ? PickerCell::kHoverOpacity
                                     : PickerCell::kIdleOpacity;
    return PanelStyle::withAlpha(Qt::white, opacity);
}

void PickerListRow::setLabelFont(const QFont& font)
{
    labelFont_ = font;
    // The size hint is measured with this font, so the parent layout has to ask for it again.
    updateGeometry();
    update();
}

void PickerListRow::setLabelOpacity(qreal selected, qreal unselected)
{
    selectedOpacity_ = selected;
    unselectedOpacity_ = unselected;
    update();
}

// The previous leading widget is deleted, and null leaves the row without one. leading_ is a
// QPointer, so it reads as null if the widget is destroyed elsewhere.
void PickerListRow::setLeading(QWidget* leading)
{
    delete leading_;
    leading_ = leading;
    if (leading) {
        leading->setParent(this);
        // Mouse events fall through to the row, so a press on the leading widget still counts as a
        // click on the button.
        leading->setAttribute(Qt::WA_TransparentForMouseEvents, true);
        leading->show();
    }
    updateGeometry();
    // The new widget has to be centred even when the row's size does not change. The handler
    // ignores its event, so null is fine here.
    resizeEvent(nullptr);
}

QRect PickerListRow::checkmarkRect() const
{
    const int side = qCeil(kCheckmarkSize * 1.2);
    return {width() - kHorizontalInset - side, (height() - side) / 2, side, side};
}

// Finds the space left for the label, then the scale, then the text at that scale. For a selected
// row 200 wide with no leading widget, left is 9 and right is 200 - 9 - 6 - 20 = 165, so 156 is
// available. A label 195 wide gets scale 156 / 195 = 0.8 if minimumScale_ allows it; at the
// default minimum of 1 it keeps its size and is elided.
PickerListRow::LabelLayout PickerListRow::labelLayout() const
{
    int left = kHorizontalInset;
    if (leading_)
        left += leading_->width() + kGap;
    int right = width() - kHorizontalInset - kMinimumFlexibleGap;
    if (selected_)
        right -= checkmarkRect().width() + kGap;
    // A row narrower than its insets would give a negative width, so the space stops at 0.
    const int available = qMax(0, right - left);

    LabelLayout layout;
    layout.rect = QRect(left, 0, available, height());
    const qreal natural = QFontMetricsF(labelFont_).horizontalAdvance(label_);
    if (natural > available && natural > 0)
        layout.scale = qMax(minimumScale_, available / natural);
    // Elision is measured with the scaled font, the same one paintEvent uses. It still runs when
    // the scale alone should fit, because glyph widths do not shrink exactly in proportion.
    layout.text = QFontMetrics(scaledFont(labelFont_, layout.scale)).elidedText(label_, Qt::ElideRight, available);
    return layout;
}

// The height follows the tallest of label, leading widget and checkmark, so it stays the same when
// the checkmark appears. The width leaves the checkmark out, so selecting a row at its hinted
// width may shrink or elide the label.
QSize PickerListRow::sizeHint() const
{
    const int text = QFontMetrics(labelFont_).height();
    const int lead = leading_ ? leading_->height() : 0;
    const int content = std::max({text, lead, qCeil(kCheckmarkSize * 1.2)});
    int width = 2 * kHorizontalInset + QFontMetrics(labelFont_).horizontalAdvance(label_) + kMinimumFlexibleGap;
    if (leading_)
        width += leading_->width() + kGap;
    return {width, content + 2 * kVerticalInset};
}

QSize PickerListRow::minimumSizeHint() const
{
    // The width covers the insets alone, which lets a layout squeeze the row below its label's
    // width and leaves labelLayout() to deal with the rest.
    return {2 * kHorizontalInset, sizeHint().height()};
}

void PickerListRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), PickerCell::kCornerRadius, PickerCell::kCornerRadius);
    p.fillPath(shape, backgroundColor());

    const LabelLayout layout = labelLayout();
    p.setFont(scaledFont(labelFont_, layout.scale));
    p.setPen(PanelStyle::withAlpha(Qt::white, selected_ ? selectedOpacity_ : unselectedOpacity_));
    p.drawText(layout.rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, layout.text);

    if (selected_)
        paintSymbol(p, QStringLiteral("checkmark"), checkmarkRect(), PanelStyle::accent());
}

void PickerListRow::resizeEvent(QResizeEvent*)
{
    if (leading_)
        leading_->move(kHorizontalInset, (height() - leading_->height()) / 2);
}

void PickerListRow::enterEvent(QEnterEvent* event)
{
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void PickerListRow::leaveEvent(QEvent* event)
{
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// ---- PickerSectionList ----

PickerSectionList::PickerSectionList(QWidget* parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A scroll bar that is always shown keeps the viewport width from changing as sections are
    // built and the content grows.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setWidgetResizable(true);
    setFixedHeight(PickerParts::kListHeight);
    viewport()->setAutoFillBackground(false);

    content_ = new QWidget;
    content_->setAutoFillBackground(false);
    column_ = new QVBoxLayout(content_);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(PickerParts::kSpacing);
    // The stretch stays the last item of the column for the list's whole life and takes up spare
    // height. addSection() and setFooter() rely on it when they insert at count() - 1.
    column_->addStretch(1);
    setWidget(content_);

    // The pinned header is a child of the viewport, not of content_, so it stays in place while
    // the content moves.
    pinned_ = new PickerSectionHeader(QString(), viewport());
    pinned_->hide();
}

PickerSectionList::~PickerSectionList() = default;

void PickerSectionList::addSection(const QString& title, int estimatedHeight, std::function<QWidget*()> build)
{
    Section section;
    section.header = new PickerSectionHeader(title, content_);
    section.placeholder = new QWidget(content_);
    section.placeholder->setFixedHeight(qMax(0, estimatedHeight));
    section.build = std::move(build);
    // Before the stretch and the footer.
    int at = column_->count() - 1;
    if (footer_)
        at = column_->indexOf(footer_);
    column_->insertWidget(at, section.header);
    column_->insertWidget(at + 1, section.placeholder);
    sections_.append(std::move(section));
    // A section that already falls within the visible range gets its body at once, without waiting
    // for a scroll.
    buildVisible();
}

// Each section holds either a placeholder or a body, and deleting the null one does nothing. The
// footer stays in the column.
void PickerSectionList::clear()
{
    for (Section& section : sections_) {
        delete section.header;
        delete section.placeholder;
        delete section.body;
    }
    // The list is emptied before the scroll bar moves, because that move leads back to
    // buildVisible(), which would otherwise read the deleted widgets.
    sections_.clear();
    verticalScrollBar()->setValue(0);
    // When the bar was already at 0 nothing scrolls, so the pinned title has to be hidden from
    // here.
    updatePinned();
}

void PickerSectionList::setFooter(QWidget* footer)
{
    delete footer_;
    footer_ = footer;
    if (footer)
        column_->insertWidget(column_->count() - 1, footer);
}

QString PickerSectionList::sectionTitle(int index) const
{
    return sections_.at(index).header->title();
}

PickerSectionHeader* PickerSectionList::sectionHeader(int index) const
{
    return sections_.at(index).header;
}

bool PickerSectionList::isSectionBuilt(int index) const
{
    return sections_.at(index).body != nullptr;
}

// Runs the section's builder at most once and puts the result in the placeholder's position; later
// calls return the same widget. A builder must return a widget and must not add or clear sections,
// since `section` refers into sections_ while it runs. An empty builder gives a blank body.
QWidget* PickerSectionList::sectionBody(int index)
{
    Section& section = sections_[index];
    if (!section.body) {
        section.body = section.build ? section.build() : new QWidget;
        section.body->setParent(content_);
        // The body goes in at the placeholder's index while the placeholder is still there to be
        // found.
        const int at = column_->indexOf(section.placeholder);
        column_->insertWidget(at, section.body);
        column_->removeWidget(section.placeholder);
        section.placeholder->hide();
        section.placeholder->deleteLater();
        section.placeholder = nullptr;
        section.body->show();
    }
    return section.body;
}

// Walks the sections from the top, adding up heights, and builds those that overlap the visible
// range. With headers 20 high, spacing 10 and a first placeholder of 400, the second section
// starts at 440, below a bottom edge of 300. If the first body then asks for only 100, the second
// starts at 20 + 10 + 100 + 10 = 140 and is built in the same pass.
void PickerSectionList::buildVisible()
{
    // Building a body can resize or scroll the list and call this again; the outer pass is already
    // covering the sections, and it updates the pinned title at the end.
    if (building_)
        return;
    building_ = true;
    const int top = verticalScrollBar()->value();
    // The viewport may not have its final height before the first layout, so at least the list's
    // full height is assumed.
    const int bottom = top + qMax(viewport()->height(), PickerParts::kListHeight);
    // Where each section lies, from the heights its parts ask for: the layout may not have
    // placed them yet.
    int y = 0;
    for (int i = 0; i < sections_.size(); ++i) {
        const int headerHeight = sections_.at(i).header->sizeHint().height();
        const int sectionTop = y;
        y += headerHeight + PickerParts::kSpacing;
        if (!sections_.at(i).body && sectionTop <= bottom && y + sections_.at(i).placeholder->height() >= top)
            sectionBody(i);
        const QWidget* body = sections_.at(i).body ? sections_.at(i).body : sections_.at(i).placeholder;
        // A body built a moment ago may have no geometry yet, so its hint is used; a placeholder's
        // height was fixed when it was made.
        y += (sections_.at(i).body ? body->sizeHint().height() : body->height()) + PickerParts::kSpacing;
    }
    building_ = false;
    updatePinned();
}

void PickerSectionList::updatePinned()
{
    const int top = verticalScrollBar()->value();
    int current = -1;
    for (int i = 0; i < sections_.size(); ++i)
        if (sections_.at(i).header->geometry().top() < top)
            current = i;
    if (current < 0) {
        pinned_->hide();
        return;
    }
    pinned_->setTitle(sections_.at(current).header->title());
    const int height = pinned_->sizeHint().height();
    int y = 0;
    // The next title pushes the pinned one up as it arrives.
    if (current + 1 < sections_.size()) {
        const int next = sections_.at(current + 1).header->geometry().top() - top;
        // With a pinned title 20 high and the next header 12 below the edge, y is 12 - 20 = -8, so
        // the two just touch. While the next header is further down than 20, y stays 0.
        y = qMin(0, next - height);
    }
    pinned_->setGeometry(0, y, viewport()->width(), height);
    pinned_->show();
    pinned_->raise();
}

void PickerSectionList::resizeEvent(QResizeEvent* event)
{
    // The base class goes first so that the viewport and content have their new sizes before
    // sections are measured.
    QScrollArea::resizeEvent(event);
    buildVisible();
}

void PickerSectionList::scrollContentsBy(int dx, int dy)
{
    QScrollArea::scrollContentsBy(dx, dy);
    buildVisible();
}

bool PickerSectionList::viewportEvent(QEvent* event)
{
    // Headers can move without a scroll or a resize, for instance when a body changes height, so
    // the pinned title is checked here too.
    if (event->type() == QEvent::LayoutRequest)
        updatePinned();
    return QScrollArea::viewportEvent(event);
}

} // namespace vantrel

#include "moc_PickerParts.cpp"
