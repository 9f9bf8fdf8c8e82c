#pragma once

#include "platform/Clock.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class QScreen;
class QWidget;

namespace vantrel {

class InputTap;

// The countdown shown before a recording starts and before a delayed screenshot: a large
// number in a dark disc in the middle of a screen, counting down one step per second, with
// a "Cancel (Esc)" button. Escape cancels it too, even while another application has the
// keyboard (a listen-only watch of the session's keys runs while it shows).
//
// One countdown shows at a time. A run that starts while another one shows cancels the
// earlier one: the earlier run ends with false at the end of its current second and no
// longer touches the panel or the number.
//
// Main thread only. The application makes one and hands it to the recorder and the
// screenshots, so that one countdown shows at a time; tests make their own with a manual
// clock.
class CountdownOverlay final : public QObject {
    Q_OBJECT
    Q_PROPERTY(int remaining READ remaining NOTIFY remainingChanged)
    Q_PROPERTY(bool isShowing READ isShowing NOTIFY isShowingChanged)

public:
    // true: the countdown ran out (or never showed); false: it was cancelled.
    using Completion = std::function<void(bool ranOut)>;

    // Size of the panel, centred on the screen's full geometry.
    static constexpr int panelSize = 220;

    explicit CountdownOverlay(Clock& clock = Clock::system(), QObject* parent = nullptr);
    ~CountdownOverlay() override;

    // Shows a countdown of `seconds` steps on `screen`, or on the screen under the pointer
    // when null, and calls `completion` on the main thread when it is over.
    // With `seconds` below 1, or no screen at all, nothing shows and `completion(true)` is
    // called at once, before run() returns. Otherwise run() returns at once and the
    // completion follows later (never from inside run()).
    void run(int seconds, QScreen* screen, Completion completion);

    // Cancels the countdown that shows and hides it at once; its run ends with false at the
    // end of its current second. Does nothing while no countdown runs.
    void cancel();

    bool isShowing() const;
    // The number shown (3 before the first run).
    int remaining() const { return remaining_; }

    // The panel while a countdown shows, else null.
    QWidget* panel() const;
    // Whether the session-wide Escape watch is listening (it may fail to start; the
    // countdown then runs without it).
    bool isEscapeWatchReady() const { return escapeWatchReady_; }

signals:
    void remainingChanged(int remaining);
    void isShowingChanged(bool showing);
    // Emitted when the session-wide Escape watch has its selection in place.
    void escapeWatchReady();

private:
    struct Run;

    void show(QScreen* screen);
    void hide();
    void step(const std::shared_ptr<Run>& run);
    void finish(const std::shared_ptr<Run>& run);
    void setRemaining(int remaining);
    void startEscapeWatch();
    void stopEscapeWatch();

    Clock& clock_;
    int remaining_ = 3;
    std::shared_ptr<Run> current_;           // the run the panel belongs to
    std::vector<std::shared_ptr<Run>> runs_; // every run not yet finished
    std::unique_ptr<QWidget> panel_;
    std::unique_ptr<InputTap> escapeWatch_;
    bool escapeWatchReady_ = false;
};

} // namespace vantrel
