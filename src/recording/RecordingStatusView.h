#pragma once

#include "platform/Clock.h"

#include <QWidget>

#include <memory>
#include <vector>

class QLabel;
class QPushButton;

namespace vantrel {

class RecordingCoordinator;

// The status line of a running recording in the control panel's record tab: a red dot
// (orange while paused), the elapsed time, "Paused" while paused, the clicks counted so far,
// a pause/resume button and a discard button that asks again in place before it acts.
//
// It follows the coordinator's published state; its only state of its own is whether the
// discard button is asking for confirmation. Main thread only.
class RecordingStatusView final : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool confirmingDiscard READ isConfirmingDiscard NOTIFY confirmingDiscardChanged)
public:
    static constexpr double kConfirmWindowSec = 3.0;
    static constexpr int kDotSize = 8;

    explicit RecordingStatusView(RecordingCoordinator& coordinator, QWidget* parent = nullptr);
    RecordingStatusView(RecordingCoordinator& coordinator, Clock& clock, QWidget* parent = nullptr);
    ~RecordingStatusView() override;

    bool isConfirmingDiscard() const { return confirmingDiscard_; }
    // The dot's colour now: orange while paused, else red.
    QColor dotColor() const;

    QLabel* elapsedLabel() const { return elapsed_; }
    QLabel* pausedNote() const { return pausedNote_; }
    QLabel* clicksLabel() const { return clicks_; }
    QPushButton* pauseButton() const { return pauseButton_; }
    QPushButton* discardButton() const { return discardButton_; }

signals:
    void confirmingDiscardChanged(bool confirming);

private:
    void onDiscardClicked();
    void setConfirmingDiscard(bool confirming);
    void refresh();

    RecordingCoordinator& coordinator_;
    Clock& clock_;
    bool confirmingDiscard_ = false;
    // One timer per first click; an earlier click's timer is not cancelled by a later one.
    std::vector<std::unique_ptr<TimerHandle>> confirmTimers_;

    QWidget* dot_ = nullptr;
    QLabel* elapsed_ = nullptr;
    QLabel* pausedNote_ = nullptr;
    QLabel* clicksIcon_ = nullptr;
    QLabel* clicks_ = nullptr;
    QPushButton* pauseButton_ = nullptr;
    QPushButton* discardButton_ = nullptr;
};

} // namespace vantrel
