#pragma once

#include "settings/SettingsContext.h"
#include "settings/SettingsTab.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <map>

class QAbstractButton;
class QScrollArea;
class QVBoxLayout;

namespace vantrel {

class Recorder;

// The owner of the settings window.
//
// The window is built on the first present() and kept for the rest of the run; closing it
// only hides it, and the next present() shows the same window where the user left it. The
// objects given to the first present() are the ones the window works with. While the
// window is open the application holds its "preferences" taskbar presence.
//
// A bar of six tab buttons sits over the selected tab's page, which scrolls when the window
// is shorter than the page. Only the selected tab's page exists: picking another deletes
// the old page (and whatever it showed in passing) and builds the new one afresh. The
// selected tab is stored under "settings.tab" when the user picks one and read when the
// window is built; a stored value that names no tab shows General and stays as it is.
//
// The application makes one and keeps it as long as the objects it works with.
//
// Main thread only.
class SettingsWindowController final : public QObject {
    Q_OBJECT
public:
    static constexpr auto selectedTabKey = "settings.tab";

    // `defaults` (where the window and its tabs keep their values), `preferences` and
    // `onboarding` are handed to the tabs; `defaults` must outlive the controller, the other
    // two may be null where a test does not show what needs them.
    explicit SettingsWindowController(UserDefaults& defaults, AppPreferences* preferences = nullptr,
                                      OnboardingWindowController* onboarding = nullptr, QObject* parent = nullptr);
    ~SettingsWindowController() override;

    // Builds the window on first use (with these objects), hides the control panel, takes
    // the taskbar presence and shows the window in front.
    void present(Recorder* recorder, AnnotationController* annotation, ScreenshotCoordinator* screenshot,
                 UpdateManager* updates, CancelAllHotKey* cancelAll);

    // The window, once present() has built it.
    QWidget* window() const { return window_; }
    // The selected tab and its page, once present() has built the window.
    SettingsTab currentTab() const { return currentTab_; }
    QWidget* currentPage() const { return page_; }
    // The tab bar's button for `tab`, once present() has built the window.
    QAbstractButton* tabButton(SettingsTab tab) const;
    // What the pages work with, once present() has built the window.
    const SettingsContext& context() const { return context_; }

    // Selects `tab` as the user's click does: stores it and shows its page.
    void selectTab(SettingsTab tab);

    RecordingCoordinator* coordinator() const { return context_.coordinator; }
    AnnotationController* annotation() const { return context_.annotation; }
    ScreenshotCoordinator* screenshot() const { return context_.screenshot; }
    UpdateManager* updates() const { return context_.updates; }
    CancelAllHotKey* cancelAll() const { return context_.cancelAll; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    // Replaces the page with a new one for `tab` and marks its button.
    void showTab(SettingsTab tab);
    QWidget* makePage(SettingsTab tab, QWidget* parent);
    // The right padding takes the scroll bar's width while the bar is hidden.
    void keepScrollBarGutter();

    SettingsContext context_;
    QPointer<QWidget> window_;
    QPointer<QScrollArea> scroll_;
    // The page's scroll bar, held only as a widget: it still hears Hide while it and the scroll
    // area are torn down around it, when it is no longer a scroll bar.
    QPointer<QWidget> scrollBar_;
    QPointer<QVBoxLayout> pageHolder_;
    QPointer<QWidget> page_;
    SettingsTab currentTab_ = SettingsTab::general;
    std::map<SettingsTab, QAbstractButton*> buttons_;
};

} // namespace vantrel
