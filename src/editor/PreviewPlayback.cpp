/*
 * Keeps the player's item and the playhead in step with the timeline. A rebuild copies what it
 * needs into a request, runs the builder in the background and comes back through finishBuild,
 * which installs the result only if its number is still the newest. The playhead is written from
 * two sides: by the player's periodic reports, and at once by steps, jumps and scrubs, which then
 * seek the player to match.
 */
#include "editor/PreviewPlayback.h"

#include "core/BackgroundWork.h"
#include "editor/TimelineDocument.h"
#include "editor/log/EditorLog.h"
#include "timeline/SourceIndex.h"
#include "timeline/TimelineRanges.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vantrel {

using media::MediaTime;

PreviewPlayback::PreviewPlayback(const TimelineDocument& document, Builder builder,
                                 std::unique_ptr<PreviewPlayer> player, QObject* parent)
    : QObject(parent), document_(document), builder_(std::move(builder)), player_(std::move(player))
{
    timeObserver_ = player_->addPeriodicTimeObserver(MediaTime(timeReportTicks, playerTimescale), this,
                                                     [this](MediaTime time) {
                                                         const double seconds = time.seconds();
                                                         if (std::isfinite(seconds))
                                                             setPlayhead(seconds);
                                                     });
    // This is the only caller of setPlaying, so isPlaying_ follows the rate the player reports,
    // not the commands sent to it.
    connect(player_.get(), &PreviewPlayer::rateChanged, this, [this](double rate) { setPlaying(rate != 0.0); });
    connect(player_.get(), &PreviewPlayer::failed, this,
            [this](const QString& message) { emit statusReported(message, true); });
}

PreviewPlayback::~PreviewPlayback()
{
    // Builds still running are told to stop; their results reach nobody.
    buildStop_.request_stop();
    // The observer and the connections go while this object is still whole, because player_ itself
    // is destroyed only after this body.
    player_->removeTimeObserver(timeObserver_);
    player_->disconnect(this);
}

// Playback

MediaTime PreviewPlayback::playerTime(double seconds)
{
    return MediaTime::fromSeconds(seconds, playerTimescale).value_or(MediaTime::zero());
}

void PreviewPlayback::rebuildComposition(std::optional<MediaTime> seekTo)
{
    // A newer build overtakes every earlier one: they are told to stop, and their results
    // are dropped when they come.
    const std::uint64_t generation = ++buildGeneration_;
    buildStop_.request_stop();
    // A stop source stays stopped once asked, so the new build needs a fresh one or its token
    // would tell it to stop at once.
    buildStop_ = std::stop_source();
    requestedTimeline_ = {static_cast<int>(document_.clips().size()), Timeline::totalDuration(document_.clips())};

    // The build number has already gone up here, so an older build that comes back later cannot
    // put clips into the emptied player. `seekTo` plays no part.
    if (document_.clips().isEmpty()) {
        player_->replaceCurrentItem(std::nullopt);
        setPlayhead(0.0);
        logTimeline();
        return;
    }

    CompositionBuilder::Request request;
    request.clips = document_.clips();
    request.sources = SourceIndex(document_.sources());
    request.includeAudio = true;
    request.backdrop = document_.backdrop();
    ++buildsInFlight_;
    // The work holds its own builder, request and token and does not touch this object; only the
    // callback does.
    runThenCallback([builder = builder_, request = std::move(request),
                     stop = buildStop_.get_token()] { return builder(request, stop); },
                    this,
                    [this, generation, seekTo](auto result) { finishBuild(generation, seekTo, std::move(result)); });
}

void PreviewPlayback::logTimeline()
{
    // Every edit ends in a build: one line when the player has a timeline that holds other
    // clips than the last one it had.
    const TimelineSummary now = requestedTimeline_;
    // Only the clip count and the length are compared, so a reordering logs nothing. No line has
    // been logged at first, so the first timeline always differs.
    if (loggedTimeline_ == now)
        return;
    loggedTimeline_ = now;
    if (now.clips == 0)
        qCInfo(lcEditor).noquote() << "editor: timeline is empty";
    else
        qCInfo(lcEditor).noquote() << QStringLiteral("editor: timeline has %1 %2 (%3 s)")
                                          .arg(now.clips)
                                          .arg(now.clips == 1 ? QStringLiteral("clip") : QStringLiteral("clips"))
                                          .arg(now.seconds, 0, 'f', 2);
}

void PreviewPlayback::finishBuild(std::uint64_t generation, std::optional<MediaTime> seekTo,
                                  std::expected<BuiltTimeline, CompositionBuildError> result)
{
    // Counted down before any return, since overtaken and failed builds were counted too;
    // otherwise isBuilding() would stay true.
    --buildsInFlight_;
    if (generation != buildGeneration_) {
        qCDebug(lcEditor) << "A build overtaken by a newer one is dropped";
        return;
    }
    if (!result) {
        qCWarning(lcEditor).noquote() << "Could not build the timeline:" << result.error().logDescription();
        // The player keeps the item it has.
        emit statusReported(result.error().statusText(), true);
        return;
    }
    PreviewPlayer::Item item;
    item.composition = result->composition;
    item.videoComposition = result->videoComposition;
    item.seeksWaitForVideoComposition = result->videoComposition != nullptr;
    player_->replaceCurrentItem(std::move(item));
    logTimeline();
    // The seek comes after the new item is in place, so that it applies to that item and not to
    // the one it replaces.
    if (seekTo)
        player_->seek(*seekTo, MediaTime::zero(), MediaTime::zero());
}

