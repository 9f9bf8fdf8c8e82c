#pragma once

#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <memory>

namespace vantrel {

class Clock;
class OnboardingModel;
class OnboardingView;
class PermissionProber;
class UserDefaults;

// The owner of the "Get started with Vantrel" window shown at first launch.
//
// The window introduces the application, shows what this desktop lets Vantrel do (screen,
// input, microphone, camera, notifications) with a live status and a button each, lists the
// main hot keys and ends with "Get started", which stores "onboarding.completed" = true and
// hides the window. The window that stepped aside for it is named when the walkthrough ends
// ("Get started" or the close button), for its owner to bring back. While the window is open the statuses are read again every second, and
// at once whenever it becomes active. Closing the window otherwise does not complete
// onboarding, so it opens again at the next launch. The window is built on the first
// present() and kept for the rest of the run; it stays above other windows and does not
// give the application a taskbar entry.
//
// Main thread only.
class OnboardingWindowController final : public QObject {
    Q_OBJECT
public:
    // Over `defaults` (completion flag and hot keys), which must outlive the controller,
    // with the system clock and this desktop's permission reads.
    explicit OnboardingWindowController(UserDefaults& defaults, QObject* parent = nullptr);
    // The same, polling on `clock` (which must outlive the controller).
    OnboardingWindowController(UserDefaults& defaults, Clock& clock, QObject* parent = nullptr);
    // The same, reading the permissions through `prober` (tests); null: this desktop's reads.
    OnboardingWindowController(UserDefaults& defaults, Clock& clock, std::unique_ptr<PermissionProber> prober,
                               QObject* parent = nullptr);
    ~OnboardingWindowController() override;

    static QString completedKey() { return QStringLiteral("onboarding.completed"); }
    // The Boolean "onboarding.completed"; absent or not a Boolean reads as false.
    static bool isCompleted(const UserDefaults& defaults);
    bool isCompleted() const;

    // Builds the window on first use, hides another window of ours that has the focus (the
    // window that stepped aside), shows this one in front and starts polling.
    void present();
    // The "Get started" button: marks onboarding completed, stops polling, hides the window.
    void finish();

    OnboardingModel& model() const { return *model_; }
    // The window, once present() has built it.
    QWidget* window() const { return window_; }
    QPushButton* getStartedButton() const;

signals:
    // The walkthrough ended: "Get started" or the window's close button. `steppedAside` is the
    // window of ours it hid when it opened, if any and still there.
    void ended(QWidget* steppedAside);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void end();

    UserDefaults& defaults_;
    std::unique_ptr<OnboardingModel> model_;
    QPointer<QWidget> window_;
    QPointer<OnboardingView> view_;
    QPointer<QWidget> steppedAside_;
};

} // namespace vantrel
