#include "services/onboarding/PermissionProber.h"

#include "core/BackgroundWork.h"
#include "core/ThreadNames.h"

#include <utility>

namespace vantrel {
namespace {

// One thread per permission at most in the common case; a button press may add one. The
// application's, not the prober's: a read that hangs on the desktop holds up no window as
// it closes, and the quit waits for it 2 s at most.
BackgroundPool& probePool()
{
    return BackgroundPool::application(ThreadNames::permissionProbe,
                                       static_cast<int>(kAllOnboardingPermissions.size()) + 1,
                                       BackgroundPool::quitWaitForOutsideWorkMs);
}

std::size_t slot(OnboardingPermission permission)
{
    return static_cast<std::size_t>(permission);
}

} // namespace

PermissionProber::PermissionProber(QObject* parent) : PermissionProber(&PermissionProbe::status, parent) {}

PermissionProber::PermissionProber(Read read, QObject* parent) : QObject(parent), read_(std::move(read)) {}

PermissionProber::~PermissionProber() = default;

bool PermissionProber::isProbing(OnboardingPermission permission) const
{
    return running_[slot(permission)] > 0;
}

void PermissionProber::probe(OnboardingPermission permission, bool evenIfRunning)
{
    if (isProbing(permission) && !evenIfRunning)
        return;
    const std::uint64_t stamp = ++started_[slot(permission)];
    ++running_[slot(permission)];
    probePool().runThenCallback(
        [read = read_, permission] { return read(permission); }, this,
        [this, permission, stamp](PermissionAnswer answer) { take(permission, stamp, answer); });
}

void PermissionProber::take(OnboardingPermission permission, std::uint64_t stamp, const PermissionAnswer& answer)
{
    --running_[slot(permission)];
    if (stamp <= taken_[slot(permission)])
        return; // a read started later has answered already
    taken_[slot(permission)] = stamp;
    emit answered(permission, answer);
}

} // namespace vantrel

#include "moc_PermissionProber.cpp"
