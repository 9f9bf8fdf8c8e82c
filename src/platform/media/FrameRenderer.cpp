#include "platform/media/FrameRenderer.h"

#include "core/ThreadNames.h"
#include "platform/media/StreamDecoder.h"

#include <QPainter>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <future>
#include <list>
#include <map>

namespace vantrel::media {
namespace {

// Exact reads keep this many files open, the most recently used.
constexpr size_t exactDecoders = 3;
// The file read last keeps its last frames decoded, so that a scrub going back by a few
// frames at a time seldom decodes from a key frame again (a fifth of a second at 60 fps),
// in no more than 40 MiB (all 12 at 1080p, 3 at 4K).
constexpr size_t recentExactFrames = 12;
constexpr size_t recentExactBytes = size_t{40} << 20;
// A stretch starting this soon is primed.
constexpr MediaTime primeHorizon(3, 1);

MediaError renderError(int code, const QString& what)
{
    return MediaError::fromAv(code, QStringLiteral("rendering: %1").arg(what));
}

// Whether drawing through `transform` moves whole pixels only (a whole translation, maybe
// with quarter turns): then no filtering is needed, and none is used.
bool movesWholePixels(const QTransform& transform)
{
    if (transform.type() > QTransform::TxRotate)
        return false;
    const auto whole = [](double v) { return std::abs(v - std::round(v)) < 1e-9; };
    const bool axisAligned = (whole(transform.m11()) && whole(transform.m12()) && whole(transform.m21())
                              && whole(transform.m22()))
                             && std::abs(std::abs(transform.determinant()) - 1.0) < 1e-9;
    return axisAligned && whole(transform.dx()) && whole(transform.dy());
}

// The layers' frames drawn through their placements over black.
std::expected<PixelBufferRef, MediaError> drawLayers(const CompositorRequest& request, PictureRecycler& pictures)
{
    const VideoInstruction* instruction = request.instruction.get();
    const QSize size = request.renderSize;
    if (instruction && instruction->layers.size() == 1 && request.sourceFrames.size() == 1) {
        // One picture that fills the frame as it is: it is the frame.
        const PixelBufferRef& only = request.sourceFrames.front().second;
        if (instruction->layers.front().transform.isIdentity() && only->width() == size.width()
            && only->height() == size.height())
            return only;
    }
    PixelBufferRef out = pictures.take(size.width(), size.height());
    if (!out)
        return std::unexpected(renderError(AVERROR(ENOMEM), QStringLiteral("no memory for a frame")));
    drawLayersOverBlack(request, *out);
    return out;
}

} // namespace

void drawLayersOverBlack(const VideoInstruction* instruction, const std::vector<std::pair<int, PixelBufferRef>>& frames,
                         PixelBuffer& out)
{
    CompositorRequest request;
    request.instruction = std::shared_ptr<const VideoInstruction>(instruction, [](const VideoInstruction*) {});
    request.sourceFrames = frames;
    drawLayersOverBlack(request, out);
}

void drawLayersOverBlack(const CompositorRequest& request, PixelBuffer& out)
{
    QImage canvas = out.wrapped(QImage::Format_RGB32);
    canvas.fill(Qt::black);
    const VideoInstruction* instruction = request.instruction.get();
    if (!instruction)
        return;
    QPainter painter(&canvas);
    for (const VideoLayer& layer : instruction->layers) {
        const PixelBufferRef frame = request.sourceFrame(layer.trackID);
        if (!frame)
            continue;
        const QTransform placement = request.placement(layer.trackID, layer.transform);
        painter.setTransform(placement);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, !movesWholePixels(placement));
        painter.drawImage(QPointF(0, 0), frame->wrapped(QImage::Format_RGB32));
    }
}

namespace {

struct FileKey {
    QString path;
    int stream = -1;
    friend bool operator==(const FileKey&, const FileKey&) = default;
};

// The decoder of a stretch about to be read, opened and decoded up to the stretch's first
// frame on a thread of its own: opening a file and decoding from the key frame before a cut
// take longer than a frame, and the frames of the stretch being read go on meanwhile. Going
// before it is taken ends the decoding at the next few frames and waits for it.
class PrimedDecoder {
public:
    using Result = std::expected<std::unique_ptr<VideoStreamDecoder>, MediaError>;

