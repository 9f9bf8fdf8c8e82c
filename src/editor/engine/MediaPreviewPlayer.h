#pragma once

#include "editor/engine/PreviewPlayer.h"
#include "platform/media/MediaPlayer.h"

namespace vantrel {

// The editor's preview player on the media layer's player: pictures decoded ahead on a
// thread of their own, sound through the sound server, whose played position is the clock.
class MediaPreviewPlayer final : public PreviewPlayer {
    Q_OBJECT
public:
    explicit MediaPreviewPlayer(Clock& clock = Clock::system(), QObject* parent = nullptr);
    ~MediaPreviewPlayer() override;

    void replaceCurrentItem(std::optional<Item> item) override;
    bool hasItem() const override { return player_.hasItem(); }
    void play() override { player_.play(); }
    void pause() override { player_.pause(); }
    double rate() const override { return player_.rate(); }
    void seek(media::MediaTime time, media::MediaTime toleranceBefore, media::MediaTime toleranceAfter,
              SeekCompletion done = {}) override
    {
        player_.seek(time, toleranceBefore, toleranceAfter, std::move(done));
    }
    media::MediaTime currentTime() const override { return player_.currentTime(); }
    int addPeriodicTimeObserver(media::MediaTime interval, QObject* context, TimeObserver callback) override
    {
        return player_.addPeriodicTimeObserver(interval, context, std::move(callback));
    }
    void removeTimeObserver(int id) override { player_.removeTimeObserver(id); }

    // The player underneath, for the view that shows its pictures.
    media::MediaPlayer& mediaPlayer() { return player_; }

private:
    media::MediaPlayer player_;
};

} // namespace vantrel
