/*
 * Turns the clips of a request into one composition, with drawing instructions where its frames
 * cannot be shown as they are. build() works out the time ranges, the canvas and the plan first,
 * then opens the sources one at a time and gives each its own tracks. The ranges are inserted once
 * all tracks exist, and the instructions come last because they name the video tracks by id. The
 * first failure ends the build and drops the half-filled composition with it.
 */
#include "editor/engine/CompositionBuilder.h"

#include "editor/engine/EditorLogLines.h"
#include "export/ExportOptions.h"
#include "export/backdrop/BackdropCompositor.h"
#include "export/geometry/BackdropInstruction.h"
#include "editor/log/EditorLog.h"
#include "platform/media/MediaReader.h"

#include <QFile>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vantrel::CompositionBuilder {
namespace {

using media::MediaTime;

// The streams of one source that the composition reads.
struct SourceStreams {
    QString path;
    int video = -1;
    // Every audio stream when sound is wanted: a recording with system sound and a
    // microphone keeps both.
    std::vector<int> audio;
};

// The composition tracks one source fills, each with the stream it reads.
struct SourceTracks {
    QString path;
    int videoStream = -1;
    // Points into the composition, which owns the track. The pointers are held while further
    // tracks are added, so this relies on the composition keeping its tracks in place.
    media::CompositionTrack* video = nullptr;
    std::vector<std::pair<int, media::CompositionTrack*>> audio;
};

CompositionBuildError sourceFailure(const QString& path, media::MediaError reason)
{
    // Keeps the full path; the message for the user cuts it down to the file name, and the log
    // takes the reason instead.
    return CompositionBuildError::SourceFailure{path, std::move(reason)};
}

// Opens a source's file and picks its streams, checking that it still holds what its index
// promises.
std::expected<SourceStreams, CompositionBuildError> openSource(const TimelineSource& source, bool includeAudio,
                                                               std::stop_token stop)
{
    // Tested before the open, so that a moved or deleted file is reported as missing and not as
    // unreadable.
    if (!QFile::exists(source.path))
        return std::unexpected(ExportError::missingSource(QUrl::fromLocalFile(source.path)));
    auto reader = media::MediaReader::open(source.path, std::move(stop));
    if (!reader)
        return std::unexpected(sourceFailure(source.path, reader.error()));
    const media::MovieProbe& probe = (*reader)->probe();
    if (!probe.hasVideo)
        return std::unexpected(ExportError::noVideoTrack());
    SourceStreams streams{source.path, probe.videoStreamIndex, {}};
    if (includeAudio)
        for (const media::AudioStreamInfo& audio : probe.audioStreams)
            streams.audio.push_back(audio.streamIndex);
    // Only the streams that will be read are checked. With sound left out, a file whose sound
    // alone ends early still builds.
    std::vector<int> used = streams.audio;
    used.push_back(streams.video);
    for (const int stream : used)
        if ((*reader)->endsEarly(stream))
            return std::unexpected(sourceFailure(
                source.path, media::MediaError{QStringLiteral("%1 was cut short after it was loaded: stream %2 "
                                                              "ends before its index says")
                                                   .arg(source.path)
                                                   .arg(stream)}));
    return streams;
}

// Inserts a range's stretch of its source into the source's tracks; a source without sound
// leaves an empty stretch on the first sound track, if there is one.
std::expected<void, media::MediaError> insertRange(const SourceTracks& tracks, const TimelineRange& range,
                                                   media::CompositionTrack* firstAudioTrack)
{
    // Picture and sound all take the same source range at the same target start, which keeps them
    // in step.
    const MediaTime at = range.target.start;
    if (auto inserted = tracks.video->insert(tracks.path, tracks.videoStream, range.source, at); !inserted)
        return inserted;
    for (const auto& [stream, track] : tracks.audio)
        if (auto inserted = track->insert(tracks.path, stream, range.source, at); !inserted)
            return inserted;
    // The first sound track may belong to a source that appears later. With a silent clip followed
    // by one with sound, the second clip's track gets an empty stretch over the first clip's
    // range. The other sound tracks get nothing here.
    if (tracks.audio.empty() && firstAudioTrack)
        return firstAudioTrack->insertEmpty(range.target);
    return {};
}

// One instruction per range, each drawing its clip's track through its layer transform;
// none when the composition's frames can be shown as they are.
std::expected<std::shared_ptr<media::VideoComposition>, CompositionBuildError> makeVideoComposition(
    const media::Composition& composition, const QList<TimelineRange>& ranges, const SourceIndex& sources,
    const QHash<TimelineSourceID, int>& videoTracks, QSizeF canvas, const ExportGeometry::Plan& plan,
    const BackdropStyle& requestedBackdrop, std::optional<MediaTime> frameDuration)
{
    const BackdropStyle backdrop = requestedBackdrop.sanitized();
    const bool trims = std::any_of(ranges.begin(), ranges.end(),
                                   [](const TimelineRange& range) { return range.clip.trimsBakedBackdrop; });
    // A null pointer is a success here, not an error. A second video track rules it out even with
    // an identity plan, because the instructions then say which track is drawn in which range.
    if (!trims && !backdrop.enabled && plan.isIdentity && composition.tracks(media::TrackKind::video).size() == 1)
        return nullptr;

    auto video = std::make_shared<media::VideoComposition>();
    for (const TimelineRange& range : ranges) {
        const auto track = videoTracks.constFind(range.clip.sourceID);
        const TimelineSource* source = sources.source(range.clip);
        if (track == videoTracks.constEnd() || !source)
            continue;
        const media::VideoLayer layer{*track, layerTransform(range.clip, *source, canvas, plan)};
        // The choice is the same for the whole composition, so the two kinds of instruction are
        // never mixed in one list.
        if (backdrop.enabled) {
            video->instructions.push_back(std::make_shared<BackdropInstruction>(
                range.target, QList<BackdropLayer>{layer}, backdrop, plan.renderSize));
        } else {
            auto instruction = std::make_shared<media::VideoInstruction>();
            instruction->timeRange = range.target;
            instruction->layers = {layer};
            video->instructions.push_back(std::move(instruction));
        }
    }
    // Reached when each range was skipped above for want of a track or a source.
    if (video->instructions.empty())
        return std::unexpected(ExportError::emptyTimeline());
    video->renderSize = QSize(qRound(plan.renderSize.width()), qRound(plan.renderSize.height()));
    video->frameDuration = frameDuration ? *frameDuration : chooseFrameDuration(ranges, sources);
    video->colour = media::ColourTags{};
    // Every instruction then carries the backdrop, which its compositor draws.
    if (backdrop.enabled)
        video->customCompositor = BackdropCompositor::factory();
    return video;
}

} // namespace

