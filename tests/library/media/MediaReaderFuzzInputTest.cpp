// Movies that ended the fuzz target of the movie reader (fuzz/media_reader.cpp), kept in
// tests/data/fuzz/media_reader: each goes through the reader the way the target took it, and
// is refused or read without a crash (under scripts/sanitize, without a sanitizer report).
#include "platform/media/MediaReader.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace vantrel;
using media::MediaReader;

TEST(MediaReaderFuzzInputTest, EveryKeptMovieIsRefusedOrReadWithoutACrash)
{
    const QDir folder(QStringLiteral(VANTREL_FUZZ_INPUTS "/media_reader"));
    const QFileInfoList inputs = folder.entryInfoList(QDir::Files, QDir::Name);
    ASSERT_FALSE(inputs.isEmpty()) << "no kept inputs in " << folder.path().toStdString();
    for (const QFileInfo& input : inputs) {
        SCOPED_TRACE(input.fileName().toStdString());
        auto reader = MediaReader::open(input.filePath());
        if (!reader)
            continue; // refused: the clean error expected of a damaged file
        const media::MovieProbe& probe = (*reader)->probe();
        EXPECT_GE(probe.duration, 0.0);
        if (probe.hasVideo)
            (void)(*reader)->endsEarly(probe.videoStreamIndex);
        for (const double seconds : {0.0, probe.duration / 2, probe.duration + 1}) {
            const auto frame = (*reader)->frameAt(seconds, QSize(64, 64));
            if (!frame)
                break;
            if (*frame) {
                EXPECT_LE((*frame)->width(), 64);
                EXPECT_LE((*frame)->height(), 64);
            }
        }
    }
}
