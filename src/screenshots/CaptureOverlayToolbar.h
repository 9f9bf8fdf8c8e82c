#pragma once

#include <QPointer>
#include <QWidget>

class QRegion;
class QToolButton;

namespace vantrel {

class CaptureOverlayController;

// The floating strip of the capture overlay: the mode picker ("Region", "Window"), "Full
// screen", the pointer toggle and cancel. It shows the controller's mode and pointer
// choice and writes them back; it keeps no state of its own. Main thread only.
class CaptureOverlayToolbar final : public QWidget {
    Q_OBJECT
public:
    explicit CaptureOverlayToolbar(CaptureOverlayController* controller, QWidget* parent = nullptr);
    ~CaptureOverlayToolbar() override;

    // The strip's rounded outline at `size`. The window that holds the strip takes this
    // shape where no compositing manager can make its corners see-through.
    static QRegion outline(QSize size);

    // The controls, for the tests that press them.
    QToolButton* regionButton() const { return regionButton_; }
    QToolButton* windowButton() const { return windowButton_; }
    QToolButton* fullScreenButton() const { return fullScreenButton_; }
    QToolButton* cursorToggle() const { return cursorToggle_; }
    QToolButton* cancelButton() const { return cancelButton_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void syncFromController();

    QPointer<CaptureOverlayController> controller_;
    bool translucent_ = false;
    QToolButton* regionButton_ = nullptr;
    QToolButton* windowButton_ = nullptr;
    QToolButton* fullScreenButton_ = nullptr;
    QToolButton* cursorToggle_ = nullptr;
    QToolButton* cancelButton_ = nullptr;
};

} // namespace vantrel
