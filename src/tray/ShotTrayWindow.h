#pragma once

#include <QWidget>

class QLabel;

namespace vantrel {

class ScreenshotLibraryModel;
class ShotTrayModel;
class ShotTrayRail;
class ShotTrayViewState;

// The "Stitch images" window: the canvas area, which in this version says that stitching is
// not available yet and how many images the tray holds, and the side rail on the right. Dark
// whatever the desktop's theme. It says when it closes; its owner decides what then goes.
class ShotTrayWindow final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 1140;
    static constexpr int kHeight = 720;

    // `library` and `model` outlive the window.
    ShotTrayWindow(ScreenshotLibraryModel& library, ShotTrayModel& model, QWidget* parent = nullptr);
    ~ShotTrayWindow() override;

    // For tests.
    ShotTrayRail* rail() const { return rail_; }
    ShotTrayViewState* viewState() const { return state_; }
    QLabel* canvasNote() const { return canvasNote_; }
    QLabel* countLabel() const { return countLabel_; }

signals:
    // The window accepted a close (its close button, close()).
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void refreshCount();

    ShotTrayModel& model_;
    // The rail's tab, the dragged thumbnail and the other window-only state.
    ShotTrayViewState* state_ = nullptr;
    ShotTrayRail* rail_ = nullptr;
    QLabel* canvasNote_ = nullptr;
    QLabel* countLabel_ = nullptr;
};

} // namespace vantrel
