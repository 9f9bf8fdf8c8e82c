#pragma once

#include "editor/engine/PreviewPlayer.h"

#include <QList>
#include <QPointer>

#include <map>

namespace vantrel {

// A player that shows and sounds nothing: its time moves only when it is told to. Seeks land
// exactly and complete at once. It keeps the item it was given and every seek asked of it, so
// that tests can see what the editor asked for; the editor falls back on it where no media
// player is wired.
class ManualPreviewPlayer final : public PreviewPlayer {
    Q_OBJECT

public:
    struct SeekRequest {
        media::MediaTime time;
        media::MediaTime toleranceBefore;
        media::MediaTime toleranceAfter;
        friend bool operator==(const SeekRequest&, const SeekRequest&) = default;
    };

    using PreviewPlayer::PreviewPlayer;

    void replaceCurrentItem(std::optional<Item> item) override;
    bool hasItem() const override { return item_.has_value(); }
    void play() override;
    void pause() override;
    double rate() const override { return rate_; }
    void seek(media::MediaTime time, media::MediaTime toleranceBefore, media::MediaTime toleranceAfter,
              SeekCompletion done = {}) override;
    media::MediaTime currentTime() const override { return time_; }
    int addPeriodicTimeObserver(media::MediaTime interval, QObject* context, TimeObserver callback) override;
    void removeTimeObserver(int id) override;

    const std::optional<Item>& item() const { return item_; }
    // How many times an item was installed or cleared.
    int itemChanges() const { return itemChanges_; }
    // Every seek asked, oldest first.
    const QList<SeekRequest>& seeks() const { return seeks_; }
    int observerCount() const { return static_cast<int>(observers_.size()); }
    // The item's duration; zero without one.
    media::MediaTime duration() const;

    // Plays on by `by` while playing, reporting the new time; at the end it pauses there.
    void advance(media::MediaTime by);
    // Reports `time` to the observers as the player's own, whatever it is.
    void report(media::MediaTime time);
    // Stops on a failure: pauses and signals `message`.
    void fail(const QString& message);

private:
    void setRate(double rate);

    struct Observer {
        QPointer<QObject> context;
        TimeObserver callback;
    };

    std::optional<Item> item_;
    int itemChanges_ = 0;
    double rate_ = 0.0;
    media::MediaTime time_;
    QList<SeekRequest> seeks_;
    int nextObserver_ = 1;
    std::map<int, Observer> observers_;
};

} // namespace vantrel
