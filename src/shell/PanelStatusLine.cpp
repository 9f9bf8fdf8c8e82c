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
    const QFontMetrics metrics(font());
    const int room = contentsRect().width() - 2 * margin();
    QString shown = status_;
    bool oneLine = metrics.horizontalAdvance(status_) <= room;

    const qsizetype at = fileName_.isEmpty() ? -1 : status_.indexOf(fileName_);
    if (!oneLine && at >= 0) {
        const QString before = status_.left(at);
        const QString after = status_.mid(at + fileName_.size());
        // Glyphs may join across the seams: shorten further until the whole line fits.
        for (int nameRoom = room - metrics.horizontalAdvance(before) - metrics.horizontalAdvance(after);
             nameRoom > 0 && !oneLine; nameRoom -= 2) {
            const QString name = metrics.elidedText(fileName_, Qt::ElideMiddle, nameRoom);
            // A name cut down to its ellipsis names nothing: then the whole status wraps.
            if (name.size() < 2)
                break;
            const QString candidate = before + name + after;
            if (metrics.horizontalAdvance(candidate) <= room) {
                shown = candidate;
                oneLine = true;
            }
        }
    }

    // The width stays the layout's; switching the wrap only changes the height it asks for.
    setWordWrap(!oneLine);
    setText(shown);
    setToolTip(shown == status_ ? QString() : status_);
}

} // namespace vantrel
