// The editor model's export: when the sheet opens, what the sheet's choices store and ask, the
// states of a run as its job reports them (progress, success, failure, cancellation), the
// status texts and usage events, copying the path, and a window closed during a real export.
#include "HeldExport.h"
#include "ModelRig.h"

#include "app/AppPreferences.h"
#include "export/engine/ExportJobs.h"
#include "platform/LoginItem.h"
#include "platform/UserDefaults.h"

#include <QClipboard>
#include <QDir>
#include <QTemporaryDir>
#include <QGuiApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace vantrel {
namespace {

using test::FakeMovie;
using test::ModelRig;

// Two sources are enough: adding a.mp4 twice gives three clips over two sources, so the two counts
// in the usage event differ.
const QHash<QString, FakeMovie> exportMovies{
    {QStringLiteral("a.mp4"), FakeMovie::of(2.0)},
    {QStringLiteral("b.mp4"), FakeMovie::of(1.0)},
};

// What the test's export job does: it reports what the test feeds it and ends as the test
// says, or when it is cancelled.
struct JobScript {
    // Guards the fields below, which the test fills while the job reads them.
    std::mutex mutex;
    std::condition_variable wake;
    // Only ever appended to; the run remembers how many it has passed on, so each value is sent
    // once.
    std::vector<double> reports;
    // Empty while the run should go on. Once set it stays, so a later run of the same script would
    // end straight away.
    std::optional<std::expected<void, ExportFailure>> outcome;
    // The request as the job received it, which shows what was fixed when the run started.
    std::optional<VideoExporter::Request> seen;

    // Sends the reports that are waiting, then looks for an outcome, then for a stop, and sleeps
    // if there is neither. Reports come first, so a value fed just before end() still goes out.
    // The lock is held during progress calls, so a progress handler must not call report() or
    // end() directly.
    std::expected<void, ExportFailure> run(const VideoExporter::Request& request,
                                           const VideoExporter::Progress& progress, std::stop_token stop)
    {
        std::unique_lock lock(mutex);
        seen = request;
        std::size_t sent = 0;
        for (;;) {
            for (; sent < reports.size(); ++sent)
                progress(reports[sent]);
            if (outcome)
                return *outcome;
            if (stop.stop_requested())
                return std::unexpected(ExportFailure::cancelled());
            // The time limit is needed because a stop request does not notify this condition; a
            // cancelled run sees it within about 10 ms.
            wake.wait_for(lock, std::chrono::milliseconds(10));
        }
    }
    void report(double fraction)
    {
        std::lock_guard lock(mutex);
        reports.push_back(fraction);
        wake.notify_all();
    }
    // A value without an error ends the run as a success; an ExportFailure ends it as that failure
    // or as a cancellation.
    void end(std::expected<void, ExportFailure> result)
    {
        std::lock_guard lock(mutex);
        outcome = std::move(result);
        wake.notify_all();
    }
};

struct Event {
    QString name;
    TelemetryParams params;
};

// Joins a rig to a job whose course the test writes, and notes the events sent, the files revealed
// and the questions asked. An export therefore goes through the controller's own states without
// encoding anything.
class PreviewModelExportTest : public testing::Test {
protected:
    PreviewModelExportTest()
    {
        // The runner keeps its own shared copy of the script, so the script lives as long as a run
        // may need it.
        jobs.setRunner([script = script](const VideoExporter::Request& request, const VideoExporter::Progress& progress,
                                         std::stop_token stop) { return script->run(request, progress, stop); });
    }
    ~PreviewModelExportTest() override
    {
        // Ends a run that a test has left open, such as the one in the sheet test, before the jobs
        // are shut down. It belongs in the destructor's body, where the rig, the events and the
        // script are all still alive.
        script->end(std::unexpected(ExportFailure::cancelled()));
        jobs.shutdown();
    }
    PreviewModel& model() { return *rig.model; }
    // The assertion leaves only this helper when the time runs out; the test that called it goes
    // on to its own checks.
    void waitForEnd()
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model().exporter().isExporting(); }, 15000));
    }
    // 20 frames per second is a rate that sanitizing keeps, so the stored and the asked options
    // can be compared with this value unchanged.
    ExportOptions gif()
    {
        ExportOptions options;
        options.format = ExportFormat::gif;
        options.gifFPS = 20;
        return options;
    }

    ModelRig rig{exportMovies, std::nullopt,
                 PreviewModel::ExportServices{[this](const QString& name, const TelemetryParams& params) {
                                                  events.push_back({name, params});
                                              },
                                              [this](const QString& path) { revealed.append(path); },
                                              &jobs,
                                              {}}};
    // The window's question for the file: it notes what it was asked and gives `answer`.
    ExportController::AskDestination ask = [this](const QString& source, const ExportOptions& options,
                                                  ExportController::DestinationAnswer done) {
        askedSource = source;
        askedOptions = options;
        // Answers within the call, so by the time exportTimeline() returns the run has started or
        // been given up.
        done(answer);
    };
    ExportJobs jobs;
    std::shared_ptr<JobScript> script = std::make_shared<JobScript>();
    // No value stands for a save dialog that was cancelled.
    std::optional<QString> answer = QStringLiteral("/out/clip.mp4");
    // Empty until the question is put, which lets a test show that it never was.
    std::optional<QString> askedSource;
    std::optional<ExportOptions> askedOptions;
    std::vector<Event> events;
    QStringList revealed;
};

