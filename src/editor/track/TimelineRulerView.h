#pragma once

#include <QPointer>
#include <QWidget>

namespace vantrel {

class PreviewModel;

// The time scale above the clips, `width` × 22: ticks every fifth of a labelled step, labelled
// ticks at least 56 points apart with the time under them, across the whole width. Pressing
// or dragging on it moves the playhead to the pointer. Its x is the timeline's. Main thread
// only.
class TimelineRulerView final : public QWidget {
    Q_OBJECT
public:
    TimelineRulerView(PreviewModel& model, int width, QWidget* parent = nullptr);

    void setWidth(int width);
    void setContentWidth(int width) { setWidth(width); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    PreviewModel& model_;
    bool dragging_ = false;
};

// The playhead: a line `height` tall across the ruler and the clips with a knob on top, its
// centre at the playhead's x. It sits in the timeline's content, whose x is the timeline's,
// and moves itself there. Dragging the knob moves the playhead; the line takes no clicks, so
// they reach the ruler and the clips below. Main thread only.
class PlayheadView final : public QWidget {
    Q_OBJECT
public:
    PlayheadView(PreviewModel& model, int height, QWidget* parent = nullptr);
    ~PlayheadView() override;

    void setHeight(int height);
    // The line, a widget of its own beside the knob that lets clicks through.
    QWidget* line() const { return line_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void place();

    PreviewModel& model_;
    int height_ = 0;
    QPointer<QWidget> line_;
    bool dragging_ = false;
};

} // namespace vantrel
