#pragma once

#include <QWidget>

class QPushButton;

namespace vantrel {

class ModeTilePicker;
class RecordingCoordinator;
class ScreenshotCoordinator;

// The record tab's rows as far as this version goes: the recording mode tiles (bound to
// the recorder's stored capture mode) and the record button. Recording itself is not
// available yet, so the button is disabled and says so; the tiles still choose the mode
// that the mode hot keys and a later recording use.
class RecordTabView final : public QWidget {
    Q_OBJECT
public:
    explicit RecordTabView(RecordingCoordinator& coordinator, QWidget* parent = nullptr);

    ModeTilePicker* modePicker() const { return picker_; }
    QPushButton* recordButton() const { return recordButton_; }

private:
    void refresh();

    RecordingCoordinator& coordinator_;
    ModeTilePicker* picker_ = nullptr;
    QPushButton* recordButton_ = nullptr;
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
