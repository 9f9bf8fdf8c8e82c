#pragma once

#include "app/PanelTab.h"

#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace vantrel {

class AboutWindow;
class AnnotationController;
class CancelAllHotKey;
class PanelMenuRow;
class PanelStatusLine;
class PanelTabWatcher;
class Recorder;
class RecordingCoordinator;
class ScreenshotCoordinator;
class SettingsWindowController;
class UpdateManager;

// The content of the tray panel, the application's one permanent window: the header, the
// recorder's status line, the screen-access banner, the record/capture tab switch, the
// current tab's rows, the about banner and the footer (update, settings, quit).
//
// A view only: every value it shows comes from the objects it is given, and every control
// calls one of their operations. It follows their change signals, so it is always current.
// "Settings…" and the about banner open the settings and about windows it is given.
class ControlPanelView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 300;
    static constexpr int kPadding = 16;
    static constexpr int kRowSpacing = 14;

    ControlPanelView(Recorder& recorder, AnnotationController& annotation, ScreenshotCoordinator& screenshot,
                     UpdateManager& updates, CancelAllHotKey& cancelAll, SettingsWindowController& settingsWindow,
                     AboutWindow& aboutWindow, PanelTabWatcher& panelTab, QWidget* parent = nullptr);
    ~ControlPanelView() override;

    // The three lines of the "Settings…" row's tooltip, built from the current hot keys.
    QString hotKeySummary() const;

    // The tab whose rows show: the record tab while a recording runs, else the stored tab.
    PanelTab effectiveTab() const;

    // What the panel does each time it is opened: re-shows a dismissed idle control bar,
    // checks access and refreshes the device lists.
    void panelWillAppear();

    // For tests and the window that hosts the view.
    QAbstractButton* recordSegment() const;
    QAbstractButton* captureSegment() const;
    QLabel* statusLine() const;
    QPushButton* screenAccessBanner() const;
    QPushButton* updateButton() const;
    PanelMenuRow* settingsRow() const;
    PanelMenuRow* checkForUpdatesRow() const;
    PanelMenuRow* quitRow() const;
    QAbstractButton* aboutBanner() const;
    QWidget* currentTabContent() const;
    QWidget* recordTabContent() const;
    QWidget* captureTabContent() const;

signals:
    // A control opened another window; the hosting popup closes itself.
    void requestClose();
    // "Quit" was chosen.
    void quitRequested();

private:
    void buildHeader();
    void buildFooter();
    void refreshHeader();
    void refreshStatus();
    void refreshTabs();
    void refreshUpdates();
    void refreshSummary();
    void openSettings();
    void checkForUpdates();
    void openAbout();

    Recorder& recorder_;
    RecordingCoordinator& coordinator_;
    AnnotationController& annotation_;
    ScreenshotCoordinator& screenshot_;
    UpdateManager& updates_;
    CancelAllHotKey& cancelAll_;
    SettingsWindowController& settingsWindow_;
    AboutWindow& aboutWindow_;
    PanelTabWatcher* tabWatcher_ = nullptr;

    QLabel* headerIcon_ = nullptr;
    PanelStatusLine* statusLine_ = nullptr;
    QPushButton* screenBanner_ = nullptr;
    QToolButton* recordSegment_ = nullptr;
    QToolButton* captureSegment_ = nullptr;
    QStackedWidget* tabs_ = nullptr;
    QWidget* recordTab_ = nullptr;
    QWidget* captureTab_ = nullptr;
    QAbstractButton* aboutBanner_ = nullptr;
    QPushButton* updateButton_ = nullptr;
    PanelMenuRow* settingsRow_ = nullptr;
    PanelMenuRow* updatesRow_ = nullptr;
    PanelMenuRow* quitRow_ = nullptr;
    QLabel* versionLine_ = nullptr;
    PanelTab lastEffectiveTab_;
};

} // namespace vantrel
