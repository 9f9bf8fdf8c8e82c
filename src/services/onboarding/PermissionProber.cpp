#include "services/onboarding/PermissionProber.h"

#include "platform/ThreadNames.h"

#include <QRunnable>
#include <QThreadPool>

#include <mutex>
#include <utility>

namespace vantrel {
namespace {

// One thread per permission at most in the common case; a button press may add one.
QThreadPool& probePool()
{
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(static_cast<int>(kAllOnboardingPermissions.size()) + 1);
        made->setExpiryTimeout(30000);
        return made;
    }();
    return *pool;
}

std::size_t slot(OnboardingPermission permission)
{
    return static_cast<std::size_t>(permission);
}

} // namespace

// The road back from a pool thread: an answer is posted to the prober only while it lives.
struct PermissionProber::Channel {
    std::mutex mutex;
    PermissionProber* owner = nullptr; // cleared, under the lock, as the prober goes
};

PermissionProber::PermissionProber(QObject* parent) : PermissionProber(&PermissionProbe::status, parent) {}

PermissionProber::PermissionProber(Read read, QObject* parent)
    : QObject(parent), read_(std::move(read)), channel_(std::make_shared<Channel>())
{
    channel_->owner = this;
}

PermissionProber::~PermissionProber()
{
    std::lock_guard guard(channel_->mutex);
    channel_->owner = nullptr;
}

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
    probePool().start([read = read_, channel = channel_, permission, stamp] {
        ThreadNames::nameCurrentThread(ThreadNames::permissionProbe);
        PermissionAnswer answer = read(permission);
        std::lock_guard guard(channel->mutex);
        if (!channel->owner)
            return;
        QMetaObject::invokeMethod(
            channel->owner,
            [owner = channel->owner, permission, stamp, answer = std::move(answer)] {
                owner->take(permission, stamp, answer);
            },
            Qt::QueuedConnection);
    });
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
