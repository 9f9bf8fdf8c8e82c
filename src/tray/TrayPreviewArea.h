#pragma once

#include <QWidget>

namespace vantrel {

class ShotTrayModel;
class ShotTrayViewState;
class ZoomableCanvas;

// The large upper part of the tray window's canvas column. Exactly one of four states shows:
// the edit canvas over the rendered preview (annotate mode), the freeform canvas, the static
// preview with its annotations, or the empty state.
class TrayPreviewArea final : public QWidget {
    Q_OBJECT
public:
    enum class Shown { editCanvas, freeformCanvas, staticPreview, empty };

    TrayPreviewArea(ShotTrayModel& model, ShotTrayViewState& state, QWidget* parent = nullptr);
    ~TrayPreviewArea() override;

    Shown shown() const { return shown_; }
    // The zoom container of the state shown; null in the empty state.
    ZoomableCanvas* zoom() const { return zoom_; }

    // Ends text editing (a text left empty goes); with `selectTool` the Select tool follows
    // (Escape, a right click on the edit canvas).
    void endTextEditing(bool selectTool);

private:
    ShotTrayModel& model_;
    ShotTrayViewState& state_;
    Shown shown_ = Shown::empty;
    ZoomableCanvas* zoom_ = nullptr;
};

// Under the window's toolbar while annotate mode is on: the markup editor's toolbar over the
// tray's annotations (the stitch tools), then a divider. Hidden while annotate mode is off.
class TrayAnnotateBar final : public QWidget {
    Q_OBJECT
public:
    TrayAnnotateBar(ShotTrayModel& model, ShotTrayViewState& state, QWidget* parent = nullptr);
    ~TrayAnnotateBar() override;

private:
    ShotTrayModel& model_;
    ShotTrayViewState& state_;
};

} // namespace vantrel
