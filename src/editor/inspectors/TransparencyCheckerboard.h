#pragma once

#include <QWidget>

class QPainter;

namespace vantrel {

// The grey checkerboard that stands for a transparent background: it fills whatever size it
// is given, the top-left square dark.
class TransparencyCheckerboard final : public QWidget {
    Q_OBJECT

public:
    // `square`: the side of one square in points, greater than zero.
    explicit TransparencyCheckerboard(double square, QWidget* parent = nullptr);

    double square() const { return square_; }

    // Draws the checkerboard into `rect`, its squares counted from the rectangle's top left. A
    // square that starts inside is drawn whole, so paint under a clip to cut the edges. A side
    // that is zero, negative or not a number draws the light grey alone.
    static void paint(QPainter& painter, const QRectF& rect, double square);

    static QColor lightGrey();
    static QColor darkGrey();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double square_;
};

} // namespace vantrel
