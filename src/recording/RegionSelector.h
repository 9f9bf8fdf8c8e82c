#pragma once

#include <QObject>
#include <QPointer>
#include <QRectF>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QScreen;

namespace vantrel {

class OverlayPanel;
class RegionSelectView;

// Lets the user drag out the rectangle to record. While a selection runs, every screen is
// covered by a click-catching pane showing a dimmed, frozen picture of that screen (a
// translucent window paints black where no compositing manager runs, so the dimming is
// drawn over a still grab taken when the selection began); the selection shows its size.
//
// The completion of a begun selection is called exactly once, unless a newer begin()
// replaces it first: with the chosen rectangle in global coordinates (points, origin at the
// top-left corner of the primary screen, y growing downwards), or with none when the
// selection is cancelled (Escape, a click or a drag of 8 points or less in either
// direction, cancel(), or a change of the screen layout).
//
// The key pane holds the keyboard, which keeps the X server from giving any global chord to
// its grab: a press of one of our own chords is handed on to the hot keys (cancel-all then
// ends the selection through the recorder).
//
// Main thread only. The recorder keeps one for the whole run.
class RegionSelector final : public QObject {
    Q_OBJECT
public:
    using Completion = std::function<void(std::optional<QRectF>)>;

    explicit RegionSelector(QObject* parent = nullptr);
    ~RegionSelector() override;

    // Starts a selection on every screen. With no screen at all the completion gets none at
    // once, before begin() returns. A selection still active ends without its completion.
    void begin(Completion completion);
    // Ends an active selection; its completion gets none. Does nothing while none is active.
    void cancel();

    bool isActive() const { return !panes_.empty(); }

    // The panes of the active selection, in the order of the screen list (for tests).
    std::vector<RegionSelectView*> views() const;

signals:
    void activeChanged(bool active);

private:
    struct Pane;

    std::unique_ptr<Pane> makePane(QScreen* screen);
    void finish(std::optional<QRectF> result, bool notify);
    void screensChanged();
    static std::vector<QRectF> screenFrames();

    std::vector<std::unique_ptr<Pane>> panes_;
    Completion completion_;
    std::vector<QMetaObject::Connection> screenObservers_;
    std::vector<QRectF> screenSnapshot_;
};

} // namespace vantrel
