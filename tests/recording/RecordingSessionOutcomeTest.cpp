/*
 * Checks two pure functions of RecordingSessionOutcome. The first, judge, turns the facts known
 * after a writer has finished into a kind, a path, a reason and a refused-frame count; the second,
 * makeOutputURL, names the file from a folder and a moment. Both are called directly, without a
 * recording or a file on the disk. The naming test changes the default locale of the whole process
 * and puts it back at its end.
 */
#include "recording/RecordingSessionOutcome.h"

#include <QLocale>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {
using Kind = RecordingSessionOutcome::Kind;
using Facts = RecordingSessionOutcome::Facts;
const QString file = QStringLiteral("/videos/recording-2026-03-02_14-05-09.mp4");
} // namespace

TEST(RecordingSessionOutcomeTest, JudgesTheFinishedWriter)
{
    // Expected where there is no writer, and where there is no file and no error either. It comes
    // from the code under test, so the check after the loop pins its words.
    const QString noData = RecordingSessionOutcome::defaultFailureReason();
    const QString nothing = errorDescription(WriterError::nothingRecorded());
    const QString finalize = errorDescription(WriterError::finalizeFailed(QStringLiteral("disk full")));
    const struct {
        const char* name;
        // Filled by position. In "audio only" the fifth value, 0, makes the result
        // savedWithoutPicture, and the sixth, 3, comes out as refusedFrames.
        Facts facts;
        Kind kind;
        QString path;
        QString reason;
        int refused;
        // Defaults to empty, so a case names it only where the outcome must carry a write failure.
        QString writeFailure = {};
    } cases[] = {
        {"saved", {true, file, true, std::nullopt, 42, 0, {}, std::nullopt}, Kind::saved, file, {}, 0},
        {"audio only",
         {true, file, true, std::nullopt, 0, 3, {}, std::nullopt},
         Kind::savedWithoutPicture,
         file,
         {},
         3},
        {"no writer", {false, {}, false, std::nullopt, 0, 0, {}, std::nullopt}, Kind::failed, {}, noData, 0},
        {"no file, no reason", {true, file, false, std::nullopt, 0, 0, {}, std::nullopt}, Kind::failed, {}, noData, 0},
        {"nothing recorded",
         {true, file, false, WriterError::nothingRecorded(), 0, 0, {}, std::nullopt},
         Kind::failed,
         {},
         nothing,
         0},
        // A failed finish is never a save, even with a file left behind; the file is named.
        {"failed finish, file left",
         {true, file, true, WriterError::finalizeFailed(QStringLiteral("disk full")), 90, 0, {}, std::nullopt},
         Kind::failed,
         file,
         finalize,
         0},
        // The disk filled up while recording: what was written is a saved file, and the
        // failure goes with it so the user is told.
        {"saved after the writing failed",
         {true, file, true, std::nullopt, 74, 0, {}, QStringLiteral("No space left on device")},
         Kind::saved,
         file,
         {},
         0,
         QStringLiteral("No space left on device")},
        // Where even keeping it failed, the hidden file is named as a file left behind.
        {"writing failed, hidden file left",
         {true,
          QStringLiteral("/videos/.x.mp4.part"),
          true,
          WriterError::finalizeFailed(QStringLiteral("full")),
          74,
          0,
          {},
          QStringLiteral("full")},
         Kind::failed,
         QStringLiteral("/videos/.x.mp4.part"),
         errorDescription(WriterError::finalizeFailed(QStringLiteral("full"))),
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RecordingSessionOutcome outcome = RecordingSessionOutcome::judge(c.facts);
        EXPECT_EQ(outcome.kind, c.kind);
        EXPECT_EQ(outcome.path, c.path);
        EXPECT_EQ(outcome.failureReason, c.reason);
        EXPECT_EQ(outcome.refusedFrames, c.refused);
        // In the last case the facts hold the write failure "full", yet the outcome's writeFailure
        // must be empty: the finish failed as well, and failureReason tells of it.
        EXPECT_EQ(outcome.writeFailure, c.writeFailure);
    }
    EXPECT_EQ(noData, "No data was saved.");
}

TEST(RecordingSessionOutcomeTest, NamesTheFileByLocalTimeWhateverTheLocale)
{
    // Holds the default locale as it was, so it must be made before the first setDefault.
    const QLocale previous;
    for (const char* name : {"en_US", "ar_EG", "th_TH", "fa_IR"}) {
        SCOPED_TRACE(name);
        QLocale::setDefault(QLocale(QString::fromLatin1(name)));
        // A date and time without a zone is local time, so the expected 14-05-09 holds in whatever
        // zone the test runs. The single-digit month, day, minute and second show the padding with
        // zeros.
        const QDateTime moment(QDate(2026, 3, 2), QTime(14, 5, 9));
        EXPECT_EQ(RecordingSessionOutcome::makeOutputURL(QStringLiteral("/tmp/videos"), moment),
                  QUrl::fromLocalFile(QStringLiteral("/tmp/videos/recording-2026-03-02_14-05-09.mp4")));
    }
    // Reached even when a name is wrong, because EXPECT_EQ does not leave the test. Later tests in
    // the process would otherwise run under fa_IR.
    QLocale::setDefault(previous);
}
