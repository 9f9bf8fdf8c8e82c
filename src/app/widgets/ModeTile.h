#pragma once

#include "app/widgets/ModeTileItem.h"

#include <QAbstractButton>

namespace vantrel {

// One tile of a ModeTilePicker.
class ModeTile final : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr qreal kCornerRadius = 9;
    static constexpr qreal kSymbolSize = 19;
    static constexpr qreal kLabelSize = 15;
    static constexpr qreal kMinimumLabelScale = 0.8;
    static constexpr int kVerticalPadding = 10;
    static constexpr int kContentSpacing = 5;

    explicit ModeTile(QWidget* parent = nullptr);

    void setItem(const ModeTileItem& item);
    const ModeTileItem& item() const;

    bool isSelected() const;
    void setSelected(bool selected);
    // Whether the pointer is over the tile. A selected tile keeps its fill whatever this is.
    bool isHovering() const;

    // The fill of the background as drawn now: the accent gradient's top colour when
    // selected, else the primary colour at 10 % under the pointer and 5.5 % otherwise.
    QColor backgroundColor() const;
    // The label's font after shrinking to fit the tile (never below 80 % of 15 px), and
    // the text drawn with it (elided when even that is too wide).
    QFont labelFont() const;
    QString displayedLabel() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    // The check state follows the selection only; a click never toggles it.
    void nextCheckState() override;

private:
    QRectF labelRect() const;
    void updateToolTip();

    ModeTileItem item_;
    bool selected_ = false;
    bool hovering_ = false;
};

} // namespace vantrel
