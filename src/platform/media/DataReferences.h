#pragma once

// Where an ISO media file (MP4, MOV) says its tracks' samples lie, read from its own boxes.
// Internal to src/platform/media (it reads through an FFmpeg I/O context).

extern "C" {
#include <libavformat/avio.h>
}

namespace vantrel::media {

// Whether a track of the file `io` reads, of whatever kind, takes its samples from somewhere
// other than the file itself: one of its sample descriptions points at a data reference entry
// (of any kind: a URL, a URN, a Macintosh alias, ...) without the flag that says "this file",
// or at no entry (0, or past the last) of a reference that has such an entry.
// Reads the top-level boxes up to the first header ("moov") and, in it, each track's data
// reference and sample descriptions, seeking over every other box: the work and memory
// are bounded whatever the file's size or the header's. False whenever the boxes tell nothing
// sure (no header, a compressed one, a box that does not fit, too many boxes, a failed read):
// the demuxer then decides alone. `io` must be seekable; its position is left anywhere.
bool samplesLieElsewhere(AVIOContext* io);

} // namespace vantrel::media