std::expected<BuiltTimeline, CompositionBuildError> build(const Request& request, std::stop_token stop)
{
    const QList<TimelineRange> ranges = TimelineRanges::build(request.clips, TimelineRanges::compositionTimescale);
    if (ranges.isEmpty())
        return std::unexpected(ExportError::emptyTimeline());
    const QSizeF canvas = ExportGeometry::canvasSize(request.clips, request.sources);
    // Written as a negation so that a NaN size is refused as well as zero or a negative one.
    if (!(canvas.width() > 0.0 && canvas.height() > 0.0))
        return std::unexpected(ExportError::noVideoTrack());
    const ExportGeometry::Plan plan = request.plan ? *request.plan : identityPlan(canvas);

    auto composition = std::make_shared<media::Composition>();
    QHash<TimelineSourceID, SourceTracks> tracksBySource;
    QHash<TimelineSourceID, int> videoTrackIDs;
    media::CompositionTrack* firstAudioTrack = nullptr;

    // Tracks in the order the sources first appear on the timeline, one source at a time.
    for (const TimelineSourceID& id : Timeline::distinctSourceIDs(request.clips)) {
        const TimelineSource* source = request.sources[id];
        if (!source)
            return std::unexpected(ExportError::noVideoTrack());
        // The stop token acts only through the opening of a source; neither this loop nor the
        // insertion below tests it.
        auto streams = openSource(*source, request.includeAudio, stop);
        if (!streams)
            return std::unexpected(streams.error());
        SourceTracks tracks{streams->path, streams->video, &composition->addTrack(media::TrackKind::video), {}};
        tracks.video->setPreferredTransform(source->preferredTransform);
        videoTrackIDs.insert(id, tracks.video->id());
        for (const int stream : streams->audio) {
            media::CompositionTrack& audio = composition->addTrack(media::TrackKind::audio);
            tracks.audio.emplace_back(stream, &audio);
            if (!firstAudioTrack)
                firstAudioTrack = &audio;
        }
        tracksBySource.insert(id, std::move(tracks));
    }

    for (const TimelineRange& range : ranges) {
        const auto tracks = tracksBySource.constFind(range.clip.sourceID);
        if (tracks == tracksBySource.constEnd())
            continue;
        if (auto inserted = insertRange(*tracks, range, firstAudioTrack); !inserted)
            return std::unexpected(sourceFailure(tracks->path, inserted.error()));
    }

    auto video = makeVideoComposition(*composition, ranges, request.sources, videoTrackIDs, canvas, plan,
                                      request.backdrop, request.frameDuration);
    // Tests for an error, not for a null video composition, which passes through into the result.
    if (!video)
        return std::unexpected(video.error());
    return BuiltTimeline{std::move(composition), std::move(*video), canvas, plan.renderSize, ranges};
}

