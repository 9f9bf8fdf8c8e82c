// The recorder over on-screen annotation as the application joins them: the recorder sees
// the annotation only through AnnotationLiveDrawing.
#include "shell/AnnotationLiveDrawing.h"

#include "annotation/screen/AnnotationController.h"
#include "platform/MacKeyCodes.h"
#include "recording/Recorder.h"
#include "recording/RecordingChrome.h"
#include "recording/RecordingControlBar.h"
#include "recording/RecordingControlBarView.h"
#include "recording/RecordingCoordinator.h"
#include "support/AppServices.h"
#include "support/TempDefaults.h"
#include "support/XSession.h"

#include <QAbstractButton>
#include <QDir>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

// Members are destroyed in reverse order, so the bridge goes before the controller it was built
// on, and the services and the temporary store outlive the three of them. Keep that order when
// adding a member.
class AnnotationLiveDrawingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VANTREL_REQUIRE_X();
        // Recordings that these tests start go to a folder of their own.
        QDir().mkpath(temp.dir() + QStringLiteral("/videos"));
        services.preferences.setVideoDirectory(temp.dir() + QStringLiteral("/videos"));
        recorder = std::make_unique<Recorder>(Clock::system(), services.preferences, services.telemetry,
                                              services.countdown);
        annotation = std::make_unique<AnnotationController>(UserDefaults::standard());
        drawing = std::make_unique<AnnotationLiveDrawing>(*annotation);
        recorder->setLiveDrawing(drawing.get());
    }
    void TearDown() override
    {
        // The pointer can be null here, since AGoneAnnotationCountsAsOff resets the controller
        // itself. Turning a still active annotation off keeps it from reaching into the next test.
        if (annotation && annotation->isActive())
            annotation->deactivate();
    }

    test::TempDefaults temp;
    test::AppServices services;
    std::unique_ptr<Recorder> recorder;
    std::unique_ptr<AnnotationController> annotation;
    std::unique_ptr<AnnotationLiveDrawing> drawing;
};

} // namespace

TEST_F(AnnotationLiveDrawingTest, ARecordingTellsTheAnnotationToolbarItsRegionAndBar)
{
    RecordingCoordinator& coordinator = recorder->coordinator();
    RecordingChrome& chrome = recorder->chrome();
    // Calling done() at once answers an alert without a click, so a failed start ends in the
    // assertion below with the status message instead of waiting for a user.
    coordinator.setAlertPresenter([](const QString&, const QString&, std::function<void()> done) { done(); });
    RecordingSettings s = coordinator.settings();
    s.captureMode = CaptureMode::region;
    s.regionRect = QRectF(100, 120, 320, 240);
    coordinator.setSettings(s);

    coordinator.toggle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return coordinator.isRecording(); }, 20000))
        << coordinator.statusMessage().toStdString();
    // A copy taken at the start of the recording. The move below is measured against it, while
    // recordingArea() is asked anew for the current state.
    const AnnotationRecordingArea area = annotation->recordingArea();
    EXPECT_EQ(area.region, QRect(100, 120, 320, 240));
    ASSERT_NE(chrome.controlBar().window(), nullptr);
    EXPECT_EQ(area.barFrame, chrome.controlBar().window()->frameGeometry());
    EXPECT_FALSE(area.barFrame.isEmpty());

    // The bar dragged elsewhere: the toolbar avoids it there.
    chrome.controlBar().window()->move(area.barFrame.topLeft() + QPoint(0, 300));
    // The window's move arrives through the event loop, so the new frame is polled for. A bar
    // whose top was 700, for instance, must be reported at 1000.
    EXPECT_TRUE(QTest::qWaitFor([&] { return annotation->recordingArea().barFrame.top() == area.barFrame.top() + 300; },
                                10000));

    coordinator.toggle();
    EXPECT_FALSE(coordinator.isRecording());
    // The area has to be empty as soon as the stopping toggle returns, before the movie is
    // finished. The wait after it keeps the fixture alive until the recorder is done with the
    // file.
    EXPECT_TRUE(annotation->recordingArea().isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !coordinator.isFinishing(); }, 20000));
}

