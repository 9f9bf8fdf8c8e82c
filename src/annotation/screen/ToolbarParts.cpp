/*
 * Paints the toolbar's small widgets by hand with QPainter. They keep no copy of the hover state,
 * stroke width or colour: each paint asks the callbacks handed over at construction, so a changed
 * answer shows only at the next repaint. A pill button paints its plate first and then hands the
 * same painter to its label, which reads the button's state back through the reference it gets.
 * The one mirrored state is a tool button's checked flag, which syncActive() copies from the
 * active callback.
 */
#include "annotation/screen/ToolbarParts.h"

#include "app/widgets/PanelStyle.h"
#include "app/widgets/Symbols.h"

#include <QLinearGradient>
#include <QPainter>

namespace vantrel {
namespace {

constexpr qreal kPressedScale = 0.9;
const QColor kPartWhite(Qt::white);

} // namespace

// Works from the box's centre, so the margins come out equal: a side of 18 in a 34-wide box starts
// at 17 - 9 = 8 and ends at 26. A side larger than the box sticks out evenly.
QRectF ToolbarParts::centred(const QRectF& box, qreal side)
{
    return {box.center().x() - side / 2, box.center().y() - side / 2, side, side};
}

ToolbarPillButton::Label ToolbarParts::symbolLabel(const QString& symbol, bool isTool)
{
    // The symbol is captured by value because the label outlives this call, while the button
    // arrives with each paint so that its state is current.
    return [symbol, isTool](QPainter& p, const QRectF& box, const ToolbarPillButton& button) {
        const qreal alpha = isTool ? (button.isActive() ? 1.0 : 0.72) : (button.isEnabled() ? 0.72 : 0.28);
        symbolIcon(symbol, PanelStyle::withAlpha(kPartWhite, alpha), kSymbolSize)
            .paint(&p, centred(box, kSymbolSize).toRect());
    };
}

ToolbarPillButton::ToolbarPillButton(Plate plate, Label label, std::function<bool()> active,
                                     std::function<bool()> hovered, QWidget* parent)
    : QAbstractButton(parent),
      plate_(plate),
      label_(std::move(label)),
      active_(std::move(active)),
      hovered_(std::move(hovered))
{
    setFixedSize(ToolbarParts::kControlSide, ToolbarParts::kControlSide);
    setFocusPolicy(Qt::NoFocus);
    // The button is checkable only as a tool with an active callback; for the others syncActive()
    // does nothing.
    setCheckable(plate_ == Plate::tool && active_);
    // Calls the active callback during construction, so it must be able to answer by then.
    syncActive();
}

void ToolbarPillButton::syncActive()
{
    if (isCheckable())
        setChecked(isActive());
}

void ToolbarPillButton::paintEvent(QPaintEvent*)
{
    using ToolbarParts::kCornerRadius;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    if (isDown()) {
        // Moves the origin to the centre before scaling, otherwise the face would shrink towards
        // the top left corner. At 34 wide the plate then spans 1.7 to 32.3. The transform stays on
        // the painter, so the label shrinks too.
        p.translate(box.center());
        p.scale(kPressedScale, kPressedScale);
        p.translate(-box.center());
    }
    p.setPen(Qt::NoPen);
    switch (plate_) {
    case Plate::tool:
        if (isActive()) {
            QLinearGradient fill(box.topLeft(), box.bottomLeft());
            fill.setColorAt(0, PanelStyle::accent());
            fill.setColorAt(1, PanelStyle::withAlpha(PanelStyle::accent(), 0.8));
            p.setBrush(fill);
        } else {
            p.setBrush(PanelStyle::withAlpha(kPartWhite, isHovered() ? 0.12 : 0));
        }
        p.drawRoundedRect(box, kCornerRadius, kCornerRadius);
        break;
    case Plate::popup:
        p.setBrush(PanelStyle::withAlpha(kPartWhite, isHovered() ? 0.12 : 0.06));
        p.drawRoundedRect(ToolbarParts::centred(box, ToolbarParts::kPlateSide), kCornerRadius, kCornerRadius);
        break;
    case Plate::action:
        p.setBrush(PanelStyle::withAlpha(kPartWhite, isHovered() && isEnabled() ? 0.12 : 0));
        p.drawRoundedRect(box, kCornerRadius, kCornerRadius);
        break;
    }
    // Drawn last to lie on top of the plate. Unlike the active callback, the label and the hovered
    // callback are called without a test for emptiness, so both must be set.
    label_(p, box, *this);
}

ToolbarDivider::ToolbarDivider(QWidget* parent) : QWidget(parent)
{
    setFixedSize(3, 24);
}

void ToolbarDivider::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(PanelStyle::withAlpha(kPartWhite, 0.12));
    // One pixel wide in a three-pixel widget, which leaves a pixel free on either side.
    p.drawRoundedRect(QRectF(1, 0, 1, height()), 0.5, 0.5);
}

StrokeWidthCapsule::StrokeWidthCapsule(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(30);
}

void StrokeWidthCapsule::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(PanelStyle::withAlpha(kPartWhite, 0.06));
    // Half the height makes the ends full semicircles at whatever width the layout gives.
    const qreal radius = height() / 2.0;
    p.drawRoundedRect(QRectF(rect()), radius, radius);
}

StrokeWidthDot::StrokeWidthDot(std::function<double()> diameter, QWidget* parent)
    : QWidget(parent), diameter_(std::move(diameter))
{
    setFixedSize(22, 22);
}

void StrokeWidthDot::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(PanelStyle::withAlpha(kPartWhite, 0.85));
    // A diameter above the widget's 22 pixels is cut off at its edges.
    p.drawEllipse(ToolbarParts::centred(QRectF(rect()), diameter_()));
}

ToolbarColorWell::ToolbarColorWell(std::function<QColor()> color, QWidget* parent)
    : QAbstractButton(parent), color_(std::move(color))
{
    setFixedSize(ToolbarParts::kControlSide, ToolbarParts::kControlSide);
    setFocusPolicy(Qt::NoFocus);
}

void ToolbarColorWell::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF swatch = ToolbarParts::centred(QRectF(rect()), 22);
    p.setPen(Qt::NoPen);
    p.setBrush(color_());
    p.drawEllipse(swatch);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(PanelStyle::withAlpha(kPartWhite, 0.85), 1.5));
    // The pen straddles its path, so the path is inset by half of 1.5: a 20.5 circle plus the pen
    // ends exactly at the swatch's 22.
    p.drawEllipse(swatch.adjusted(0.75, 0.75, -0.75, -0.75));
}

} // namespace vantrel
