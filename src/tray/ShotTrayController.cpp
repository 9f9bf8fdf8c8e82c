#include "tray/ShotTrayController.h"

#include "app/ActivationPolicyGate.h"
#include "app/AppPreferences.h"
#include "app/widgets/WindowPresenter.h"
#include "library/ScreenshotLibraryModel.h"
#include "platform/UserDefaults.h"
#include "tray/ShotTrayModel.h"
#include "tray/ShotTrayWindow.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>

namespace vantrel {

ShotTrayController::ShotTrayController(ScreenshotLibraryModel* library, QObject* parent)
    : QObject(parent), library_(library)
{
    if (!library_) {
        ownLibrary_ = std::make_unique<ScreenshotLibraryModel>([] {
            return AppPreferences::resolvedDirectory(QString::fromLatin1(AppPreferences::screenshotDirectoryKey),
                                                     AppPreferences::defaultScreenshotDirectory(),
                                                     UserDefaults::standard());
        });
        library_ = ownLibrary_.get();
    }
    model_ = new ShotTrayModel(this);
}

ShotTrayController::~ShotTrayController()
{
    // The window shows the model and the library: it goes first.
    if (window_) {
        removeObservers();
        delete window_.data();
        ActivationPolicyGate::release(ActivationHolder::tray);
    }
}

ShotTrayWindow* ShotTrayController::window() const
{
    return window_;
}

void ShotTrayController::present()
{
    library_->refresh();

    // The control panel is a popup under the tray icon; it gives way to the tray.
    if (QWidget* popup = QApplication::activePopupWidget(); popup && popup != window_)
        popup->close();

    const bool firstTime = !window_;
    if (firstTime) {
        auto* window = new ShotTrayWindow(*library_, *model_, [this] {
            if (window_)
                window_->close();
        });
        window->setAttribute(Qt::WA_DeleteOnClose);
        connect(window, &ShotTrayWindow::closed, this, &ShotTrayController::windowClosed);
        window_ = window;
        observe(window);
    }
    ActivationPolicyGate::acquire(ActivationHolder::tray);
    if (window_->isMinimized())
        window_->showNormal();
    WindowPresenter::present(*window_, firstTime ? WindowPresenter::Placement::centredOnItsScreen
                                                 : WindowPresenter::Placement::asIs);
    if (firstTime)
        emit windowChanged();
}

void ShotTrayController::observe(ShotTrayWindow* window)
{
    window->installEventFilter(this);
    observers_.append(
        connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive && window_)
                library_->refresh();
        }));
}

void ShotTrayController::removeObservers()
{
    if (window_)
        window_->removeEventFilter(this);
    for (const QMetaObject::Connection& connection : observers_)
        disconnect(connection);
    observers_.clear();
}

bool ShotTrayController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window_ && event->type() == QEvent::WindowActivate)
        library_->refresh();
    return QObject::eventFilter(watched, event);
}

void ShotTrayController::windowClosed()
{
    removeObservers();
    // WA_DeleteOnClose discards the window after this.
    window_ = nullptr;
    ActivationPolicyGate::release(ActivationHolder::tray);
    emit windowChanged();
}

} // namespace vantrel
