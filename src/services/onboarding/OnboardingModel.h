#pragma once

#include "platform/PermissionChecks.h"
#include "services/onboarding/OnboardingPermission.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace vantrel {

class Clock;
class PermissionProber;
class TimerHandle;
class UserDefaults;

// One line of the onboarding window's hot-key list: the action's id, its localised name and
// the display text of its current chord ("Ctrl+Alt+R").
struct OnboardingHotkey {
    QString id;
    QString action;
    QString display;

    friend bool operator==(const OnboardingHotkey&, const OnboardingHotkey&) = default;

    // Recording, screenshot, annotation and cancel-all, in that order, each with the chord
    // stored in `defaults` or the shell's default for it.
    static QList<OnboardingHotkey> current(const UserDefaults& defaults);
};

// What the onboarding window shows: the permissions' statuses, read again every second
// while it polls, and the hot keys.
//
// The reads run off the GUI thread (PermissionProber); the newest answer of each permission
// wins. Statuses and hot keys are published (their signals emitted) only when they change.
// Main thread only.
class OnboardingModel final : public QObject {
    Q_OBJECT
public:
    // Over the hot keys in `defaults`, timing its polls on `clock` and reading through
    // `prober` (this desktop's when null); `defaults` and `clock` must outlive the model.
    OnboardingModel(const UserDefaults& defaults, Clock& clock, std::unique_ptr<PermissionProber> prober = nullptr,
                    QObject* parent = nullptr);
    ~OnboardingModel() override;

    static constexpr double pollIntervalSec = 1.0;

    // The answers so far; a permission without an entry counts as notDetermined.
    const std::map<OnboardingPermission, PermissionAnswer>& statuses() const { return statuses_; }
    PermissionAnswer answer(OnboardingPermission permission) const;
    const QList<OnboardingHotkey>& hotkeys() const { return hotkeys_; }
    // Screen recording and input monitoring both granted.
    bool allRequiredGranted() const;
    // What the user can do about a denied permission, once its button found no settings
    // panel to open; empty otherwise.
    QString guidance(OnboardingPermission permission) const;

    // Reads the hot keys at once and starts a read of every permission not being read.
    void refresh();
    // A permission's button: PermissionProbe::request() with the status held for it, whose
    // text (what to do) becomes the permission's guidance; then reads it again at once.
    void request(OnboardingPermission permission);
    // refresh() now and then every second, until stopPolling().
    void startPolling();
    void stopPolling();
    bool isPolling() const { return timer_ != nullptr; }
    // Whether a read of some permission has not answered yet.
    bool isReading() const;

    // Opens a settings panel; PermissionChecks::openSettingsPanel unless a test sets another.
    void setPanelOpener(PermissionProbe::PanelOpener opener) { openPanel_ = std::move(opener); }

signals:
    void statusesChanged();
    void hotkeysChanged();
    void guidanceChanged(vantrel::OnboardingPermission permission);

private:
    void take(OnboardingPermission permission, const PermissionAnswer& answer);
    void setGuidance(OnboardingPermission permission, const QString& text);
    void scheduleTick();

    const UserDefaults& defaults_;
    Clock& clock_;
    std::unique_ptr<PermissionProber> prober_;
    PermissionProbe::PanelOpener openPanel_;
    std::map<OnboardingPermission, PermissionAnswer> statuses_;
    std::map<OnboardingPermission, QString> guidance_;
    QList<OnboardingHotkey> hotkeys_;
    std::unique_ptr<TimerHandle> timer_;
};

} // namespace vantrel
