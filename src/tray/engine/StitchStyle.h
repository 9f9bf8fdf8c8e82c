#pragma once

#include "export/BackgroundStyle.h"

namespace vantrel {

// The look of the stitched image. Lengths are in image pixels. The style clamps nothing: the
// inspector bounds what the user can set and the composer limits the corner radius per shot.
struct StitchStyle {
    // When false the canvas stays transparent around and between the shots.
    bool backgroundEnabled = true;
    BackgroundStyle background = BackgroundStyle::midnight();
    // Margin between the canvas edge and the content area, on all four sides.
    double outerPadding = 64;
    // Gap between neighbouring shots.
    double spacing = 40;
    double cornerRadius = 20;
    bool shadowEnabled = true;
    double shadowOpacity = 0.5;
    double shadowBlur = 40;
    // How far the shadow falls below its shot.
    double shadowOffset = 18;

    friend bool operator==(const StitchStyle&, const StitchStyle&) = default;
};

} // namespace vantrel
