// A recording longer than the MP4 writer's sample table may hold in one allocation is
// finished in place, as on a full disk, instead of failing its copy and staying hidden; one
// shorter is copied as before; an export that long fails with its write error and leaves
// nothing. FFmpeg's cap is lowered to 1 MiB for this process (read by a build for tests; the
// H.264 decoder an export reads with needs most of it): the table, 64 B a sample grown 1,024
// samples at a time, then holds 16,384 samples and no more.
#include "export/engine/VideoExporter.h"
#include "support/CrashSafeRecording.h"
#include "support/Ffprobe.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// Before main(), so before FFmpeg's first use sets the cap (ffmpegLog::install).
const bool capLowered = ::setenv("VANTREL_FFMPEG_LARGEST_ALLOCATION", "1048576", 1) == 0;
constexpr int samplesTheTableHolds = 16384;

QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// Records `frames` pictures at 60 fps through the crash-safe muxer and finishes; the finished
// movie's name, or nothing (with a test failure).
std::optional<QString> record(const QString& path, int frames)
{
    auto recording = CrashSafeRecording::start(path, false);
    EXPECT_TRUE(recording.has_value()) << recording.error().message.toStdString();
    if (!recording)
        return std::nullopt;
    const auto encoded = recording->encodePictures(frames, recording->toVideoStream());
    EXPECT_TRUE(encoded.has_value()) << encoded.error().message.toStdString();
    if (!encoded)
        return std::nullopt;
    const auto finished = recording->muxer().finish();
    EXPECT_TRUE(finished.has_value()) << finished.error().message.toStdString();
    if (!finished)
        return std::nullopt;
    return recording->muxer().path();
}

} // namespace

TEST(LongMovie, ARecordingPastTheWritersTableFinishesInPlaceAndOneWithinItByCopy)
{
    ASSERT_TRUE(capLowered);
    struct Case {
        const char* what;
        int frames;
        bool inPlace;
    } cases[] = {
        {"within the table", samplesTheTableHolds - 1000, false},
        {"past the table", samplesTheTableHolds + 1000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const std::optional<QString> movie = record(dir.filePath(QStringLiteral("movie.mp4")), c.frames);
        ASSERT_TRUE(movie.has_value());
        EXPECT_EQ(*movie, dir.filePath(QStringLiteral("movie.mp4")));
        // Nothing hidden stays: neither the recording nor a copy.
        EXPECT_EQ(filesIn(dir.path()), QStringList{QStringLiteral("movie.mp4")});
        const QStringList boxes = topLevelBoxes(*movie);
        EXPECT_EQ(boxes.contains(QStringLiteral("moof")), c.inPlace) << boxes.join(' ').toStdString();
        // It plays: every picture is there, at its time, and the last one decodes.
        const MovieInfo info = probeMovie(*movie);
        EXPECT_EQ(info.videoCodecs, QStringList{QStringLiteral("h264")});
        EXPECT_EQ(info.videoFrames, c.frames);
        EXPECT_NEAR(info.videoDurationSec, c.frames / 60.0, 0.05);
        EXPECT_FALSE(lastFrame(*movie, dir.path()).isNull());
    }
}

// The export's own MP4 keeps its whole table too: past it, the export fails as a write does
// (the file could not be written) and leaves nothing, not even its hidden file.
TEST(LongMovie, AnExportPastTheWritersTableFailsWithItsWriteErrorAndLeavesNothing)
{
    ASSERT_TRUE(capLowered);
    QTemporaryDir dir;
    // A recording past the table, finished in place, is the source: a plain one could not be
    // written under this cap.
    const std::optional<QString> movie = record(dir.filePath(QStringLiteral("source.mp4")),
                                                samplesTheTableHolds + 1000);
    ASSERT_TRUE(movie.has_value());
    auto source = TimelineSource::load(*movie);
    ASSERT_TRUE(source.has_value());

    VideoExporter::Request request;
    request.sources.append(*source);
    request.clips.append({QUuid::createUuid(), source->id, 0.0, source->duration, false});
    request.options.format = ExportFormat::mp4;
    request.backdrop.enabled = false;
    request.destination = dir.filePath(QStringLiteral("out.mp4"));
    const auto exported = VideoExporter::run(request, {}, {});
    ASSERT_FALSE(exported.has_value());
    ASSERT_NE(exported.error().exportError(), nullptr) << exported.error().errorDescription().toStdString();
    EXPECT_EQ(*exported.error().exportError(), ExportError::cannotWriteFile(QUrl::fromLocalFile(request.destination)))
        << exported.error().errorDescription().toStdString();
    EXPECT_EQ(filesIn(dir.path()), QStringList{QStringLiteral("source.mp4")});
}
