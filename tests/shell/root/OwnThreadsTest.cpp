#include "shell/VantrelApp.h"

#include "app/AppPreferences.h"
#include "platform/Clock.h"
#include "core/ThreadNames.h"
#include "export/engine/ExportJobs.h"
#include "export/engine/VideoExporter.h"
#include "media/VideoWriter.h"
#include "recording/Recorder.h"
#include "recording/RecordingCoordinator.h"
#include "screenshots/ScreenshotCoordinator.h"
#include "support/Ffprobe.h"
#include "support/TempDefaults.h"
#include "timeline/TimelineSource.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <initializer_list>
#include <map>
#include <set>
#include <string>

using namespace vantrel;

// The threads of the process after a screenshot, a recording and two exports (an MP4 and a
// GIF): every thread our code starts carries a name from the table, and none outlives its
// work but the long-lived ones the table marks.
namespace {

constexpr int generousMs = 60000;

QString commOf(const QString& task)
{
    QFile file(QStringLiteral("/proc/self/task/%1/comm").arg(task));
    if (!file.open(QIODevice::ReadOnly))
        return {}; // ended meanwhile
    return QString::fromUtf8(file.readAll()).trimmed();
}

// Every thread of the process now: its id and the name /proc shows.
std::map<pid_t, QString> processThreads()
{
    std::map<pid_t, QString> threads;
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString comm = commOf(task);
        if (!comm.isEmpty())
            threads[task.toInt()] = comm;
    }
    return threads;
}

QString textOf(ThreadName name)
{
    return QString::fromLatin1(name.text().data(), qsizetype(name.text().size()));
}

bool isLongLivedName(const QString& comm)
{
    return std::ranges::any_of(ThreadNames::all,
                               [&](ThreadName name) { return name.longLived() && textOf(name) == comm; });
}

// Ours: a thread of the record, one with a "vt-" name (a library's thread started by one of
// ours inherits its name and is ours to end), or one with the process's own name, which a
// thread started from the main thread keeps until someone names it. Other names are the
// libraries' own (Qt's event queue, Mesa's, PulseAudio's).
bool isOurs(pid_t tid, const QString& comm, const QString& processName)
{
    const auto live = ThreadNames::live();
    return comm.startsWith(QStringLiteral("vt-")) || comm == processName
           || std::ranges::any_of(live, [tid](const ThreadNames::Live& thread) { return thread.tid == tid; });
}

// The threads of ours that appeared since `before` and are still here, but for long-lived ones.
QStringList outliving(const std::map<pid_t, QString>& before, const QString& processName)
{
    QStringList left;
    for (const auto& [tid, comm] : processThreads()) {
        if (before.contains(tid) || !isOurs(tid, comm, processName) || isLongLivedName(comm))
            continue;
        left.append(QStringLiteral("%1 (%2)").arg(comm).arg(tid));
    }
    return left;
}

// Every thread of the record carries its name, and that name is one of the table's.
void expectRecordedThreadsNamed()
{
    const auto threads = processThreads();
    for (const ThreadNames::Live& thread : ThreadNames::live()) {
        const auto found = threads.find(thread.tid);
        if (found == threads.end())
            continue; // ended since
        EXPECT_EQ(found->second, textOf(thread.name)) << "thread " << thread.tid;
        EXPECT_TRUE(std::ranges::any_of(ThreadNames::all, [&](ThreadName name) { return name == thread.name; }));
    }
}

// Every thread that carries the name of one of `pools` is one of that pool's, on the record:
// a thread a pool's thread started without naming it would carry the name too.
void expectPoolNamesRecorded(std::initializer_list<ThreadName> pools)
{
    const auto live = ThreadNames::live();
    for (const auto& [tid, comm] : processThreads()) {
        if (std::ranges::none_of(pools, [&](ThreadName name) { return textOf(name) == comm; }))
            continue;
        EXPECT_TRUE(std::ranges::any_of(live, [tid](const ThreadNames::Live& thread) { return thread.tid == tid; }))
            << comm.toStdString() << " " << tid << " is not one of the pool's threads";
    }
}

// Adds the names of the threads on the record now to `seen`.
void noteRecordedNames(std::set<QString>& seen)
{
    for (const ThreadNames::Live& thread : ThreadNames::live())
        seen.insert(textOf(thread.name));
}

