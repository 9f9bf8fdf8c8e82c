/*
 * Checks the texts a user reads about a recording: the status line and, for endings that need one,
 * the alert. RecordingNotices is called in two ways: forOutcome turns a judged outcome plus file
 * name, length and click count into a full notice, and status fills the line of a single notice
 * from a list of arguments. The tests are tables of inputs with the literal text expected, so a
 * changed wording has to be changed here too. No recorder, window or file is involved, and the
 * paths are plain strings.
 */
#include "recording/RecordingNotices.h"

#include "media/WriterError.h"

#include <gtest/gtest.h>

using namespace vantrel;

namespace {
using Kind = RecordingSessionOutcome::Kind;
// The name below is the last part of this path, so the two change together. Status lines show the
// name alone, alerts the whole path.
const QString path = QStringLiteral("/videos/recording-2026-03-02_14-05-09.mp4");
const QString name = QStringLiteral("recording-2026-03-02_14-05-09.mp4");

// Leaves writeFailure at its default. A case that needs it sets it on the returned object.
RecordingSessionOutcome outcome(Kind kind, QString file, QString reason = {}, int refused = 0)
{
    RecordingSessionOutcome o;
    o.kind = kind;
    o.path = std::move(file);
    o.failureReason = std::move(reason);
    o.refusedFrames = refused;
    return o;
}
} // namespace

// Each way a recording can end, with the words the user reads: the status line and, where
// there is one, the alert.
TEST(RecordingNoticesTest, EachOutcomeHasItsStatusAndAlert)
{
    // Built with errorDescription, so the failed case pins the words around the writer's error and
    // not the error's own wording.
    const QString finalize = errorDescription(WriterError::finalizeFailed(QStringLiteral("disk full")));
    const struct {
        const char* name;
        RecordingSessionOutcome outcome;
        RecordingNoticeText expected;
    } cases[] = {
        {"saved",
         outcome(Kind::saved, path),
         {QStringLiteral("Saved: ") + name + QStringLiteral(" — 01:05 · 7 clicks"), {}, {}}},
        {"saved without picture",
         outcome(Kind::savedWithoutPicture, path, {}, 42),
         {QStringLiteral("No picture arrived — the recording has audio only: ") + name,
          QStringLiteral("The recording has no picture"),
          QStringLiteral("No video frames were recorded (42 frames were rejected).\nThe file was still saved at:\n")
              + path}},
        {"failed without a file",
         outcome(Kind::failed, {}, QStringLiteral("No data was saved.")),
         {QStringLiteral("Recording failed — No data was saved."), QStringLiteral("The recording failed"),
          QStringLiteral("No data was saved.")}},
        {"failed with a file left",
         outcome(Kind::failed, path, finalize),
         {QStringLiteral("Recording failed — ") + finalize, QStringLiteral("The recording failed"),
          finalize + QStringLiteral("\nA file was left at:\n") + path}},
        {"saved after the writing failed",
         [] {
             // The kind stays saved although the expected title is that of a failure: writeFailure
             // takes precedence over the kind when the words are chosen.
             RecordingSessionOutcome o = outcome(Kind::saved, path);
             o.writeFailure = QStringLiteral("writing to x: No space left on device");
             return o;
         }(),
         {QStringLiteral("Recording failed — writing to x: No space left on device"),
          QStringLiteral("The recording failed"),
          QStringLiteral("writing to x: No space left on device\nWhat was recorded until then was still saved at:\n")
              + path}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Name, length and 7 clicks go in with every case, but only the plain save shows the
        // length and the clicks, as "01:05 · 7 clicks".
        const RecordingNoticeText text = RecordingNotices::forOutcome(c.outcome, name, QStringLiteral("01:05"), 7);
        EXPECT_EQ(text.status, c.expected.status);
        EXPECT_EQ(text.alertTitle, c.expected.alertTitle);
        EXPECT_EQ(text.alertMessage, c.expected.alertMessage);
        // The title decides whether there is an alert, so a plain save, with its empty title, must
        // show none.
        EXPECT_EQ(text.hasAlert(), !c.expected.alertTitle.isEmpty());
    }
}

TEST(RecordingNoticesTest, StatusLinesReadAsBefore)
{
    const struct {
        RecordingNotice notice;
        // Arguments are filled in by position: {"640×480", "None"} puts the size first and the
        // audio source second, giving "Recording… 640×480 · None · webcam".
        QStringList args;
        const char* expected;
    } cases[] = {
        {RecordingNotice::idle, {}, "Ready"},
        {RecordingNotice::countingDown, {"3"}, "Counting down 3s…"},
        {RecordingNotice::countdownCancelled, {}, "Cancelled"},
        {RecordingNotice::noRegion, {}, "No capture region selected yet."},
        {RecordingNotice::noWindow, {}, "No window selected yet."},
        {RecordingNotice::couldNotStart, {"why"}, "Could not start: why"},
        {RecordingNotice::captureFailed, {"gone"}, "Capture failed: gone"},
        {RecordingNotice::recording, {"1920×1080", "System audio"}, "Recording… 1920×1080 · System audio"},
        {RecordingNotice::recordingWithWebcam, {"640×480", "None"}, "Recording… 640×480 · None · webcam"},
        {RecordingNotice::recordingWebcamDenied,
         {"640×480", "None"},
         "Recording… 640×480 · None · webcam permission denied"},
        {RecordingNotice::paused, {"00:12"}, "Paused · 00:12"},
        {RecordingNotice::resumed, {}, "Recording…"},
        {RecordingNotice::saving, {}, "Saving…"},
        {RecordingNotice::noDataSaved, {}, "No data was saved."},
        {RecordingNotice::discarding, {}, "Discarding…"},
        {RecordingNotice::discarded, {}, "Recording discarded"},
        {RecordingNotice::discardedNotDeleted,
         {"Permission denied"},
         "Discarded, but the file could not be deleted: Permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        // The expected texts hold characters outside ASCII such as "…" and "·", so they are
        // decoded as UTF-8. Read as Latin-1, each would turn into several characters.
        EXPECT_EQ(RecordingNotices::status(c.notice, c.args), QString::fromUtf8(c.expected));
        EXPECT_TRUE(RecordingNotices::alertTitle(c.notice).isEmpty()); // a status line only
    }
}

// An argument is put in as it is, even when it holds a marker of its own.
TEST(RecordingNoticesTest, ArgumentsAreNotReadAsMarkers)
{
    // Filling the arguments in one after another would find the %2 inside the name and put the
    // length there, giving "a00:01b.mp4". They have to go in together.
    EXPECT_EQ(
        RecordingNotices::status(RecordingNotice::saved, {QStringLiteral("a%2b.mp4"), QStringLiteral("00:01"), "3"}),
        QStringLiteral("Saved: a%2b.mp4 — 00:01 · 3 clicks"));
    // The same rule with a single argument: the %1 it brings along stays in the text.
    EXPECT_EQ(RecordingNotices::status(RecordingNotice::couldNotStart, {QStringLiteral("100%1 full")}),
              QStringLiteral("Could not start: 100%1 full"));
}
