#include "settings/SettingsWindowController.h"

#include "annotation/screen/AnnotationController.h"
#include "app/ActivationPolicyGate.h"
#include "app/CancelAllHotKey.h"
#include "app/widgets/PanelStyle.h"
#include "app/widgets/Symbols.h"
#include "app/widgets/WindowPresenter.h"
#include "platform/UserDefaults.h"
#include "recording/Recorder.h"
#include "recording/RecordingCoordinator.h"
#include "screenshots/ScreenshotCoordinator.h"
#include "services/UpdateManager.h"
#include "settings/HotKeysModel.h"
#include "settings/SettingsAdvancedTab.h"
#include "settings/SettingsCaptureTab.h"
#include "settings/SettingsExportTab.h"
#include "settings/SettingsGeneralTab.h"
#include "settings/SettingsRecordingTab.h"
#include "settings/SettingsShortcutsTab.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace vantrel {

namespace {

// Around the page, inside the scroll area.
constexpr int kPagePadding = 20;
constexpr qreal kSymbolSize = 16;
constexpr int kSymbolTitleGap = 4;
constexpr int kButtonPaddingH = 10;
constexpr int kButtonPaddingV = 7;
constexpr int kButtonMinWidth = 68;
constexpr qreal kButtonRadius = 8;

// One tab of the bar: the tab's symbol over its title, on a rounded backing that shows
// when the tab is selected and, fainter, under the pointer.
class TabButton final : public QAbstractButton {
public:
    TabButton(SettingsTab tab, QWidget* parent) : QAbstractButton(parent), tab_(tab)
    {
        setObjectName(QStringLiteral("settingsTabButton.") + rawValue(tab));
        setText(title(tab));
        setToolTip(help(tab));
        setAccessibleName(title(tab));
        // Checked is the selected state, which accessibility tools read as such.
        setCheckable(true);
        setAutoExclusive(true);
        setFont(PanelStyle::font(PanelStyle::kCaption2Size));
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::ArrowCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override
    {
        const int textWidth = fontMetrics().horizontalAdvance(text());
        const int width = std::max(kButtonMinWidth, textWidth + 2 * kButtonPaddingH);
        const int height = 2 * kButtonPaddingV + qRound(kSymbolSize) + kSymbolTitleGap + fontMetrics().height();
        return {width, height};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor primary = palette().color(QPalette::WindowText);
        const qreal backing = isChecked() ? 0.09 : (underMouse() ? 0.05 : 0.0);
        if (backing > 0) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(PanelStyle::withAlpha(primary, backing));
            painter.drawRoundedRect(QRectF(rect()), kButtonRadius, kButtonRadius);
        }
        const QColor ink = isChecked() ? palette().color(QPalette::Highlight) : PanelStyle::withAlpha(primary, 0.55);
        const QRectF symbol((width() - kSymbolSize) / 2, kButtonPaddingV, kSymbolSize, kSymbolSize);
        paintSymbol(painter, symbolName(tab_), symbol, ink);
        painter.setPen(ink);
        painter.setFont(font());
        const QRect titleBox(0, kButtonPaddingV + qRound(kSymbolSize) + kSymbolTitleGap, width(),
                             fontMetrics().height());
        painter.drawText(titleBox, Qt::AlignHCenter | Qt::AlignTop, text());
    }

    void enterEvent(QEnterEvent* event) override
    {
        QAbstractButton::enterEvent(event);
        update();
    }
    void leaveEvent(QEvent* event) override
    {
        QAbstractButton::leaveEvent(event);
        update();
    }

private:
    SettingsTab tab_;
};

// The strip behind the tab buttons, a shade off the window's background.
class TabBar final : public QWidget {
public:
    explicit TabBar(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("settingsTabBar")); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Window));
        painter.fillRect(rect(), PanelStyle::withAlpha(palette().color(QPalette::WindowText), 0.03));
    }
};

// The line under the tab bar.
class BarDivider final : public QWidget {
public:
    explicit BarDivider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), PanelStyle::withAlpha(palette().color(QPalette::WindowText), 0.12));
    }
};

} // namespace

SettingsWindowController::SettingsWindowController(UserDefaults& defaults, AppPreferences* preferences,
                                                   OnboardingWindowController* onboarding, QObject* parent)
    : QObject(parent)
{
    context_.defaults = &defaults;
    context_.preferences = preferences;
    context_.onboarding = onboarding;
}

SettingsWindowController::~SettingsWindowController()
{
    if (window_ && window_->isVisible())
        ActivationPolicyGate::release(ActivationHolder::preferences);
    delete window_.data();
}

