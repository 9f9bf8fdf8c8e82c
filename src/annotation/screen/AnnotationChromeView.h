#pragma once

#include <QFont>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <optional>

namespace vantrel {

class AnnotationController;

// The editing handles of the selected arrow on the live screen, drawn over the canvas: a dot at
// each end, a diamond at the bend (dimmed on a straight arrow until the pointer reaches it), a
// dashed chord with a small circle at its middle while the bend is dragged, and a "Drag to bend"
// label above the diamond while the pointer rests on it. The hovered or dragged handle is drawn
// larger, with a halo.
//
// It only draws what the controller and its store say (the handled arrow, the hovered handle,
// the handle drag) and never takes the mouse or the focus: the canvas below does the hit
// testing and the dragging. Its coordinates are the canvas's, so the host gives it the canvas's
// frame. On every change it repaints only the area the handles covered before and cover now, and
// nothing when what it draws stays the same.
//
// In the controller's shaped form (no compositing manager) every pixel it draws is opaque and
// nothing is antialiased, texts included: what is translucent here becomes opaque in its own
// colour (the dimmed diamond is drawn at full opacity), except the halos, drawn as a stipple of
// their opacity.
//
// Main thread only.
class AnnotationChromeView final : public QWidget {
    Q_OBJECT
public:
    explicit AnnotationChromeView(AnnotationController& controller, QWidget* parent = nullptr);
    ~AnnotationChromeView() override;

    // The label's text, "Drag to bend".
    static QString bendLabelText();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // What is drawn for one state of the controller and the store, in this view's coordinates.
    struct Handles {
        QPointF start;
        QPointF end;
        // The bend handle: the middle of the curve, or of the chord on a straight arrow.
        QPointF bend;
        // The dashed chord and the circle at its middle, while the bend is dragged.
        bool guide = false;
        qreal guideRadius = 0;
        qreal startRadius = 0;
        qreal endRadius = 0;
        bool startEmphasised = false;
        bool endEmphasised = false;
        qreal diamondHalf = 0;
        bool diamondEmphasised = false;
        qreal diamondOpacity = 1;
        bool glyph = false;
        // The centre of the "Drag to bend" label, while it shows.
        std::optional<QPointF> labelCentre;

        friend bool operator==(const Handles&, const Handles&) = default;
    };

    // Reads the controller and the store again and repaints what changed; `force` repaints
    // the handles also when their geometry stays (the form changed).
    void refresh(bool force = false);
    std::optional<Handles> handlesNow() const;
    QRect boundsOf(const std::optional<Handles>& handles) const;
    // The label's frame, at its ideal size, centred on `centre`.
    QRectF labelBox(QPointF centre) const;
    // The label's font; without antialiasing in the shaped form.
    static QFont labelFont(bool shaped);

    AnnotationController& controller_;
    QString labelText_;
    QSizeF labelSize_;
    std::optional<Handles> handles_;
    QRect drawnBounds_;
};

} // namespace vantrel
