#pragma once

#include <QWidget>

namespace vantrel {

class ShotTrayModel;
class ShotTrayViewState;

// The row of thumbnails under the tray's preview: one per shot, in order. A click selects the
// shot and shows its properties; the corner button removes it; dragging a thumbnail reorders
// the tray live while the drag goes on (one undo step for the whole drag).
class TrayFilmstrip final : public QWidget {
    Q_OBJECT
public:
    TrayFilmstrip(ShotTrayModel& model, ShotTrayViewState& state, QWidget* parent = nullptr);
    ~TrayFilmstrip() override;

private:
    ShotTrayModel& model_;
    ShotTrayViewState& state_;
};

} // namespace vantrel
