#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string_view>
#include <vector>

namespace vantrel {

// A name from the table below: only the table makes one, so every thread of ours, and every
// background pool, carries a name checked there.
class ThreadName {
public:
    // Whether a thread of this name lives as long as the application (or its connection)
    // does, rather than ending with its work.
    enum class Lifetime { work, application };

    constexpr std::string_view text() const { return text_; }
    constexpr operator std::string_view() const { return text_; }
    constexpr bool longLived() const { return lifetime_ == Lifetime::application; }
    friend constexpr bool operator==(ThreadName a, ThreadName b) { return a.text_ == b.text_; }

private:
    friend struct ThreadNames;
    consteval ThreadName(std::string_view text, Lifetime lifetime) : text_(text), lifetime_(lifetime) {}

    std::string_view text_;
    Lifetime lifetime_;
};

// The names of Vantrel's own threads, as `top -H`, `ps -L` and debuggers show them. Linux
// keeps 15 bytes of a thread name, so each is short and begins with "vt-", which sets them
// apart from the threads of the libraries underneath.
struct ThreadNames {
    using enum ThreadName::Lifetime;

    // Threads of their own.
    static constexpr ThreadName render{"vt-render", work};              // the recording's frame clock and compositor
    static constexpr ThreadName encode{"vt-encode", work};              // the movie writer's encoder and muxer
    static constexpr ThreadName convert{"vt-convert", work};            // BGRX → I420 ahead of the encoder
    static constexpr ThreadName encoderOpen{"vt-x264", work};           // opens x264; its workers inherit the policy
    static constexpr ThreadName audio{"vt-audio", work};                // the PulseAudio main loop
    static constexpr ThreadName grab{"vt-grab", work};                  // the screen grabber
    static constexpr ThreadName mouseTap{"vt-mouse", work};             // the mouse monitor's XInput listener
    static constexpr ThreadName keyTap{"vt-keys", work};                // the keystroke monitor's XInput listener
    static constexpr ThreadName countdownTap{"vt-countdown", work};     // the countdown's Esc listener
    static constexpr ThreadName camera{"vt-camera", work};              // webcam configuration and frames
    static constexpr ThreadName exporter{"vt-export", work};            // one export of the video editor
    static constexpr ThreadName fileSync{"vt-sync", work};              // syncs a growing movie file to the disk
    static constexpr ThreadName player{"vt-player", work};              // the media player's decoding ahead
    static constexpr ThreadName primer{"vt-prime", work};               // opens and primes the next stretch's decoder
    static constexpr ThreadName backdrop{"vt-backdrop", work};          // the backdrop compositor of one frame reader
    static constexpr ThreadName telemetry{"vt-telemetry", application}; // the usage-metrics sender
    static constexpr ThreadName updateNetwork{"vt-update-net", application}; // the update feed's connection

    // Background pools (core/BackgroundWork.h).
    static constexpr ThreadName pool{"vt-pool", work};             // the application's shared pool
    static constexpr ThreadName timed{"vt-timed", work};           // time-limited awaits
    static constexpr ThreadName gif{"vt-gif", work};               // the GIF encoder: one encode at a time, in order
    static constexpr ThreadName pngStrips{"vt-png", work};         // the PNG encoder's strips
    static constexpr ThreadName recovery{"vt-recover", work};      // finishes movies left behind by a crash
    static constexpr ThreadName trayRestore{"vt-tray-load", work}; // reads the stitch tray back at start-up
    static constexpr ThreadName traySave{"vt-tray-save", work};    // writes the stitch tray, one save at a time
    static constexpr ThreadName paste{"vt-paste", work};           // reads a pasted picture from the clipboard's owner
    static constexpr ThreadName stitch{"vt-stitch", work};         // composes a large stitched image of the tray
    static constexpr ThreadName settings{"vt-settings", work};     // writes the user-defaults file
    static constexpr ThreadName permissionProbe{"vt-probe", work}; // one check of what the desktop lets us do
    static constexpr ThreadName update{"vt-update", work};         // update checks and installs
    static constexpr ThreadName devices{"vt-devices", work};       // reads the microphone list for the settings window
    static constexpr ThreadName notifications{"vt-notify", work};  // opens the desktop notifications' bus connection
    static constexpr ThreadName thumbnails{"vt-thumbs", work};     // the editor's filmstrip decodes
    static constexpr ThreadName imageDrops{"vt-drops", work};      // images dropped on the stitch tray, in order
    static constexpr ThreadName libraryDecode{"vt-lib-decode", work}; // the screenshot library's cells
    static constexpr ThreadName shotSave{"vt-shot-save", work};       // encodes and saves a screenshot
    static constexpr ThreadName previewSave{"vt-preview-save", work}; // saves from the capture preview
    static constexpr ThreadName sweep{"vt-sweep", work};              // removes what killed exports left, at launch
    static constexpr ThreadName lookup{"vt-lookup", work};            // looks up the session bus's host at launch

    static constexpr ThreadName all[] = {
        render,        encode,  convert,       encoderOpen, audio,      grab,          mouseTap,    keyTap,
        countdownTap,  camera,  exporter,      fileSync,    player,     primer,        backdrop,    telemetry,
        updateNetwork, pool,    timed,         gif,         pngStrips,  recovery,      trayRestore, permissionProbe,
        update,        devices, notifications, thumbnails,  imageDrops, libraryDecode, shotSave,    previewSave,
        traySave,      paste,   settings,      sweep,       stitch,     lookup};
    static constexpr std::size_t maxLength = 15;

    static consteval bool allFitAndDiffer()
    {
        for (std::size_t i = 0; i < std::size(all); ++i) {
            if (!all[i].text().starts_with("vt-") || all[i].text().size() > maxLength)
                return false;
            for (std::size_t j = i + 1; j < std::size(all); ++j)
                if (all[i] == all[j])
                    return false;
        }
        return true;
    }

    // Names the calling thread and records it as one of ours until it ends (see live()).
    static void nameCurrentThread(ThreadName name);

    // The threads of ours alive now: each named by nameCurrentThread() (every pool thread is),
    // and let go as it ends.
    struct Live {
        pid_t tid;
        ThreadName name;
    };
    static std::vector<Live> live();
};

static_assert(ThreadNames::allFitAndDiffer(), "thread names begin with vt-, are distinct and fit in 15 bytes");

} // namespace vantrel
