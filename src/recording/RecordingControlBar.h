#pragma once

#include "platform/Clock.h"

#include <QObject>
#include <QPointer>
#include <QRectF>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QScreen;
class QWidget;

namespace vantrel {

class LiveDrawing;
class RecordingControlBarView;
class RecordingCoordinator;
class RecordingHotKeys;

// The small dark bar that floats at the top centre of one screen: the idle face (start
// button, mode and record key, close) while no recording runs, the recording face (blinking
// dot, elapsed time, pause/resume, stop, discard with an in-place confirmation) while one
// runs. The bar does not decide when it shows; the recorder shows and hides it. Its face
// follows the recorder's published state by itself.
//
// The buttons act through `Actions`, which the recorder hands in when it makes the bar.
//
// The bar never takes the keyboard focus; its first click acts at once; it can be dragged
// by its background. An X server cannot leave it out of a screen grab, so while a region is
// recorded the bar moves just outside that region when its usual place would overlap it.
//
// Main thread only. The recorder keeps one for the whole run.
class RecordingControlBar final : public QObject {
    Q_OBJECT
public:
    static constexpr int width = 386;
    static constexpr int height = 44;
    // Space between the top of the screen's available area and the bar.
    static constexpr int topMargin = 12;
    // Space kept between the bar and a recorded region it steps aside for.
    static constexpr int regionGap = 8;

    struct Actions {
        std::function<void()> toggle;  // start button
        std::function<void()> pause;   // pause button
        std::function<void()> resume;  // resume button
        std::function<void()> stop;    // stop button
        std::function<void()> discard; // second click of the discard button
        std::function<void()> dismiss; // close button of the idle face (before the bar hides)
    };

    explicit RecordingControlBar(Actions actions, Clock& clock = Clock::system(), QObject* parent = nullptr);
    ~RecordingControlBar() override;

    // Shows the bar at the top centre of `screen` (else the primary screen, else the first
    // one; nothing happens without any screen). A bar that shows already is only moved back
    // there and raised, keeping its content. `avoid` is a recorded region (global
    // coordinates) the bar must not cover: when the usual place overlaps it, the bar sits
    // just above the region, else just below it, else inside the screen's top edge.
    // The face follows `coordinator` and the record key of `hotKeys`; `annotation` (may be
    // null) gives the annotation button.
    void show(RecordingCoordinator& coordinator, RecordingHotKeys& hotKeys, LiveDrawing* annotation, QScreen* screen,
              std::optional<QRectF> avoid = std::nullopt);
    // Hides the bar and releases its window; the next show() builds a fresh one.
    void hide();

    bool isShown() const;
    // The bar's window while shown, else null.
    QWidget* window() const;
    RecordingControlBarView* view() const;

    // Where the bar goes on a screen whose available area is `available` and whose full
    // frame is `frame`, given a region it must not cover.
    static QRectF placement(const QRectF& available, const QRectF& frame, std::optional<QRectF> avoid);

    // The screen whose frame contains the centre of `bounds` (global coordinates), in the
    // order of the screen list; none for an empty rectangle or a centre outside every screen.
    static QScreen* screenContaining(const QRectF& bounds);

private:
    void bind(RecordingCoordinator& coordinator, RecordingHotKeys& hotKeys);

    Actions actions_;
    Clock& clock_;
    std::unique_ptr<QWidget> panel_;
    QPointer<RecordingControlBarView> view_;
    std::vector<QMetaObject::Connection> bindings_;
};

} // namespace vantrel
