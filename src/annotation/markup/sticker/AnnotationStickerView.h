#pragma once

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QSizeF>
#include <QString>

class QPainter;
class QPaintDevice;

namespace vantrel {

// The fields of a sticker item that its drawing reads. `emoji` is empty for a numbered badge
// (and for any item that is not an emoji sticker); `text` is the badge's number; `fontSize` is
// the emoji's size or the badge's diameter, in canvas units; `color` fills the badge.
struct AnnotationStickerFields {
    QString emoji;
    QString text;
    qreal fontSize = 0;
    QColor color;
};

// The point size that makes a font `size` canvas units tall on a device of `logicalDpiY`: a
// QFont's point size follows the device's DPI (screen, X server and QImage differ), so it is
// size × 72 / logicalDpiY. QFont refuses a size that is not positive; such a text gets the
// smallest size.
qreal canvasPointSize(qreal size, qreal logicalDpiY);

// A font whose size is `size` canvas units on `device`. Hinting is off so that a text keeps its
// shape under the painter's scale.
QFont canvasFont(QFont font, qreal size, const QPaintDevice& device);

// The view of one sticker: an emoji at its natural size, or a numbered badge (the number in
// white bold at 0.58 × the size, in a circle of the item's colour ringed in white). Stateless.
class AnnotationStickerView {
public:
    explicit AnnotationStickerView(AnnotationStickerFields fields) : fields_(std::move(fields)) {}

    const AnnotationStickerFields& fields() const { return fields_; }
    bool isBadge() const { return fields_.emoji.isEmpty(); }
    // Whether there is anything to draw: a finite size above 0.
    bool isDrawable() const;
    // The width of the badge's white ring: 0.06 × the size, at least 1.5.
    qreal ringWidth() const;
    // The size the view takes on `device`: a badge's square, an emoji's line box.
    QSizeF size(const QPaintDevice& device) const;
    // Draws the sticker with its centre on `centre`, in the painter's coordinates.
    void paint(QPainter& painter, QPointF centre) const;

    // The family list an emoji is drawn in: the colour emoji font, then the system font.
    static QFont emojiFont();
    // The system font in bold: a badge's number.
    static QFont badgeFont();

private:
    AnnotationStickerFields fields_;
};

inline AnnotationStickerView annotationStickerView(AnnotationStickerFields fields)
{
    return AnnotationStickerView(std::move(fields));
}

} // namespace vantrel
