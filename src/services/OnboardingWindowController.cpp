#include "services/OnboardingWindowController.h"

#include "app/widgets/WindowPresenter.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "services/OnboardingView.h"
#include "services/onboarding/OnboardingModel.h"
#include "services/onboarding/PermissionProber.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace vantrel {

OnboardingWindowController::OnboardingWindowController(UserDefaults& defaults, QObject* parent)
    : OnboardingWindowController(defaults, Clock::system(), nullptr, parent)
{
}

OnboardingWindowController::OnboardingWindowController(UserDefaults& defaults, Clock& clock, QObject* parent)
    : OnboardingWindowController(defaults, clock, nullptr, parent)
{
}

OnboardingWindowController::OnboardingWindowController(UserDefaults& defaults, Clock& clock,
                                                       std::unique_ptr<PermissionProber> prober, QObject* parent)
    : QObject(parent),
      defaults_(defaults),
      model_(std::make_unique<OnboardingModel>(defaults, clock, std::move(prober)))
{
}

OnboardingWindowController::~OnboardingWindowController()
{
    delete window_.data();
}

bool OnboardingWindowController::isCompleted(const UserDefaults& defaults)
{
    return defaults.boolValue(completedKey()).value_or(false);
}

bool OnboardingWindowController::isCompleted() const
{
    return isCompleted(defaults_);
}

QPushButton* OnboardingWindowController::getStartedButton() const
{
    return view_ ? view_->getStartedButton() : nullptr;
}

void OnboardingWindowController::present()
{
    const bool firstTime = !window_;
    if (firstTime)
        build();
    // Another window of ours that has the focus (the settings, the control panel) steps aside.
    // A screen-wide mode the user is in (the capture overlay, drawing on the screen) lies
    // outside the window manager and stays: hiding it would drop the capture under way.
    if (QWidget* active = QApplication::activeWindow();
        active && active != window_ && !active->windowFlags().testFlag(Qt::X11BypassWindowManagerHint)) {
        active->hide();
        steppedAside_ = active;
    }
    // Centred when first made; afterwards it reopens where the user left it.
    WindowPresenter::present(*window_, firstTime ? WindowPresenter::Placement::centredOnItsScreen
                                                 : WindowPresenter::Placement::asIs);
    model_->startPolling();
}

void OnboardingWindowController::finish()
{
    defaults_.set(completedKey(), true);
    model_->stopPolling();
    if (window_)
        window_->hide();
    end();
}

void OnboardingWindowController::end()
{
    emit ended(std::exchange(steppedAside_, nullptr).data());
}

bool OnboardingWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window_) {
        // Coming back from the desktop's settings shows what changed there at once.
        if (event->type() == QEvent::WindowActivate)
            model_->refresh();
        else if (event->type() == QEvent::Close) {
            model_->stopPolling();
            end();
        } else if (event->type() == QEvent::KeyPress) {
            // "Get started" is the window's default button: Return presses it wherever the
            // focus is, unless the focused control takes Return itself.
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                view_->getStartedButton()->animateClick();
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

void OnboardingWindowController::build()
{
    auto* window = new QWidget(nullptr,
                               Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    window->setObjectName(QStringLiteral("onboardingWindow"));
    //: Onboarding window title
    window->setWindowTitle(tr("Get started with Vantrel"));
    auto* view = new OnboardingView(*model_, window);
    connect(view, &OnboardingView::finishRequested, this, &OnboardingWindowController::finish);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    window->installEventFilter(this);
    window_ = window;
    view_ = view;
}

} // namespace vantrel

#include "moc_OnboardingWindowController.cpp"