// The target is fixed when the rebuild is asked for, not when it comes back: with the playhead at
// 12 s and a timeline cut to 9 s, the seek goes to 9 s.
void PreviewPlayback::rebuildKeepingPlayhead()
{
    // A timeline now shorter than the playhead lands at its new end.
    rebuildComposition(playerTime(std::min(Timeline::totalDuration(document_.clips()), playhead_)));
}

void PreviewPlayback::setPlayhead(double seconds)
{
    if (playhead_ == seconds)
        return;
    playhead_ = seconds;
    emit playheadChanged();
}

void PreviewPlayback::setPlaying(bool playing)
{
    if (isPlaying_ == playing)
        return;
    isPlaying_ = playing;
    // The log asks the player for its time because playhead_ is only as fresh as the last report;
    // it serves when that time is not finite.
    const double at = player_->currentTime().seconds();
    qCInfo(lcEditor).noquote() << QStringLiteral("editor: %1 at %2 s")
                                      .arg(playing ? QStringLiteral("playing") : QStringLiteral("paused"))
                                      .arg(std::isfinite(at) ? at : playhead_, 0, 'f', 2);
    emit playingChanged();
}

void PreviewPlayback::seekExactly(double seconds)
{
    player_->seek(playerTime(seconds), MediaTime::zero(), MediaTime::zero());
}

void PreviewPlayback::togglePlay()
{
    if (isPlaying_) {
        player_->pause();
        return;
    }
    // The last frame counts as the end: on a 10 s timeline at 60 frames per second, playing from
    // 9.99 s starts over, as the limit is about 9.983 s.
    if (playhead_ >= Timeline::totalDuration(document_.clips()) - frameDuration()) {
        setPlayhead(0.0);
        seekExactly(0.0);
    }
    player_->play();
}

void PreviewPlayback::pause()
{
    player_->pause();
}

// The frame length is taken once, at the playhead, even if the steps cross into a clip with
// another rate. At 30 frames per second, -3 from 2.0 s gives 1.9 s.
void PreviewPlayback::stepFrame(int frames)
{
    player_->pause();
    const double total = Timeline::totalDuration(document_.clips());
    double t = playhead_ + frames * frameDuration();
    // Written as a negation so that NaN also becomes 0.
    if (!(t > 0))
        t = 0;
    if (t > total)
        t = total;
    // Set before the seek, so a quick second step counts from here without waiting for the
    // player's report.
    setPlayhead(t);
    seekExactly(t);
}

void PreviewPlayback::goToStart()
{
    setPlayhead(0.0);
    seekExactly(0.0);
}

void PreviewPlayback::goToEnd()
{
    const double total = Timeline::totalDuration(document_.clips());
    const double end = total > 0 ? total : 0.0;
    setPlayhead(end);
    seekExactly(end);
}

void PreviewPlayback::scrub(double x)
{
    if (isPlaying_)
        player_->pause();
    if (!(x >= 0))
        x = 0;
    // At 80 points per second, x = 404 is 5.05 s and the reach is 0.1 s, so a boundary at 5.0 s
    // takes it. Dividing by the zoom keeps the reach the same width on screen at every scale.
    double t = x / timelineZoom_;
    // The nearest boundary closer than the snap distance; the earlier of two equally near.
    const double reach = snapDistancePoints / timelineZoom_;
    std::optional<double> snapped;
    double best = reach;
    for (double boundary : Timeline::boundaries(document_.clips())) {
        const double distance = std::abs(boundary - t);
        // Strictly less: a boundary exactly at the reach does not snap.
        if (distance < best) {
            best = distance;
            snapped = boundary;
        }
    }
    if (snapped)
        t = *snapped;
    const double total = Timeline::totalDuration(document_.clips());
    if (!(t > 0))
        t = 0;
    if (t > total)
        t = total;
    setPlayhead(t);
    // A scrub lets the player land slightly off, while steps and jumps seek with zero tolerance.
    const MediaTime tolerance(scrubToleranceTicks, playerTimescale);
    player_->seek(playerTime(t), tolerance, tolerance);
}

void PreviewPlayback::setTimelineZoom(double pointsPerSecond)
{
    const double zoom = std::isfinite(pointsPerSecond) ? std::clamp(pointsPerSecond, minZoom, maxZoom) : minZoom;
    if (zoom == timelineZoom_)
        return;
    timelineZoom_ = zoom;
    emit timelineZoomChanged();
}

void PreviewPlayback::zoomToFit(double visibleWidth)
{
    const double total = Timeline::totalDuration(document_.clips());
    if (!(total > 0) || !(visibleWidth > 0))
        return;
    // The clamp still applies: 20 s in 1000 points gives 50 points per second, but 200 s would
    // need 5 and gets minZoom, 12.
    setTimelineZoom(visibleWidth / total);
}

// Falls back when no clip lies at the playhead, its source is not found or its rate is not
// positive, so callers never divide by zero. 25 frames per second gives 0.04 s.
double PreviewPlayback::frameDuration() const
{
    if (const std::optional<Timeline::Located> at = Timeline::locate(playhead_, document_.clips())) {
        const TimelineSource* from = document_.source(at->sourceID);
        if (from && from->nominalFPS > 0)
            return 1.0 / from->nominalFPS;
    }
    return 1.0 / fallbackFrameRate;
}

} // namespace vantrel

#include "moc_PreviewPlayback.cpp"
