#pragma once

#include "annotation/model/AnnotationVocabulary.h"

#include <QColor>
#include <QList>
#include <QWidget>

#include <functional>

namespace vantrel {

class PickerListRow;

// A small drawing of one stroke style: one horizontal line through the middle of whatever
// size it is given, shortened by half the line width at each end so its round caps stay
// inside, stroked with the pen an annotation of that style and width is drawn with. Nothing
// else, no background. Takes no input.
class AnnotationLineStyleSample final : public QWidget {
    Q_OBJECT
public:
    AnnotationLineStyleSample(AnnotationLineStyle style, qreal lineWidth, QColor color, QWidget* parent = nullptr);
    ~AnnotationLineStyleSample() override;

    AnnotationLineStyle style() const { return style_; }
    qreal lineWidth() const { return lineWidth_; }
    QColor color() const { return color_; }
    void setStyle(AnnotationLineStyle style);
    void setLineWidth(qreal lineWidth);
    void setColor(QColor color);

    // Draws the sample into `box` of `painter`.
    static void paint(QPainter& painter, const QRectF& box, AnnotationLineStyle style, qreal lineWidth, QColor color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AnnotationLineStyle style_;
    qreal lineWidth_;
    QColor color_;
};

// The content of the line-style popover: one row per style, a sample beside its name, the
// style in use marked. Each click reports that row's style, also the marked one; the picker
// never closes its popover. The owner hands back its style with setStyle() after a pick.
class AnnotationLineStylePicker final : public QWidget {
    Q_OBJECT
public:
    using PickHandler = std::function<void(AnnotationLineStyle)>;

    static constexpr int kWidth = 214;
    static constexpr int kRowSpacing = 2;
    static constexpr int kSampleWidth = 96;
    static constexpr int kSampleHeight = 14;
    static constexpr qreal kSampleLineWidth = 3;

    AnnotationLineStylePicker(AnnotationLineStyle style, PickHandler onPick, QWidget* parent = nullptr);
    ~AnnotationLineStylePicker() override;

    AnnotationLineStyle style() const { return style_; }
    void setStyle(AnnotationLineStyle style);

    PickerListRow* row(AnnotationLineStyle style) const;
    AnnotationLineStyleSample* sample(AnnotationLineStyle style) const;

private:
    void refresh();

    AnnotationLineStyle style_;
    PickHandler onPick_;
    QList<PickerListRow*> rows_;
};

} // namespace vantrel
