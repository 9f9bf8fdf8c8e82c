#include "tray/ShotTrayInspector.h"

#include "tray/ShotTrayModel.h"

namespace vantrel {

ShotTrayInspector::ShotTrayInspector(ShotTrayModel& model, QWidget* parent) : QScrollArea(parent), model_(model)
{
    setObjectName(QStringLiteral("stitchInspector"));
}

ShotTrayInspector::~ShotTrayInspector() = default;

} // namespace vantrel
