#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QSizeF>

#include <functional>

namespace vantrel {

// A fixed-size, clickable cell of the annotation tools' grid pickers (emoji, font weight).
// It wraps any content widget, centred in the cell (content larger than the cell stays
// centred and the cell keeps its size); the whole rectangle is clickable, also the corners
// outside the rounded background. Its background is white at 18 % when selected, else at
// 10 % under the pointer and 5 % otherwise (selection wins); a selected cell is outlined in
// the accent colour, 1.5 px wide, inside its edge and over the content. A click runs the
// action once; the caller decides the selection (setSelected).
class PickerCell final : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr qreal kCornerRadius = 7;
    static constexpr qreal kOutlineWidth = 1.5;
    static constexpr qreal kSelectedOpacity = 0.18;
    static constexpr qreal kHoverOpacity = 0.10;
    static constexpr qreal kIdleOpacity = 0.05;

    PickerCell(bool isSelected, QSizeF size, std::function<void()> action, QWidget* content = nullptr,
               QWidget* parent = nullptr);
    ~PickerCell() override;

    bool isSelected() const;
    void setSelected(bool selected);

    QWidget* content() const;
    // Takes ownership of `content`; the previous content is deleted. The content does not
    // take mouse events, so every click in the cell reaches the cell.
    void setContent(QWidget* content);

    bool isHovered() const;
    QColor backgroundColor() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void nextCheckState() override;

private:
    class Outline;

    void placeContent();

    QSize size_;
    std::function<void()> action_;
    QPointer<QWidget> content_;
    QWidget* outline_ = nullptr;
    bool selected_ = false;
    bool hovered_ = false;
};

} // namespace vantrel