// An empty timeline and a run under way both keep the sheet shut. Between them the sheet is opened
// once and closed again, so the last check starts from a closed one.
TEST_F(PreviewModelExportTest, TheSheetOpensOnlyForATimelineWithLength)
{
    QSignalSpy sheet(&model().exporter(), &ExportController::exportSheetPresentedChanged);
    model().exporter().exportTimeline();
    EXPECT_FALSE(model().exporter().isExportSheetPresented());

    rig.add("a.mp4");
    model().exporter().exportTimeline();
    EXPECT_TRUE(model().exporter().isExportSheetPresented());
    EXPECT_EQ(sheet.count(), 1);
    model().exporter().setExportSheetPresented(false);

    // The script has no outcome yet, so this run stays open for the rest of the test.
    model().exporter().exportTimeline(ExportOptions{}, ask);
    ASSERT_TRUE(model().exporter().isExporting());
    model().exporter().exportTimeline();
    EXPECT_FALSE(model().exporter().isExportSheetPresented());
    // Nor do other choices start a second run or replace the stored ones.
    const auto stored = UserDefaults::standard().data(QString::fromLatin1(ExportOptions::storageKey));
    // Clears what the first run was asked, so that any value found afterwards could only come from
    // the second call.
    askedOptions.reset();
    model().exporter().exportTimeline(gif(), ask);
    EXPECT_FALSE(askedOptions);
    EXPECT_EQ(model().exporter().exportOptions(), ExportOptions{});
    EXPECT_EQ(UserDefaults::standard().data(QString::fromLatin1(ExportOptions::storageKey)), stored);
}

// The choices are written when an export is asked for and the timeline has length, before the
// destination is known. Cancelling the save dialog therefore keeps them but starts no run.
TEST_F(PreviewModelExportTest, TheSheetsChoicesAreStoredInKeyOrderOnlyAtExport)
{
    const QString key = QString::fromLatin1(ExportOptions::storageKey);
    model().exporter().exportTimeline(gif(), ask);
    EXPECT_FALSE(UserDefaults::standard().contains(key)) << "an empty timeline stores nothing";
    EXPECT_FALSE(askedSource);

    rig.add("a.mp4");
    // The player is running, so the rate of 0.0 below shows that the export stopped it.
    rig.player->play();
    answer.reset(); // the save dialog is cancelled
    model().exporter().exportTimeline(gif(), ask);
    // Compared byte for byte, so the order of the keys counts, and fields the test never set are
    // written too. The audio is stored as "keep" even for a GIF.
    EXPECT_EQ(UserDefaults::standard().data(key).value_or(QByteArray()),
              QByteArray(R"({"format":"gif","resolution":"original","aspect":"original","audio":"keep",)"
                         R"("gifFPS":20,"gifMaxWidth":720,"gifLoopForever":true})"));
    EXPECT_EQ(model().exporter().exportOptions(), gif());
    EXPECT_EQ(askedSource, ModelRig::path("a.mp4"));
    EXPECT_EQ(askedOptions, gif());
    EXPECT_EQ(rig.player->rate(), 0.0);
    EXPECT_FALSE(model().exporter().isExporting());
    EXPECT_TRUE(model().statusText().isEmpty() || !model().statusText().startsWith("Exporting"));
}

