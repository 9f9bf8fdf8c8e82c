// A movie file (MP4, MOV, damaged or cut short): opened and probed, then a frame at the start,
// the middle and past the end read into a small box, as the library and the editor read them.

#include "FuzzSupport.h"

#include "platform/media/MediaReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vantrel;
    const QString path = fuzz::writeScratchFile(QStringLiteral("movie.mp4"), fuzz::bytes(data, size));
    auto reader = media::MediaReader::open(path);
    if (!reader)
        return 0;
    const media::MovieProbe& probe = (*reader)->probe();
    (void)probe.displaySize();
    if (probe.hasVideo)
        (void)(*reader)->endsEarly(probe.videoStreamIndex);
    for (const double seconds : {0.0, probe.duration / 2, probe.duration + 1})
        if (!(*reader)->frameAt(seconds, QSize(64, 64)))
            break;
    return 0;
}
