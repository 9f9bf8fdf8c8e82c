#pragma once

#include "export/BackgroundPreset.h"

#include <QDateTime>
#include <QRectF>
#include <QSizeF>

#include <nlohmann/json.hpp>

#include <optional>

namespace vantrel {

// The background the video editor draws around the recorded picture: a preset's colours
// with the picture shrunk into it by a margin, rounded corners and a soft drop shadow. One
// per editor window, stored under "editor.backdrop". Compared field by field, exactly.
struct BackdropStyle {
    bool enabled = true;
    BackgroundPreset preset = BackgroundPreset::midnight; // never `none` once sanitized or decoded
    double paddingFraction = 0.02;      // of the canvas width (left, right) and height (top, bottom); 0 to 0.25
    double cornerRadiusFraction = 0.02; // of the canvas's shorter side; 0 to 0.08
    bool shadowEnabled = true;
    double shadowOpacity = 0.55;       // 0 to 1
    double shadowBlurFraction = 0.022; // of the canvas's shorter side; 0 to 0.08
    double shadowDropFraction = 0.012; // downwards, of the canvas height; 0 or more

    // The stored record's user-defaults key.
    static constexpr const char* storageKey = "editor.backdrop";

    static BackdropStyle defaultStyle() { return {}; }

    // A clip over a file modified before this date trims the background older builds drew
    // into their recordings. No build of ours ever drew one, so the date is the distant past
    // (the earliest date there is) and no clip trims unless the user asks for it.
    static QDateTime bakedBackdropCutoff();
    // Whether a file of that modification date predates the cutoff; false without a date.
    static bool predatesBakedBackdropCutoff(const std::optional<QDateTime>& modified);

    // The copy with every number in its range: a number that is not finite becomes 0, the
    // fractions are clamped to their ranges, the drop only from below; `none` becomes
    // `midnight`.
    BackdropStyle sanitized() const;

    // Where the picture sits inside a canvas of `canvas`, in the canvas's units: the whole
    // canvas when the backdrop is off or the canvas is empty, else the canvas scaled by
    // 1 − 2 × padding about its centre (the picture keeps the canvas's aspect).
    QRectF contentRect(QSizeF canvas) const;
    // Where the picture sat inside an older recording whose background was drawn into it:
    // the canvas scaled by 0.89 about its centre.
    static QRectF legacyBakedContentRect(QSizeF canvas);

    friend bool operator==(const BackdropStyle&, const BackdropStyle&) = default;
};

// The stored form: "version" 1, then the eight fields under their names, as they stand (no
// clamping). Reading starts from the default: a record without "version" (an older build's)
// gives only "enabled" and "preset"; with "version", every field present is read. A preset
// name that is no preset, and "none", read as `midnight`; null counts as absent; a key of the
// wrong JSON type fails the whole record.
void to_json(nlohmann::ordered_json& j, const BackdropStyle& style);
void from_json(const nlohmann::ordered_json& j, BackdropStyle& style);

} // namespace vantrel
