#pragma once

#include <QWidget>

#include <functional>

class QLabel;

namespace vantrel {

// The zoomable canvas's floating zoom bar: zoom out, the percentage, zoom in, a divider and
// fit, left to right, on a dark capsule. The buttons take no keyboard focus, so clicking
// them leaves the focus where it was. The owner places the bar and sets the percentage.
class ZoomBar final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kButtonSide = 22;
    static constexpr int kSpacing = 6;
    static constexpr int kMinLabelWidth = 40;

    ZoomBar(std::function<void()> zoomOut, std::function<void()> zoomIn, std::function<void()> fit,
            QWidget* parent = nullptr);

    void setPercentText(const QString& text);
    QString percentText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* percent_ = nullptr;
};

} // namespace vantrel
