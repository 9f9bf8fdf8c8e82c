#pragma once

#include "editor/window/EditorRailTab.h"

#include <QList>
#include <QDialog>
#include <QPointer>
#include <QPointF>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QProgressBar;
class QPushButton;
class QNativeGestureEvent;
class QScrollArea;
class QShortcut;
class QVariantAnimation;

namespace vantrel {

class EditorRail;
class PlayerLayerView;
class PlayheadView;
class PreviewModel;
struct ExportOptions;
class ScrollWheelZoom;
class TimelineDropDelegate;
class TimelineRulerView;
class TimelineTrackView;
class TransportBar;
class VideoLibraryModel;

// The content of the video editor's window. On the left the video column: the player, the
// transport bar and the 82-point timeline in a sideways scroll area; beside it the 280-point
// rail; under both the bottom bar with the export's progress, the status line, Close and
// Export. It shows the export sheet while the export controller asks for it, and the save
// dialog when the sheet's choices ask for the file, handing the answer back to the controller.
//
// It keeps the state that joins these: the rail's tab, where a hovering drop would insert, the
// timeline's scroll offset and visible width, and the fixed point of a running pinch. The
// timeline zooms around a fixed point: a moment of the timeline stays under the same spot of
// the area, by Ctrl + wheel around the pointer and by a pinch around its centre. The view
// never scrolls the timeline on its own to follow the playhead.
//
// Escape cancels a running export, else clears the selection; Return exports; wherever the
// focus is in the window.
class PreviewView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinimumWidth = 1060;
    static constexpr int kMinimumHeight = 620;
    static constexpr int kTimelineHeight = 82;
    static constexpr int kBottomBarHeight = 42;

    // The fixed point of a pinch: the zoom when it began, and the moment that was under its
    // centre then, at `viewportX` points from the timeline area's left edge.
    struct PinchAnchor {
        double zoom = 0.0;
        double time = 0.0;
        double viewportX = 0.0;
        friend bool operator==(const PinchAnchor&, const PinchAnchor&) = default;
    };

    // The model and the library outlive the view. `onClose` closes the editor.
    PreviewView(PreviewModel& model, VideoLibraryModel& library, std::function<void()> onClose,
                QWidget* parent = nullptr);
    ~PreviewView() override;

    // The width of the visible timeline area; 0 until it is first laid out.
    double timelineWidth() const { return timelineWidth_; }
    // The timeline content's width: the area's, or the whole timeline's at the current zoom
    // when that is wider.
    double contentWidth() const;
    // The timeline's sideways scroll offset, as the scroll area last reported it or as a zoom
    // set it.
    double scrollX() const { return scrollX_; }

    EditorRailTab railTab() const;
    void setRailTab(EditorRailTab tab);

    // Where a drop hovering over the timeline would insert; the caret shows at that boundary.
    std::optional<int> dropInsertionIndex() const { return dropInsertionIndex_; }
    void setDropInsertionIndex(std::optional<int> index);

    const std::optional<PinchAnchor>& pinchAnchor() const { return pinchAnchor_; }

    // Zooms to `zoom` points per second (kept within the model's range; not finite: the
    // least) and scrolls so that `time` stays `viewportX` points from the area's left edge, as
    // far as the timeline's start and end allow.
    void zoomKeepingTime(double zoom, double time, double viewportX);
    // Multiplies the zoom by `factor` around the moment under `viewportX`.
    void zoomByWheel(double factor, double viewportX);
    // Starts a pinch whose centre is at `startFraction` of the timeline area (0 at its left
    // edge, 1 at its right).
    PinchAnchor beginPinch(QPointF startFraction);
    // A pinch changed: `magnification` is its scale relative to its start.
    void pinchChanged(double magnification, QPointF startFraction);
    void endPinch();

    // A clip was picked on the timeline: the rail leaves the library for the clip.
    void clipSelected();

