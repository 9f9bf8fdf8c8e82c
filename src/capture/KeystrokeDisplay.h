#pragma once

#include <QString>

namespace vantrel {

// What the keystroke pill shows in one frame: the text and how opaque it is (greater than
// 0, at most 1). Made by the keystroke buffer for a given moment, drawn by KeystrokeRenderer.
struct KeystrokeDisplay {
    QString text;
    double opacity = 1.0;

    friend bool operator==(const KeystrokeDisplay&, const KeystrokeDisplay&) = default;
};

} // namespace vantrel
