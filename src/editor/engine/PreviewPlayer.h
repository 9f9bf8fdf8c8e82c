#pragma once

#include "platform/media/Composition.h"
#include "platform/media/MediaTime.h"
#include "platform/media/VideoComposition.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vantrel {

// The player behind the editor's preview, as the editor model drives it: one item at a time,
// play and pause, seeks that say when they are done, and the current time reported on the
// main thread. At the end of its item a player pauses there (its rate drops to 0 and the end
// time is reported). Used on the main thread only, where every signal and callback arrives.
class PreviewPlayer : public QObject {
    Q_OBJECT

public:
    // What a player plays: a composition, how its video is drawn (none: as it is) and whether
    // a seek is done only once the frame it lands on is drawn.
    struct Item {
        std::shared_ptr<const media::Composition> composition;
        std::shared_ptr<const media::VideoComposition> videoComposition;
        bool seeksWaitForVideoComposition = false;
    };
    // True once the seek is done; false when a later seek or item overtook it.
    using SeekCompletion = std::function<void(bool finished)>;
    using TimeObserver = std::function<void(media::MediaTime time)>;

    using QObject::QObject;

    // Replaces the item (none: clears it) and moves to its start; the rate stays.
    virtual void replaceCurrentItem(std::optional<Item> item) = 0;
    virtual bool hasItem() const = 0;

    // Rate 1 (nothing happens without an item); pause is rate 0. Each change of the rate is
    // signalled by rateChanged().
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual double rate() const = 0;

    // Moves to `time`, clamped to the item, landing within the tolerances either side.
    virtual void seek(media::MediaTime time, media::MediaTime toleranceBefore, media::MediaTime toleranceAfter,
                      SeekCompletion done = {}) = 0;
    virtual media::MediaTime currentTime() const = 0;

    // Calls `callback` on the main thread with the current time every `interval` of play and
    // after every jump in time (a seek, a new item, the end). Ends with removeTimeObserver() or
    // with `context`. Returns the observer's id.
    virtual int addPeriodicTimeObserver(media::MediaTime interval, QObject* context, TimeObserver callback) = 0;
    virtual void removeTimeObserver(int id) = 0;

signals:
    void rateChanged(double rate);
    // Playback stopped on a failure (a file gone or cut short); the message is for the user
    // and names the file.
    void failed(const QString& message);
};

} // namespace vantrel