// Follows one run from start to saved file, with an edit in the middle to show that the run works
// on the timeline as it was at the start.
TEST_F(PreviewModelExportTest, ASuccessfulRunReportsProgressThenSaves)
{
    rig.add("a.mp4");
    rig.add("b.mp4");
    rig.add("a.mp4");
    QSignalSpy state(&model().exporter(), &ExportController::exportStateChanged);
    model().exporter().exportTimeline(ExportOptions{}, ask);
    EXPECT_TRUE(model().exporter().isExporting());
    EXPECT_EQ(model().exporter().exportProgress(), 0.0);
    EXPECT_FALSE(model().exporter().lastExportURL());
    ASSERT_TRUE(model().exporter().exportTask());
    EXPECT_EQ(model().statusText(), "Exporting " + title(ExportFormat::mp4) + "…");
    EXPECT_FALSE(model().isStatusError());

    script->report(0.25);
    // Progress from the job reaches the controller later, so the test waits for it. This also
    // makes sure the job is running before the timeline is edited.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model().exporter().exportProgress() == 0.25; }, 15000));
    // Edits after the start do not reach the run.
    model().document().setSelectedClipID(model().document().clips().first().id);
    model().document().deleteSelected();
    script->end({});
    waitForEnd();

    ASSERT_TRUE(script->seen);
    // Still three clips, although the document has had one deleted since the start.
    EXPECT_EQ(script->seen->clips.size(), 3);
    EXPECT_EQ(script->seen->destination, "/out/clip.mp4");
    // The script reported no more than 0.25; success itself takes the progress to the end.
    EXPECT_EQ(model().exporter().exportProgress(), 1.0);
    EXPECT_EQ(model().exporter().lastExportURL(), QStringLiteral("/out/clip.mp4"));
    EXPECT_EQ(model().statusText(), "Saved: clip.mp4");
    EXPECT_FALSE(model().isStatusError());
    EXPECT_FALSE(model().exporter().exportTask());
    EXPECT_EQ(revealed, QStringList{"/out/clip.mp4"});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "export_finished");
    // The counts describe the run, not the timeline as it is now: three clips, and two sources
    // because a.mp4 is there twice.
    const TelemetryParams expected{
        {"export_format", QString("mp4")},
        {"resolution", QString("original")},
        {"aspect", QString("original")},
        {"audio", QString("keep")},
        {"clip_count", qint64(3)},
        {"source_count", qint64(2)},
        {"backdrop",
         model().document().backdrop().enabled ? rawValue(model().document().backdrop().preset) : QString("off")},
    };
    EXPECT_EQ(events[0].params, expected);
}

TEST_F(PreviewModelExportTest, AFailedRunSaysWhy)
{
    rig.add("a.mp4");
    model().exporter().exportTimeline(gif(), ask);
    script->report(0.4);
    // Set right after the report, without waiting. The message below uses only the file's name,
    // not its folder.
    script->end(std::unexpected(ExportError::cannotWriteFile(QUrl::fromLocalFile("/out/clip.mp4"))));
    waitForEnd();

    EXPECT_EQ(model().statusText(), "Export failed: Could not write the file clip.mp4.");
    EXPECT_TRUE(model().isStatusError());
    EXPECT_FALSE(model().exporter().lastExportURL());
    EXPECT_TRUE(revealed.isEmpty());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "export_failed");
    EXPECT_EQ(events[0].params.at("error_type"), TelemetryValue(QString("ExportError")));
    // The options say "keep", but the event for a GIF gives "mute".
    EXPECT_EQ(events[0].params.at("audio"), TelemetryValue(QString("mute")));
    EXPECT_EQ(events[0].params.at("export_format"), TelemetryValue(QString("gif")));
    // The seven values every run describes, and the error type.
    EXPECT_EQ(events[0].params.size(), 8u);
}

TEST_F(PreviewModelExportTest, ACancelledRunSaysSo)
{
    rig.add("a.mp4");
    model().exporter().exportTimeline(ExportOptions{}, ask);
    script->report(0.3);
    // Without this wait the cancellation could come before the report, and the check that progress
    // stays at 0.3 would depend on timing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model().exporter().exportProgress() == 0.3; }, 15000));
    model().exporter().exportTask()->cancel();
    waitForEnd();

    EXPECT_EQ(model().statusText(), "Export cancelled.");
    // A cancellation is told in the status text but is not marked as an error. Its event has the
    // seven usual values and no error type.
    EXPECT_FALSE(model().isStatusError());
    EXPECT_EQ(model().exporter().exportProgress(), 0.3);
    EXPECT_FALSE(model().exporter().lastExportURL());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "export_cancelled");
    EXPECT_EQ(events[0].params.size(), 7u);
}

TEST_F(PreviewModelExportTest, CopyPathPutsTheLastFileOnTheClipboard)
{
    // Puts a known text there first, so that a copy with no exported file can be seen to leave the
    // clipboard as it was.
    QGuiApplication::clipboard()->setText("before");
    model().exporter().copyLastExportPath();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
    EXPECT_TRUE(model().statusText().isEmpty());

    rig.add("a.mp4");
    model().exporter().exportTimeline(ExportOptions{}, ask);
    script->end({});
    waitForEnd();
    model().exporter().copyLastExportPath();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "/out/clip.mp4");
    EXPECT_EQ(model().statusText(), "Path copied: clip.mp4");
}

