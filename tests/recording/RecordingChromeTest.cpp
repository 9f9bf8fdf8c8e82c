// What the recorder shows on screen around a recording, over a recorder as the application
// makes it.
#include "recording/RecordingChrome.h"

#include "app/PanelTabWatcher.h"
#include "media/VideoWriter.h"
#include "recording/Recorder.h"
#include "recording/RecordingControlBar.h"
#include "recording/RecordingControlBarView.h"
#include "recording/RecordingCoordinator.h"
#include "support/AppServices.h"
#include "support/TempDefaults.h"
#include "support/XSession.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

// Gives each test its own recorder over temporary preferences, driven through the coordinator and
// watched through the chrome. The helpers look at real top-level widgets, so they see what the
// user would see rather than what the recorder reports.
class RecordingChromeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VANTREL_REQUIRE_X();
        // The folder is made before the preference names it, and the preference is set before the
        // recorder exists, so a recorder never starts with another video directory.
        QDir().mkpath(temp.dir() + QStringLiteral("/videos"));
        services.preferences.setVideoDirectory(temp.dir() + QStringLiteral("/videos"));
        recorder = std::make_unique<Recorder>(Clock::system(), services.preferences, services.telemetry,
                                              services.countdown);
    }
    void TearDown() override
    {
        // A test that stops at a failed assertion can leave its alert open, and openAlert() in a
        // later test would find it. Boxes are closed while the recorder still exists, because
        // closing one may call back into it.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(widget))
                box->close();
        }
        recorder.reset();
    }

    RecordingCoordinator& coordinator() { return recorder->coordinator(); }
    RecordingChrome& chrome() { return recorder->chrome(); }

    // Searches the whole application by object name, since the strips are separate top-level
    // windows; hidden strips are not counted.
    static QList<QWidget*> visibleBorderStrips()
    {
        QList<QWidget*> strips;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == QLatin1String("RegionBorderStrip") && widget->isVisible())
                strips.append(widget);
        }
        return strips;
    }
    // Returns the first visible message box, or null when there is none. The visibility check
    // passes over a box that is closed but not yet deleted.
    static QMessageBox* openAlert()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
                return box;
        }
        return nullptr;
    }

    // Members are destroyed in reverse order, so the recorder goes before the services it was
    // built from, and those before the temporary defaults.
    test::TempDefaults temp;
    test::AppServices services;
    std::unique_ptr<Recorder> recorder;
};

} // namespace

TEST_F(RecordingChromeTest, TheRegionBorderFollowsTheStoredRegionInRegionMode)
{
    // This is a copy: changes to it reach the recorder only through setSettings().
    RecordingSettings s = coordinator().settings();
    s.captureMode = CaptureMode::region;
    s.regionRect = QRectF(300, 200, 400, 300);
    coordinator().setSettings(s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return visibleBorderStrips().size() == 4; }, 10000));
    // Drawn just outside the region: its top strip ends where the region begins.
    QRect around;
    // The union grows from an empty rectangle to the outer bounds of the four strips, which must
    // enclose x 300 to 700 and y 200 to 500.
    for (const QWidget* strip : visibleBorderStrips())
        around |= strip->geometry();
    EXPECT_TRUE(around.contains(QRect(300, 200, 400, 300)));

    s.captureMode = CaptureMode::display; // the stored region stays, the border goes
    coordinator().setSettings(s);
    // Checked without waiting, so the border has to be gone by the time setSettings() returns.
    EXPECT_TRUE(visibleBorderStrips().isEmpty());
    EXPECT_EQ(coordinator().settings().regionRect, QRectF(300, 200, 400, 300));
}

