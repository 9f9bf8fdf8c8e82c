#include "shell/PanelStatusLine.h"

#include <QEvent>
#include <QFontMetrics>

namespace vantrel {

PanelStatusLine::PanelStatusLine(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
}

void PanelStatusLine::setStatus(const QString& status, const QString& fileName)
{
    status_ = status;
    fileName_ = fileName;
    setAccessibleName(status_);
    fit();
}

void PanelStatusLine::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    fit();
}

void PanelStatusLine::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        fit();
}

void PanelStatusLine::fit()
{
    const int room = contentsRect().width() - 2 * margin();
    const bool oneLine = QFontMetrics(font()).horizontalAdvance(status_) <= room;
    QString shown = status_;
    // The name starts a line of its own, in place of the space before it.
    if (const qsizetype at = fileName_.isEmpty() ? -1 : status_.indexOf(fileName_); !oneLine && at > 0) {
        const QString before = status_.left(at);
        shown = (before.back().isSpace() ? before.chopped(1) : before) + QLatin1Char('\n') + status_.mid(at);
    }
    // The width stays the layout's; switching the wrap only changes the height it asks for.
    setWordWrap(!oneLine);
    setText(shown);
}

} // namespace vantrel

#include "moc_PanelStatusLine.cpp"
