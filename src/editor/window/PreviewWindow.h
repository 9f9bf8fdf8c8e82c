#pragma once

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;

namespace vantrel {

class EditorRail;
class PreviewModel;
class VideoLibraryModel;

// The video editor's window: the side rail, the timeline and player area, and the status
// line under it, on the dark background. It owns its model, which goes after the views that
// show it. Made and dropped by PreviewController.
class PreviewWindow final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinimumWidth = 1060;
    static constexpr int kMinimumHeight = 620;

    // The library outlives the window.
    PreviewWindow(std::unique_ptr<PreviewModel> model, VideoLibraryModel& library, QWidget* parent = nullptr);
    ~PreviewWindow() override;

    PreviewModel& model() const { return *model_; }
    EditorRail* rail() const { return rail_; }
    QLabel* statusLine() const { return statusLine_; }
    // The note in place of the timeline and the player.
    QLabel* playerNote() const { return playerNote_; }

    // Runs when the window is about to close (its close button, or close()).
    std::function<void()> onClose;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void refreshStatus();

    std::unique_ptr<PreviewModel> model_;
    QWidget* content_ = nullptr;
    EditorRail* rail_ = nullptr;
    QLabel* playerNote_ = nullptr;
    QLabel* statusLine_ = nullptr;
};

} // namespace vantrel
