#include "library/panels/ElidedLabel.h"

#include <QPainter>

#include <algorithm>

namespace vantrel {

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, QWidget* parent) : QWidget(parent), mode_(mode)
{
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString& text)
{
    if (text_ == text)
        return;
    text_ = text;
    updateGeometry();
    update();
}

void ElidedLabel::setColor(const QColor& color)
{
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, color);
    setPalette(pal);
}

QString ElidedLabel::shownText() const
{
    return fontMetrics().elidedText(text_, mode_, width());
}

namespace {

// The line's height: the font's, or more where the underscore or a descender reaches below
// the font's descent (small sizes of several faces): those would be cut off.
int lineHeight(const QFontMetrics& metrics)
{
    const int inkBelow = metrics.boundingRect(QStringLiteral("_gjpqy")).bottom() + 1;
    return metrics.ascent() + std::max(metrics.descent(), inkBelow);
}

} // namespace

QSize ElidedLabel::sizeHint() const
{
    return {fontMetrics().horizontalAdvance(text_), lineHeight(fontMetrics())};
}

QSize ElidedLabel::minimumSizeHint() const
{
    return {0, lineHeight(fontMetrics())};
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    // The baseline sits the font's ascent below the middle line's top, so the room below it
    // holds whatever reaches under the descent.
    const int top = (height() - lineHeight(fontMetrics())) / 2;
    painter.drawText(QPoint(0, top + fontMetrics().ascent()), shownText());
}

} // namespace vantrel

#include "moc_ElidedLabel.cpp"
