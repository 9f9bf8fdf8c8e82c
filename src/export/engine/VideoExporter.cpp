/*
 * Turns a timeline request into a finished movie or GIF at the destination path. run has
 * compositionRequest check the request and plan the canvas, passes the result to the composition
 * builder, then hands the built timeline to writeGif or writeMovie. Both write beside the
 * destination and take its name only near the end, so until then an older file there stays as it
 * was. The stop token is looked at between stages, and readFailure and writeFailure test it first,
 * so an error provoked by cancelling is reported as a cancellation.
 */
#include "export/engine/VideoExporter.h"

#include "editor/engine/CompositionBuilder.h"
#include "timeline/SourceIndex.h"
#include "export/ExportLogLines.h"
#include "export/geometry/ExportGeometry.h"
#include "export/gif/GIFEncoder.h"
#include "export/ExportLog.h"
#include "platform/media/AudioEncoder.h"
#include "platform/media/CompositionAudio.h"
#include "platform/FilePlacement.h"
#include "platform/media/FrameRenderer.h"
#include "platform/media/Muxer.h"
#include "platform/media/VideoEncoder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace vantrel {

QString ExportFailure::errorDescription() const
{
    // A failure holds either an ExportError, which words itself, or only a media description;
    // typeName makes the same choice.
    if (error_)
        return error_->errorDescription();
    return mediaDescription_;
}

std::string_view ExportFailure::typeName() const
{
    return error_ ? ExportError::typeName : std::string_view("MediaError");
}

namespace VideoExporter {

namespace {

using Clock = std::chrono::steady_clock;

// Encoder ticks per second: every frame rate the composition may have lands on a whole tick.
constexpr int videoTimescale = 90000;
constexpr int audioBlockFrames = 4096;

QString hiddenPartPath(const QString& destination)
{
    // Stays in the destination's own folder: "/a/film.mp4" gives "/a/.film.mp4.part".
    const QFileInfo info(destination);
    return info.dir().filePath(QStringLiteral(".%1.part").arg(info.fileName()));
}

// Throttles progress to one report per interval; the last fraction always goes out via done().
class ProgressPacer {
public:
    explicit ProgressPacer(const Progress& progress) : progress_(progress) {}

