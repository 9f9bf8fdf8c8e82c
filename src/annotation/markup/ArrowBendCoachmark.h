#pragma once

#include <QColor>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <functional>

class QPainter;

namespace vantrel {

class AnnotationDocument;
class AnnotationEditingState;

// The curved-arrow glyph of the bend coachmark: a diamond in the accent colour with a white
// outline and a white bend, fitted into `size` at `origin`.
void paintArrowBendBadge(QPainter& painter, QPointF origin, QSizeF size);

// A caption on a capsule filled with the editor theme's surface and outlined inside its edge
// with a 1-point border line: a 15-point glyph, then the text 7 points after it, padded 10
// points left and right and 6 top and bottom. It sizes itself to its text and never takes the
// mouse. The hints over the annotation canvases are made of it.
class CapsuleHint : public QWidget {
public:
    using Glyph = std::function<void(QPainter& painter, const QRectF& box)>;

    CapsuleHint(QString text, QColor textColor, Glyph glyph, QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    void setText(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QColor textColor_;
    Glyph glyph_;
};

// "Drag to bend" with the bend glyph, over an edit canvas: it shows while the selected item is
// an arrow, the tool is select or arrow and fewer than three arrows were ever bent (the count
// the markup window and the stitch tray share), and follows the document and the editing
// state by itself. Showing and hiding fade with the editor theme's fade motion, at once with
// reduced motion. It starts hidden or shown, without a fade.
class ArrowBendCoachmark final : public CapsuleHint {
public:
    ArrowBendCoachmark(const AnnotationDocument& document, const AnnotationEditingState& state,
                       QWidget* parent = nullptr);

    // Whether the hint applies to this document and state.
    static bool applies(const AnnotationDocument& document, const AnnotationEditingState& state);
    // Where the hint is going: true once it starts showing, false once it starts hiding.
    bool isShowing() const { return showing_; }

private:
    void follow(bool animated);

    const AnnotationDocument& document_;
    const AnnotationEditingState& state_;
    bool showing_ = false;
};

} // namespace vantrel
