/*
 * Draws stroke samples and stacks them into a list with one marked row. The picker builds a row
 * for each entry of allAnnotationLineStyles and puts a sample in its leading place. A click
 * travels from the row to onPick_ and leaves style_ alone; setStyle moves the mark by running
 * refresh over all rows. Rows are found by the numeric value of their style, so that list and the
 * enumerators must stay in step.
 */
#include "annotation/markup/AnnotationLineStylePicker.h"

#include "annotation/markup/PickerParts.h"
#include "app/widgets/PanelStyle.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace vantrel {

// ---- sample ----

AnnotationLineStyleSample::AnnotationLineStyleSample(AnnotationLineStyle style, qreal lineWidth, QColor color,
                                                     QWidget* parent)
    : QWidget(parent), style_(style), lineWidth_(lineWidth), color_(color)
{
    // A press on the sample has to reach the row it sits in, or that part of the row would not
    // react to clicks.
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setAttribute(Qt::WA_NoSystemBackground, true);
    setFocusPolicy(Qt::NoFocus);
}

AnnotationLineStyleSample::~AnnotationLineStyleSample() = default;

void AnnotationLineStyleSample::setStyle(AnnotationLineStyle style)
{
    style_ = style;
    update();
}

void AnnotationLineStyleSample::setLineWidth(qreal lineWidth)
{
    lineWidth_ = lineWidth;
    update();
}

void AnnotationLineStyleSample::setColor(QColor color)
{
    color_ = color;
    update();
}

void AnnotationLineStyleSample::paint(QPainter& painter, const QRectF& box, AnnotationLineStyle style, qreal lineWidth,
                                      QColor color)
{
    // In a box 96 wide and 14 high with a line width of 3, the line runs from x 1.5 to 94.5 at y
    // 7.
    const qreal y = box.center().y();
    QPainterPath path;
    path.moveTo(box.left() + lineWidth / 2, y);
    path.lineTo(box.right() - lineWidth / 2, y);
    QPen pen = strokeStyle(style, lineWidth);
    pen.setColor(color);
    // The painter may belong to a caller, so its pen, brush and render hints are put back
    // afterwards.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.restore();
}

void AnnotationLineStyleSample::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paint(p, QRectF(rect()), style_, lineWidth_, color_);
}

// ---- picker ----

AnnotationLineStylePicker::AnnotationLineStylePicker(AnnotationLineStyle style, PickHandler onPick, QWidget* parent)
    : QWidget(parent), style_(style), onPick_(std::move(onPick))
{
    PickerParts::applyDarkScheme(this);
    setFixedWidth(kWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(PickerParts::kInset, PickerParts::kInset, PickerParts::kInset, PickerParts::kInset);
    column->setSpacing(kRowSpacing);
    for (AnnotationLineStyle candidate : allAnnotationLineStyles) {
        auto* row = new PickerListRow(
            label(candidate),
            [this, candidate] {
                if (onPick_)
                    onPick_(candidate);
            },
            this);
        row->setObjectName(rawValue(candidate));
        row->setLabelFont(PanelStyle::font(12));
        row->setLabelOpacity(1.0, 0.88);
        // White is provisional: refresh, at the end of the constructor, gives each sample its
        // final opacity.
        auto* sample = new AnnotationLineStyleSample(candidate, kSampleLineWidth, Qt::white);
        sample->setFixedSize(kSampleWidth, kSampleHeight);
        row->setLeading(sample);
        column->addWidget(row);
        rows_.append(row);
    }
    refresh();
}

AnnotationLineStylePicker::~AnnotationLineStylePicker() = default;

void AnnotationLineStylePicker::setStyle(AnnotationLineStyle style)
{
    style_ = style;
    refresh();
}

PickerListRow* AnnotationLineStylePicker::row(AnnotationLineStyle style) const
{
    // The style's value is the index, so it must equal the style's position in
    // allAnnotationLineStyles. A value outside the list gives null, which sample would
    // dereference.
    return rows_.value(static_cast<qsizetype>(style));
}

AnnotationLineStyleSample* AnnotationLineStylePicker::sample(AnnotationLineStyle style) const
{
    // The cast holds because the constructor puts nothing but a sample in the leading place.
    return static_cast<AnnotationLineStyleSample*>(row(style)->leading());
}

void AnnotationLineStylePicker::refresh()
{
    for (AnnotationLineStyle candidate : allAnnotationLineStyles) {
        const bool marked = candidate == style_;
        row(candidate)->setSelected(marked);
        sample(candidate)->setColor(PanelStyle::withAlpha(Qt::white, marked ? 1.0 : 0.8));
    }
}

} // namespace vantrel

#include "moc_AnnotationLineStylePicker.cpp"
