#pragma once

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;

namespace vantrel {

class EditorRail;
class PreviewModel;
class PreviewView;
class VideoLibraryModel;

// The video editor's window: a top-level that holds the editor's content, PreviewView, whose
// Close button closes it. It owns its model, which goes after the views that show it. Made and
// dropped by PreviewController.
class PreviewWindow final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinimumWidth = 1060;
    static constexpr int kMinimumHeight = 620;

    // The library outlives the window.
    PreviewWindow(std::unique_ptr<PreviewModel> model, VideoLibraryModel& library, QWidget* parent = nullptr);
    ~PreviewWindow() override;

    PreviewModel& model() const { return *model_; }
    PreviewView* view() const { return view_; }
    EditorRail* rail() const;
    QLabel* statusLine() const;

    // Runs when the window is about to close (its close button, Close, or close()).
    std::function<void()> onClose;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::unique_ptr<PreviewModel> model_;
    PreviewView* view_ = nullptr;
};

} // namespace vantrel
