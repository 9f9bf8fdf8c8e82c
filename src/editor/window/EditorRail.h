#pragma once

#include "editor/window/EditorRailTab.h"

#include "library/panels/RailChrome.h"

#include <QWidget>

#include <array>

class QAbstractButton;
class QStackedWidget;

namespace vantrel {

class PreviewModel;
class VideoLibraryModel;

// The editor window's side column, 280 wide: a segmented switch between the recordings
// library, the clip inspector and the frame inspector, and under it the chosen tab's view.
// While another tab is chosen and a recording arrived unseen, the library segment reads
// "Library •"; choosing the library tab clears that flag (showing the rail does not).
// The frame segment cannot be chosen while the editor has no export, and says so.
class EditorRail final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = RailChrome::width;

    // The library and the model outlive the rail.
    EditorRail(VideoLibraryModel& library, PreviewModel& model, QWidget* parent = nullptr);

    EditorRailTab tab() const { return tab_; }
    void setTab(EditorRailTab tab);

    // The label of a tab's segment as it reads now.
    QString label(EditorRailTab tab) const;

    QAbstractButton* segment(EditorRailTab tab) const;
    // The view the chosen tab shows.
    QWidget* currentView() const;
    QWidget* view(EditorRailTab tab) const;

signals:
    void tabChanged(vantrel::EditorRailTab tab);

private:
    void refreshLabels();

    VideoLibraryModel& library_;
    EditorRailTab tab_ = EditorRailTab::library;
    std::array<QAbstractButton*, 3> segments_{};
    std::array<QWidget*, 3> views_{};
    QStackedWidget* stack_ = nullptr;
};

} // namespace vantrel