    void report(double fraction)
    {
        if (!progress_)
            return;
        const auto now = Clock::now();
        // reported_ lets the first report through whatever the clock says. A fraction that comes
        // too early is dropped, not kept for later, which is why the end needs done().
        if (reported_ && now - last_ < std::chrono::duration<double>(progressInterval))
            return;
        reported_ = true;
        last_ = now;
        progress_(std::clamp(fraction, 0.0, 1.0));
    }
    void done()
    {
        if (progress_)
            progress_(1.0);
    }

private:
    // A reference, so the callback given to the constructor must outlive the pacer.
    const Progress& progress_;
    bool reported_ = false;
    Clock::time_point last_{};
};

ExportFailure readFailure(std::stop_token stop, const media::MediaError& error)
{
    // Tested before logging, because a stop request can itself make a read fail; the user then
    // sees a cancellation and no warning is logged.
    if (stop.stop_requested())
        return ExportFailure::cancelled();
    qCWarning(lcExport, "Could not read a frame: %s", qUtf8Printable(error.message));
    return ExportError::cannotReadSource();
}

media::MediaError mediaError(const FileError& error)
{
    return media::MediaError::fromErrno(error.code, error.path);
}

ExportFailure writeFailure(std::stop_token stop, const QString& destination, const media::MediaError& error)
{
    if (stop.stop_requested())
        return ExportFailure::cancelled();
    qCWarning(lcExport, "Could not write the file: %s", qUtf8Printable(error.message));
    return ExportError::cannotWriteFile(QUrl::fromLocalFile(destination));
}

std::expected<void, ExportFailure> writeMovie(const BuiltTimeline& built, const Request& request,
                                              const Progress& progress, std::stop_token stop)
{
    const bool mov = request.options.format == ExportFormat::mov;
    const QSize size(static_cast<int>(built.renderSize.width()), static_cast<int>(built.renderSize.height()));

    auto renderer = media::FrameRenderer::create(built.composition, built.videoComposition, stop);
    if (!renderer)
        return std::unexpected(readFailure(stop, renderer.error()));
    const media::MediaTime frameDuration = (*renderer)->frameDuration();
    const double durationSeconds = (*renderer)->duration().seconds();

    // The encoder opens at the render size before anything is written: a size it refuses is
    // an encoder this computer does not have for this export.
    media::VideoEncoderConfig config;
    config.width = size.width();
    config.height = size.height();
    // Rounded to a whole rate of at least 1: frames of 1001/30000 s give 29.97, so 30, and a key
    // frame interval of 120 frames. The exact times still travel in each frame's pts.
    config.frameRate = std::max(1, static_cast<int>(std::lround(1.0 / frameDuration.seconds())));
    config.keyFrameInterval = config.frameRate * 4;
    config.timeBase = media::TimeBase{1, videoTimescale};
    config.codec = mov ? media::VideoCodec::hevc : media::VideoCodec::h264;
    config.matrix = media::ColourMatrix::bt709;
    config.crf = mov ? movCrf : mp4Crf;
    config.preset = QString::fromLatin1(encoderPreset);
    config.hevcPoolThreads = media::VideoEncoder::availableCores();
    auto video = media::VideoEncoder::create(config);
    if (!video) {
        qCWarning(lcExport, "The encoder did not open: %s", qUtf8Printable(video.error().message));
        return std::unexpected(ExportError::unsupportedPreset(encoderTitle(request.options.format)));
    }

    // Both stay null when the options drop the sound or the composition has no audio track;
    // otherwise both are set. Later code tests just one of them and relies on this pairing.
    std::unique_ptr<media::CompositionAudio> mix;
    std::unique_ptr<media::AudioEncoder> audio;
    if (!request.options.dropsAudio() && !built.composition->tracks(media::TrackKind::audio).empty()) {
        auto made = media::CompositionAudio::create(built.composition, stop);
        if (!made)
            return std::unexpected(readFailure(stop, made.error()));
        mix = std::move(*made);
        auto encoder = media::AudioEncoder::create({});
        if (!encoder)
            return std::unexpected(ExportFailure::media(encoder.error().message));
        audio = std::move(*encoder);
    }

    // Last look at the stop token before the muxer creates its output file.
    if (stop.stop_requested())
        return std::unexpected(ExportFailure::cancelled());

    // Written without a name (or under a hidden one) beside the destination; the muxer
    // removes it on every way out but a finished file.
    auto muxer = media::Muxer::create(hiddenPartPath(request.destination),
                                      mov ? media::ContainerFormat::mov : media::ContainerFormat::mp4);
    if (!muxer)
        return std::unexpected(writeFailure(stop, request.destination, muxer.error()));
    // Streams are added before start(), and the indexes returned here tell the packet handlers
    // which track to write to.
    auto videoStream = (*muxer)->addStream(**video);
    if (!videoStream)
        return std::unexpected(ExportFailure::media(videoStream.error().message));
    int audioStream = -1;
    if (audio) {
        auto added = (*muxer)->addStream(*audio);
        if (!added)
            return std::unexpected(ExportFailure::media(added.error().message));
        audioStream = *added;
    }
    if (auto started = (*muxer)->start(); !started)
        return std::unexpected(writeFailure(stop, request.destination, started.error()));

    // Encoders pass packets straight to the muxer, so a failed write comes back looking like an
    // encoder error. The handlers note the write's own error here, which lets encodeFailure blame
    // the destination file instead of the encoder. The handlers capture this variable by
    // reference, so it has to outlive them.
    std::optional<media::MediaError> writeError;
    const auto into = [&](int stream) {
        return [&, stream](AVPacket* packet) -> std::expected<void, media::MediaError> {
            auto written = (*muxer)->write(stream, packet);
            if (!written)
                writeError = written.error();
            return written;
        };
    };
    const media::PacketHandler videoOut = into(*videoStream);
    // Without sound this handler carries stream -1, but it is then never called: writeAudio does
    // nothing without a mix, and the audio flush sits behind the same test.
    const media::PacketHandler audioOut = into(audioStream);
    const auto encodeFailure = [&](const media::MediaError& error) {
        if (writeError)
            return writeFailure(stop, request.destination, *writeError);
        return stop.stop_requested() ? ExportFailure::cancelled() : ExportFailure::media(error.message);
    };

    std::vector<float> samples(static_cast<std::size_t>(audioBlockFrames) * media::CompositionAudio::channels);
    // Mixes sound up to sample frame `until` into the audio track.
    const auto writeAudio = [&](int64_t until) -> std::expected<void, ExportFailure> {
        // Works in blocks that fit the samples buffer: from position 0 to 10000, full reads take
        // 4096, 4096 and then 1808 sample frames. Without a mix, or when the position has already
        // reached `until`, nothing happens.
        while (mix && mix->position() < until) {
            const int wanted = static_cast<int>(std::min<int64_t>(audioBlockFrames, until - mix->position()));
            // Taken before the read, so that the block is stamped with the time of its first
            // sample frame.
            const int64_t position = mix->position();
            auto read = mix->read(samples.data(), wanted);
            if (!read)
                return std::unexpected(readFailure(stop, read.error()));
            // The mix has nothing more to give; without this exit the loop would spin, as the
            // position would not reach `until`.
            if (*read == 0)
                break;
            if (auto appended = audio->append(samples.data(), *read, media::CompositionAudio::sampleRate,
                                              media::CompositionAudio::channels, position, audioOut);
                !appended)
                return std::unexpected(encodeFailure(appended.error()));
        }
        return {};
    };

    ProgressPacer pacer(progress);
    (*renderer)->seek(media::MediaTime::zero());
    for (;;) {
        if (stop.stop_requested())
            return std::unexpected(ExportFailure::cancelled());
        auto next = (*renderer)->nextFrame();
        if (!next)
            return std::unexpected(readFailure(stop, next.error()));
        // A successful result that holds no frame marks the end of the video.
        if (!*next)
            break;
        const media::RenderedFrame& frame = **next;
        // At 30 frames a second the frames land on ticks 0, 3000, 6000 and so on.
        const int64_t pts = frame.time.convertScale(videoTimescale).value;
        if (auto encoded = (*video)->encode(*frame.picture, pts, videoOut); !encoded)
            return std::unexpected(encodeFailure(encoded.error()));
        const double written = (frame.time + frameDuration).seconds();
        // Sound is brought up to the end of the frame just encoded, so the two tracks advance
        // together in the file instead of one following the other whole. The target is worked out
        // from the frame's time, not added up, so rounding does not build up over a long export.
        if (auto mixed = writeAudio(std::llround(written * media::CompositionAudio::sampleRate)); !mixed)
            return std::unexpected(mixed.error());
        // A zero duration would divide by zero, so it counts as complete.
        pacer.report(durationSeconds > 0 ? written / durationSeconds : 1.0);
    }
    // The encoder may still hold frames it has delayed; their packets have to reach the muxer
    // before finish() closes the file.
    if (auto flushed = (*video)->flush(videoOut); !flushed)
        return std::unexpected(encodeFailure(flushed.error()));
    if (mix) {
        // The sound can run past the last frame, so the rest of the mix is written before the
        // audio encoder is flushed.
        if (auto mixed = writeAudio(mix->length()); !mixed)
            return std::unexpected(mixed.error());
        if (auto flushed = audio->flush(audioOut); !flushed)
            return std::unexpected(encodeFailure(flushed.error()));
    }
    // From here on a stop request no longer halts the export; it only changes how a failure in
    // finishing or placing is reported.
    if (stop.stop_requested())
        return std::unexpected(ExportFailure::cancelled());
    if (auto finished = (*muxer)->finish(); !finished)
        return std::unexpected(writeFailure(stop, request.destination, finished.error()));

    // The complete file takes the confirmed name; a file there before is replaced only now.
    if (auto placed = (*muxer)->placeOver(request.destination, FilePlacement::documentModeFor(request.destination));
        !placed) {
        (void)(*muxer)->abandon();
        return std::unexpected(writeFailure(stop, request.destination, placed.error()));
    }
    // Sent only once the file has its final name, so this closing 1.0 means the export succeeded.
    pacer.done();
    return {};
}

std::expected<void, ExportFailure> writeGif(const BuiltTimeline& built, const Request& request,
                                            const Progress& progress, std::stop_token stop)
{
    // The file is claimed first (nameless, or under a hidden name), so no other file is ever
    // written over. The encoder writes through this descriptor only: no name is ever opened.
    auto claimed = FilePlacement::HiddenFile::at(hiddenPartPath(request.destination), true, 0666,
                                                 FilePlacement::Leftover::none);
    if (!claimed)
        return std::unexpected(writeFailure(stop, request.destination, mediaError(claimed.error())));
    // A nameless claim has an empty path; the hidden path then only fills in the request's URL,
    // while the bytes go through the descriptor.
    const QString written = claimed->path().isEmpty() ? hiddenPartPath(request.destination) : claimed->path();

    GIFEncoder::Request gif;
    gif.asset = built.composition;
    gif.videoComposition = built.videoComposition;
    gif.duration = built.composition->duration().seconds();
    gif.fps = static_cast<int>(request.options.gifFPS);
    gif.loopForever = request.options.gifLoopForever;
    gif.outputURL = QUrl::fromLocalFile(written);
    gif.outputFd = claimed->fd();
    // The callback goes to the encoder as it is, without the pacer that writeMovie uses.
    auto encoded = GIFEncoder::encode(gif, progress, stop);
    if (!encoded) {
        (void)claimed->remove();
        // The stop token is tested as well as the Cancelled result, since a stopped read may come
        // back as a media error and would otherwise be reported as an unreadable source.
        if (stop.stop_requested() || std::holds_alternative<GIFEncoder::Cancelled>(encoded.error()))
            return std::unexpected(ExportFailure::cancelled());
        if (const auto* error = std::get_if<media::MediaError>(&encoded.error()))
            return std::unexpected(readFailure(stop, *error));
        // Cancelled and MediaError have been dealt with above, so the variant must hold an
        // ExportError here; std::get would throw for anything else.
        const ExportError& error = std::get<ExportError>(encoded.error());
        // The file the user knows is the destination, not the hidden one.
        if (error.kind() == ExportError::Kind::cannotWriteFile)
            return std::unexpected(ExportError::cannotWriteFile(QUrl::fromLocalFile(request.destination)));
        return std::unexpected(error);
    }
    if (auto placed = claimed->placeOver(request.destination, FilePlacement::documentModeFor(request.destination));
        !placed) {
        (void)claimed->remove();
        return std::unexpected(writeFailure(stop, request.destination, mediaError(placed.error())));
    }
    if (progress)
        progress(1.0);
    return {};
}

} // namespace

QString encoderTitle(ExportFormat format)
{
    switch (format) {
    case ExportFormat::mp4:
        return QStringLiteral("MP4 (H.264)");
    case ExportFormat::mov:
        return QStringLiteral("MOV (HEVC)");
    case ExportFormat::gif:
        break;
    }
    return QStringLiteral("GIF");
}

// Three tests run for each source, because one file can be reached in several ways: through
// symbolic links, through a differently spelled path, or through a hard link. One match is enough.
bool isSourceFile(const QString& destination, const QList<TimelineSource>& sources)
{
    const QFileInfo target(destination);
    const QString canonical = target.canonicalFilePath();
    struct stat targetStat {};
    const bool exists = ::stat(QFile::encodeName(destination).constData(), &targetStat) == 0;
    for (const TimelineSource& source : sources) {
        // canonicalFilePath() is empty for a file that does not exist. Without the first test, a
        // new destination would match a source that has gone missing.
        if (!canonical.isEmpty() && QFileInfo(source.path).canonicalFilePath() == canonical)
            return true;
        // Compares spelling alone, so it works even when neither file exists: "/a/x/../b.mov" and
        // "/a/b.mov" both clean to "/a/b.mov".
        if (QDir::cleanPath(QFileInfo(source.path).absoluteFilePath()) == QDir::cleanPath(target.absoluteFilePath()))
            return true;
        struct stat sourceStat {};
        // Hard links have different paths but share device and inode numbers. These mean something
        // only if both stat calls succeeded, hence `exists`.
        if (exists && ::stat(QFile::encodeName(source.path).constData(), &sourceStat) == 0
            && sourceStat.st_dev == targetStat.st_dev && sourceStat.st_ino == targetStat.st_ino)
            return true;
    }
    return false;
}

std::expected<CompositionBuilder::Request, ExportFailure> compositionRequest(const Request& request)
{
    // A clip whose end equals or precedes its start has no length; one clip with length is enough
    // to go on.
    const bool hasLength = std::ranges::any_of(request.clips,
                                               [](const TimelineClip& clip) { return clip.end > clip.start; });
    if (!hasLength)
        return std::unexpected(ExportError::emptyTimeline());

    const SourceIndex index(request.sources);
    const QSizeF canvas = ExportGeometry::canvasSize(request.clips, index);
    // Written as a negated comparison so that NaN is refused along with zero and negative sides.
    if (!(canvas.width() > 0) || !(canvas.height() > 0))
        return std::unexpected(ExportError::noVideoTrack());

    // The destination is checked before anything is written: exporting over one of the
    // timeline's own files would destroy what the export reads.
    if (isSourceFile(request.destination, request.sources))
        return std::unexpected(ExportError::destinationIsSource(QUrl::fromLocalFile(request.destination)));

    ExportGeometry::Plan plan = ExportGeometry::plan(canvas, request.options);
    // run refuses a GIF whose build has no videoComposition, so a GIF plan never goes to the
    // builder marked as an identity.
    if (request.options.format == ExportFormat::gif)
        plan.isIdentity = false;

    CompositionBuilder::Request build;
    build.clips = request.clips;
    build.sources = index;
    // The same dropsAudio() test guards the audio encoder in writeMovie, so the two have to agree.
    build.includeAudio = !request.options.dropsAudio();
    build.backdrop = request.backdrop;
    build.plan = plan;
    return build;
}

std::expected<void, ExportFailure> run(const Request& request, const Progress& progress, std::stop_token stop)
{
    auto build = compositionRequest(request);
    if (!build)
        return std::unexpected(build.error());
    auto built = CompositionBuilder::build(*build, stop);
    if (!built) {
        // Checked first, because a cancelled build also ends up here as an error.
        if (stop.stop_requested())
            return std::unexpected(ExportFailure::cancelled());
        // An ExportError inside the build error is passed on as it is; other causes are logged in
        // detail and reported as an unreadable source.
        if (const ExportError* error = built.error().exportError())
            return std::unexpected(*error);
        qCWarning(lcExport, "Could not build the timeline: %s", qUtf8Printable(built.error().logDescription()));
        return std::unexpected(ExportError::cannotReadSource());
    }

    const QSizeF canvas = built->canvasSize;
    qCInfo(lcExport, ExportLogLines::exportStarted, qUtf8Printable(rawValue(request.options.format)),
           static_cast<long>(built->renderSize.width()), static_cast<long>(built->renderSize.height()),
           static_cast<long>(canvas.width()), static_cast<long>(canvas.height()),
           static_cast<long>(request.clips.size()),
           static_cast<long>(Timeline::distinctSourceIDs(request.clips).size()), built->videoComposition ? 1 : 0);

    if (stop.stop_requested())
        return std::unexpected(ExportFailure::cancelled());

    if (request.options.format == ExportFormat::gif) {
        // writeGif hands this pointer to the encoder, so a build without one stops here, before a
        // file is claimed.
        if (!built->videoComposition)
            return std::unexpected(ExportError::cannotExport());
        return writeGif(*built, request, progress, stop);
    }
    return writeMovie(*built, request, progress, stop);
}

} // namespace VideoExporter
} // namespace vantrel
