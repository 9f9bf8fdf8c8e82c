#include "platform/media/DataReferences.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace vantrel::media {
namespace {

// Boxes looked at in all, before the file is left to the demuxer: far more than any real
// header has on the way to its tracks' references (a few dozen a track).
constexpr int maxBoxes = 1 << 16;
// Top-level boxes looked at before the header: each may cost a read of a buffer's worth, and a
// real movie has a handful ahead of its header (a fragmented one has its header first).
constexpr int maxTopLevelBoxes = 1024;
// Entries looked at in one data reference or one set of sample descriptions (real tracks have
// one or two).
constexpr uint32_t maxEntries = 1024;

constexpr uint32_t fourCc(const char (&code)[5])
{
    return static_cast<uint32_t>(static_cast<uint8_t>(code[0])) << 24
           | static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 16
           | static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 8
           | static_cast<uint32_t>(static_cast<uint8_t>(code[3]));
}

uint64_t bigEndian(const uint8_t* bytes, int count)
{
    uint64_t value = 0;
    for (int i = 0; i < count; ++i)
        value = value << 8 | bytes[i];
    return value;
}

struct Box {
    uint32_t type = 0;
    int64_t body = 0; // where its contents start
    int64_t end = 0;  // where the next box starts, within what holds it
};

// One track's data reference, if it has one: the self-contained flag of each entry; and the
// entries its sample descriptions use (1-based).
struct Track {
    bool hasReference = false;
    std::vector<bool> selfContained;
    std::vector<uint32_t> used;

    // Whether a sample description, whatever kind of track it is in (the demuxer decodes a
    // track by its descriptions, not by its handler), uses an entry without the self-contained
    // flag; or names none of the reference's entries (0, or past the last) where the reference
    // points elsewhere, which leaves the samples it meant out of the file. The demuxer reads a
    // description that names no entry from the file itself: where every entry says "this file",
    // so does the movie, and it opens as before. A track without a data reference reads its
    // samples from the file itself too.
    bool samplesNotHere() const
    {
        if (!hasReference)
            return false;
        const bool pointsElsewhere = std::ranges::find(selfContained, false) != selfContained.end();
        return std::ranges::any_of(used, [&](uint32_t index) {
            if (index < 1 || index > selfContained.size())
                return pointsElsewhere;
            return !selfContained[index - 1];
        });
    }
};

class BoxReader {
public:
    explicit BoxReader(AVIOContext* io) : io_(io) {}

    bool read(int64_t at, uint8_t* out, int count)
    {
        return avio_seek(io_, at, SEEK_SET) == at && avio_read(io_, out, count) == count;
    }

    // The box at `at`, inside what ends at `end`: a 32-bit size, or 1 and a 64-bit size after
    // the type, or 0 for "to the end of what holds it". A box that claims more than its holder
    // has ends with the holder, as the demuxer reads it. None when no box fits there.
    std::optional<Box> box(int64_t at, int64_t end)
    {
        if (end - at < 8 || --boxesLeft_ < 0)
            return std::nullopt;
        std::array<uint8_t, 16> header{};
        if (!read(at, header.data(), 8))
            return std::nullopt;
        uint64_t size = bigEndian(header.data(), 4);
        Box box{static_cast<uint32_t>(bigEndian(header.data() + 4, 4)), at + 8, end};
        if (size == 1) {
            if (end - at < 16 || !read(at + 8, header.data() + 8, 8))
                return std::nullopt;
            size = bigEndian(header.data() + 8, 8);
            box.body = at + 16;
        } else if (size == 0) {
            return box;
        }
        if (size < static_cast<uint64_t>(box.body - at))
            return std::nullopt;
        if (size < static_cast<uint64_t>(end - at))
            box.end = at + static_cast<int64_t>(size);
        return box;
    }

    // Calls `visit` with each box from `from` to `end` while it returns true.
    template <typename Visit> void children(int64_t from, int64_t end, Visit&& visit)
    {
        for (int64_t at = from; at < end;) {
            const std::optional<Box> child = box(at, end);
            if (!child || !visit(*child))
                return;
            at = child->end;
        }
    }

