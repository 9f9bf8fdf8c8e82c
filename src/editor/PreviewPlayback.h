#pragma once

#include "editor/engine/CompositionBuilder.h"
#include "editor/engine/PreviewPlayer.h"
#include "platform/media/MediaTime.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace vantrel {

class TimelineDocument;

// The preview of one editor window's timeline: the player with the item built from the
// timeline, the playhead that follows it, playing and pausing, frame steps, scrubbing and the
// timeline's zoom. A build of the timeline runs off the main thread; its result comes back to
// it, and a build overtaken by a later one is dropped. Main thread only.
class PreviewPlayback final : public QObject {
    Q_OBJECT
    Q_PROPERTY(double playhead READ playhead NOTIFY playheadChanged)
    Q_PROPERTY(double timelineZoom READ timelineZoom WRITE setTimelineZoom NOTIFY timelineZoomChanged)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY playingChanged)

public:
    // The timeline's horizontal scale in points per second, and the zoom buttons' factor.
    static constexpr double defaultZoom = 80.0;
    static constexpr double minZoom = 12.0;
    static constexpr double maxZoom = 400.0;
    static constexpr double zoomStep = 1.3;
    // Every time handed to the player counts in these ticks per second.
    static constexpr std::int32_t playerTimescale = 600;
    // How often the playhead follows the player while it plays: 12 ticks, 0.02 s.
    static constexpr std::int64_t timeReportTicks = 12;
    // A scrub seeks within 5 ticks, 1/120 s, either way.
    static constexpr std::int64_t scrubToleranceTicks = 5;
    // A scrub snaps to a clip boundary closer than this many points.
    static constexpr double snapDistancePoints = 8.0;
    // The frame rate of a source that declares none.
    static constexpr double fallbackFrameRate = 60.0;

    // Builds a timeline into something to play; CompositionBuilder::build in the application.
    // Runs off the main thread.
    using Builder = std::function<std::expected<BuiltTimeline, CompositionBuildError>(
        const CompositionBuilder::Request&, std::stop_token)>;

    // Plays `document`, which outlives it, on `player`.
    PreviewPlayback(const TimelineDocument& document, Builder builder, std::unique_ptr<PreviewPlayer> player,
                    QObject* parent = nullptr);
    ~PreviewPlayback() override;

    PreviewPlayer& player() const { return *player_; }
    // True while a build of the timeline has still to come back.
    bool isBuilding() const { return buildsInFlight_ > 0; }
    // The timeline position in seconds; it follows the player.
    double playhead() const { return playhead_; }
    bool isPlaying() const { return isPlaying_; }
    // Builds a new item for the player off the main thread and installs it, then seeks to
    // `seekTo` when given. An empty timeline clears the item and puts the playhead at 0. A
    // build overtaken by a later one is dropped; a failed one leaves the old item and says why.
    void rebuildComposition(std::optional<media::MediaTime> seekTo);
    // Rebuilds and lands at the playhead, or at the timeline's end when it became shorter.
    void rebuildKeepingPlayhead();
    // Pauses when playing; else plays, from the start when at the last frame or after it.
    void togglePlay();
    void pause();
    // Pauses and moves by whole frames, staying within the timeline.
    void stepFrame(int frames);
    void goToStart();
    void goToEnd();
    // Pauses and moves to `x` points from the timeline's start, snapping to a clip boundary
    // nearer than snapDistancePoints.
    void scrub(double x);

    // Points per second, kept within minZoom and maxZoom (a value that is not finite: minZoom).
    double timelineZoom() const { return timelineZoom_; }
    void setTimelineZoom(double pointsPerSecond);
    void zoomIn() { setTimelineZoom(timelineZoom_ * zoomStep); }
    void zoomOut() { setTimelineZoom(timelineZoom_ / zoomStep); }
    // Zooms so that the whole timeline fits `visibleWidth` points.
    void zoomToFit(double visibleWidth);

    // The length of a frame of the clip under the playhead: 1 / its source's frame rate, or
    // 1 / fallbackFrameRate.
    double frameDuration() const;

signals:
    void playheadChanged();
    void playingChanged();
    void timelineZoomChanged();
    // A line for the window's status.
    void statusReported(const QString& text, bool isError);

private:
    void finishBuild(std::uint64_t generation, std::optional<media::MediaTime> seekTo,
                     std::expected<BuiltTimeline, CompositionBuildError> result);
    // Logs the number of clips and the length of the newest build's timeline, when they
    // changed since the last line.
    void logTimeline();
    void setPlayhead(double seconds);
    void setPlaying(bool playing);
    // A time on the player's timescale; zero for a time that is not finite.
    static media::MediaTime playerTime(double seconds);
    void seekExactly(double seconds);

    const TimelineDocument& document_;
    Builder builder_;
    std::unique_ptr<PreviewPlayer> player_;
    double playhead_ = 0.0;
    double timelineZoom_ = defaultZoom;
    bool isPlaying_ = false;
    int timeObserver_ = 0;
    // Each build is numbered; only the newest one's result is installed.
    std::uint64_t buildGeneration_ = 0;
    // The timeline the newest build was asked for, and the last one logged.
    struct TimelineSummary {
        int clips = 0;
        double seconds = 0.0;
        friend bool operator==(const TimelineSummary&, const TimelineSummary&) = default;
    };
    TimelineSummary requestedTimeline_;
    std::optional<TimelineSummary> loggedTimeline_;
    int buildsInFlight_ = 0;
    std::stop_source buildStop_;
};

} // namespace vantrel
