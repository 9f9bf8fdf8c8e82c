// What the recovery of a hidden recording costs on files made to cost it: very many tiny boxes
// at the top, in the header, and as empty fragments (with and without a stop while it reads
// them), and on a long real recording. Each is judged within a fixed memory and time budget
// that only a fault passes: a walk that keeps its boxes, one that reads them one at a time
// without looking at the stop, or one that hands fragments no recording writes to the demuxer.
// The address space is limited while a case runs, so such a walk fails with std::bad_alloc
// here rather than taking the machine's memory.
#include "BoxFloods.h"
#include "WriterTestSupport.h"

#include "platform/media/CrashSafeMovie.h"
#include "platform/media/FfmpegHandles.h"
#include "platform/media/Muxer.h"
#include "support/CrashSafeRecording.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <new>
#include <optional>
#include <stop_token>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace vantrel;
using namespace vantrel::test;
namespace CrashSafeMovie = vantrel::media::CrashSafeMovie;

namespace {

// A figure of /proc/self/status in kB ("VmRSS", "VmHWM", "VmSize"); -1 when missing.
qint64 statusKb(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ':', 0) == 0)
            return std::stoll(line.substr(field.size() + 1));
    return -1;
}

// The peak resident size (VmHWM) starts again from the resident size now.
void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// While it lives, this process may map at most `extra` bytes more than it has mapped now. Not
// under a sanitizer, whose run-time maps memory of its own as it goes.
class AddressSpaceLimit {
public:
    explicit AddressSpaceLimit(rlim_t extra)
    {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        (void)extra;
#else
        ::getrlimit(RLIMIT_AS, &before_);
        rlimit limit = before_;
        limit.rlim_cur = static_cast<rlim_t>(statusKb("VmSize")) * 1024 + extra;
        ::setrlimit(RLIMIT_AS, &limit);
#endif
    }
    ~AddressSpaceLimit()
    {
        if (before_.rlim_cur != 0)
            ::setrlimit(RLIMIT_AS, &before_);
    }
    AddressSpaceLimit(const AddressSpaceLimit&) = delete;
    AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;

private:
    rlimit before_{};
};

// What a recovery cost and gave.
struct Cost {
    std::optional<std::expected<QString, media::MediaError>> result; // nothing when it threw
    std::string thrown;
    qint64 peakGrowthKb = 0;
    double seconds = 0;
    double secondsAfterStop = -1; // from the stop to the end, when one was asked for
};

using Work = std::function<std::expected<QString, media::MediaError>(std::stop_token)>;

// Runs `work` (a recovery), asking it to stop after `stopAfterMs` (never when negative), under
// a limit of 2 GiB more address space.
Cost measure(const Work& work, int stopAfterMs)
{
    Cost cost;
    std::stop_source stop;
    QElapsedTimer clock;
    std::optional<double> stoppedAt;
    std::jthread quit;
    const qint64 residentBefore = statusKb("VmRSS");
    resetPeak();
    {
        AddressSpaceLimit limit(rlim_t{2} << 30);
        clock.start();
        if (stopAfterMs >= 0)
            quit = std::jthread([&, stopAfterMs](std::stop_token done) {
                const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(stopAfterMs);
                while (!done.stop_requested() && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                if (!done.stop_requested()) {
                    stoppedAt = static_cast<double>(clock.nsecsElapsed()) / 1e9;
                    stop.request_stop();
                }
            });
        try {
            cost.result = work(stop.get_token());
        } catch (const std::bad_alloc& error) {
            cost.thrown = std::string("std::bad_alloc: ") + error.what();
        }
        cost.seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        quit.request_stop();
        if (quit.joinable())
            quit.join();
    }
    cost.peakGrowthKb = statusKb("VmHWM") - residentBefore;
    if (stoppedAt)
        cost.secondsAfterStop = cost.seconds - *stoppedAt;
    return cost;
}

// Writes `flood` of `bytes` as the hidden file `path`.
bool writeFlood(const QString& path, fuzz::BoxFlood flood, qint64 bytes)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool written = fuzz::writeBoxFlood(fd, flood, static_cast<uint64_t>(bytes));
    return ::close(fd) == 0 && written;
}