    EditorRail* rail() const { return rail_; }
    PlayerLayerView* player() const { return player_; }
    TransportBar* transportBar() const { return transportBar_; }
    TimelineRulerView* ruler() const { return ruler_; }
    TimelineTrackView* track() const { return track_; }
    PlayheadView* playhead() const { return playhead_; }
    TimelineDropDelegate* dropDelegate() const { return dropDelegate_; }
    QWidget* timelineArea() const { return timelineArea_; }
    QScrollArea* timelineScroll() const { return scroll_; }
    // The scrolled content of the timeline: coordinates in it are timeline coordinates.
    QWidget* timelineContent() const { return content_; }
    ScrollWheelZoom* wheelZoom() const { return wheelZoom_; }
    QWidget* insertionCaret() const { return caret_; }
    // The caret's opacity now: it fades to 1 while a drop hovers and to 0 otherwise.
    double caretOpacity() const;
    QWidget* bottomBar() const { return bottomBar_; }
    // The status line as it is drawn: the model's status, shortened in the middle to fit.
    QLabel* statusLabel() const { return statusLabel_; }
    QAbstractButton* closeButton() const { return closeButton_; }
    QAbstractButton* exportButton() const { return exportButton_; }
    QProgressBar* exportProgressBar() const { return exportProgress_; }
    QLabel* exportPercentLabel() const { return exportPercent_; }
    QAbstractButton* cancelExportButton() const { return cancelExportButton_; }
    QAbstractButton* copyPathButton() const { return copyPathButton_; }
    // The open export sheet, if any.
    QDialog* exportSheet() const { return exportSheet_; }
    // The export's percentage: whole percent, the fraction dropped ("99%" at 0.999).
    static QString percentText(double fraction);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* makeVideoColumn();
    QWidget* makeTimeline();
    QWidget* makeBottomBar();
    // A flat bottom-bar button in the caption font, with its symbol, in the secondary colour.
    QPushButton* captionButton(const QString& text, const QString& name, const QString& symbol);
    void layoutTimelineOverlays();
    void updateContentWidth();
    void placeCaret();
    void refreshStatus();
    void cancelExport();
    void presentExportSheet();
    // The sheet's choices go to the export, which asks this window for the file.
    void exportTo(const ExportOptions& options);
    void scrollTimelineTo(double x);
    void followPinch(const QNativeGestureEvent& gesture);

    PreviewModel& model_;
    VideoLibraryModel& library_;
    std::function<void()> onClose_;

    double timelineWidth_ = 0.0;
    std::optional<int> dropInsertionIndex_;
    double scrollX_ = 0.0;
    std::optional<PinchAnchor> pinchAnchor_;

    EditorRail* rail_ = nullptr;
    PlayerLayerView* player_ = nullptr;
    TransportBar* transportBar_ = nullptr;
    QWidget* timelineArea_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* content_ = nullptr;
    TimelineRulerView* ruler_ = nullptr;
    TimelineTrackView* track_ = nullptr;
    PlayheadView* playhead_ = nullptr;
    TimelineDropDelegate* dropDelegate_ = nullptr;
    QWidget* caret_ = nullptr;
    QVariantAnimation* caretFade_ = nullptr;
    ScrollWheelZoom* wheelZoom_ = nullptr;
    // The running pinch's start, as a share of the timeline area, and its scale so far.
    std::optional<QPointF> pinchStart_;
    double magnification_ = 1.0;
    QWidget* bottomBar_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QAbstractButton* closeButton_ = nullptr;
    QAbstractButton* exportButton_ = nullptr;
    QProgressBar* exportProgress_ = nullptr;
    QLabel* exportPercent_ = nullptr;
    QAbstractButton* cancelExportButton_ = nullptr;
    QAbstractButton* copyPathButton_ = nullptr;
    QPointer<QDialog> exportSheet_;
    static constexpr int kProgressSteps = 1000;
    QList<QShortcut*> exportKeys_;
};

} // namespace vantrel
