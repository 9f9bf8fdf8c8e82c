#include "library/VideoPosterDecoder.h"

#include "core/AsyncTimeout.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace vantrel {
namespace {

// Why a load gave no poster: unreadable, or the limit passed (which AsyncTimeout reports).
struct NoPoster {};

} // namespace

VideoPosterDecoder::VideoPosterDecoder(Loader loader, Clock& clock, QObject* parent)
    : QObject(parent), loader_(std::move(loader)), clock_(clock)
{
}

VideoPosterDecoder& VideoPosterDecoder::shared()
{
    // Never destroyed: loads may still be running on their threads when the process ends.
    static VideoPosterDecoder* const instance = [] {
        auto* decoder = new VideoPosterDecoder();
        if (QCoreApplication* app = QCoreApplication::instance(); app && decoder->thread() != app->thread())
            decoder->moveToThread(app->thread());
        return decoder;
    }();
    return *instance;
}

std::shared_ptr<VideoPosterDecoder::Request> VideoPosterDecoder::decode(const QString& path, Completion onDone)
{
    auto request = std::make_shared<Request>();
    acquire([this, path, request, onDone = std::move(onDone)]() mutable {
        if (request->isCancelled()) {
            release();
            if (onDone)
                onDone(std::nullopt);
            return;
        }
        load(path, request, std::move(onDone));
    });
    return request;
}

void VideoPosterDecoder::acquire(std::function<void()> start)
{
    if (running_ < slotCount) {
        ++running_;
        start();
        return;
    }
    waiting_.push_back(std::move(start));
}

void VideoPosterDecoder::release()
{
    if (waiting_.empty()) {
        --running_;
        return;
    }
    // The slot passes straight to the oldest waiter, which resumes on a later turn of the
    // event loop; `running_` stays as it is.
    auto next = std::move(waiting_.front());
    waiting_.pop_front();
    QMetaObject::invokeMethod(this, std::move(next), Qt::QueuedConnection);
}

void VideoPosterDecoder::load(const QString& path, const std::shared_ptr<Request>& request, Completion onDone)
{
    Loader loader = loader_;
    AsyncTimeout::Operation<VideoPoster, NoPoster> operation =
        [loader, path](std::stop_token stop) -> std::expected<VideoPoster, NoPoster> {
        if (auto poster = loader(path, stop))
            return std::move(*poster);
        return std::unexpected(NoPoster{});
    };
    AsyncTimeout::Completion<VideoPoster, NoPoster> completion =
        [this, request, onDone = std::move(onDone)](std::expected<VideoPoster, NoPoster> outcome) {
            release();
            if (!onDone)
                return;
            if (outcome)
                onDone(std::move(*outcome));
            else
                onDone(std::nullopt);
        };
    AsyncTimeout::run<VideoPoster, NoPoster>(timeLimitSec, std::move(operation), this, std::move(completion),
                                             NoPoster{}, clock_);
}

} // namespace vantrel
