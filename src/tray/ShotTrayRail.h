#pragma once

#include "tray/RailTab.h"

#include <QWidget>

class QAbstractButton;
class QLabel;
class QStackedWidget;

namespace vantrel {

class ScreenshotLibraryModel;
class ScreenshotLibraryPanel;
class ShotTrayModel;

// The stitch tray's side rail: 280 points wide on the editor's surface colour, a two-segment
// switch ("Library", "Properties") over a divider and the selected tab's content. Library
// hosts the screenshots library panel over the tray; Properties says that stitching is not
// in this version yet. The selected tab is the view's own and starts on Library.
class ShotTrayRail final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 280;

    // `library` and `model` outlive the rail.
    ShotTrayRail(ScreenshotLibraryModel& library, ShotTrayModel& model, QWidget* parent = nullptr);

    RailTab currentTab() const { return tab_; }
    void setCurrentTab(RailTab tab);

    // For tests.
    QAbstractButton* tabButton(RailTab tab) const;
    ScreenshotLibraryPanel* libraryPanel() const { return libraryPanel_; }
    QLabel* propertiesNote() const { return propertiesNote_; }
    QWidget* currentContent() const;

private:
    RailTab tab_ = RailTab::library;
    QAbstractButton* libraryButton_ = nullptr;
    QAbstractButton* inspectorButton_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    ScreenshotLibraryPanel* libraryPanel_ = nullptr;
    QLabel* propertiesNote_ = nullptr;
};

} // namespace vantrel