// A discarded recording gives the bar back its idle face while the record tab is chosen; a
// bar the user dismissed stays away.
TEST_F(RecordingChromeTest, TheIdleBarComesBackAfterADiscardUnlessDismissed)
{
    // Answers every alert at once, so no message box can hold up the test.
    coordinator().setAlertPresenter([](const QString&, const QString&, std::function<void()> done) { done(); });
    // Both passes share one recorder. The dismissed pass comes second, so its dismissal cannot
    // affect the other one.
    for (const bool dismissed : {false, true}) {
        SCOPED_TRACE(dismissed ? "dismissed" : "shown");
        services.preferences.panelTab().setTab(PanelTab::record);
        chrome().syncControlBar(true);
        ASSERT_TRUE(chrome().controlBar().isShown());
        if (dismissed)
            chrome().dismissControlBar();

        coordinator().toggle();
        ASSERT_TRUE(QTest::qWaitFor([&] { return coordinator().isRecording(); }, 20000))
            << coordinator().statusMessage().toStdString();
        // Dismissing the idle bar does not carry over to the recording: the bar is back in both
        // passes.
        ASSERT_TRUE(chrome().controlBar().isShown()) << "every recording has its bar";
        EXPECT_TRUE(chrome().controlBar().view()->showsRecordingFace());

        coordinator().discard();
        // Nothing waits between the discard and these checks, so discard() must settle the bar
        // before it returns.
        EXPECT_EQ(chrome().isIdleControlBarShown(), !dismissed);
        EXPECT_EQ(chrome().controlBar().isShown(), !dismissed);
        if (!dismissed) {
            EXPECT_FALSE(chrome().controlBar().view()->showsRecordingFace());
        }
        chrome().controlBar().hide();
    }
}

TEST_F(RecordingChromeTest, TheDefaultAlertIsAWarningWithOneOkButton)
{
    int dismissals = 0;
    chrome().presentAlert(QStringLiteral("Title"), QStringLiteral("Message"), [&] { ++dismissals; });
    // The pointer turns null when the box is deleted, which is what the wait further down looks
    // for.
    QPointer<QMessageBox> box = openAlert();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), "Title");
    EXPECT_EQ(box->text(), "Message");
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->buttons().first()->text(), "OK");
    // Still zero here: presentAlert() returned with the box open, and the callback is held until
    // the user answers.
    EXPECT_EQ(dismissals, 0);

    box->buttons().first()->click();
    EXPECT_EQ(dismissals, 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return box.isNull(); }, 10000)) << "the box goes once closed";
    // Counted again after deletion, so that closing and destroying the box cannot report a second
    // dismissal.
    EXPECT_EQ(dismissals, 1);
}

// A recording saved without a picture is told in the chrome's alert, and its hand-over waits
// until that alert is read.
TEST_F(RecordingChromeTest, TheRecordersAlertWaitsForTheUserBeforeTheHandOver)
{
    // A writer whose frame size fits no screen frame: every frame is refused; it has taken
    // one second of sound.
    coordinator().setWriterFactory([](const QUrl& url, QSizeF, AudioSource) {
        // Only the url is taken from the recorder; the requested size and audio source are ignored
        // in favour of a 16 by 16 frame.
        auto writer = VideoWriter::create(url, QSizeF(16, 16), AudioSource::system);
        if (writer) {
            AudioBlock block;
            // 48000 frames of two channels make 96000 samples, the one second of sound.
            block.samples.assign(48000 * 2, 0.1f);
            block.uptime = Clock::system().uptime();
            (*writer)->appendSystemAudio(block);
        }
        return writer;
    });
    coordinator().toggle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return coordinator().isRecording(); }, 20000))
        << coordinator().statusMessage().toStdString();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The writer can still be null while polling. Stopping only after several refused
            // frames makes sure the recording has sound but has really lost its pictures.
            const VideoWriter* writer = coordinator().pipeline().writer();
            return writer && writer->videoAppendFailures() >= 6;
        },
        20000));
    coordinator().stop();

    ASSERT_TRUE(QTest::qWaitFor([&] { return openAlert() != nullptr; }, 20000));
    QMessageBox* box = openAlert();
    EXPECT_EQ(box->windowTitle(), "The recording has no picture");
    // Finishing lasts as long as the box is open; the click below is what lets it end.
    EXPECT_TRUE(coordinator().isFinishing()) << "the hand-over waits for the alert";

    box->buttons().first()->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !coordinator().isFinishing(); }, 10000));
}
