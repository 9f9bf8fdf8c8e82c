#pragma once

#include "tray/RailTab.h"

#include "library/panels/RailChrome.h"

#include <QWidget>

class QAbstractButton;
class QStackedWidget;

namespace vantrel {

class ScreenshotLibraryModel;
class ScreenshotLibraryPanel;
class ShotTrayInspector;
class ShotTrayModel;
class ShotTrayViewState;
class StitchOutputs;

// The stitch tray's side rail: 280 points wide on the editor's surface colour, a two-segment
// switch ("Library", "Properties") over a divider and the selected tab's content. Library
// hosts the screenshots library panel over the tray, Properties the tray's inspector. The
// selected tab is the window's `railTab`, shared with the filmstrip, which switches to
// Properties on a click. While Library shows and a shot is selected, the Properties segment
// carries a bullet: the hidden tab has something to show.
class ShotTrayRail final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = RailChrome::width;

    // `library`, `model`, `state` and `outputs` (none: the inspector's folder button does
    // nothing) outlive the rail.
    ShotTrayRail(ScreenshotLibraryModel& library, ShotTrayModel& model, ShotTrayViewState& state,
                 StitchOutputs* outputs = nullptr, QWidget* parent = nullptr);

    RailTab currentTab() const;

    // Library is showing while a shot is selected.
    bool showsInspectorHint() const;

    // For tests.
    QAbstractButton* tabButton(RailTab tab) const;
    ScreenshotLibraryPanel* libraryPanel() const { return libraryPanel_; }
    ShotTrayInspector* inspector() const { return inspector_; }
    QWidget* currentContent() const;

private:
    // Brings the segments, the content and the bullet in line with the state and the model.
    void sync();

    ShotTrayModel& model_;
    ShotTrayViewState& state_;
    QAbstractButton* libraryButton_ = nullptr;
    QAbstractButton* inspectorButton_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    ScreenshotLibraryPanel* libraryPanel_ = nullptr;
    ShotTrayInspector* inspector_ = nullptr;
};

} // namespace vantrel
