#pragma once

#include "export/ExportError.h"
#include "platform/media/Composition.h"
#include "platform/media/MediaError.h"
#include "platform/media/VideoComposition.h"

#include <QUrl>

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <variant>

namespace vantrel {

// Writes an animated GIF of a composition: its frames rendered through the video
// composition, picked on the schedule of the GIF's frame rate (GIFFrameSchedule).
//
// Two passes over the frames. The first renders each picked frame once, finds the rectangle
// in which it differs from the frame before and gathers the colours into one global palette
// of at most 256 entries, one of them transparent, each colour weighted by how long it is
// shown (so that a still backdrop's gradient gets the entries its screen time calls for); it
// keeps the changed pixels for the second pass up to a byte budget (past it the second pass
// renders the frames again). The second maps every colour to its nearest entry, without error
// diffusion, but in smooth areas that stay still (gradients, shadows), where a fixed ordered
// pattern of nearby entries gives the colour on average; it stores only the changed
// rectangle, drawn over what the viewer already sees: pixels inside it that the viewer
// already sees as well stay transparent. Every encode runs on the encoder's one thread,
// which the application owns, one after another in the order asked for, while the caller
// waits: call it from a worker thread (the export's), not the GUI thread.
namespace GIFEncoder {

struct Request {
    // The export composition.
    std::shared_ptr<const media::Composition> asset;
    // Renders every frame (required); its render size is the GIF's pixel size.
    std::shared_ptr<const media::VideoComposition> videoComposition;
    // The composition's length, seconds.
    double duration = 0;
    // Frames per second of the GIF.
    int fps = 15;
    // The GIF repeats without end; otherwise it carries no loop count at all.
    bool loopForever = true;
    // What errors name the file by.
    QUrl outputURL;
    // The open, empty file to write through (a duplicate of the descriptor is used): the
    // caller makes it, keeps its own descriptor and places the file once complete, or removes
    // it (FilePlacement::HiddenFile). Without one the encode fails with cannotWriteFile.
    int outputFd = -1;
    // What the first pass keeps of the frames for the second, in bytes: the runs of changed
    // pixels, 3 bytes each. Past it the second pass renders the frames again. The default holds
    // 150 whole frames 720 pixels wide, and screen content, where less changes, far longer.
    size_t keptChangesBudget = size_t{128} << 20;
};

// Set when the encode is to stop; read by the encoding loop once per frame in each pass.
class CancelToken {
public:
    void cancel()
    {
        std::lock_guard guard(lock);
        flag = true;
    }
    bool isCancelled() const
    {
        std::lock_guard guard(lock);
        return flag;
    }

private:
    mutable std::mutex lock;
    bool flag = false;
};

// The encode was cancelled.
struct Cancelled {
    friend bool operator==(Cancelled, Cancelled) = default;
};

// An export error, the media layer's error while reading the composition, or the cancellation.
using Failure = std::variant<ExportError, media::MediaError, Cancelled>;

// A fraction 0…1, called on the encoder's thread: it rises once over both passes (the first
// up to 0.2), at most once per 0.01, stays below 1 until the file is complete, then is 1.
using Progress = std::function<void(double)>;

// Writes the GIF and returns when it is complete. A request stop on `stop` cancels it at the
// next frame. A duration that is not finite and above 0 fails with emptyTimeline before the
// file is touched. The encode writes only through the descriptor, and never names a file.
std::expected<void, Failure> encode(const Request& request, Progress progress = {}, std::stop_token stop = {});

} // namespace GIFEncoder

} // namespace vantrel