// A window recording holds only the window's pixels: the toolbar keeps clear of the bar
// alone.
TEST_F(AnnotationLiveDrawingTest, AWindowRecordingTellsTheBarButNoRegion)
{
    RecordingCoordinator& coordinator = recorder->coordinator();
    coordinator.setAlertPresenter([](const QString&, const QString&, std::function<void()> done) { done(); });
    QWidget target;
    target.setWindowTitle(QStringLiteral("recorded window"));
    target.setGeometry(200, 200, 320, 240);
    target.show();
    // The window must be on the screen before its id is handed to the recorder, or there might be
    // nothing to capture.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&target));
    RecordingSettings s = coordinator.settings();
    s.captureMode = CaptureMode::window;
    s.windowID = quint32(target.winId());
    coordinator.setSettings(s);

    coordinator.toggle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return coordinator.isRecording(); }, 20000))
        << coordinator.statusMessage().toStdString();
    // An empty region beside a filled bar frame tells this mode apart from no recording, where the
    // area as a whole is empty.
    EXPECT_TRUE(annotation->recordingArea().region.isEmpty());
    EXPECT_FALSE(annotation->recordingArea().barFrame.isEmpty());

    coordinator.discard();
    // Discarding must clear the area just as stopping does, and without a turn of the event loop.
    EXPECT_TRUE(annotation->recordingArea().isEmpty());
}

// The control bar's annotation button reaches the annotation and follows its state and key.
TEST_F(AnnotationLiveDrawingTest, TheBarsAnnotationButtonDrivesTheAnnotation)
{
    RecordingChrome& chrome = recorder->chrome();
    // The bar is shown by hand with the bridge as its drawing, so the button can be tried without
    // starting a recording.
    chrome.controlBar().show(recorder->coordinator(), recorder->hotKeys(), drawing.get(), nullptr);
    RecordingControlBarView* view = chrome.controlBar().view();
    ASSERT_NE(view, nullptr);
    QAbstractButton* button = view->annotationButton();
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->toolTip().endsWith(annotation->annotationHotKey().display)) << button->toolTip().toStdString();

    // The spy listens to the bridge, not to the controller, so it proves that the change is passed
    // on. Its count adds up: one after the first press, two after the second, with no doubled
    // signal.
    QSignalSpy active(drawing.get(), &LiveDrawing::isActiveChanged);
    button->click();
    EXPECT_TRUE(annotation->isActive());
    EXPECT_TRUE(drawing->isActive());
    EXPECT_EQ(active.count(), 1);

    button->click();
    EXPECT_FALSE(annotation->isActive());
    EXPECT_EQ(active.count(), 2);

    // A new annotation key reaches the button's tooltip.
    QSignalSpy key(drawing.get(), &LiveDrawing::hotKeyChanged);
    // The option and command modifiers with J come out as "Ctrl+Alt+J" in the display text. The
    // update must succeed before the signal and the tooltip mean anything.
    ASSERT_TRUE(
        annotation->updateAnnotationHotKey(HotKeyCombo::make(MacKeyCodes::Keys::J, HotKeyCombo::optionCommandMask)));
    EXPECT_EQ(key.count(), 1);
    EXPECT_EQ(drawing->hotKey().display, "Ctrl+Alt+J");
    EXPECT_TRUE(button->toolTip().endsWith("Ctrl+Alt+J")) << button->toolTip().toStdString();
    chrome.controlBar().hide();
}

// Gone annotation: the bridge answers as if drawing were off and takes no press.
TEST_F(AnnotationLiveDrawingTest, AGoneAnnotationCountsAsOff)
{
    annotation->activate();
    // While the annotation is active, the bridge says it took the mouse. This makes the false
    // after the reset a real change and not the answer it gives anyway.
    ASSERT_TRUE(drawing->tookMouse(std::nullopt));
    annotation.reset();
    EXPECT_FALSE(drawing->isActive());
    EXPECT_FALSE(drawing->tookMouse(std::nullopt));
    drawing->activate(); // nothing to reach; no crash
    // With the controller gone, this passes if the call simply returns.
    drawing->setRecordingArea(QRect(0, 0, 10, 10), QRect());
}