void SettingsWindowController::present(Recorder* recorder, AnnotationController* annotation,
                                       ScreenshotCoordinator* screenshot, UpdateManager* updates,
                                       CancelAllHotKey* cancelAll)
{
    const bool firstTime = !window_;
    if (firstTime) {
        if (recorder) {
            context_.coordinator = &recorder->coordinator();
            context_.recordingDevices = &recorder->devices();
            context_.recordingHotKeys = &recorder->hotKeys();
        }
        context_.annotation = annotation;
        context_.screenshot = screenshot;
        context_.updates = updates;
        context_.cancelAll = cancelAll;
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

QAbstractButton* SettingsWindowController::tabButton(SettingsTab tab) const
{
    const auto it = buttons_.find(tab);
    return it == buttons_.end() ? nullptr : it->second;
}

void SettingsWindowController::build()
{
    // No minimise button: these flags give Motif hints that GNOME's and KDE's window managers
    // follow. Openbox keeps a minimise button on every normal, dialog and utility window
    // whatever it asks for; there a minimised window comes back when the settings are opened
    // again (WindowPresenter).
    auto* window = new QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                                            | Qt::WindowMaximizeButtonHint | Qt::WindowStaysOnTopHint);
    window->setObjectName(QStringLiteral("settingsWindow"));
    WindowPresenter::closeOnCtrlW(*window);
    //: Settings window title
    window->setWindowTitle(tr("Settings"));
    window->setMinimumSize(560, 460);
    window->resize(620, 640);

    auto* bar = new TabBar(window);
    auto* buttons = new QHBoxLayout(bar);
    buttons->setContentsMargins(10, 8, 10, 8);
    buttons->setSpacing(2);
    buttons->addStretch(1);
    for (SettingsTab tab : kAllSettingsTabs) {
        auto* button = new TabButton(tab, bar);
        connect(button, &QAbstractButton::clicked, this, [this, tab] { selectTab(tab); });
        buttons->addWidget(button, 0, Qt::AlignVCenter);
        buttons_[tab] = button;
    }
    buttons->addStretch(1);

    scroll_ = new QScrollArea(window);
    scroll_->setObjectName(QStringLiteral("settingsScroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    pageHolder_ = new QVBoxLayout(content);
    scroll_->setWidget(content);
    // The scroll bar comes and goes with the page's height: while it is away, its room stays
    // as a gutter beside the right padding, so the page keeps one width either way.
    scrollBar_ = scroll_->verticalScrollBar();
    scrollBar_->installEventFilter(this);
    keepScrollBarGutter();

    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(new BarDivider(window));
    layout->addWidget(scroll_, 1);

    // The hot-key editor lives as long as the window; the Shortcuts tab drives it.
    if (context_.recordingHotKeys && context_.annotation && context_.screenshot && context_.updates
        && context_.cancelAll) {
        auto* hotKeys = new HotKeysModel(*context_.recordingHotKeys, *context_.annotation, *context_.screenshot,
                                         *context_.cancelAll, *context_.updates, window);
        hotKeys->setObjectName(QStringLiteral("hotKeysModel"));
        context_.hotKeys = hotKeys;
    }

    window->installEventFilter(this);
    window_ = window;

    // The last tab the user picked; General for none or one this version does not know. The
    // stored value stays until the user picks a tab.
    const std::optional<QString> stored = context_.defaults->string(QString::fromLatin1(selectedTabKey));
    showTab(settingsTabFromRawValue(stored.value_or(QString())).value_or(SettingsTab::general));
}

void SettingsWindowController::selectTab(SettingsTab tab)
{
    if (!window_)
        return;
    context_.defaults->set(QString::fromLatin1(selectedTabKey), rawValue(tab));
    if (tab != currentTab_ || !page_)
        showTab(tab);
}

void SettingsWindowController::showTab(SettingsTab tab)
{
    // The old page goes with everything it showed in passing.
    delete page_.data();
    currentTab_ = tab;
    page_ = makePage(tab, scroll_->widget());
    // The page keeps its own height; below it the scroll area shows the window's background.
    pageHolder_->addWidget(page_, 0, Qt::AlignTop);
    for (const auto& [each, button] : buttons_)
        button->setChecked(each == tab);
    scroll_->verticalScrollBar()->setValue(0);
}

QWidget* SettingsWindowController::makePage(SettingsTab tab, QWidget* parent)
{
    switch (tab) {
    case SettingsTab::general:
        return new SettingsGeneralTab(context_, parent);
    case SettingsTab::recording:
        return new SettingsRecordingTab(context_, parent);
    case SettingsTab::capture:
        return new SettingsCaptureTab(context_, parent);
    case SettingsTab::exportDefaults:
        return new SettingsExportTab(context_, parent);
    case SettingsTab::shortcuts:
        if (context_.hotKeys)
            return new SettingsShortcutsTab(*context_.hotKeys, parent);
        break;
    case SettingsTab::advanced:
        return new SettingsAdvancedTab(context_, parent);
    }
    // A window made without the hot-key owners (in a test) has nothing to show here.
    return new QWidget(parent);
}

void SettingsWindowController::keepScrollBarGutter()
{
    if (!scrollBar_ || !pageHolder_)
        return;
    const int gutter = scrollBar_->isVisibleTo(scrollBar_->window()) ? 0 : scrollBar_->sizeHint().width();
    pageHolder_->setContentsMargins(kPagePadding, kPagePadding, kPagePadding + gutter, kPagePadding);
}

bool SettingsWindowController::eventFilter(QObject* watched, QEvent* event)
{
    // The scroll area shows and hides the bar's container, so the bar hears of it as Show and Hide.
    if (scrollBar_ && watched == scrollBar_
        && (event->type() == QEvent::Show || event->type() == QEvent::Hide || event->type() == QEvent::ShowToParent
            || event->type() == QEvent::HideToParent))
        keepScrollBarGutter();
    if (watched == window_ && event->type() == QEvent::Close)
        ActivationPolicyGate::release(ActivationHolder::preferences);
    return QObject::eventFilter(watched, event);
}

} // namespace vantrel

#include "moc_SettingsWindowController.cpp"
