#pragma once

#include <QPointer>
#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace vantrel {

class ModeTilePicker;
class PreviewController;
class Recorder;
class RecordingCoordinator;
class RecordingStatusView;
class ScreenshotCoordinator;
class Workspace;

// The record tab. Before a recording: the input-monitoring banner while that access is
// missing, the capture-mode tiles and one row for the chosen source (display picker, region
// button, window picker), the record button, the annotation and editor buttons, and once a
// recording has been saved, the link that shows it in the file manager. During a recording
// the tiles and the source row give way to the recording's status line and the folder link
// hides, so the target cannot change while one runs.
//
// It keeps no state: every row follows the recorder, and each choice is one assignment of
// the recorder's settings.
class RecordTabView final : public QWidget {
    Q_OBJECT
public:
    explicit RecordTabView(Recorder& recorder, QWidget* parent = nullptr);
    RecordTabView(Recorder& recorder, Workspace& workspace, QWidget* parent = nullptr);

    QPushButton* inputMonitoringBanner() const { return inputBanner_; }
    ModeTilePicker* modePicker() const { return picker_; }
    QWidget* displayRow() const { return displayRow_; }
    QComboBox* displayPicker() const { return displayPicker_; }
    QWidget* regionRow() const { return regionRow_; }
    QPushButton* selectRegionButton() const { return selectRegionButton_; }
    QLabel* regionText() const { return regionText_; }
    QWidget* windowRow() const { return windowRow_; }
    QComboBox* windowPicker() const { return windowPicker_; }
    QLabel* noWindowsText() const { return noWindowsText_; }
    QPushButton* refreshWindowsButton() const { return refreshWindowsButton_; }
    // Present only while a recording runs.
    RecordingStatusView* statusView() const { return statusView_; }
    QPushButton* recordButton() const { return recordButton_; }
    QPushButton* annotationButton() const { return annotationButton_; }
    QPushButton* editorButton() const { return editorButton_; }
    QPushButton* folderLink() const { return folderLink_; }

    // The video editor the editor button opens; without one the button says the editor is
    // not available.
    void setEditor(PreviewController* editor);

private:
    void refresh();
    void refreshTiles();
    void refreshSourceRows();
    void refreshButtons();
    void syncStatusView();

    Recorder& recorder_;
    RecordingCoordinator& coordinator_;
    Workspace& workspace_;
    QVBoxLayout* layout_ = nullptr;
    QPushButton* inputBanner_ = nullptr;
    ModeTilePicker* picker_ = nullptr;
    QWidget* displayRow_ = nullptr;
    QComboBox* displayPicker_ = nullptr;
    QWidget* regionRow_ = nullptr;
    QPushButton* selectRegionButton_ = nullptr;
    QLabel* regionText_ = nullptr;
    QWidget* windowRow_ = nullptr;
    QComboBox* windowPicker_ = nullptr;
    QLabel* noWindowsText_ = nullptr;
    QPushButton* refreshWindowsButton_ = nullptr;
    RecordingStatusView* statusView_ = nullptr;
    QPushButton* recordButton_ = nullptr;
    QPushButton* annotationButton_ = nullptr;
    QPushButton* editorButton_ = nullptr;
    QPushButton* folderLink_ = nullptr;
    QPointer<PreviewController> editor_;
};

// The capture tab: the screenshot mode tiles (bound to the screenshot settings' mode), the
// capture button, the stitch-tray button and, once a screenshot has been saved, the link
// that shows it in the file manager. It keeps no state: everything follows the screenshot
// coordinator.
class CaptureTabView final : public QWidget {
    Q_OBJECT
public:
    explicit CaptureTabView(ScreenshotCoordinator& screenshot, QWidget* parent = nullptr);

    ModeTilePicker* modePicker() const { return picker_; }
    QPushButton* captureButton() const { return captureButton_; }
    QPushButton* trayButton() const { return trayButton_; }
    QPushButton* folderLink() const { return folderLink_; }

private:
    void refresh();

    ScreenshotCoordinator& screenshot_;
    ModeTilePicker* picker_ = nullptr;
    QPushButton* captureButton_ = nullptr;
    QPushButton* trayButton_ = nullptr;
    QPushButton* folderLink_ = nullptr;
};

} // namespace vantrel
