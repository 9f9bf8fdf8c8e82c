#pragma once

#include "platform/KeyboardState.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace vantrel {

// The key chords this application holds grabbed system-wide at this moment, for code that
// watches the whole keyboard and must tell our own chords from what the user types (the
// keystroke pill). The grab layer (GlobalShortcuts) keeps it current; any thread may ask.
//
// A press matches when its key is one of a grab's keys and the modifiers held are exactly
// the grab's, apart from the lock modifiers every grab is also made with (Caps Lock, Num
// Lock): the presses the display server hands to the grab instead of the focused window.
class GrabbedChords {
public:
    struct Grab {
        uint32_t keycode = 0;
        uint32_t modifiers = 0; // in KeyPressInfo::modifierState's bits
        friend bool operator==(const Grab&, const Grab&) = default;
    };

    GrabbedChords() = default;
    GrabbedChords(const GrabbedChords&) = delete;
    GrabbedChords& operator=(const GrabbedChords&) = delete;

    // Whether the display server gives `press` to one of the grabs.
    bool matches(const KeyPressInfo& press) const;

    // The grab layer's side: every grab held now, and the lock modifiers each of them is also
    // grabbed with.
    void replace(std::vector<Grab> grabs, uint32_t lockModifiers);

private:
    mutable std::mutex lock_;
    std::vector<Grab> grabs_;
    uint32_t lockModifiers_ = 0;
};

} // namespace vantrel
