#include "tray/TrayFilmstrip.h"

#include "tray/ShotTrayModel.h"
#include "tray/ShotTrayViewState.h"

namespace vantrel {

TrayFilmstrip::TrayFilmstrip(ShotTrayModel& model, ShotTrayViewState& state, QWidget* parent)
    : QWidget(parent), model_(model), state_(state)
{
    setObjectName(QStringLiteral("stitchFilmstrip"));
}

TrayFilmstrip::~TrayFilmstrip() = default;

} // namespace vantrel
