#pragma once

#include <QRect>
#include <QRectF>
#include <QSize>

namespace vantrel {

// What a running recording asks the annotation toolbar to keep clear of, in global screen
// coordinates: the recorded region (so the toolbar stays out of the movie) and the
// recording's control bar. An empty rectangle asks nothing.
struct AnnotationRecordingArea {
    QRect region;
    QRect barFrame;

    bool isEmpty() const { return region.isEmpty() && barFrame.isEmpty(); }
    friend bool operator==(const AnnotationRecordingArea&, const AnnotationRecordingArea&) = default;
};

// Where the annotation panels go on the screen they cover. Pure geometry: global screen
// coordinates (origin top left, y downwards) except the dead zone, which is in the canvas's
// own coordinates (origin at the screen's top left corner).
namespace AnnotationPanelLayout {

// The size the toolbar is designed for; the panel itself takes its content's size.
inline constexpr QSize toolbarSize{780, 64};
// Distance between the toolbar's bottom edge and the bottom of the screen's available area.
inline constexpr int toolbarBottomInset = 24;
// How far around the toolbar the canvas ignores drags that start there.
inline constexpr int deadZoneMargin = 16;
// Room kept between the toolbar and what a recording asks it to avoid. It equals the dead
// zone's margin, so the dead zone never reaches into the recorded region either.
inline constexpr int recordingGap = deadZoneMargin;

// The toolbar centred horizontally in `availableFrame`, `toolbarBottomInset` above its
// bottom edge. A toolbar wider than the frame stays centred and overhangs both sides.
QRect centredToolbarFrame(const QRect& availableFrame, QSize size);

// The toolbar's frame on the screen with `availableFrame`. Without anything in its way
// it is the centred frame. When the centred frame comes within `recordingGap` of the
// recorded region or the control bar, it moves to the nearest place inside the available
// frame that keeps that gap from both, just outside the region. When there is no such
// place (a display recording fills the screen), it keeps clear of the bar alone; when even
// that does not fit, it stays centred.
QRect toolbarFrame(const QRect& availableFrame, QSize size, const AnnotationRecordingArea& area = {});

// The canvas's dead zone for a toolbar at `toolbarFrame` on the screen with `screenFrame`:
// the toolbar's frame grown by `deadZoneMargin` on every side, in canvas coordinates.
QRectF deadZone(const QRect& toolbarFrame, const QRect& screenFrame);

} // namespace AnnotationPanelLayout
} // namespace vantrel
