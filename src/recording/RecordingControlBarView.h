#pragma once

#include "platform/Clock.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QAbstractButton;
class QLabel;
class QStackedLayout;
class QToolButton;

namespace vantrel {

class LiveDrawing;

// What the control bar shows, read from the recorder.
struct ControlBarState {
    bool isRecording = false;
    bool isPaused = false;
    double elapsed = 0;
    QString elapsedText = QStringLiteral("00:00");
    QString modeLabel;
    QString recordHotKeyText;

    friend bool operator==(const ControlBarState&, const ControlBarState&) = default;
};

// The content of the recording control bar: a fixed 386 x 44 dark rounded bar with the idle
// face or the recording face. It holds only the discard confirmation of its own; the rest
// comes from setState(). Main thread only.
class RecordingControlBarView final : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> toggle;
        std::function<void()> pause;
        std::function<void()> resume;
        std::function<void()> stop;
        std::function<void()> discard;
        std::function<void()> close;
    };

    // How long a first click on discard waits for the second one, in seconds.
    static constexpr double discardConfirmSec = 3.0;

    // `annotation` may be null; the annotation button shows only with one.
    RecordingControlBarView(Actions actions, LiveDrawing* annotation, Clock& clock = Clock::system(),
                            QWidget* parent = nullptr);
    ~RecordingControlBarView() override;

    void setState(const ControlBarState& state);
    const ControlBarState& state() const { return state_; }

    bool isConfirmingDiscard() const { return confirmingDiscard_; }
    // The dot's opacity: 1 while paused, else 1 in the first half of each second and 0.35
    // in the second half.
    static double blinkOpacity(double elapsed, bool paused);

    // Controls, for the window that hosts the view and for tests.
    QAbstractButton* startButton() const;
    QAbstractButton* closeButton() const;
    QAbstractButton* pauseButton() const;
    QAbstractButton* stopButton() const;
    QAbstractButton* discardButton() const;
    QAbstractButton* annotationButton() const; // null without live drawing
    QLabel* elapsedLabel() const;
    QLabel* modeLabel() const;
    QLabel* hotKeyLabel() const;
    // Whether the recording face shows.
    bool showsRecordingFace() const;
    // The colour of the dot as drawn now.
    QColor dotColor() const;
    // The glyph a bar button shows ("pause.fill", "trash", ...); empty for a text button.
    static QString buttonSymbol(const QAbstractButton* button);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    struct Ui;
    void refresh();
    void refreshAnnotation();
    void discardClicked();
    void setConfirmingDiscard(bool confirming);

    Actions actions_;
    QPointer<LiveDrawing> annotation_;
    Clock& clock_;
    ControlBarState state_;
    bool confirmingDiscard_ = false;
    std::vector<std::unique_ptr<TimerHandle>> discardTimers_;
    std::unique_ptr<Ui> ui_;
};

} // namespace vantrel
