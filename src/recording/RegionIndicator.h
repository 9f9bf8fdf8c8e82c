#pragma once

#include <QObject>
#include <QRectF>

#include <array>
#include <memory>
#include <optional>

class QWidget;

namespace vantrel {

// The thin dashed border around the stored recording region while the recorder is in
// region mode. Clicks pass through it to the windows below.
//
// An X server cannot leave a window out of a screen grab, so the border is drawn just
// outside the region (clipped to the screen), where the recording does not see it. It is
// made of four thin strip windows, each without an input region, rather than one window
// over the region: the region itself stays uncovered and every click inside it reaches the
// application below.
//
// Main thread only. The recorder keeps one for the whole run.
class RegionIndicator final : public QObject {
    Q_OBJECT
public:
    // Width of the border strips, in points.
    static constexpr int borderWidth = 3;

    explicit RegionIndicator(QObject* parent = nullptr);
    ~RegionIndicator() override;

    // Shows the border around `rect` (global top-left coordinates, points), or hides it when
    // given none. With the same rectangle while shown, nothing happens; a new rectangle moves
    // the border that shows instead of building a new one.
    void update(std::optional<QRectF> rect);
    // Hides the border and forgets the rectangle.
    void hide();

    std::optional<QRectF> currentRect() const { return currentRect_; }
    bool isShown() const { return shown_; }
    // The strip windows (top, bottom, left, right) while shown; a strip lying wholly off
    // screen is hidden. Null entries while hidden.
    std::array<QWidget*, 4> strips() const;

private:
    void build();
    void place(const QRectF& rect);

    std::array<std::unique_ptr<QWidget>, 4> strips_;
    std::optional<QRectF> currentRect_;
    bool shown_ = false;
};

} // namespace vantrel
