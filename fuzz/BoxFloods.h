#pragma once

// Files of very many tiny boxes named like a hidden recording, for the recovery's box walks
// (the recovered_movie target): each starts as a recording does, with a file type naming the
// fragmented form, and then holds as many boxes as its size allows. Written block by block to
// a descriptor, so a file of gigabytes costs no memory to make. fuzz_make_seeds writes each at
// the seeds' size (under 1 MB, as AFL++ wants); the recovery's tests write them at 64 MiB and
// 1 GiB. Plain C++ and POSIX: the tests and the fuzz targets share it.

#include <array>
#include <cerrno>
#include <cstdint>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace vantrel::fuzz {

enum class BoxFlood {
    // 8-byte "free" boxes after the file type.
    tinyBoxes,
    // A header ("moov") made of 8-byte "free" boxes, with the fragment defaults ("mvex") last.
    tinyHeaderChildren,
    // A header with its fragment defaults, then 8-byte "moof" and "mdat" boxes by turns: a
    // fragment after another, each empty.
    emptyFragments,
    // A header with its fragment defaults, then the smallest fragments a recording's could be:
    // a "moof" of a fragment header and an empty track's fragment, and an "mdat" of one byte.
    hollowFragments,
};

namespace boxflood {

inline void appendBigEndian(std::vector<unsigned char>& into, uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        into.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// A box of `type` with `body` (a box's size fits 32 bits here).
inline std::vector<unsigned char> box(std::string_view type, const std::vector<unsigned char>& body)
{
    std::vector<unsigned char> out;
    appendBigEndian(out, 8 + body.size(), 4);
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// The file type of a recording: major brand iso5, compatible iso5, iso6 and mp41.
inline std::vector<unsigned char> fileType()
{
    std::vector<unsigned char> body{'i', 's', 'o', '5'};
    appendBigEndian(body, 512, 4);
    for (const char* brand : {"iso5", "iso6", "mp41"})
        body.insert(body.end(), brand, brand + 4);
    return box("ftyp", body);
}

// Fragment defaults for track 1.
inline std::vector<unsigned char> fragmentDefaults()
{
    std::vector<unsigned char> trex;
    appendBigEndian(trex, 0, 4); // version and flags
    appendBigEndian(trex, 1, 4); // track
    trex.resize(trex.size() + 16, 0);
    return box("mvex", box("trex", trex));
}

inline bool writeAll(int fd, const unsigned char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t wrote = ::write(fd, data, size);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        data += wrote;
        size -= static_cast<std::size_t>(wrote);
    }
    return true;
}

// Writes `count` copies of the 8-byte box `type` (of `unit` boxes of 8 bytes), a block at a time.
inline bool writeTinyBoxes(int fd, const std::array<std::string_view, 2>& types, int unit, uint64_t count)
{
    constexpr std::size_t blockBoxes = 1 << 16;
    std::vector<unsigned char> block;
    block.reserve(blockBoxes * 8);
    for (std::size_t i = 0; i < blockBoxes; ++i) {
        appendBigEndian(block, 8, 4);
        const std::string_view type = types[i % static_cast<std::size_t>(unit)];
        block.insert(block.end(), type.begin(), type.end());
    }
    while (count > 0) {
        const uint64_t now = count < blockBoxes ? count : blockBoxes;
        if (!writeAll(fd, block.data(), static_cast<std::size_t>(now) * 8))
            return false;
        count -= now;
    }
    return true;
}

// Writes `count` copies of `unit`, a block at a time.
inline bool writeRepeated(int fd, const std::vector<unsigned char>& unit, uint64_t count)
{
    constexpr std::size_t blockUnits = 1 << 14;
    std::vector<unsigned char> block;
    block.reserve(blockUnits * unit.size());
    for (std::size_t i = 0; i < blockUnits; ++i)
        block.insert(block.end(), unit.begin(), unit.end());
    while (count > 0) {
        const uint64_t now = count < blockUnits ? count : blockUnits;
        if (!writeAll(fd, block.data(), static_cast<std::size_t>(now) * unit.size()))
            return false;
        count -= now;
    }
    return true;
}

} // namespace boxflood

// Writes `flood` of about `bytes` (whole boxes; never less than its header) to `fd` at its
// position; false when a write fails.
inline bool writeBoxFlood(int fd, BoxFlood flood, uint64_t bytes)
{
    using namespace boxflood;
    const std::vector<unsigned char> start = fileType();
    if (!writeAll(fd, start.data(), start.size()))
        return false;
    const uint64_t left = bytes > start.size() + 64 ? bytes - start.size() - 64 : 0;
    switch (flood) {
    case BoxFlood::tinyBoxes:
        return writeTinyBoxes(fd, {"free", "free"}, 1, left / 8);
    case BoxFlood::tinyHeaderChildren: {
        const std::vector<unsigned char> defaults = fragmentDefaults();
        // The header's size must fit its 32 bits: past 4 GiB it would take the wide form.
        const uint64_t children = (left < (uint64_t{1} << 32) - 4096 ? left : (uint64_t{1} << 32) - 4096) / 8;
        std::vector<unsigned char> head;
        appendBigEndian(head, 8 + children * 8 + defaults.size(), 4);
        head.insert(head.end(), {'m', 'o', 'o', 'v'});
        return writeAll(fd, head.data(), head.size()) && writeTinyBoxes(fd, {"free", "free"}, 1, children)
               && writeAll(fd, defaults.data(), defaults.size());
    }
    case BoxFlood::emptyFragments: {
        const std::vector<unsigned char> header = box("moov", fragmentDefaults());
        return writeAll(fd, header.data(), header.size()) && writeTinyBoxes(fd, {"moof", "mdat"}, 2, left / 16 * 2);
    }
    case BoxFlood::hollowFragments: {
        const std::vector<unsigned char> header = box("moov", fragmentDefaults());
        std::vector<unsigned char> fragmentHeader;
        appendBigEndian(fragmentHeader, 0, 4); // version and flags
        appendBigEndian(fragmentHeader, 1, 4); // number
        std::vector<unsigned char> inFragment = box("mfhd", fragmentHeader);
        const std::vector<unsigned char> trackFragment = box("traf", {});
        inFragment.insert(inFragment.end(), trackFragment.begin(), trackFragment.end());
        std::vector<unsigned char> fragment = box("moof", inFragment);
        const std::vector<unsigned char> mdat = box("mdat", {0});
        fragment.insert(fragment.end(), mdat.begin(), mdat.end());
        return writeAll(fd, header.data(), header.size()) && writeRepeated(fd, fragment, left / fragment.size());
    }
    }
    return false;
}

} // namespace vantrel::fuzz
