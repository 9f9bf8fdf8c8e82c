#pragma once

#include "export/BackgroundPreset.h"

#include <QWidget>

class QPainter;

namespace vantrel {

// A small rounded tile that previews one background preset: its colour or gradient, or the
// checkerboard for the transparent one, under a faint outline.
class BackgroundSwatch final : public QWidget {
    Q_OBJECT

public:
    BackgroundSwatch(BackgroundPreset preset, QSizeF size, double cornerRadius, QWidget* parent = nullptr);

    BackgroundPreset preset() const { return preset_; }
    void setPreset(BackgroundPreset preset);

    // Draws the tile of `preset` filling `rect`.
    static void paint(QPainter& painter, const QRectF& rect, BackgroundPreset preset, double cornerRadius);
    // The side of the checkerboard's squares in a tile.
    static constexpr double checkerSquare = 5.0;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    BackgroundPreset preset_;
    QSizeF size_;
    double cornerRadius_;
};

} // namespace vantrel