    PrimedDecoder(const CompositionSegment& segment, std::stop_token stop, int maxThreads)
    {
        ready_ = std::async(std::launch::async,
                            [this, path = segment.path, index = segment.streamIndex, start = segment.source.start,
                             stop = std::move(stop), maxThreads]() -> Result {
                                ThreadNames::nameCurrentThread(ThreadNames::primer);
                                auto opened = VideoStreamDecoder::open(path, index, stop, maxThreads);
                                if (!opened)
                                    return std::unexpected(opened.error());
                                for (;;) {
                                    if (dropped_.load(std::memory_order_relaxed))
                                        return std::unexpected(
                                            renderError(AVERROR_EXIT, QStringLiteral("priming %1 given up").arg(path)));
                                    auto primed = (*opened)->prime(start, chunkFrames);
                                    if (!primed)
                                        return std::unexpected(primed.error());
                                    if (*primed)
                                        return std::move(*opened);
                                }
                            });
    }
    ~PrimedDecoder()
    {
        dropped_.store(true, std::memory_order_relaxed);
        if (ready_.valid())
            ready_.wait();
    }
    PrimedDecoder(const PrimedDecoder&) = delete;
    PrimedDecoder& operator=(const PrimedDecoder&) = delete;

    // The decoder, waiting for it when it is not ready yet.
    Result take() { return ready_.get(); }

private:
    static constexpr int chunkFrames = 4;
    std::atomic<bool> dropped_ = false;
    std::future<Result> ready_;
};

// One video track read frame after frame: the decoder of the stretch being read and the one
// primed for the next stretch with a file.
struct TrackCursor {
    const CompositionTrack* track = nullptr;
    size_t segment = SIZE_MAX;
    std::unique_ptr<VideoStreamDecoder> current;
    size_t primed = SIZE_MAX;
    std::unique_ptr<PrimedDecoder> next;
};

} // namespace

struct FrameRenderer::Impl {
    std::shared_ptr<const Composition> composition;
    std::shared_ptr<const VideoComposition> video;
    std::unique_ptr<VideoCompositor> compositor;
    PictureRecycler pictures;
    std::stop_token stop;
    int decoderThreads = 0; // at most, per decoder; 0: FFmpeg's choice
    MediaTime duration;

    // Exact reads: one decoder per file, the most recently used first.
    std::list<std::unique_ptr<VideoStreamDecoder>> exact;
    // Frames in turn.
    std::map<int, TrackCursor> cursors;
    MediaTime nextTime = MediaTime::zero();
    // Pixels of the frames handed out per pixel of the render size, and their size.
    double scale = 1.0;
    QSize scaledSize;

    // The size track `id`'s pictures are wanted at for a frame of `instruction`: at scale 1
    // as coded; below it, no larger than the layer shows them in the scaled frame (and never
    // larger than coded). Empty: as coded.
    QSize pictureSize(const VideoInstruction* instruction, int id, QSize coded) const
    {
        if (scale >= 1.0 || !instruction || coded.isEmpty())
            return {};
        const auto layer = std::find_if(instruction->layers.begin(), instruction->layers.end(),
                                        [&](const VideoLayer& candidate) { return candidate.trackID == id; });
        if (layer == instruction->layers.end())
            return {};
        // How long a coded pixel's sides come out in the scaled frame.
        const QTransform shown = layer->transform * QTransform::fromScale(scale, scale);
        const double across = std::hypot(shown.m11(), shown.m12());
        const double down = std::hypot(shown.m21(), shown.m22());
        if (!std::isfinite(across) || !std::isfinite(down))
            return {};
        const auto side = [](int codedSide, double factor) {
            return std::clamp(static_cast<int>(std::lround(codedSide * std::min(1.0, factor))), 1, codedSide);
        };
        const QSize size(side(coded.width(), across), side(coded.height(), down));
        return size == coded ? QSize() : size;
    }