// The hidden file of a recording of `minutes` at 64 × 48 and 60 fps with sound, as a crash
// leaves it: the crash-safe muxer's own fragments. Eight seconds of encoded pictures and sound
// are written again and again, later each time, so an hour takes seconds to make.
bool writeLongRecording(const QString& folder, int minutes, QString* hidden)
{
    auto recording = CrashSafeRecording::start(QDir(folder).filePath(QStringLiteral("long.mp4")), true);
    if (!recording)
        return false;
    constexpr int unitSeconds = 8;
    constexpr int64_t videoTicks = int64_t{unitSeconds} * 60 * CrashSafeRecording::ticksPerPicture;
    std::vector<media::PacketPtr> pictures;
    std::vector<media::PacketPtr> blocks;
    // A second more sound than the unit: its whole AAC frames from 0 are kept, the encoder's
    // priming and its short last frame left out.
    if (!recording->encodePictures(unitSeconds * 60, keepPackets(pictures))
        || !recording->encodeSilence((unitSeconds + 1) * 10, keepPackets(blocks)))
        return false;
    const int rate = recording->sound().sampleRate();
    const int64_t soundTicks = int64_t{rate} * unitSeconds / 1024 * 1024; // whole AAC frames
    std::erase_if(blocks, [&](const media::PacketPtr& p) { return p->pts < 0 || p->pts >= soundTicks; });

    media::Muxer& muxer = recording->muxer();
    // A copy of `packet`, `later` ticks later, into `stream`.
    const auto writeLater = [&](const media::PacketPtr& packet, int stream, int64_t later) {
        media::PacketPtr copy(av_packet_clone(packet.get()));
        copy->pts += later;
        copy->dts += later;
        return muxer.write(stream, copy.get()).has_value();
    };
    for (int unit = 0; unit < minutes * 60 / unitSeconds; ++unit) {
        std::size_t nextBlock = 0;
        for (const media::PacketPtr& picture : pictures) {
            // The sound up to this picture's time first, so the muxer need not hold either.
            for (; nextBlock < blocks.size() && blocks[nextBlock]->pts * 90000 / rate <= picture->dts; ++nextBlock)
                if (!writeLater(blocks[nextBlock], recording->soundStream(), unit * soundTicks))
                    return false;
            if (!writeLater(picture, recording->videoStream(), unit * videoTicks))
                return false;
        }
        for (; nextBlock < blocks.size(); ++nextBlock)
            if (!writeLater(blocks[nextBlock], recording->soundStream(), unit * soundTicks))
                return false;
    }
    // What is on the disk now is what a crash leaves; the muxer removes its file when it goes.
    *hidden = QDir(folder).filePath(QStringLiteral(".crashed.mp4.part"));
    return QFile::copy(muxer.partialPath(), *hidden);
}

} // namespace

TEST(RecoveryBudget, FilesOfVeryManyBoxesCostNoMoreThanAFixedBudget)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Generous bounds: the walks keep nothing and read 64 KiB a time, the copy of an hour's
    // recording holds its index (some 400,000 samples, well under 64 MB). AddressSanitizer holds
    // freed blocks back before it reuses them (its quarantine, 256 MiB unless told otherwise),
    // so there the copy's freed packets stay resident too.
#if defined(__SANITIZE_ADDRESS__)
    constexpr qint64 memoryBudgetKb = (256 + 256) * 1024;
#else
    constexpr qint64 memoryBudgetKb = 256 * 1024;
