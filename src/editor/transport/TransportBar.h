#pragma once

#include <QKeySequence>
#include <QList>
#include <QWidget>

#include <array>
#include <functional>

class QAbstractButton;
class QLabel;
class QKeyEvent;
class QShortcut;

namespace vantrel {

class PreviewModel;
class TransportButton;

// The 44-high strip under the editor's player: the edit buttons (split, duplicate, delete,
// undo, redo), the playback buttons (go to start, back one frame, play or pause, forward one
// frame, go to end), the playhead's time over the timeline's length, and the zoom buttons
// (zoom out, fit, zoom in). It keeps no state: it reads the model, calls it, and follows every
// change the model signals.
//
// Most buttons answer a key as well. The keys are shortcuts of whatever window the bar is in,
// whichever widget has the focus there (a line edit or a slider too), and act exactly when
// their button is enabled: a key whose button is disabled goes on to the focused widget.
// The buttons never take the focus. Main thread only.
class TransportBar final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 44;
    // The timecode counts frames at this rate.
    static constexpr double kTimecodeFPS = 60.0;

    enum class Control {
        split,
        duplicate,
        remove,
        undo,
        redo,
        goToStart,
        backOneFrame,
        playPause,
        forwardOneFrame,
        goToEnd,
        zoomOut,
        fit,
        zoomIn,
    };
    static constexpr int kControlCount = static_cast<int>(Control::zoomIn) + 1;

    // `onFit` is what the fit button does. The model outlives the bar.
    TransportBar(PreviewModel& model, std::function<void()> onFit, QWidget* parent = nullptr);
    ~TransportBar() override;

    QAbstractButton* button(Control control) const;
    // The keys of a control (none for the zoom buttons and the jumps to start and end).
    QList<QKeySequence> keys(Control control) const;
    // The symbol the play or pause button shows now: "pause.fill" while playing, else "play.fill".
    QString playSymbol() const;
    // The playhead's time and the timeline's length, as the bar shows them.
    QString currentTimeText() const;
    QString totalTimeText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TransportButton* addButton(Control control, const QString& symbol, const QString& help, QList<QKeySequence> keys,
                               std::function<void()> action);
    void refresh();
    // Whether a key about to reach a widget of this window is one of the bar's live shortcuts.
    bool isLiveShortcut(QObject* target, const QKeyEvent& key) const;

    PreviewModel& model_;
    std::function<void()> onFit_;
    std::array<QAbstractButton*, kControlCount> buttons_{};
    std::array<QShortcut*, kControlCount> shortcuts_{};
    QLabel* current_ = nullptr;
    QLabel* total_ = nullptr;
};

} // namespace vantrel
