// What the fuzz target of the movie reader (fuzz/media_reader.cpp) found. The movies that ended
// it are kept in tests/data/fuzz/media_reader: each goes through the reader the way the target
// took it, and is refused or read without a crash (under scripts/sanitize, without a sanitizer
// report). And a picture of a few pixels is scaled without writing past its memory.
#include "platform/media/MediaReader.h"
#include "support/MovieMaker.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vantrel;
using media::MediaReader;

namespace {

// Reads frames at the start, the middle and past the end into a 64 × 64 box, as the target does.
void readAsTheTargetDoes(MediaReader& reader)
{
    const media::MovieProbe& probe = reader.probe();
    EXPECT_GE(probe.duration, 0.0);
    if (probe.hasVideo)
        (void)reader.endsEarly(probe.videoStreamIndex);
    for (const double seconds : {0.0, probe.duration / 2, probe.duration + 1}) {
        const auto frame = reader.frameAt(seconds, QSize(64, 64));
        if (!frame)
            return;
        if (*frame) {
            EXPECT_LE((*frame)->width(), 64);
            EXPECT_LE((*frame)->height(), 64);
        }
    }
}

} // namespace

TEST(MediaReaderFuzzInputTest, EveryKeptMovieIsRefusedOrReadWithoutACrash)
{
    const QDir folder(QStringLiteral(VANTREL_FUZZ_INPUTS "/media_reader"));
    const QFileInfoList inputs = folder.entryInfoList(QDir::Files, QDir::Name);
    ASSERT_FALSE(inputs.isEmpty()) << "no kept inputs in " << folder.path().toStdString();
    for (const QFileInfo& input : inputs) {
        SCOPED_TRACE(input.fileName().toStdString());
        auto reader = MediaReader::open(input.filePath());
        if (reader) // otherwise refused: the clean error expected of a damaged file
            readAsTheTargetDoes(**reader);
    }
}

// The scaler's vector code wrote up to 60 bytes past a picture whose rows were exactly as long
// as their pixels. Outside the sanitizers the test runs itself again under glibc's checked heap,
// which ends the process at the first write past an allocation; the sanitizers keep their own
// heap, which sees such writes only when the damage is freed, if ever.
TEST(MediaReaderFuzzInputTest, APictureOfAFewPixelsIsScaledWithinItsMemory)
{
    const QString testName = QStringLiteral("MediaReaderFuzzInputTest.APictureOfAFewPixelsIsScaledWithinItsMemory");
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    if (qEnvironmentVariableIsEmpty("VANTREL_CHECKED_HEAP")) {
        QProcess self;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VANTREL_CHECKED_HEAP"), QStringLiteral("1"));
        environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral("libc_malloc_debug.so.0"));
        environment.insert(QStringLiteral("GLIBC_TUNABLES"), QStringLiteral("glibc.malloc.check=3"));
        self.setProcessEnvironment(environment);
        self.setProcessChannelMode(QProcess::MergedChannels);
        self.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + testName});
        ASSERT_TRUE(self.waitForFinished(120'000));
        const QString output = QString::fromLocal8Bit(self.readAll());
        EXPECT_EQ(self.exitStatus(), QProcess::NormalExit) << output.toStdString();
        EXPECT_EQ(self.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
        return;
    }
#endif
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const QSize size : {QSize(2, 4), QSize(2, 2), QSize(6, 2), QSize(10, 6)}) {
        SCOPED_TRACE(testing::Message() << size.width() << " x " << size.height());
        const QString path = folder.filePath(QStringLiteral("%1x%2.mp4").arg(size.width()).arg(size.height()));
        test::MovieSpec spec;
        spec.width = size.width();
        spec.height = size.height();
        spec.seconds = 0.2;
        ASSERT_TRUE(test::writeMovie(path, spec));
        auto reader = MediaReader::open(path);
        ASSERT_TRUE(reader.has_value()) << reader.error().message.toStdString();
        for (int round = 0; round < 4; ++round) {
            const auto frame = (*reader)->frameAt(0.1, QSize(64, 64));
            ASSERT_TRUE(frame.has_value());
            ASSERT_TRUE(frame->has_value());
            EXPECT_EQ((*frame)->size(), size);
        }
    }
}
