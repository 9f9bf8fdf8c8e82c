#pragma once

#include "tray/engine/StitchLayout.h"

#include <QWidget>

#include <array>
#include <functional>

class QAbstractButton;
class QLabel;
class QMimeData;
class QPropertyAnimation;
class QPushButton;
class QScrollArea;
class QShortcut;
class QSpinBox;
class QToolButton;

namespace vantrel {

class BackgroundPresetPicker;
class ScreenshotLibraryModel;
class ShotTrayModel;
class ShotTrayRail;
class ShotTrayViewState;
class StitchOutputs;
class UserDefaults;
class TrayAnnotateBar;
class TrayDropHighlight;
class TrayFilmstrip;
class TrayPreviewArea;

// The canvas column of the tray window: the preview area over the filmstrip strip. It is the
// window's drop target for files and images; while such a drag hovers over it the drop
// highlight lies over the whole column.
class TrayCanvasColumn final : public QWidget {
    Q_OBJECT
public:
    TrayCanvasColumn(ShotTrayModel& model, ShotTrayViewState& state, QWidget* parent = nullptr);

    TrayPreviewArea* previewArea() const { return previewArea_; }
    QScrollArea* filmstripStrip() const { return strip_; }
    TrayFilmstrip* filmstrip() const { return filmstrip_; }
    TrayDropHighlight* dropHighlight() const { return highlight_; }

    // Whether a drag carrying `data` may drop here: local files or image data. A web address
    // alone is no file.
    static bool carriesFilesOrImages(const QMimeData& data);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    ShotTrayModel& model_;
    ShotTrayViewState& state_;
    TrayPreviewArea* previewArea_ = nullptr;
    QScrollArea* strip_ = nullptr;
    TrayFilmstrip* filmstrip_ = nullptr;
    TrayDropHighlight* highlight_ = nullptr;
};

// What lies over the canvas column while files or images are dragged over it: an accent tint,
// a dashed rounded outline 6 points in from the edges and a "Drop to add to the tray" label in
// the middle. It fades in and out (at once under reduced motion) and never takes the mouse.
class TrayDropHighlight final : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal opacity READ opacity WRITE setOpacity)
public:
    explicit TrayDropHighlight(QWidget* parent = nullptr);

    static constexpr qreal kTintAlpha = 0.08;
    static constexpr qreal kInset = 6.0;
    static constexpr qreal kLineWidth = 3.0;
    static constexpr qreal kCornerRadius = 10.0;

    // Fades towards shown (opacity 1) or hidden (opacity 0).
    void setTargeted(bool targeted);
    qreal opacity() const { return opacity_; }
    void setOpacity(qreal opacity);
    QString labelText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal opacity_ = 0.0;
    QPropertyAnimation* fade_ = nullptr;
};

// The "Stitch images" window: the toolbar (layout, columns, add, paste, annotate, background),
// the annotation bar while annotating, the canvas column beside the rail, and the bottom bar
// (layout undo and redo, clear, the tray's status line, copy, quick save, export, close). It
// holds only the window's passing state; every control calls the tray model. Dark whatever
// the desktop's theme. It says when it closes; its owner decides what then goes.
class ShotTrayWindow final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 1140;
    static constexpr int kHeight = 720;
    static constexpr int kMinimumWidth = 980;
    static constexpr int kMinimumHeight = 620;
    static constexpr int kRailWidth = 280;
    static constexpr int kFilmstripHeight = 96;
    static constexpr int kLayoutPickerMaxWidth = 360;
    static constexpr int kBackgroundPickerWidth = 150;
    static constexpr int kMaxGridColumns = 5;

    // `library`, `model`, `outputs` and `defaults` (where the annotation tools' style is kept)
    // outlive the window; `onClose` is the Close button's action.
    ShotTrayWindow(ScreenshotLibraryModel& library, ShotTrayModel& model, StitchOutputs& outputs,
                   UserDefaults& defaults, std::function<void()> onClose, QWidget* parent = nullptr);
    ~ShotTrayWindow() override;

    ShotTrayViewState& state() const { return *state_; }

    // The controls, for tests.
    ShotTrayRail* rail() const { return rail_; }
    TrayCanvasColumn* canvasColumn() const { return canvasColumn_; }
    TrayAnnotateBar* annotateBar() const { return annotateBar_; }
    QAbstractButton* layoutButton(StitchLayoutKind kind) const { return layoutButtons_.at(static_cast<size_t>(kind)); }
    QSpinBox* columnsStepper() const { return columns_; }
    QPushButton* addImagesButton() const { return addImages_; }
    QPushButton* pasteButton() const { return paste_; }
    QPushButton* annotateButton() const { return annotate_; }
    BackgroundPresetPicker* backgroundPicker() const { return backgroundPicker_; }
    QPushButton* undoButton() const { return undo_; }
    QPushButton* redoButton() const { return redo_; }
    QPushButton* clearButton() const { return clear_; }
    QLabel* statusLabel() const { return status_; }
    QPushButton* copyButton() const { return copy_; }
    QPushButton* quickSaveButton() const { return quickSave_; }
    QPushButton* exportButton() const { return export_; }
    QPushButton* closeButton() const { return close_; }

    // Paste: the clipboard's images, even none, go to the tray.
    void pasteFromClipboard();

signals:
    // The window accepted a close (its close button, close()).
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QWidget* makeToolbar();
    QWidget* makeBottomBar();
    QWidget* makeMainRow(ScreenshotLibraryModel& library);
    void setAnnotateMode(bool on);
    void refreshStatus();
    void refreshLayoutKind();
    void refreshEnabled();
    void refreshModeDependent();

    ShotTrayModel& model_;
    StitchOutputs& outputs_;
    std::function<void()> onClose_;
    ShotTrayViewState* state_ = nullptr;

    std::array<QAbstractButton*, allStitchLayoutKinds.size()> layoutButtons_{};
    QSpinBox* columns_ = nullptr;
    QPushButton* addImages_ = nullptr;
    QPushButton* paste_ = nullptr;
    QPushButton* annotate_ = nullptr;
    BackgroundPresetPicker* backgroundPicker_ = nullptr;
    TrayAnnotateBar* annotateBar_ = nullptr;
    TrayCanvasColumn* canvasColumn_ = nullptr;
    ShotTrayRail* rail_ = nullptr;
    QPushButton* undo_ = nullptr;
    QPushButton* redo_ = nullptr;
    QPushButton* clear_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* copy_ = nullptr;
    QPushButton* quickSave_ = nullptr;
    QPushButton* export_ = nullptr;
    QPushButton* close_ = nullptr;

    // Shortcuts that work while annotate mode is off, and those that work while it is on.
    QList<QShortcut*> browseShortcuts_;
    QList<QShortcut*> annotateShortcuts_;
};

} // namespace vantrel