    // The entries of a data reference, each a full box (size, type, version and flags): which
    // say their samples lie in this file. A later reference replaces an earlier one, as with
    // the demuxer.
    void dataReference(const Box& dref, Track& track)
    {
        std::array<uint8_t, 12> header{};
        if (dref.end - dref.body < 8 || !read(dref.body, header.data(), 8))
            return;
        track.hasReference = true;
        track.selfContained.clear();
        const auto count = static_cast<uint32_t>(std::min<uint64_t>(bigEndian(header.data() + 4, 4), maxEntries));
        int64_t at = dref.body + 8;
        for (uint32_t i = 0; i < count && dref.end - at >= 12; ++i) {
            if (--boxesLeft_ < 0 || !read(at, header.data(), 12))
                return;
            const uint64_t size = bigEndian(header.data(), 4);
            if (size < 12)
                return;
            track.selfContained.push_back((bigEndian(header.data() + 8, 4) & 1) != 0);
            at += static_cast<int64_t>(size);
        }
    }

    // The data reference entry each sample description uses. A description too short to hold
    // one keeps the one before it (the first: entry 1), as with the demuxer.
    void sampleDescriptions(const Box& stsd, Track& track)
    {
        std::array<uint8_t, 16> entry{};
        if (stsd.end - stsd.body < 8 || !read(stsd.body, entry.data(), 8))
            return;
        const auto count = static_cast<uint32_t>(std::min<uint64_t>(bigEndian(entry.data() + 4, 4), maxEntries));
        uint32_t index = 1;
        int64_t at = stsd.body + 8;
        for (uint32_t i = 0; i < count && stsd.end - at >= 8; ++i) {
            if (--boxesLeft_ < 0 || !read(at, entry.data(), 8))
                return;
            const uint64_t size = bigEndian(entry.data(), 4);
            if (size < 8)
                return;
            if (size >= 16) {
                if (stsd.end - at < 16 || !read(at + 8, entry.data() + 8, 8))
                    return;
                index = static_cast<uint32_t>(bigEndian(entry.data() + 14, 2));
            }
            track.used.push_back(index);
            at += static_cast<int64_t>(size);
        }
    }

    // A track: moov/trak/mdia/minf/dinf/dref and .../mdia/minf/stbl/stsd.
    Track track(const Box& trak)
    {
        Track track;
        children(trak.body, trak.end, [&](const Box& mdia) {
            if (mdia.type != fourCc("mdia"))
                return true;
            children(mdia.body, mdia.end, [&](const Box& box) {
                if (box.type == fourCc("minf")) {
                    children(box.body, box.end, [&](const Box& part) {
                        if (part.type == fourCc("dinf") || part.type == fourCc("stbl")) {
                            children(part.body, part.end, [&](const Box& table) {
                                if (table.type == fourCc("dref"))
                                    dataReference(table, track);
                                else if (table.type == fourCc("stsd"))
                                    sampleDescriptions(table, track);
                                return true;
                            });
                        }
                        return true;
                    });
                }
                return true;
            });
            return false; // the first media box is the track's
        });
        return track;
    }

private:
    AVIOContext* io_;
    int boxesLeft_ = maxBoxes;
};

} // namespace

bool samplesLieElsewhere(AVIOContext* io)
{
    BoxReader reader(io);
    const int64_t size = avio_size(io);
    const int64_t end = size >= 0 ? size : std::numeric_limits<int64_t>::max();
    bool elsewhere = false;
    int topLevelLeft = maxTopLevelBoxes;
    // The first header is the movie's, as with the demuxer, which skips any later one. A
    // compressed header ("cmov") is not inflated here: no track shows, and the demuxer, which
    // inflates it, decides alone.
    reader.children(0, end, [&](const Box& top) {
        if (top.type != fourCc("moov"))
            return --topLevelLeft > 0;
        reader.children(top.body, top.end, [&](const Box& trak) {
            if (trak.type == fourCc("trak"))
                elsewhere = reader.track(trak).samplesNotHere();
            return !elsewhere;
        });
        return false;
    });
    return elsewhere;
}

} // namespace vantrel::media
