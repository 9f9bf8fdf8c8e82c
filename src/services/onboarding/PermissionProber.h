#pragma once

#include "services/onboarding/OnboardingPermission.h"

#include <QObject>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

namespace vantrel {

// Runs the permission reads off the GUI thread and hands their answers back on it.
//
// Each read gets a stamp when it starts; an answer is taken only when no read of the same
// permission started later has answered already, so the newest answer always wins and a
// slow, late one never overwrites it. While a read of a permission runs, a further probe()
// of it starts nothing unless asked to (a button press asks again at once).
//
// Main thread only; the reads run on a small pool of threads named "vt-probe".
class PermissionProber final : public QObject {
    Q_OBJECT
public:
    // Reads one permission's status; called on a pool thread, must be safe to run there.
    using Read = std::function<PermissionAnswer(OnboardingPermission)>;

    // Over this desktop's reads (PermissionProbe::status).
    explicit PermissionProber(QObject* parent = nullptr);
    explicit PermissionProber(Read read, QObject* parent = nullptr);
    // Answers still on their way are dropped; the reads themselves finish on the pool.
    ~PermissionProber() override;

    // Starts a read of `permission`; when one is running already, only if `evenIfRunning`.
    void probe(OnboardingPermission permission, bool evenIfRunning = false);
    // Whether a read of `permission` is still running.
    bool isProbing(OnboardingPermission permission) const;

signals:
    // The newest answer for `permission` so far.
    void answered(vantrel::OnboardingPermission permission, const vantrel::PermissionAnswer& answer);

private:
    void take(OnboardingPermission permission, std::uint64_t stamp, const PermissionAnswer& answer);

    Read read_;
    std::array<std::uint64_t, kAllOnboardingPermissions.size()> started_{};
    std::array<std::uint64_t, kAllOnboardingPermissions.size()> taken_{};
    std::array<int, kAllOnboardingPermissions.size()> running_{};
};

} // namespace vantrel