std::expected<void, ExportFailure> exportOf(ExportJobs& jobs, const QString& movie, ExportFormat format,
                                            const QString& destination)
{
    const auto source = TimelineSource::load(movie);
    EXPECT_TRUE(source) << movie.toStdString();
    if (!source)
        return std::unexpected(ExportFailure::cancelled());
    VideoExporter::Request request;
    request.sources.append(*source);
    request.clips.append({QUuid::createUuid(), source->id, 0.0, source->duration, false});
    request.options.format = format;
    request.destination = destination;
    std::optional<std::expected<void, ExportFailure>> outcome;
    jobs.start(request, {}, [&](std::expected<void, ExportFailure> done) { outcome = std::move(done); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, generousMs));
    return outcome.value_or(std::unexpected(ExportFailure::cancelled()));
}

} // namespace

TEST(OwnThreads, EveryThreadOfOursIsNamedFromTheTableAndEndsWithItsWork)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs the X session of scripts/test";
    test::TempDefaults defaults;
    QTemporaryDir folder;
    defaults.defaults().set(QStringLiteral("prefs.screenshotDirectory"), DefaultsValue(folder.path()));
    defaults.defaults().set(QString::fromLatin1(AppPreferences::videoDirectoryKey), DefaultsValue(folder.path()));
    defaults.defaults().set(QString::fromLatin1(AppPreferences::openEditorAfterRecordingKey), DefaultsValue(false));
    // The first-run window stays closed: while it shows it reads the permissions every second,
    // work that never runs out.
    defaults.defaults().set(QStringLiteral("onboarding.completed"), DefaultsValue(true));
    const QString processName = commOf(QString::number(::getpid()));
    VantrelApp app(Clock::system());
    const auto before = processThreads();
    // Watched while the work runs, as a thread may end before a look at the end sees it.
    std::set<QString> recordedNames;

    // A full-screen screenshot: the grab, the PNG encoder's strips and the save.
    ScreenshotSettings shot = app.screenshot().settings();
    shot.mode = ScreenshotMode::fullScreen;
    app.screenshot().setSettings(shot);
    app.screenshot().beginCapture();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            noteRecordedNames(recordedNames);
            return !app.screenshot().isCapturing()
                   && !QDir(folder.path()).entryList({QStringLiteral("*.png")}, QDir::Files).isEmpty();
        },
        generousMs));
    // The save and the PNG strips ran on their pools' threads, named and on the record.
    for (const ThreadName pool : {ThreadNames::shotSave, ThreadNames::pngStrips})
        EXPECT_TRUE(recordedNames.contains(textOf(pool))) << textOf(pool).toStdString() << " never seen at work";
    expectPoolNamesRecorded({ThreadNames::shotSave, ThreadNames::pngStrips, ThreadNames::timed});
    expectRecordedThreadsNamed();

    // A recording of the screen: the grabber, the compositor, the converter and the encoder.
    RecordingCoordinator& recorder = app.coordinator();
    RecordingSettings settings = recorder.settings();
    settings.audioSource = AudioSource::none;
    recorder.setSettings(settings);
    recorder.toggle();
    // The writer is made off the GUI thread: the recording runs once it is ready.
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.isRecording(); }, generousMs))
        << recorder.statusMessage().toStdString();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const VideoWriter* writer = recorder.pipeline().writer();
            return writer && writer->videoFramesWritten() >= 20;
        },
        generousMs));
    expectRecordedThreadsNamed(); // while they work
    recorder.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recorder.isFinishing(); }, generousMs));
    const QStringList movies = QDir(folder.path()).entryList({QStringLiteral("*.mp4")}, QDir::Files);
    ASSERT_EQ(movies.size(), 1);
    const QString movie = QDir(folder.path()).filePath(movies.first());

    // Two exports of it, each on a thread of its own; the GIF on the encoder's one thread.
    ExportJobs jobs;
    const QString mp4 = folder.filePath(QStringLiteral("out.mp4"));
    const QString gif = folder.filePath(QStringLiteral("out.gif"));
    ASSERT_TRUE(exportOf(jobs, movie, ExportFormat::mp4, mp4));
    ASSERT_TRUE(exportOf(jobs, movie, ExportFormat::gif, gif));
    const auto formatOf = [](const QString& file) {
        return test::probeStreams(file)
            .value(QStringLiteral("streams"))
            .toArray()
            .first()
            .toObject()
            .value(QStringLiteral("codec_name"));
    };
    EXPECT_EQ(formatOf(mp4).toString(), QStringLiteral("h264"));
    EXPECT_EQ(formatOf(gif).toString(), QStringLiteral("gif"));
    expectRecordedThreadsNamed();

    // Each of ours ends with its work; a pool's idle thread a moment after.
    QStringList left;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            left = outliving(before, processName);
            return left.isEmpty();
        },
        generousMs))
        << "still here: " << left.join(QStringLiteral(", ")).toStdString();
}