// Takes the highest declared rate among the sources in use, rounded to a whole number and never
// above defaultFrameRate. Sources that declare no rate are left out, and the default stands when
// none declares one.
MediaTime chooseFrameDuration(const QList<TimelineRange>& ranges, const SourceIndex& sources)
{
    // A set, so that a source cut into many clips counts once. Its order is not fixed, so the
    // logged rates may come in any order.
    QSet<TimelineSourceID> ids;
    for (const TimelineRange& range : ranges)
        ids.insert(range.clip.sourceID);
    std::vector<double> rates;
    for (const TimelineSourceID& id : ids)
        if (const TimelineSource* source = sources[id]; source && source->nominalFPS > 0.0)
            rates.push_back(source->nominalFPS);

    int fps = defaultFrameRate;
    if (!rates.empty()) {
        const double highest = *std::max_element(rates.begin(), rates.end());
        // With 24 and 29.97 the highest is 29.97, which gives 30 unless the default is lower than
        // 29.97.
        fps = highest > defaultFrameRate ? defaultFrameRate : static_cast<int>(std::round(highest));
    }
    QStringList kept;
    // The log cuts the fraction off instead of rounding, so 29.97 is listed as 29 beside a chosen
    // rate of 30.
    for (const double rate : rates)
        kept.append(QString::number(static_cast<long long>(rate)));
    qCInfo(lcEditor, EditorLogLines::compositionFrameRate, fps,
           qUtf8Printable(QStringLiteral("[%1]").arg(kept.join(QStringLiteral(", ")))));
    // A declared rate such as 0.4 rounds to 0; the floor of 1 keeps the divisor from being zero.
    return MediaTime(1, fps < 2 ? 1 : fps);
}

// Stands in when the request brings no plan. It goes through the same ExportGeometry::plan() call
// as a plan with real options, so both follow the same rules.
ExportGeometry::Plan identityPlan(QSizeF canvas)
{
    // The export's plan without a crop ratio, a resolution cap or a GIF's width cap.
    ExportOptions keepAll;
    keepAll.format = ExportFormat::mp4;
    keepAll.resolution = ExportResolution::original;
    keepAll.aspect = ExportAspect::original;
    return ExportGeometry::plan(canvas, keepAll);
}

// Maps a stored picture into the render area in steps: upright, moved to the origin, the kept
// content's corner moved to the origin, then placed. In a QTransform product the left factor
// applies first, so the order of the factors matters.
QTransform layerTransform(const TimelineClip& clip, const TimelineSource& source, QSizeF canvas,
                          const ExportGeometry::Plan& plan)
{
    const QTransform& turn = source.preferredTransform;
    const QRectF oriented = turn.mapRect(QRectF(QPointF(0, 0), source.naturalSize));
    // Rounding removes the tiny errors a rotation can leave, which could otherwise defeat the
    // exact size comparison below.
    const QSizeF upright(std::round(std::abs(oriented.width())), std::round(std::abs(oriented.height())));
    const QRectF content = clip.trimsBakedBackdrop ? BackdropStyle::legacyBakedContentRect(upright)
                                                   : QRectF(QPointF(0, 0), upright);
    const QTransform toContent = turn * QTransform::fromTranslate(-oriented.x(), -oriented.y())
                                 * QTransform::fromTranslate(-content.x(), -content.y());
    // Content as large as the canvas follows the plan's own transform, including any crop it
    // holds. Content of another size is fitted into the render size instead and does not use that
    // transform.
    if (content.width() == canvas.width() && content.height() == canvas.height())
        return toContent * plan.transform;
    const QRectF fitted = ExportGeometry::fitRect(content.size(), plan.renderSize, true);
    // An empty fitted rectangle would scale the picture down to nothing, so the plan's transform
    // is used instead.
    if (!(fitted.width() > 0.0 && fitted.height() > 0.0))
        return toContent * plan.transform;
    // Scaling comes before the move, so the offset itself is not scaled. Content of 640x360 with a
    // fitted rectangle of 1280x720 at (320, 180) is doubled, and its far corner lands at (1600,
    // 900).
    return toContent * QTransform::fromScale(fitted.width() / content.width(), fitted.height() / content.height())
           * QTransform::fromTranslate(fitted.x(), fitted.y());
}

} // namespace vantrel::CompositionBuilder
