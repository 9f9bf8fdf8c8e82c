/*
 * Each new position is stored before report() hands it to the observers, so a callback asking
 * currentTime() gets the new value. Rate changes all go through setRate(), which signals only real
 * changes.
 */
#include "editor/engine/ManualPreviewPlayer.h"

#include <algorithm>

namespace vantrel {

using media::MediaTime;

media::MediaTime ManualPreviewPlayer::duration() const
{
    return item_ && item_->composition ? item_->composition->duration() : MediaTime::zero();
}

void ManualPreviewPlayer::replaceCurrentItem(std::optional<Item> item)
{
    item_ = std::move(item);
    ++itemChanges_;
    time_ = MediaTime::zero();
    report(time_);
}

void ManualPreviewPlayer::play()
{
    if (item_)
        setRate(1.0);
}

void ManualPreviewPlayer::pause()
{
    setRate(0.0);
}

void ManualPreviewPlayer::setRate(double rate)
{
    if (rate_ == rate)
        return;
    rate_ = rate;
    emit rateChanged(rate_);
}

void ManualPreviewPlayer::seek(MediaTime time, MediaTime toleranceBefore, MediaTime toleranceAfter, SeekCompletion done)
{
    // Kept as asked, before clamping: 12 s in a 10 s item is listed as 12 but lands on 10.
    seeks_.append({time, toleranceBefore, toleranceAfter});
    time_ = std::clamp(time, MediaTime::zero(), duration());
    report(time_);
    if (done)
        done(true);
}

int ManualPreviewPlayer::addPeriodicTimeObserver(MediaTime, QObject* context, TimeObserver callback)
{
    const int id = nextObserver_++;
    observers_[id] = {context, std::move(callback)};
    return id;
}

void ManualPreviewPlayer::removeTimeObserver(int id)
{
    observers_.erase(id);
}

void ManualPreviewPlayer::advance(MediaTime by)
{
    if (rate_ == 0.0)
        return;
    time_ = std::min(time_ + by, duration());
    report(time_);
    // Checked after the report, so an observer that seeks back from the end keeps the player
    // running.
    if (time_ >= duration())
        setRate(0.0);
}

void ManualPreviewPlayer::report(MediaTime time)
{
    // A callback may remove observers: walk a copy of the ids.
    std::vector<int> ids;
    for (const auto& [id, observer] : observers_)
        ids.push_back(id);
    for (int id : ids) {
        // Looked up afresh because an earlier callback may have removed it; a destroyed context
        // silences its entry, which stays in the map.
        const auto it = observers_.find(id);
        if (it == observers_.end() || !it->second.context)
            continue;
        // Copied so that a callback removing its own observer does not destroy the function being
        // run.
        TimeObserver callback = it->second.callback;
        callback(time);
    }
}

void ManualPreviewPlayer::fail(const QString& message)
{
    setRate(0.0);
    emit failed(message);
}

} // namespace vantrel

#include "moc_ManualPreviewPlayer.cpp"
