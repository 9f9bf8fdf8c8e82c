#include "recording/RecordingChrome.h"

#include "app/AppPreferences.h"
#include "app/PanelTabWatcher.h"
#include "platform/ScreenLookup.h"
#include "recording/LiveDrawing.h"
#include "recording/RecordingControlBar.h"
#include "recording/RecordingCoordinator.h"
#include "recording/RecordingHotKeys.h"
#include "recording/RegionIndicator.h"
#include "recording/RegionSelector.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace vantrel {

RecordingChrome::RecordingChrome(RecordingCoordinator& coordinator, RecordingHotKeys& hotKeys, Clock& clock,
                                 QObject* parent)
    : QObject(parent),
      coordinator_(coordinator),
      hotKeys_(hotKeys),
      regionSelector_(std::make_unique<RegionSelector>()),
      regionIndicator_(std::make_unique<RegionIndicator>())
{
    RecordingControlBar::Actions actions;
    actions.toggle = [this] { coordinator_.toggle(); };
    actions.pause = [this] { coordinator_.pause(); };
    actions.resume = [this] { coordinator_.resume(); };
    actions.stop = [this] { coordinator_.stop(); };
    actions.discard = [this] { coordinator_.discard(); };
    actions.dismiss = [this] { dismissControlBar(); };
    controlBar_ = std::make_unique<RecordingControlBar>(std::move(actions), clock);

    coordinator_.regionChooser = [this](std::function<void(std::optional<QRectF>)> completion) {
        regionSelector_->begin(std::move(completion));
    };
    coordinator_.cancelRegionChoice = [this] {
        if (regionSelector_->isActive())
            regionSelector_->cancel();
    };
    coordinator_.showControlBar = [this](const QRectF& bounds, std::optional<QRectF> avoid) {
        showRecordingBar(bounds, avoid);
    };
    coordinator_.hideControlBar = [this] { hideRecordingBar(); };
    // The idle face must not be a recording's first frame; the bar comes back with its
    // recording face once the recording runs.
    coordinator_.windowsOffFirstFrame = [this] { return QList<QWidget*>{controlBar_->window()}; };
    coordinator_.setAlertPresenter(
        [this](const QString& title, const QString& message, std::function<void()> dismissed) {
            presentAlert(title, message, std::move(dismissed));
        });

    // The idle bar follows the record tab; the recording bar is shown by the start.
    connect(this, &RecordingChrome::idleControlBarShownChanged, this, [this](bool shown) {
        if (coordinator_.isRecording())
            return;
        if (shown)
            controlBar_->show(coordinator_, hotKeys_, coordinator_.liveDrawing(), ScreenLookup::underMouse());
        else
            controlBar_->hide();
    });
    connect(&coordinator_, &RecordingCoordinator::backToIdle, this, [this] { syncControlBar(false); });
    connect(&coordinator_, &RecordingCoordinator::regionBorderChanged, this,
            [this] { regionIndicator_->update(coordinator_.regionBorder()); });
    connect(&coordinator_, &RecordingCoordinator::liveDrawingChanged, this, &RecordingChrome::tellRecordingArea);
}

RecordingChrome::~RecordingChrome()
{
    // The coordinator may outlive its chrome: its hooks must not reach it any more.
    coordinator_.regionChooser = {};
    coordinator_.cancelRegionChoice = {};
    coordinator_.showControlBar = {};
    coordinator_.hideControlBar = {};
    coordinator_.windowsOffFirstFrame = {};
    coordinator_.setAlertPresenter({});
}

void RecordingChrome::showRecordingBar(const QRectF& captureBounds, std::optional<QRectF> avoid)
{
    controlBar_->show(coordinator_, hotKeys_, coordinator_.liveDrawing(),
                      RecordingControlBar::screenContaining(captureBounds), avoid);
    if (QWidget* bar = controlBar_->window(); bar && bar->windowHandle()) {
        connect(bar->windowHandle(), &QWindow::xChanged, this, &RecordingChrome::tellRecordingArea);
        connect(bar->windowHandle(), &QWindow::yChanged, this, &RecordingChrome::tellRecordingArea);
    }
    tellRecordingArea();
}

void RecordingChrome::hideRecordingBar()
{
    controlBar_->hide();
    tellRecordingArea();
}

void RecordingChrome::tellRecordingArea()
{
    LiveDrawing* drawing = coordinator_.liveDrawing();
    if (!drawing)
        return;
    QRect region;
    QRect barFrame;
    if (coordinator_.isRecording()) {
        region = coordinator_.recordedArea();
        if (const QWidget* bar = controlBar_->window())
            barFrame = bar->frameGeometry();
    }
    drawing->setRecordingArea(region, barFrame);
}

void RecordingChrome::syncControlBar(bool userEntered)
{
    if (userEntered)
        controlBarDismissed_ = false;
    if (coordinator_.isRecording())
        return; // the recording bar belongs to the running recording
    const bool shown = coordinator_.preferences().panelTab().tab() == PanelTab::record && !controlBarDismissed_;
    setIdleControlBarShown(shown);
    // After a recording the bar that it hid comes back with its idle face.
    if (shown && !controlBar_->isShown())
        controlBar_->show(coordinator_, hotKeys_, coordinator_.liveDrawing(), ScreenLookup::underMouse());
}

void RecordingChrome::dismissControlBar()
{
    controlBarDismissed_ = true;
    if (!coordinator_.isRecording())
        setIdleControlBarShown(false);
}

void RecordingChrome::setIdleControlBarShown(bool shown)
{
    if (idleControlBarShown_ == shown)
        return;
    idleControlBarShown_ = shown;
    emit idleControlBarShownChanged(shown);
}

void RecordingChrome::presentAlert(const QString& title, const QString& message, std::function<void()> dismissed)
{
    auto* box = new QMessageBox(QMessageBox::Warning, title, message, QMessageBox::NoButton);
    // The recorder's texts share one translation context.
    //: Alert dismiss button
    box->addButton(QCoreApplication::translate("RecordingCoordinator", "OK"), QMessageBox::AcceptRole);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    if (QScreen* screen = ScreenLookup::underMouse()) {
        box->adjustSize();
        box->move(screen->geometry().center() - box->rect().center());
    }
    // Tied to the chrome: the recorder drops the chrome only as it drops the coordinator, with
    // no event in between, so a dismissal cut off here would have found no coordinator anyway.
    connect(box, &QMessageBox::finished, this, [dismissed = std::move(dismissed)](int) { dismissed(); });
    box->open();
}

} // namespace vantrel

#include "moc_RecordingChrome.cpp"
