#pragma once

#include "core/UndoHistory.h"
#include "timeline/TimelineClip.h"

#include <QHash>
#include <QPointF>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

namespace vantrel {

class PreviewModel;
class ClipView;

// The clip row of the editor's timeline: the clips side by side from x = 0, each as wide as
// its length at the model's zoom, on the surface colour, `width` × 60. Its x is the timeline's:
// x = 0 is time 0. A click past the last clip clears the selection and moves the playhead
// there. Every edit goes through the model; the row and its clips keep only what a drag in
// progress needs. Main thread only.
class TimelineTrackView final : public QWidget {
    Q_OBJECT
public:
    // `onSelectClip` runs after a click selected a clip.
    TimelineTrackView(PreviewModel& model, int width, std::function<void()> onSelectClip, QWidget* parent = nullptr);
    ~TimelineTrackView() override;

    void setWidth(int width);
    void setContentWidth(int width) { setWidth(width); }

    // The view of a clip, none for an id the timeline does not hold.
    ClipView* clipView(const QUuid& id) const;
    // The clip views in timeline order.
    QList<ClipView*> clipViews() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // Makes a view for each new clip, drops the views of clips gone and lays them out again.
    void sync();

    PreviewModel& model_;
    std::function<void()> onSelectClip_;
    QHash<QUuid, ClipView*> views_;
    bool pressed_ = false;
};

// One clip of the row: its filmstrip of stills, its border (the accent when selected), its
// length and, when selected, the two trim handles. A click selects it and moves the playhead;
// a drag of more than 6 points moves it to the slot under the pointer; a drag of a handle trims
// the clip's start or end, snapping to the clip boundaries and the playhead. Each drag makes
// one undo step, pauses the player when it starts and rebuilds the player's item once when it
// ends.
class ClipView final : public QWidget {
    Q_OBJECT
public:
    ClipView(PreviewModel& model, const TimelineClip& clip, std::function<void()> onSelect, QWidget* parent);

    const TimelineClip& clip() const { return clip_; }
    void setClip(const TimelineClip& clip);
    // The width the clip stands for, before rounding to whole pixels.
    double exactWidth() const;

    bool isSelected() const;
    bool isHovering() const { return hovering_; }
    bool isTrimming() const { return trimStart0_.has_value(); }
    bool isReordering() const { return reordering_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    enum class Press { none, click, trimLeft, trimRight };

    // The pointer's x on the timeline.
    double timelineX(const QPointF& local) const;
    void trimTo(bool isLeft, double x);
    void reorderTo(double x);

    PreviewModel& model_;
    TimelineClip clip_;
    std::function<void()> onSelect_;
    std::optional<double> trimStart0_;
    bool reordering_ = false;
    // The running trim or reorder, from its start to the release.
    UndoGesture drag_;
    bool hovering_ = false;
    Press press_ = Press::none;
    QPointF pressPoint_; // on the timeline
};

} // namespace vantrel