    // Asks `decoder` for track `id`'s pictures at the size this frame wants them, and notes
    // how far they are reduced.
    void sizePictures(VideoStreamDecoder& decoder, const VideoInstruction* instruction, int id,
                      std::vector<std::pair<int, QSizeF>>& scales) const
    {
        const QSize coded = decoder.codedSize();
        const QSize size = pictureSize(instruction, id, coded);
        decoder.setPictureSize(size);
        if (!size.isEmpty())
            scales.emplace_back(id, QSizeF(static_cast<double>(size.width()) / coded.width(),
                                           static_cast<double>(size.height()) / coded.height()));
    }

    static bool reads(const VideoStreamDecoder& decoder, const CompositionSegment& segment)
    {
        return decoder.path() == segment.path && decoder.streamIndex() == segment.streamIndex;
    }

    // The exact reads' decoder of a file. One that frames in turn were reading is taken
    // over (it stands where they left off); the others they held are let go, so that only
    // one way of reading keeps decoders at a time.
    std::expected<VideoStreamDecoder*, MediaError> exactDecoder(const CompositionSegment& segment)
    {
        const auto found = std::find_if(exact.begin(), exact.end(),
                                        [&](const auto& decoder) { return reads(*decoder, segment); });
        if (found != exact.end()) {
            exact.splice(exact.begin(), exact, found);
        } else {
            std::unique_ptr<VideoStreamDecoder> decoder;
            for (auto& [id, cursor] : cursors)
                if (cursor.current && reads(*cursor.current, segment)) {
                    decoder = std::move(cursor.current);
                    break;
                }
            if (!decoder) {
                auto opened = VideoStreamDecoder::open(segment.path, segment.streamIndex, stop, decoderThreads);
                if (!opened)
                    return std::unexpected(opened.error());
                decoder = std::move(*opened);
            }
            exact.push_front(std::move(decoder));
            if (exact.size() > exactDecoders)
                exact.pop_back();
        }
        for (auto& decoder : exact)
            decoder->keepRecentFrames(decoder == exact.front() ? recentExactFrames : 0, recentExactBytes);
        for (auto& [id, cursor] : cursors) {
            cursor.current.reset();
            cursor.next.reset();
            cursor.segment = cursor.primed = SIZE_MAX;
        }
        return exact.front().get();
    }

    // A decoder for frames in turn to read `segment` with: the exact reads' one of its file
    // when there is one (often it stands right where they begin), else a new one.
    std::expected<std::unique_ptr<VideoStreamDecoder>, MediaError> sequentialDecoder(const CompositionSegment& segment)
    {
        const auto found = std::find_if(exact.begin(), exact.end(),
                                        [&](const auto& decoder) { return reads(*decoder, segment); });
        if (found == exact.end())
            return VideoStreamDecoder::open(segment.path, segment.streamIndex, stop, decoderThreads);
        std::unique_ptr<VideoStreamDecoder> decoder = std::move(*found);
        exact.erase(found);
        decoder->keepRecentFrames(0);
        return decoder;
    }

    std::expected<PixelBufferRef, MediaError> compose(MediaTime time,
                                                      std::shared_ptr<const VideoInstruction> instruction,
                                                      std::vector<std::pair<int, PixelBufferRef>> frames,
                                                      std::vector<std::pair<int, QSizeF>> scales)
    {
        CompositorRequest request{time,  std::move(instruction), scaledSize, std::move(frames),
                                  scale, std::move(scales)};
        if (!compositor)
            return drawLayers(request, pictures);
        auto composed = compositor->compose(request);
        if (!composed)
            return std::unexpected(composed.error());
        if (!*composed || (*composed)->width() != scaledSize.width() || (*composed)->height() != scaledSize.height())
            return std::unexpected(renderError(AVERROR(EINVAL), QStringLiteral("the compositor gave no frame of the "
                                                                               "render size")));
        return std::move(*composed);
    }

    // The tracks an instruction draws, each once.
    static std::vector<int> trackIDs(const VideoInstruction* instruction)
    {
        std::vector<int> ids;
        if (!instruction)
            return ids;
        for (const VideoLayer& layer : instruction->layers)
            if (std::find(ids.begin(), ids.end(), layer.trackID) == ids.end())
                ids.push_back(layer.trackID);
        return ids;
    }