#endif
    constexpr double timeBudgetSec = 120;
    constexpr double afterStopBudgetSec = 10;

    enum class Outcome { notARecording, stoppedOrRefused, recovered, recoveredInPlace };
    struct Case {
        const char* what;
        std::optional<fuzz::BoxFlood> flood; // nothing: a recording of `minutes`
        qint64 bytes;
        int minutes;
        int stopAfterMs;
        Outcome outcome;
    };
    const Case cases[] = {
        {"64 MiB of 8-byte boxes", fuzz::BoxFlood::tinyBoxes, qint64{64} << 20, 0, -1, Outcome::notARecording},
        {"a header of 8-byte boxes", fuzz::BoxFlood::tinyHeaderChildren, qint64{64} << 20, 0, -1,
         Outcome::notARecording},
        {"1 GiB of empty fragments, a stop during it", fuzz::BoxFlood::emptyFragments, qint64{1} << 30, 0, 1000,
         Outcome::stoppedOrRefused},
        {"1 GiB of empty fragments, no stop", fuzz::BoxFlood::emptyFragments, qint64{1} << 30, 0, -1,
         Outcome::notARecording},
        {"1 GiB of hollow fragments, a stop during it", fuzz::BoxFlood::hollowFragments, qint64{1} << 30, 0, 1000,
         Outcome::stoppedOrRefused},
        {"1 GiB of hollow fragments, no stop", fuzz::BoxFlood::hollowFragments, qint64{1} << 30, 0, -1,
         Outcome::notARecording},
        {"an hour's recording", std::nullopt, 0, 60, -1, Outcome::recovered},
        {"an hour's recording finished in place", std::nullopt, 0, 60, -1, Outcome::recoveredInPlace},
        {"an hour's recording, a stop during its copy", std::nullopt, 0, 60, 200, Outcome::stoppedOrRefused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir caseFolder(QDir(folder.path()).filePath(QStringLiteral("case-XXXXXX")));
        QString hidden = caseFolder.filePath(QStringLiteral(".flood.mp4.part"));
        if (c.flood)
            ASSERT_TRUE(writeFlood(hidden, *c.flood, c.bytes));
        else
            ASSERT_TRUE(writeLongRecording(caseFolder.path(), c.minutes, &hidden));
        const qint64 size = QFileInfo(hidden).size();

        // As a launch recovers it, or as a finish on a full disk does.
        const Work work = [&](std::stop_token stop) {
            if (c.outcome == Outcome::recoveredInPlace)
                return CrashSafeMovie::finishInPlace(hidden, CrashSafeMovie::finalPathFor(hidden), 1, std::move(stop));
            return CrashSafeMovie::recover(hidden, std::move(stop));
        };
        const Cost cost = measure(work, c.stopAfterMs);
        RecordProperty(std::string(c.what) + ": MiB peak growth", std::to_string(cost.peakGrowthKb / 1024));
        RecordProperty(std::string(c.what) + ": seconds", std::to_string(cost.seconds));
        RecordProperty(std::string(c.what) + ": seconds after the stop", std::to_string(cost.secondsAfterStop));
        if (!cost.result) {
            ADD_FAILURE() << cost.thrown << " after " << cost.seconds << " s";
            continue;
        }
        EXPECT_LE(cost.peakGrowthKb, memoryBudgetKb);
        EXPECT_LE(cost.seconds, timeBudgetSec);
        const auto& result = *cost.result;
        switch (c.outcome) {
        case Outcome::notARecording:
            ASSERT_FALSE(result.has_value());
            EXPECT_TRUE(CrashSafeMovie::isNotARecording(result.error())) << result.error().message.toStdString();
            EXPECT_EQ(QFileInfo(hidden).size(), size) << "the file stays as it was";
            break;
        case Outcome::stoppedOrRefused:
            ASSERT_FALSE(result.has_value());
            // The file stays whole for the next launch, and no movie was finished short.
            EXPECT_EQ(QFileInfo(hidden).size(), size);
            EXPECT_FALSE(QFileInfo::exists(CrashSafeMovie::finalPathFor(hidden)));
            if (cost.secondsAfterStop >= 0) {
                EXPECT_TRUE(CrashSafeMovie::wasStopped(result.error())) << result.error().message.toStdString();
                EXPECT_LE(cost.secondsAfterStop, afterStopBudgetSec);
            }
            break;
        case Outcome::recovered:
        case Outcome::recoveredInPlace: {
            ASSERT_TRUE(result.has_value()) << result.error().message.toStdString();
            EXPECT_FALSE(QFileInfo::exists(hidden));
            EXPECT_EQ(topLevelBoxes(*result).contains(QStringLiteral("moof")), c.outcome == Outcome::recoveredInPlace);
            const MovieInfo info = probeMovie(*result);
            EXPECT_EQ(info.videoCodecs, QStringList{QStringLiteral("h264")});
            EXPECT_EQ(info.audioCodecs, QStringList{QStringLiteral("aac")});
            EXPECT_NEAR(info.videoDurationSec, c.minutes * 60.0, 2.0);
            break;
        }
        }
    }
}
