#pragma once

#include <QImage>
#include <QPoint>
#include <QWidget>

namespace vantrel {

// A card's thumbnail: the image filling the frame (cropped to keep its proportions) with
// 8-point round corners and a faint white outline. Dragging it offers the image as a PNG
// file and as image data, both made only when the receiving application asks; the drag
// copies, never moves. A press on an inactive window starts the drag at once.
class DraggableImageView final : public QWidget {
    Q_OBJECT
public:
    explicit DraggableImageView(QWidget* parent = nullptr);

    void configure(const QImage& image);
    const QImage& image() const { return image_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QImage image_;
    QPoint pressPos_;
    bool pressed_ = false;
};

} // namespace vantrel
