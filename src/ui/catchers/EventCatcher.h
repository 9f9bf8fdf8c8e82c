#pragma once

#include <QEvent>
#include <QPointF>
#include <QWidget>

namespace vantrel {

// The common part of the invisible overlays that catch one kind of pointer event over their
// own area of a window (ScrollWheelZoom, RightClickCatcher).
//
// The overlay is transparent for the mouse, so presses, drags and hovering reach the widgets
// below it. While it sits in a window (it has a parent widget) it watches the application's
// events through one application event filter; the filter is installed when the overlay is
// put into a widget tree and removed when it is taken out or destroyed, so there is at most
// one filter per overlay however often it is re-parented. The filter hands each event that
// reached a widget of the overlay's own window to catch(); a caught event is swallowed, so
// no widget receives it, and every other event goes on unchanged. A hidden overlay catches
// nothing. Main thread only.
//
// The owner places the overlay over the area it serves (same geometry) and keeps it there.
class EventCatcher : public QWidget {
    Q_OBJECT
public:
    ~EventCatcher() override;

    // True while the application event filter is installed.
    bool isMonitoring() const { return monitoring_; }
    // Removes the filter until the overlay is put into a widget tree again.
    void stopMonitoring();

protected:
    explicit EventCatcher(QWidget* parent);

    // Whether events of `type` are of the kind this overlay catches.
    virtual bool watches(QEvent::Type type) const = 0;
    // Decides for one watched event delivered to `receiver`, a widget of the overlay's
    // window; true swallows it. Called only while the overlay is visible.
    virtual bool catchEvent(QWidget* receiver, QEvent* event) = 0;

    // `position` in `receiver`'s coordinates, in the overlay's own (x from the left edge, y
    // from the top edge).
    QPointF toOwn(const QWidget* receiver, QPointF position) const;
    // Whether `point`, in the overlay's coordinates, lies in its area: the left and top edges
    // belong to it, the right and bottom edges do not.
    bool covers(QPointF point) const;

    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void followParent();

    bool monitoring_ = false;
};

} // namespace vantrel