    std::expected<PixelBufferRef, MediaError> exactFrame(MediaTime time)
    {
        auto instruction = video->instructionAt(time);
        std::vector<std::pair<int, PixelBufferRef>> frames;
        std::vector<std::pair<int, QSizeF>> scales;
        for (int id : trackIDs(instruction.get())) {
            const CompositionTrack* track = composition->track(id);
            const CompositionSegment* segment = track ? track->segmentAt(time) : nullptr;
            if (!segment || segment->isEmpty())
                continue;
            auto decoder = exactDecoder(*segment);
            if (!decoder)
                return std::unexpected(decoder.error());
            sizePictures(**decoder, instruction.get(), id, scales);
            auto frame = (*decoder)->frameAt(segment->sourceTime(time));
            if (!frame)
                return std::unexpected(frame.error());
            frames.emplace_back(id, std::move(*frame));
        }
        return compose(time, std::move(instruction), std::move(frames), std::move(scales));
    }

    static size_t segmentIndex(const CompositionTrack& track, MediaTime time)
    {
        const CompositionSegment* segment = track.segmentAt(time);
        return segment ? static_cast<size_t>(segment - track.segments().data()) : SIZE_MAX;
    }

    // Whether `later` goes on in the same file exactly where `earlier` ends.
    static bool continues(const CompositionSegment& earlier, const CompositionSegment& later)
    {
        return earlier.path == later.path && earlier.streamIndex == later.streamIndex
               && later.source.start == earlier.source.end();
    }

    // The decoder of one track at `time`, its cursor moved to the stretch there, and the
    // source time it reads; none where the track shows nothing.
    std::expected<VideoStreamDecoder*, MediaError> sequentialDecoderAt(TrackCursor& cursor, MediaTime time,
                                                                       MediaTime& sourceTime)
    {
        const size_t index = segmentIndex(*cursor.track, time);
        if (index == SIZE_MAX || cursor.track->segments()[index].isEmpty())
            return nullptr;
        const auto& segments = cursor.track->segments();
        if (index != cursor.segment) {
            const CompositionSegment& segment = segments[index];
            if (cursor.primed == index && cursor.next) {
                auto taken = cursor.next->take();
                cursor.next.reset();
                cursor.primed = SIZE_MAX;
                if (!taken)
                    return std::unexpected(taken.error());
                cursor.current = std::move(*taken);
            } else if (!(cursor.current && cursor.segment != SIZE_MAX && cursor.segment < index
                         && continues(segments[cursor.segment], segment))) {
                auto opened = sequentialDecoder(segment);
                if (!opened)
                    return std::unexpected(opened.error());
                cursor.current = std::move(*opened);
            }
            cursor.segment = index;
            cursor.primed = SIZE_MAX;
            cursor.next.reset();
        }
        sourceTime = segments[index].sourceTime(time);
        return cursor.current.get();
    }

    // Starts priming a track's next stretch with a file after the one at `time` when it
    // starts soon, unless the decoder reading the one at `time` simply goes on into it. A
    // failure there shows when that stretch is reached.
    void primeAhead(TrackCursor& cursor, MediaTime time)
    {
        const auto& segments = cursor.track->segments();
        const size_t at = segmentIndex(*cursor.track, time);
        if (at == SIZE_MAX)
            return;
        size_t upcoming = at + 1;
        while (upcoming < segments.size() && segments[upcoming].isEmpty())
            ++upcoming;
        if (upcoming >= segments.size())
            return;
        const CompositionSegment& segment = segments[upcoming];
        if (segment.target.start - time > primeHorizon)
            return;
        if (cursor.current && cursor.segment == at && upcoming == at + 1 && continues(segments[at], segment))
            return;
        if (cursor.primed != upcoming || !cursor.next) {
            // A decoder of its own, even on the file being read: neither disturbs the other.
            cursor.next.reset();
            cursor.next = std::make_unique<PrimedDecoder>(segment, stop, decoderThreads);
            cursor.primed = upcoming;
        }
    }

