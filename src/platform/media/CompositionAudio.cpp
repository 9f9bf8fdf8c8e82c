/*
 * Mixes the audio tracks of a composition into interleaved float samples, read onward from a
 * position that `seek` can move. `read` clears the output, has `mixTrack` add each track's share,
 * clamps the sum and then advances the position. Each track's cursor keeps its decoder between
 * reads, so reading straight on within a stretch does not open the file again. Segment edges
 * become sample numbers through one function, so neighbouring stretches meet at the same sample.
 */
#include "platform/media/CompositionAudio.h"

#include "platform/media/StreamDecoder.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vantrel::media {
namespace {

int64_t sampleOf(MediaTime time)
{
    return time.convertScale(CompositionAudio::sampleRate).value;
}

// One audio track read in turn: the decoder of the stretch being read.
struct AudioCursor {
    const CompositionTrack* track = nullptr;
    // Matches no segment index, so the first stretch of a file opens a decoder.
    size_t segment = SIZE_MAX;
    std::unique_ptr<AudioStreamDecoder> decoder;
    // The sample the decoder gives next; another one opens it anew at that sample.
    int64_t nextSample = -1;
};

} // namespace

struct CompositionAudio::Impl {
    // Keeps alive the tracks that the cursors point to.
    std::shared_ptr<const Composition> composition;
    std::stop_token stop;
    std::vector<AudioCursor> cursors;
    int64_t length = 0;
    int64_t position = 0;

    // Adds `frames` sample frames of one track from `position` on into `out`.
    std::expected<void, MediaError> mixTrack(AudioCursor& cursor, float* out, int64_t from, int frames)
    {
        const auto& segments = cursor.track->segments();
        int64_t at = from;
        const int64_t until = from + frames;
        while (at < until) {
            // The stretch holding sample `at`: its samples run from its rounded start to its
            // rounded end.
            const auto found = std::find_if(segments.begin(), segments.end(),
                                            [&](const CompositionSegment& s) { return sampleOf(s.target.end()) > at; });
            // This track has ended. The rest of the block keeps what it holds, silence or the
            // sound of longer tracks.
            if (found == segments.end())
                return {};
            const size_t index = static_cast<size_t>(found - segments.begin());
            const int64_t begin = std::max(at, sampleOf(found->target.start));
            const int64_t end = std::min(until, sampleOf(found->target.end()));
            if (begin >= end) {
                // Moves on by at least one sample, so the loop ends even if a range comes out
                // empty.
                at = std::max(at + 1, end);
                continue;
            }
            if (found->isEmpty()) {
                // The cleared buffer is already silent here, so the decoder of an earlier stretch
                // is let go.
                cursor.decoder.reset();
                cursor.segment = index;
                at = end;
                continue;
            }
            // A decoder is used again only for the very next sample of the same stretch; a new
            // stretch or a seek opens another.
            if (cursor.segment != index || !cursor.decoder || begin != cursor.nextSample) {
                // Measured from the rounded start, so a stretch's first sample falls exactly on
                // `source.start`. With a source start of 2 s, a sample one second into the stretch
                // is decoded from 3 s.
                const MediaTime start = found->source.start
                                        + (MediaTime(begin, sampleRate)
                                           - MediaTime(sampleOf(found->target.start), sampleRate));
                auto opened = AudioStreamDecoder::open(found->path, found->streamIndex, start, stop);
                if (!opened)
                    return std::unexpected(opened.error());
                cursor.decoder = std::move(*opened);
                cursor.segment = index;
            }
            if (auto mixed = cursor.decoder->mixInto(out + (begin - from) * channels, static_cast<int>(end - begin));
                !mixed)
                return mixed;
            cursor.nextSample = end;
            at = end;
        }
        return {};
    }
};

CompositionAudio::CompositionAudio(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
CompositionAudio::~CompositionAudio() = default;

std::expected<std::unique_ptr<CompositionAudio>, MediaError> CompositionAudio::create(
    std::shared_ptr<const Composition> composition, std::stop_token stop)
{
    if (!composition)
        return std::unexpected(MediaError::fromAv(AVERROR(EINVAL), QStringLiteral("mixing: no composition")));
    auto impl = std::make_unique<Impl>();
    impl->stop = std::move(stop);
    impl->length = sampleOf(composition->duration());
    for (const CompositionTrack* track : composition->tracks(TrackKind::audio))
        impl->cursors.emplace_back().track = track;
    // Moved last, because the lines above still read the parameter.
    impl->composition = std::move(composition);
    return std::unique_ptr<CompositionAudio>(new CompositionAudio(std::move(impl)));
}

int64_t CompositionAudio::length() const
{
    return impl_->length;
}

int64_t CompositionAudio::position() const
{
    return impl_->position;
}

void CompositionAudio::seek(MediaTime time)
{
    // An invalid time goes to the start. The cursors are left alone, as `mixTrack` notices the
    // jump by comparing with `nextSample`.
    impl_->position = time.isValid() ? std::clamp<int64_t>(sampleOf(time), 0, impl_->length) : 0;
}

std::expected<int, MediaError> CompositionAudio::read(float* out, int frames)
{
    // With a length of 10000 and the position at 9500, asking for 1024 frames gives 500. A
    // negative `frames` counts as 0.
    const int count = static_cast<int>(std::clamp<int64_t>(impl_->length - impl_->position, 0, std::max(0, frames)));
    if (count == 0)
        return 0;
    std::memset(out, 0, sizeof(float) * static_cast<size_t>(count) * channels);
    for (AudioCursor& cursor : impl_->cursors)
        if (auto mixed = impl_->mixTrack(cursor, out, impl_->position, count); !mixed)
            return std::unexpected(mixed.error());
    // Clamped after the last track, so a sum that passes 1.0 midway can come back: 0.8 + 0.6 - 0.5
    // gives 0.9, where clamping at each step would give 0.5.
    for (int i = 0; i < count * channels; ++i)
        out[i] = std::clamp(out[i], -1.0f, 1.0f);
    impl_->position += count;
    return count;
}

} // namespace vantrel::media
