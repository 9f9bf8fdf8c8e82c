#include "platform/media/FrameRenderer.h"

#include "platform/ThreadNames.h"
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

// The layers' frames drawn through their transforms over black.
std::expected<PixelBufferRef, MediaError> drawLayers(const VideoInstruction* instruction, QSize size,
                                                     const std::vector<std::pair<int, PixelBufferRef>>& frames,
                                                     PictureRecycler& pictures)
{
    if (instruction && instruction->layers.size() == 1 && frames.size() == 1) {
        // One picture that fills the frame as it is: it is the frame.
        const PixelBufferRef& only = frames.front().second;
        if (instruction->layers.front().transform.isIdentity() && only->width() == size.width()
            && only->height() == size.height())
            return only;
    }
    PixelBufferRef out = pictures.take(size.width(), size.height());
    if (!out)
        return std::unexpected(renderError(AVERROR(ENOMEM), QStringLiteral("no memory for a frame")));
    drawLayersOverBlack(instruction, frames, *out);
    return out;
}

} // namespace

void drawLayersOverBlack(const VideoInstruction* instruction, const std::vector<std::pair<int, PixelBufferRef>>& frames,
                         PixelBuffer& out)
{
    QImage canvas = out.wrapped(QImage::Format_RGB32);
    canvas.fill(Qt::black);
    if (!instruction)
        return;
    QPainter painter(&canvas);
    for (const VideoLayer& layer : instruction->layers) {
        const auto found = std::find_if(frames.begin(), frames.end(),
                                        [&](const auto& entry) { return entry.first == layer.trackID; });
        if (found == frames.end() || !found->second)
            continue;
        painter.setTransform(layer.transform);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, !movesWholePixels(layer.transform));
        painter.drawImage(QPointF(0, 0), found->second->wrapped(QImage::Format_RGB32));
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

    PrimedDecoder(const CompositionSegment& segment, std::stop_token stop)
    {
        ready_ = std::async(std::launch::async,
                            [this, path = segment.path, index = segment.streamIndex, start = segment.source.start,
                             stop = std::move(stop)]() -> Result {
                                ThreadNames::nameCurrentThread(ThreadNames::primer);
                                auto opened = VideoStreamDecoder::open(path, index, stop);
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
    MediaTime duration;

    // Exact reads: one decoder per file, the most recently used first.
    std::list<std::unique_ptr<VideoStreamDecoder>> exact;
    // Frames in turn.
    std::map<int, TrackCursor> cursors;
    MediaTime nextTime = MediaTime::zero();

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
                auto opened = VideoStreamDecoder::open(segment.path, segment.streamIndex, stop);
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
            return VideoStreamDecoder::open(segment.path, segment.streamIndex, stop);
        std::unique_ptr<VideoStreamDecoder> decoder = std::move(*found);
        exact.erase(found);
        decoder->keepRecentFrames(0);
        return decoder;
    }

    std::expected<PixelBufferRef, MediaError> compose(MediaTime time,
                                                      std::shared_ptr<const VideoInstruction> instruction,
                                                      std::vector<std::pair<int, PixelBufferRef>> frames)
    {
        if (!compositor)
            return drawLayers(instruction.get(), video->renderSize, frames, pictures);
        CompositorRequest request{time, std::move(instruction), video->renderSize, std::move(frames)};
        auto composed = compositor->compose(request);
        if (!composed)
            return std::unexpected(composed.error());
        if (!*composed || (*composed)->width() != video->renderSize.width()
            || (*composed)->height() != video->renderSize.height())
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
        for (int id : trackIDs(instruction.get())) {
            const CompositionTrack* track = composition->track(id);
            const CompositionSegment* segment = track ? track->segmentAt(time) : nullptr;
            if (!segment || segment->isEmpty())
                continue;
            auto decoder = exactDecoder(*segment);
            if (!decoder)
                return std::unexpected(decoder.error());
            auto frame = (*decoder)->frameAt(segment->sourceTime(time));
            if (!frame)
                return std::unexpected(frame.error());
            frames.emplace_back(id, std::move(*frame));
        }
        return compose(time, std::move(instruction), std::move(frames));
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

    // The frame of one track at `time`, moving its cursor to the stretch there.
    std::expected<PixelBufferRef, MediaError> sequentialFrame(TrackCursor& cursor, MediaTime time)
    {
        const size_t index = segmentIndex(*cursor.track, time);
        if (index == SIZE_MAX || cursor.track->segments()[index].isEmpty())
            return PixelBufferRef{};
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
        return cursor.current->frameAt(segments[index].sourceTime(time));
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
            cursor.next = std::make_unique<PrimedDecoder>(segment, stop);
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
        for (int id : trackIDs(instruction.get())) {
            auto cursor = cursors.find(id);
            if (cursor == cursors.end())
                continue;
            auto frame = sequentialFrame(cursor->second, time);
            if (!frame)
                return std::unexpected(frame.error());
            if (*frame)
                frames.emplace_back(id, std::move(*frame));
        }
        auto composed = compose(time, std::move(instruction), std::move(frames));
        if (!composed)
            return std::unexpected(composed.error());
        for (auto& [id, cursor] : cursors)
            primeAhead(cursor, time);
        exact.clear();
        nextTime = time + video->frameDuration;
        return RenderedFrame{time, std::move(*composed)};
    }
};

FrameRenderer::FrameRenderer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
FrameRenderer::~FrameRenderer() = default;

std::expected<std::unique_ptr<FrameRenderer>, MediaError> FrameRenderer::create(
    std::shared_ptr<const Composition> composition, std::shared_ptr<const VideoComposition> video, std::stop_token stop)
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
        auto probe = VideoStreamDecoder::open(first->path, first->streamIndex, stop);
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
    impl->duration = impl->composition->duration();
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

} // namespace vantrel::media
