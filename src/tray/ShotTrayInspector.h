#pragma once

#include <QScrollArea>

namespace vantrel {

class ShotTrayModel;

// The "Properties" tab of the stitch tray's rail: the selected shot (its place, name, moves
// one place earlier or later, its source file shown in the file manager, removal) and the
// tray's style (spacing, padding, corners, shadow). Keeps no state: everything is read from
// the model whenever it changes and written straight back to it.
class ShotTrayInspector final : public QScrollArea {
    Q_OBJECT
public:
    explicit ShotTrayInspector(ShotTrayModel& model, QWidget* parent = nullptr);
    ~ShotTrayInspector() override;

private:
    ShotTrayModel& model_;
};

} // namespace vantrel
