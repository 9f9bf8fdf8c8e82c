#pragma once

#include <QSizeF>
#include <QWidget>

#include <optional>

namespace vantrel {

class AnnotationEditCanvas;
class AnnotationEditToolbar;
class ArrowBendCoachmark;
class CapsuleHint;
class FreeformCanvasView;
class RightClickCatcher;
class ShotTrayModel;
class ShotTrayViewState;
class ZoomableCanvas;

// The large upper part of the tray window's canvas column. Exactly one of four states shows:
// the edit canvas over the rendered preview (annotate mode), the freeform canvas, the static
// preview with its annotations, or the empty state.
//
// The zoom container of a state lives as long as that state shows: re-renders, style changes
// and annotation edits change its content and sizes in place, so the user's zoom and scroll
// survive them. Over the edit canvas lie a right-click catcher (a right click ends text editing
// and selects the Select tool) and the arrow bend coachmark; over the freeform canvas, the
// notice about annotations anchored to no shot, which that canvas cannot show.
//
// Escape reaching the area while annotate mode is on ends text editing and selects the Select
// tool. Switching annotate mode off ends text editing and leaves the tool as it was.
// Main thread only.
class TrayPreviewArea final : public QWidget {
    Q_OBJECT
public:
    enum class Shown { editCanvas, freeformCanvas, staticPreview, empty };

    // Which state shows, tested in this order: the edit canvas (a preview, a shot, annotate
    // mode), the freeform canvas (freeform layout, a shot), the static preview (a preview, a
    // shot), else the empty state.
    static Shown stateFor(bool hasPreview, bool hasShots, bool annotateMode, bool freeformLayout);

    TrayPreviewArea(ShotTrayModel& model, ShotTrayViewState& state, QWidget* parent = nullptr);
    ~TrayPreviewArea() override;

    Shown shown() const { return shown_; }
    // The zoom container of the state shown; null in the empty state.
    ZoomableCanvas* zoom() const { return zoom_; }
    // The edit canvas while it shows, else null.
    AnnotationEditCanvas* editCanvas() const;
    // The freeform canvas while it shows, else null.
    FreeformCanvasView* freeformCanvas() const { return freeform_; }
    // The hints; each is null while its state does not show.
    ArrowBendCoachmark* coachmark() const { return coachmark_; }
    CapsuleHint* freeformNotice() const { return notice_; }
    // The content size the preview states show: the annotation canvas, or the annotation
    // document's crop when it has one.
    QSizeF previewContentSize() const;
    // The preview pixels across that content: the preview's width, or the crop's share of it.
    qreal previewPixelWidth() const;

    // Ends text editing (a text left empty goes); with `selectTool` the Select tool follows
    // (Escape, a right click on the edit canvas).
    void endTextEditing(bool selectTool);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    class Stage;
    class StaticLayerView;

    // Picks the state and builds it, or brings the one showing up to date.
    void refresh();
    void build(Shown shown);
    void updateContent();
    void updateNotice();
    void placeChildren();
    QSizeF annotationDisplaySize() const;

    ShotTrayModel& model_;
    ShotTrayViewState& state_;
    Shown shown_ = Shown::empty;
    bool built_ = false;
    QWidget* empty_ = nullptr;
    ZoomableCanvas* zoom_ = nullptr;
    Stage* stage_ = nullptr;
    FreeformCanvasView* freeform_ = nullptr;
    RightClickCatcher* catcher_ = nullptr;
    ArrowBendCoachmark* coachmark_ = nullptr;
    CapsuleHint* notice_ = nullptr;
};

// Under the window's toolbar while annotate mode is on: the markup editor's toolbar over the
// tray's annotations (the stitch tools), then a divider. Hidden while annotate mode is off; its
// keys (undo, redo, delete, the tool letters) work only while it shows.
class TrayAnnotateBar final : public QWidget {
    Q_OBJECT
public:
    TrayAnnotateBar(ShotTrayModel& model, ShotTrayViewState& state, QWidget* parent = nullptr);
    ~TrayAnnotateBar() override;

    AnnotationEditToolbar* toolbar() const { return toolbar_; }

private:
    ShotTrayModel& model_;
    ShotTrayViewState& state_;
    AnnotationEditToolbar* toolbar_ = nullptr;
};

} // namespace vantrel
