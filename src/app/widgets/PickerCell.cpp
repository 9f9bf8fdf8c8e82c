/*
 * Shows a content widget centred in a fixed-size button, with a translucent fill behind it and a
 * selection outline above it. The cell paints the fill, and a child widget covering the whole cell
 * paints the outline, so the stacking order is fill, content, outline. A click runs the action and
 * leaves the selection unchanged; the owner moves it through setSelected.
 */
#include "app/widgets/PickerCell.h"

#include "app/widgets/PanelStyle.h"

#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>

namespace vantrel {
namespace {

QPainterPath cellShape(const QRectF& rect)
{
    QPainterPath path;
    path.addRoundedRect(rect, PickerCell::kCornerRadius, PickerCell::kCornerRadius);
    return path;
}

} // namespace

// The selection outline: a child above the content, so the outline is drawn over it.
class PickerCell::Outline final : public QWidget {
public:
    explicit Outline(PickerCell* cell) : QWidget(cell), cell_(cell)
    {
        // The outline covers the whole cell, so without this it would take the presses meant for
        // the button.
        setAttribute(Qt::WA_TransparentForMouseEvents, true);
        setAttribute(Qt::WA_NoSystemBackground, true);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!cell_->isSelected())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        // Stroked inside the edge: the outline does not grow the shape.
        const qreal inset = kOutlineWidth / 2;
        const QRectF r = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
        QPen pen(PanelStyle::accent(), kOutlineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // The radius shrinks by the same inset as the rectangle, so the outer edge of the stroke
        // follows the rounded edge of the fill.
        p.drawRoundedRect(r, kCornerRadius - inset, kCornerRadius - inset);
    }

private:
    PickerCell* cell_;
};

PickerCell::PickerCell(bool isSelected, QSizeF size, std::function<void()> action, QWidget* content, QWidget* parent)
    : QAbstractButton(parent),
      size_(qRound(size.width()), qRound(size.height())),
      action_(std::move(action)),
      selected_(isSelected)
{
    setFixedSize(size_);
    setCheckable(true);
    setChecked(selected_);
    setAttribute(Qt::WA_Hover, true);
    setFocusPolicy(Qt::TabFocus);
    // The outline must exist before setContent runs, because that ends by raising it.
    outline_ = new Outline(this);
    outline_->setGeometry(rect());
    setContent(content);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (action_)
            action_();
    });
}

PickerCell::~PickerCell() = default;

bool PickerCell::isSelected() const
{
    return selected_;
}

void PickerCell::setSelected(bool selected)
{
    if (selected_ == selected)
        return;
    selected_ = selected;
    setChecked(selected);
    update();
    outline_->update();
}

QWidget* PickerCell::content() const
{
    return content_;
}

// The cell takes ownership: the previous content is deleted, and null just clears the cell.
// Passing the current content again returns early, which keeps it from being deleted and then
// used.
void PickerCell::setContent(QWidget* content)
{
    if (content_ == content)
        return;
    delete content_;
    content_ = content;
    if (content) {
        content->setParent(this);
        content->setAttribute(Qt::WA_TransparentForMouseEvents, true);
        // setParent hides a widget, so it has to be shown again.
        content->show();
        placeContent();
    }
    // A newly parented child lands on top of its siblings, so the outline is brought back above
    // it.
    outline_->raise();
}

// Uses the content's size hint, or its current size when it has no valid hint, and not less than
// its minimum size. Content of 40 by 20 in a cell of 100 by 60 lands at (30, 20); larger content
// gets a negative offset and is clipped evenly on both sides.
void PickerCell::placeContent()
{
    if (!content_)
        return;
    QSize s = content_->sizeHint();
    if (!s.isValid())
        s = content_->size();
    s = s.expandedTo(content_->minimumSize());
    content_->setGeometry(QRect(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s));
}

bool PickerCell::isHovered() const
{
    return hovered_;
}

QColor PickerCell::backgroundColor() const
{
    // Selection wins over hover, so a selected cell keeps its fill under the pointer.
    const qreal opacity = selected_ ? kSelectedOpacity : hovered_ ? kHoverOpacity : kIdleOpacity;
    return PanelStyle::withAlpha(Qt::white, opacity);
}

QSize PickerCell::sizeHint() const
{
    return size_;
}

void PickerCell::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.fillPath(cellShape(rect()), backgroundColor());
}

void PickerCell::resizeEvent(QResizeEvent* event)
{
    outline_->setGeometry(rect());
    placeContent();
    QAbstractButton::resizeEvent(event);
}

bool PickerCell::hitButton(const QPoint& pos) const
{
    // The full rectangle accepts presses, including the corners outside the rounded fill.
    return rect().contains(pos);
}

void PickerCell::enterEvent(QEnterEvent* event)
{
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void PickerCell::leaveEvent(QEvent* event)
{
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// Left empty so that a click does not toggle the checked state, which would then disagree with
// selected_.
void PickerCell::nextCheckState() {}

} // namespace vantrel

#include "moc_PickerCell.cpp"