    std::expected<std::optional<RenderedFrame>, MediaError> nextFrame()
    {
        const MediaTime time = nextTime;
        if (!(time < duration))
            return std::optional<RenderedFrame>{};
        auto instruction = video->instructionAt(time);
        std::vector<std::pair<int, PixelBufferRef>> frames;
        std::vector<std::pair<int, QSizeF>> scales;
        for (int id : trackIDs(instruction.get())) {
            auto cursor = cursors.find(id);
            if (cursor == cursors.end())
                continue;
            MediaTime sourceTime;
            auto decoder = sequentialDecoderAt(cursor->second, time, sourceTime);
            if (!decoder)
                return std::unexpected(decoder.error());
            if (!*decoder)
                continue;
            sizePictures(**decoder, instruction.get(), id, scales);
            auto frame = (*decoder)->frameAt(sourceTime);
            if (!frame)
                return std::unexpected(frame.error());
            frames.emplace_back(id, std::move(*frame));
        }
        auto composed = compose(time, std::move(instruction), std::move(frames), std::move(scales));
        if (!composed)
            return std::unexpected(composed.error());
        moveOn(time);
        return RenderedFrame{time, std::move(*composed)};
    }

    void moveOn(MediaTime time)
    {
        for (auto& [id, cursor] : cursors)
            primeAhead(cursor, time);
        exact.clear();
        nextTime = time + video->frameDuration;
    }

    // Goes past the next frame: every track decodes up to it (the frames after it need
    // what it holds), but nothing is converted or composed.
    std::expected<bool, MediaError> skipFrame()
    {
        const MediaTime time = nextTime;
        if (!(time < duration))
            return false;
        auto instruction = video->instructionAt(time);
        for (int id : trackIDs(instruction.get())) {
            auto cursor = cursors.find(id);
            if (cursor == cursors.end())
                continue;
            MediaTime sourceTime;
            auto decoder = sequentialDecoderAt(cursor->second, time, sourceTime);
            if (!decoder)
                return std::unexpected(decoder.error());
            if (!*decoder)
                continue;
            if (auto primed = (*decoder)->prime(sourceTime, -1); !primed)
                return std::unexpected(primed.error());
        }
        moveOn(time);
        return true;
    }
};

FrameRenderer::FrameRenderer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
FrameRenderer::~FrameRenderer() = default;

std::expected<std::unique_ptr<FrameRenderer>, MediaError> FrameRenderer::create(
    std::shared_ptr<const Composition> composition, std::shared_ptr<const VideoComposition> video, std::stop_token stop,
    int decoderThreads)
{
    if (!composition)
        return std::unexpected(renderError(AVERROR(EINVAL), QStringLiteral("no composition")));
    const auto videoTracks = composition->tracks(TrackKind::video);
    std::unique_ptr<VideoStreamDecoder> opened; // kept for the first read
    if (!video) {
        // The first video track upright at its oriented size, at its file's frame rate.
        const CompositionTrack* track = videoTracks.empty() ? nullptr : videoTracks.front();
        const CompositionSegment* first = nullptr;
        if (track)
            for (const CompositionSegment& segment : track->segments())
                if (!segment.isEmpty()) {
                    first = &segment;
                    break;
                }
        if (!first)
            return std::unexpected(renderError(AVERROR_STREAM_NOT_FOUND, QStringLiteral("no video to show")));
        auto probe = VideoStreamDecoder::open(first->path, first->streamIndex, stop, decoderThreads);
        if (!probe)
            return std::unexpected(probe.error());
        const QSize coded = (*probe)->codedSize();
        const QTransform turn = track->preferredTransform();
        const QRectF oriented = turn.mapRect(QRectF(QPointF(0, 0), QSizeF(coded)));
        auto standard = std::make_shared<VideoComposition>();
        standard->renderSize = QSize(static_cast<int>(std::lround(oriented.width())),
                                     static_cast<int>(std::lround(oriented.height())));
        const MediaTime declared = (*probe)->declaredFrameDuration();
        standard->frameDuration = declared.isValid() ? declared : MediaTime(1, 60);
        auto instruction = std::make_shared<VideoInstruction>();
        instruction->timeRange = MediaTimeRange{MediaTime::zero(), composition->duration()};
        instruction->layers.push_back(
            VideoLayer{track->id(), turn * QTransform::fromTranslate(-oriented.left(), -oriented.top())});
        standard->instructions.push_back(std::move(instruction));
        video = std::move(standard);
        opened = std::move(*probe);
    }
    if (video->renderSize.width() <= 0 || video->renderSize.height() <= 0)
        return std::unexpected(renderError(AVERROR(EINVAL), QStringLiteral("an empty render size")));
    if (!video->frameDuration.isValid() || !(video->frameDuration > MediaTime::zero()))
        return std::unexpected(renderError(AVERROR(EINVAL), QStringLiteral("a frame duration that is not positive")));

    auto impl = std::make_unique<Impl>();
    impl->composition = std::move(composition);
    impl->video = std::move(video);
    impl->stop = std::move(stop);
    impl->decoderThreads = decoderThreads;
    impl->duration = impl->composition->duration();
    impl->scaledSize = impl->video->renderSize;
    if (impl->video->customCompositor) {
        impl->compositor = impl->video->customCompositor();
        if (!impl->compositor)
            return std::unexpected(renderError(AVERROR(EINVAL), QStringLiteral("the compositor could not be made")));
    }
    for (const CompositionTrack* track : videoTracks)
        impl->cursors[track->id()].track = track;
    if (opened)
        impl->exact.push_front(std::move(opened));
    return std::unique_ptr<FrameRenderer>(new FrameRenderer(std::move(impl)));
}

