#pragma once

#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QWidget>

namespace vantrel {

class UserDefaults;

// The owner of the welcome window shown at first launch.
//
// The window introduces the application and ends with "Get started", which stores
// "onboarding.completed" = true and hides the window. Closing the window otherwise does not
// complete onboarding, so it opens again at the next launch. The window is built on the
// first present() and kept for the rest of the run. It does not give the application a
// taskbar entry. The application makes one over the standard user defaults.
//
// Main thread only.
class OnboardingWindowController final : public QObject {
    Q_OBJECT
public:
    // Over `defaults`, which must outlive the controller.
    explicit OnboardingWindowController(UserDefaults& defaults, QObject* parent = nullptr);
    ~OnboardingWindowController() override;

    static QString completedKey() { return QStringLiteral("onboarding.completed"); }
    // The Boolean "onboarding.completed"; absent or not a Boolean reads as false.
    static bool isCompleted(const UserDefaults& defaults);
    bool isCompleted() const;

    // Builds the window on first use, then shows it in front.
    void present();
    // The "Get started" button: marks onboarding completed and hides the window.
    void finish();

    // The window, once present() has built it.
    QWidget* window() const { return window_; }
    QPushButton* getStartedButton() const { return getStarted_; }

private:
    void build();

    UserDefaults& defaults_;
    QPointer<QWidget> window_;
    QPointer<QPushButton> getStarted_;
};

} // namespace vantrel