TEST(PreviewModelExportParams, DescribeTheRunsChoices)
{
    const TimelineSourceID one = TimelineSourceID::make();
    const TimelineSourceID two = TimelineSourceID::make();
    // Three clips over two sources, one of them with a length of zero: it is counted like the
    // others, and so is its source.
    const QList<TimelineClip> clips{{QUuid::createUuid(), one, 0, 1, false},
                                    {QUuid::createUuid(), two, 0, 0, false},
                                    {QUuid::createUuid(), one, 1, 2, false}};
    BackdropStyle off;
    off.enabled = false;
    BackdropStyle on;
    on.preset = BackgroundPreset::midnight;
    ExportOptions muted;
    muted.audio = ExportAudio::mute;
    muted.resolution = ExportResolution::p720;
    muted.aspect = ExportAspect::r9x16;
    ExportOptions mov;
    mov.format = ExportFormat::mov;

    // The format was not set, so this also fixes the default, mp4. A backdrop that is switched off
    // is given as "off", whatever its preset.
    const TelemetryParams mutedOff = ExportController::exportParams(muted, clips, off);
    EXPECT_EQ(mutedOff, (TelemetryParams{{"export_format", QString("mp4")},
                                         {"resolution", QString("p720")},
                                         {"aspect", QString("r9x16")},
                                         {"audio", QString("mute")},
                                         {"clip_count", qint64(3)},
                                         {"source_count", qint64(2)},
                                         {"backdrop", QString("off")}}));
    // An empty list of clips is accepted and counted as 0.
    const TelemetryParams movOn = ExportController::exportParams(mov, {}, on);
    EXPECT_EQ(movOn.at("export_format"), TelemetryValue(QString("mov")));
    EXPECT_EQ(movOn.at("audio"), TelemetryValue(QString("keep")));
    EXPECT_EQ(movOn.at("clip_count"), TelemetryValue(qint64(0)));
    EXPECT_EQ(movOn.at("backdrop"), TelemetryValue(rawValue(BackgroundPreset::midnight)));
}

// A timeline with no file of its own names its export "video.mov" in the videos folder the
// preferences give: the folder they store while it is one, else the default videos folder.
TEST(PreviewModelExportStart, WithoutAFileTheExportStartsInThePreferencesVideosFolder)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString videos = QDir(home.path()).filePath(QStringLiteral("videos"));
    ASSERT_TRUE(QDir().mkpath(videos));
    const QString standard = AppPreferences::defaultVideoDirectory();
    struct Case {
        const char* name;
        std::optional<QString> stored;
        QString folder;
    };
    const Case cases[] = {
        {"a stored folder", videos, videos},
        {"nothing stored", std::nullopt, standard},
        {"a stored folder that is gone", QDir(home.path()).filePath(QStringLiteral("gone")), standard},
    };
    // Each case builds a rig of its own, so a folder stored by one is not seen by the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Filled in only after the rig exists, because the preferences need the rig's store while
        // the rig needs the services first. The function below holds a reference to this pointer
        // and must not be called before it is set.
        const AppPreferences* preferences = nullptr;
        PreviewModel::ExportServices services;
        services.videoFolder = [&preferences] { return preferences->videoFolder(); };
        ModelRig rig({}, std::nullopt, services);
        // The preferences store the folder in the rig's store, in the form they keep it.
        LoginItem loginItem;
        AppPreferences stored(UserDefaults::standard(), loginItem);
        stored.setVideoDirectory(c.stored);
        preferences = &stored;

        EXPECT_EQ(rig.model->exporter().exportSourceURL().toStdString(),
                  QDir(c.folder).filePath(QStringLiteral("video.mov")).toStdString());
    }
}

// A real export whose window closes after its first frame: the job stops, the file it was
// writing (nameless, so never seen in the folder) goes, and no status or event follows.
TEST(PreviewModelExportRun, ClosingTheWindowCancelsAndCleansUp)
{
    test::HeldExport held;
    // The model gets a pointer to this list, so it is declared before the model and outlives it.
    std::vector<QString> events;
    auto model = held.model(held.dir.filePath("out.mp4"), &events);
    ASSERT_EQ(model->document().clips().size(), 1);
    model->exporter().exportTimeline(ExportOptions{}, held.ask());
    ASSERT_TRUE(model->exporter().isExporting());
    ASSERT_TRUE(held.waitForFirstFrame());
    // The recording is the only name in the folder even while the export is being written.
    EXPECT_EQ(held.files(), QStringList{"rec.mp4"});

    model.reset();
    held.wakeUp();
    // The jobs belong to the held export and not to the model, so the run can still be watched
    // after the window is gone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.jobs.runningCount() == 0; }, 60000));
    EXPECT_EQ(held.files(), QStringList{"rec.mp4"});
    EXPECT_TRUE(events.empty());
}

} // namespace
} // namespace vantrel