QSize FrameRenderer::renderSize() const
{
    return impl_->video->renderSize;
}

void FrameRenderer::setRenderScale(double scale)
{
    if (!std::isfinite(scale) || scale <= 0.0 || scale > 1.0)
        scale = 1.0;
    const QSize full = impl_->video->renderSize;
    const auto side = [&](int length) { return std::clamp(static_cast<int>(std::lround(length * scale)), 1, length); };
    impl_->scale = scale;
    impl_->scaledSize = scale == 1.0 ? full : QSize(side(full.width()), side(full.height()));
}

double FrameRenderer::renderScale() const
{
    return impl_->scale;
}

QSize FrameRenderer::frameSize() const
{
    return impl_->scaledSize;
}

double FrameRenderer::scaleToFit(QSize renderSize, QSize view)
{
    if (renderSize.isEmpty() || view.isEmpty())
        return 1.0;
    return std::min({1.0, static_cast<double>(view.width()) / renderSize.width(),
                     static_cast<double>(view.height()) / renderSize.height()});
}

MediaTime FrameRenderer::frameDuration() const
{
    return impl_->video->frameDuration;
}

MediaTime FrameRenderer::duration() const
{
    return impl_->duration;
}

std::expected<PixelBufferRef, MediaError> FrameRenderer::frameAt(MediaTime time)
{
    if (!time.isValid())
        return std::unexpected(renderError(AVERROR(EINVAL), QStringLiteral("an invalid time")));
    // A player at the end shows the last frame, at the start (or before it) the first.
    const MediaTime end = impl_->duration;
    if (time >= end && end > MediaTime::zero())
        time = end - MediaTime(1, std::max(end.timescale, 30000));
    if (time < MediaTime::zero())
        time = MediaTime::zero();
    return impl_->exactFrame(time);
}

void FrameRenderer::releaseSpareMemory()
{
    impl_->pictures.releaseIdle();
    for (auto& decoder : impl_->exact)
        decoder->releaseSpareMemory();
    for (auto& [id, cursor] : impl_->cursors)
        if (cursor.current)
            cursor.current->releaseSpareMemory();
    if (impl_->compositor)
        impl_->compositor->releaseSpareMemory();
}

void FrameRenderer::seek(MediaTime time)
{
    impl_->nextTime = time.isValid() ? time : MediaTime::zero();
}

std::expected<std::optional<RenderedFrame>, MediaError> FrameRenderer::nextFrame()
{
    return impl_->nextFrame();
}

MediaTime FrameRenderer::nextFrameTime() const
{
    return impl_->nextTime;
}

std::expected<bool, MediaError> FrameRenderer::skipFrame()
{
    return impl_->skipFrame();
}

} // namespace vantrel::media
