#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

namespace vantrel {

// A compact meter of the microphone's level: a microphone symbol and a capsule that fills
// from the left, green up to 0.6, yellow up to 0.85 and red above. It keeps no state of its
// own: the embedding view hands it the level and whether the meter is live on every change.
class MicLevelBar final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSymbolSize = 10;
    static constexpr int kSpacing = 6;
    static constexpr int kMeterHeight = 5;
    static constexpr int kAnimationMs = 70;

    explicit MicLevelBar(QWidget* parent = nullptr);
    MicLevelBar(double level, bool active, QWidget* parent = nullptr);

    void setLevel(double level);
    void setActive(bool active);
    double level() const { return level_; }
    bool isActive() const { return active_; }

    // The share of the meter the fill covers: the level clamped to 0...1, where a level at
    // or below 0, or not a number, gives 0.
    static double fillFraction(double level);
    // The fill's colour for a level: red above 0.85, yellow above 0.6, else green.
    static QColor fillColor(double level);
    // The opacity the whole row is drawn with: 1 while live, 0.5 otherwise.
    static double opacityFor(bool active) { return active ? 1.0 : 0.5; }

    // The meter's rectangle and the fill's width as painted now (the fill glides towards
    // fillFraction(level()) over kAnimationMs).
    QRectF meterRect() const;
    double shownFraction() const { return shown_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshToolTip();

    double level_ = 0;
    bool active_ = false;
    double shown_ = 0;
    QVariantAnimation* animation_ = nullptr;
};

} // namespace vantrel
