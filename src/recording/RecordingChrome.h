#pragma once

#include <QObject>
#include <QRectF>

#include <functional>
#include <memory>
#include <optional>

namespace vantrel {

class Clock;
class RecordingControlBar;
class RecordingCoordinator;
class RecordingHotKeys;
class RegionIndicator;
class RegionSelector;

// What the recorder puts on the screen around a recording: the control bar (its idle face
// on the record tab, its recording face while a recording runs), the region selector, the
// border of the stored region and the recorder's alerts. It tells the live drawing, when
// there is one, where the running recording and its bar are, so that its toolbar keeps
// clear of both.
//
// It fills the coordinator's chrome hooks (region chooser, control bar, alert presenter) as
// it is made; the coordinator decides when they are used.
//
// Main thread only. Made once by the recorder and kept for the whole run.
class RecordingChrome final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool idleControlBarShown READ isIdleControlBarShown NOTIFY idleControlBarShownChanged)
public:
    // `coordinator`, `hotKeys` and `clock` (the control bar's timers) must outlive the chrome.
    RecordingChrome(RecordingCoordinator& coordinator, RecordingHotKeys& hotKeys, Clock& clock,
                    QObject* parent = nullptr);
    ~RecordingChrome() override;

    // Shows or hides the idle control bar: shown while idle, on the record tab and not
    // dismissed by the user. `userEntered` (the control panel opening or switching tab)
    // brings a dismissed bar back.
    void syncControlBar(bool userEntered);
    // The idle bar's close button: keeps the bar away until the user comes back.
    void dismissControlBar();
    // Whether the idle control bar should be on screen now.
    bool isIdleControlBarShown() const { return idleControlBarShown_; }

    RecordingControlBar& controlBar() { return *controlBar_; }
    RegionSelector& regionSelector() { return *regionSelector_; }

    // The default alert: a warning box with one "OK" button on the screen under the pointer;
    // `dismissed` runs once it is closed.
    void presentAlert(const QString& title, const QString& message, std::function<void()> dismissed);

signals:
    void idleControlBarShownChanged(bool shown);

private:
    void showRecordingBar(const QRectF& captureBounds, std::optional<QRectF> avoid);
    void hideRecordingBar();
    void setIdleControlBarShown(bool shown);
    // Tells the live drawing what its toolbar keeps clear of while a recording runs: the
    // recorded region (none for a window recording, which holds only the window's pixels) and
    // the control bar's frame, followed as the bar moves; nothing otherwise.
    void tellRecordingArea();

    RecordingCoordinator& coordinator_;
    RecordingHotKeys& hotKeys_;
    bool controlBarDismissed_ = false;
    bool idleControlBarShown_ = false;
    std::unique_ptr<RegionSelector> regionSelector_;
    std::unique_ptr<RegionIndicator> regionIndicator_;
    std::unique_ptr<RecordingControlBar> controlBar_;
};

} // namespace vantrel
