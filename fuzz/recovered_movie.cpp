// A hidden recording left behind by a crash (a fragmented MP4 cut anywhere, damaged, or another
// writer's plain movie under such a name): its boxes walked for the end of its last whole
// fragment, then finished in place, the fragments' start times moved back, as recovery does
// on a disk without room for a copy. Only the box reader of the crash-safe movie runs, no
// demuxer: the movie reader's target covers that.

#include "FuzzSupport.h"

#include "platform/media/CrashSafeMovie.h"

#include <QDir>
#include <QFileInfo>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vantrel;
    const QString hidden = fuzz::writeScratchFile(QStringLiteral(".movie.mp4.part"), fuzz::bytes(data, size));
    if (!media::CrashSafeMovie::completeLength(hidden))
        return 0;
    (void)media::CrashSafeMovie::finishInPlace(hidden,
                                               QDir(QFileInfo(hidden).path()).filePath(QStringLiteral("movie.mp4")));
    return 0;
}
