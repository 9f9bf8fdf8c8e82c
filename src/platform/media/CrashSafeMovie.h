#pragma once

#include "platform/media/MediaError.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <expected>
#include <stop_token>

namespace vantrel::media {

// A movie written so that a crash, a kill or a power cut loses only its last moments: while
// it is being written it is a fragmented MP4 (a header without samples, then self-contained
// fragments of half a second) in a hidden file beside its final name. Finishing it copies
// the streams (no re-encoding) into a normal MP4 with the index at the front under the final
// name; a hidden file left behind by a process that died is finished the same way later.
//
// Names: the movie "<folder>/<name>" is written as "<folder>/.<name>.part". The copy is made
// under "<folder>/.<name>.part.copy" (a leading dot keeps it out of every listing) and moved
// to the final name only once complete, without ever replacing a file: when the final name
// is taken, "-2", "-3", … go before its extension. So no file under a final name is ever
// incomplete. Hidden and copy files are locked (flock) by the process writing them from
// before their name appears (FilePlacement::HiddenFile), so that another instance never finishes or
// removes a file still being written. Other programs use hidden ".<name>.part" files too (an
// export finishing): only a fragmented MP4 movie is taken for one of ours, never a plain one.
namespace CrashSafeMovie {

// Every time in the hidden file lies this far (µs) after the movie's own time. A fragment
// cannot start before zero, while the movie's first samples may (the encoder's audio priming,
// the reordering delay of B-frames); the copy takes the lead off again, so the finished movie
// has exactly the times it was written with.
inline constexpr int64_t timeLeadUs = 1'000'000;

// ".<name>.part" beside `finalPath`.
QString hiddenPathFor(const QString& finalPath);
// The final name a hidden file stands for; empty when `hiddenPath` is no hidden movie.
QString finalPathFor(const QString& hiddenPath);

// The length of the longest start of the file made of whole boxes that ends with a complete
// fragment (its "moof" and the "mdat" after it): what a reader can take from a file that was
// cut short. Fails when the file holds no header, and with ENODATA when it is empty or holds
// no complete fragment; a plain (not fragmented) movie, and a file with more boxes of no use
// to a recording than any recording has, fail so that isNotARecording() says so. Its walks of
// the boxes keep none of them and read the file in blocks, so a file of any number of tiny
// boxes costs no memory and one read a block.
std::expected<qint64, MediaError> completeLength(const QString& hiddenPath);

// Copies the streams of the hidden movie, up to its last complete fragment, into a normal
// MP4 under the first free name from FilePlacement::numberedPath(finalPath, firstNumber) on;
// returns the name used. The hidden file is left as it is; on failure no file under a final
// name and no copy is left, except after a stop: `stop` is checked between packets, and a
// copy it ends fails with ECANCELED at once, its unfinished copy left closed for the next
// search (findLeftBehind's staleCopies) rather than waited for.
std::expected<QString, MediaError> finishInto(const QString& hiddenPath, const QString& finalPath, int firstNumber = 1,
                                              std::stop_token stop = {});

// Finishes the hidden movie without a copy, for a disk with no room for one (or a movie whose
// copy needs more memory for its index than FFmpeg may take, ffmpegLog::install): the unfinished
// fragment at its end is cut off, the file itself moves to the first free name from
// FilePlacement::numberedPath(finalPath, firstNumber) on (a fragmented MP4, with no index at
// the front), and only then are the fragments' start times moved back by the time lead (so
// the movie starts at zero). Returns the name used; on failure the hidden file stays with
// its times as written (perhaps without its unfinished end), so that recovery takes the lead
// off once. `stop` ends the reading before anything was changed (ECANCELED).
std::expected<QString, MediaError> finishInPlace(const QString& hiddenPath, const QString& finalPath,
                                                 int firstNumber = 1, std::stop_token stop = {});

struct Finished {
    QString path;
    bool inPlace = false; // the hidden file itself became the movie (it is gone under its name)
};
// finishInto, or finishInPlace when the copy found no room on the disk or no memory (ENOMEM:
// the index of a movie longer than the MP4 writer's table may hold in one allocation).
std::expected<Finished, MediaError> finish(const QString& hiddenPath, const QString& finalPath, int firstNumber = 1,
                                           std::stop_token stop = {});

// Whether the file is a plain movie (another writer's, such as an export's hidden file),
// which the crash-safe code never takes for a recording: never finished, never removed.
bool isNotARecording(const MediaError& error);
// Whether the error says the file holds nothing to keep (empty, or no whole fragment).
bool holdsNothing(const MediaError& error);
// Whether the error says the disk (or the user's quota, or the file size limit) is full.
bool isNoRoom(const MediaError& error);

// What a search of a folder found.
struct LeftBehind {
    QStringList movies;      // hidden movies nobody is writing
    QStringList staleCopies; // copies a finishing process did not complete
};
// The hidden movies (".<name>.mp4.part") and unfinished copies in `folder` that no running
// process holds. Their contents are not looked at: recover() tells a plain movie apart.
LeftBehind findLeftBehind(const QString& folder);

// Finishes a hidden movie left behind (finish() into its final name) and removes it once the
// copy is complete; returns the final name. A movie another process holds fails with EBUSY
// and is left alone; so is a plain movie under such a name (isNotARecording()). A file that
// holds nothing (empty, or a header without one complete fragment: the process died at once)
// is removed and fails with ENODATA. Any other failure leaves the hidden file for a later
// attempt; so does a copy that `stop` ends (finishInto), with ECANCELED.
std::expected<QString, MediaError> recover(const QString& hiddenPath, std::stop_token stop = {});

// Whether the error says a stop ended the work.
bool wasStopped(const MediaError& error);

} // namespace CrashSafeMovie

} // namespace vantrel::media
