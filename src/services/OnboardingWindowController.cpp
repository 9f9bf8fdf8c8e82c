#include "services/OnboardingWindowController.h"

#include "app/widgets/WindowPresenter.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <QWidget>

namespace vantrel {

OnboardingWindowController::OnboardingWindowController(UserDefaults& defaults, QObject* parent)
    : QObject(parent), defaults_(defaults)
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

void OnboardingWindowController::present()
{
    const bool firstTime = !window_;
    if (firstTime)
        build();
    // Centred when first made; afterwards it reopens where the user left it.
    WindowPresenter::present(*window_, firstTime ? WindowPresenter::Placement::centredOnItsScreen
                                                 : WindowPresenter::Placement::asIs);
}

void OnboardingWindowController::finish()
{
    defaults_.set(completedKey(), true);
    if (window_)
        window_->hide();
}

void OnboardingWindowController::build()
{
    auto* window = new QWidget(nullptr,
                               Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    window->setObjectName(QStringLiteral("onboardingWindow"));
    //: Onboarding window title
    window->setWindowTitle(tr("Get started with Vantrel"));

    //: Onboarding window headline
    auto* headline = new QLabel(tr("Welcome to Vantrel"), window);
    QFont headlineFont = headline->font();
    headlineFont.setBold(true);
    headlineFont.setPointSizeF(headlineFont.pointSizeF() * 1.4);
    headline->setFont(headlineFont);
    headline->setAlignment(Qt::AlignCenter);

    auto* intro = new QLabel(
        //: Onboarding window, the product's introduction under the headline
        tr("Auto-zooming screen recording, screenshots and annotation, straight from the tray."), window);
    intro->setObjectName(QStringLiteral("onboardingIntro"));
    intro->setWordWrap(true);
    intro->setAlignment(Qt::AlignCenter);
    intro->setForegroundRole(QPalette::PlaceholderText);

    //: Onboarding window button that closes the welcome for good
    auto* getStarted = new QPushButton(tr("Get started"), window);
    getStarted->setDefault(true);
    getStarted->setAutoDefault(true);
    connect(getStarted, &QPushButton::clicked, this, &OnboardingWindowController::finish);

    auto* footer = new QHBoxLayout;
    footer->addStretch(1);
    footer->addWidget(getStarted);

    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(18);
    layout->addWidget(headline);
    layout->addWidget(intro);
    layout->addLayout(footer);

    window->setFixedWidth(480);
    window->adjustSize();
    window_ = window;
    getStarted_ = getStarted;
}

} // namespace vantrel
