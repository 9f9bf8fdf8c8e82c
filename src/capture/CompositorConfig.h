#pragma once

#include "capture/WebcamCorner.h"
#include "capture/WebcamShape.h"
#include "capture/WebcamSize.h"
#include "export/BackdropStyle.h"
#include "export/BackgroundPreset.h"

#include <nlohmann/json.hpp>

namespace vantrel {

// What the recorder draws into every frame besides the zoomed screen (cursor, click ripple,
// webcam bubble, keystroke pill), plus the background section that the recorder keeps only
// as the video editor's default backdrop. The "compositor" member of the recorder's stored
// settings. Its three switches (cursorEnabled, cameraEnabled, keystrokesEnabled) are the
// only ones: the recording pipeline reads them from the compositor's config, never from a
// copy of its own.
struct CompositorConfig {
    bool backgroundEnabled = true;
    BackgroundPreset backgroundPreset = BackgroundPreset::midnight; // never `none` once decoded
    double paddingFraction = 0.055;
    double cornerRadiusFraction = 0.02;
    double shadowOpacity = 0.55;
    double shadowBlurFraction = 0.022;
    double shadowDropFraction = 0.012;
    bool cursorEnabled = true;
    double cursorMagnify = 1.4; // cursor size factor on top of the zoom
    bool rippleEnabled = true;
    bool cameraEnabled = false;
    WebcamSize cameraSize = WebcamSize::medium;
    double cameraMarginFraction = 0.03; // of the frame's short side
    WebcamCorner cameraCorner = WebcamCorner::bottomTrailing;
    WebcamShape cameraShape = WebcamShape::circle;
    bool cameraMirrored = true;
    bool keystrokesEnabled = false;

    // The editor's backdrop that the background section implies: its switch and preset
    // (`none` read as `midnight`), every other field as the backdrop's default (the
    // recorder's own padding, radius and shadow are not taken), sanitized.
    BackdropStyle backdrop() const;

    // Each number outside what the recorder and the backdrop can use (or not finite) back
    // at its default: paddingFraction 0 to 0.25, cornerRadiusFraction 0 to 0.08,
    // shadowOpacity 0 to 1, shadowBlurFraction 0 to 0.08, shadowDropFraction 0 to 1,
    // cursorMagnify 0.5 to 5, cameraMarginFraction 0 to 0.3 (the largest bubble still fits).
    CompositorConfig sanitized() const;

    friend bool operator==(const CompositorConfig&, const CompositorConfig&) = default;
};

// Encoding writes all 17 fields under their names, in declaration order. Decoding is
// tolerant of absence: a missing or null key takes its default, and so does a number out of
// its range (sanitized()). A present key of the wrong
// type, or a webcam name that names no case, fails the whole record. "backgroundPreset"
// must be a string; a name that is no preset, and "none", read as `midnight`.
void to_json(nlohmann::ordered_json& j, const CompositorConfig& config);
void from_json(const nlohmann::ordered_json& j, CompositorConfig& config);

} // namespace vantrel
