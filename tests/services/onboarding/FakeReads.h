#pragma once

#include "services/onboarding/OnboardingPermission.h"
#include "services/onboarding/PermissionProber.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

namespace vantrel::test {

// Permission reads a test scripts: each answers what the test set for its permission (by
// default granted), counts the calls, and may be held until the test lets it go.
class FakeReads {
public:
    void set(OnboardingPermission permission, PermissionAnswer answer)
    {
        std::lock_guard guard(mutex_);
        answers_[permission] = std::move(answer);
    }
    // The next reads of `permission` wait in the pool until release().
    void hold(OnboardingPermission permission)
    {
        std::lock_guard guard(mutex_);
        held_[permission] = true;
    }
    void release(OnboardingPermission permission)
    {
        {
            std::lock_guard guard(mutex_);
            held_[permission] = false;
        }
        changed_.notify_all();
    }
    int calls(OnboardingPermission permission) const
    {
        std::lock_guard guard(mutex_);
        const auto it = calls_.find(permission);
        return it == calls_.end() ? 0 : it->second;
    }

    int finished(OnboardingPermission permission) const
    {
        std::lock_guard guard(mutex_);
        const auto it = finished_.find(permission);
        return it == finished_.end() ? 0 : it->second;
    }

    PermissionAnswer read(OnboardingPermission permission)
    {
        std::unique_lock lock(mutex_);
        ++calls_[permission];
        changed_.wait(lock, [&] { return !held_[permission]; });
        ++finished_[permission];
        const auto it = answers_.find(permission);
        return it == answers_.end() ? PermissionAnswer{PermissionStatus::granted, {}} : it->second;
    }

    // A prober over these reads; the reads object must outlive the answers in flight, so it
    // is shared with the pool's tasks.
    static std::unique_ptr<PermissionProber> prober(const std::shared_ptr<FakeReads>& reads)
    {
        return std::make_unique<PermissionProber>(
            [reads](OnboardingPermission permission) { return reads->read(permission); });
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<OnboardingPermission, PermissionAnswer> answers_;
    std::map<OnboardingPermission, bool> held_;
    std::map<OnboardingPermission, int> calls_;
    std::map<OnboardingPermission, int> finished_;
};

} // namespace vantrel::test
