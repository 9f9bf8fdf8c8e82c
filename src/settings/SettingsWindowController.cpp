#include "settings/SettingsWindowController.h"

#include "annotation/screen/AnnotationController.h"
#include "app/ActivationPolicyGate.h"
#include "app/CancelAllHotKey.h"
#include "app/widgets/WindowPresenter.h"
#include "recording/RecordingCoordinator.h"
#include "screenshots/ScreenshotCoordinator.h"
#include "services/UpdateManager.h"
#include "settings/HotKeysModel.h"
#include "settings/SettingsShortcutsTab.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWidget>

namespace vantrel {

SettingsWindowController::SettingsWindowController(QObject* parent) : QObject(parent) {}

SettingsWindowController::~SettingsWindowController()
{
    if (window_ && window_->isVisible())
        ActivationPolicyGate::release(ActivationHolder::preferences);
    delete window_.data();
}

void SettingsWindowController::present(RecordingCoordinator* coordinator, AnnotationController* annotation,
                                       ScreenshotCoordinator* screenshot, UpdateManager* updates,
                                       CancelAllHotKey* cancelAll)
{
    const bool firstTime = !window_;
    if (firstTime) {
        coordinator_ = coordinator;
        annotation_ = annotation;
        screenshot_ = screenshot;
        updates_ = updates;
        cancelAll_ = cancelAll;
        build();
    }

    // The control panel is a popup under the tray icon; it gives way to the settings.
    if (QWidget* popup = QApplication::activePopupWidget(); popup && popup != window_)
        popup->close();

    ActivationPolicyGate::acquire(ActivationHolder::preferences);
    // Centred when first made; afterwards it reopens where the user left it.
    WindowPresenter::present(*window_, firstTime ? WindowPresenter::Placement::centredOnItsScreen
                                                 : WindowPresenter::Placement::asIs);
}

void SettingsWindowController::build()
{
    auto* window = new QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                                            | Qt::WindowMaximizeButtonHint | Qt::WindowStaysOnTopHint);
    window->setObjectName(QStringLiteral("settingsWindow"));
    //: Settings window title
    window->setWindowTitle(tr("Settings"));
    window->setMinimumSize(560, 460);
    window->resize(620, 640);

    auto* tabs = new QTabWidget(window);
    tabs->setObjectName(QStringLiteral("settingsTabs"));
    tabs->setDocumentMode(true);

    // The hot-key editor lives as long as the window; the Shortcuts tab drives it.
    if (coordinator_ && annotation_ && screenshot_ && updates_ && cancelAll_) {
        auto* hotKeys = new HotKeysModel(*coordinator_, *annotation_, *screenshot_, *cancelAll_, *updates_, window);
        hotKeys->setObjectName(QStringLiteral("hotKeysModel"));
        //: Settings window, tab title
        tabs->addTab(new SettingsShortcutsTab(*hotKeys, tabs), tr("Shortcuts"));
    }

    //: Settings window, note shown while most settings pages do not exist yet
    auto* note = new QLabel(tr("The full settings window arrives in a later version."), window);
    note->setObjectName(QStringLiteral("settingsPlaceholder"));
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignCenter);
    note->setForegroundRole(QPalette::PlaceholderText);

    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(tabs, 1);
    layout->addWidget(note);

    window->installEventFilter(this);
    window_ = window;
    tabs_ = tabs;
}

bool SettingsWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window_ && event->type() == QEvent::Close)
        ActivationPolicyGate::release(ActivationHolder::preferences);
    return QObject::eventFilter(watched, event);
}

RecordingCoordinator* SettingsWindowController::coordinator() const
{
    return coordinator_;
}

AnnotationController* SettingsWindowController::annotation() const
{
    return annotation_;
}

ScreenshotCoordinator* SettingsWindowController::screenshot() const
{
    return screenshot_;
}

UpdateManager* SettingsWindowController::updates() const
{
    return updates_;
}

CancelAllHotKey* SettingsWindowController::cancelAll() const
{
    return cancelAll_;
}

} // namespace vantrel
