#pragma once

#include <cstddef>
#include <string_view>

namespace vantrel::ThreadNames {

// The names of Vantrel's own threads, as `top -H`, `ps -L` and debuggers show them. Linux
// keeps 15 bytes of a thread name, so each is short and begins with "vt-", which sets them
// apart from the threads of the libraries underneath.
inline constexpr std::string_view render = "vt-render";    // the recording's frame clock and compositor
inline constexpr std::string_view encode = "vt-encode";    // the movie writer's encoder and muxer
inline constexpr std::string_view convert = "vt-convert";  // BGRX → I420 ahead of the encoder
inline constexpr std::string_view encoderOpen = "vt-x264"; // opens x264 as batch work; its workers inherit the policy
inline constexpr std::string_view audio = "vt-audio";      // the PulseAudio main loop
inline constexpr std::string_view grab = "vt-grab";        // the screen grabber
inline constexpr std::string_view mouseTap = "vt-mouse";   // the mouse monitor's XInput listener
inline constexpr std::string_view keyTap = "vt-keys";      // the keystroke monitor's XInput listener
inline constexpr std::string_view countdownTap = "vt-countdown"; // the countdown's Esc listener
inline constexpr std::string_view camera = "vt-camera";          // webcam configuration and frames
inline constexpr std::string_view exporter = "vt-export";        // one export of the video editor
inline constexpr std::string_view fileSync = "vt-sync";          // syncs a growing movie file to the disk
inline constexpr std::string_view recovery = "vt-recover";       // finishes movies left behind by a crash
inline constexpr std::string_view player = "vt-player";          // the media player's decoding ahead
inline constexpr std::string_view primer = "vt-prime";           // opens and primes the next stretch's decoder
inline constexpr std::string_view backdrop = "vt-backdrop";      // the backdrop compositor of one frame reader
inline constexpr std::string_view gif = "vt-gif";                // the GIF encoder's serial queue
inline constexpr std::string_view trayRestore = "vt-tray-load";  // reads the stitch tray back at start-up
inline constexpr std::string_view traySave = "vt-tray-save";     // writes the stitch tray, one save at a time
inline constexpr std::string_view telemetry = "vt-telemetry";    // the usage-metrics sender
inline constexpr std::string_view permissionProbe = "vt-probe";  // one check of what the desktop lets us do
inline constexpr std::string_view update = "vt-update";          // update feed checks and downloads
inline constexpr std::string_view devices = "vt-devices";        // reads the microphone list for the settings window
inline constexpr std::string_view notifications = "vt-notify";   // opens the desktop notifications' bus connection
inline constexpr std::string_view paste = "vt-paste";            // reads a pasted picture from the clipboard's owner
inline constexpr std::string_view settings = "vt-settings";      // writes the user-defaults file

inline constexpr std::string_view all[] = {
    render,       encode,          convert,  encoderOpen, audio,         grab,     mouseTap, keyTap,      camera,
    countdownTap, fileSync,        recovery, player,      primer,        backdrop, gif,      trayRestore, traySave,
    telemetry,    permissionProbe, update,   devices,     notifications, paste,    settings};
inline constexpr std::size_t maxLength = 15;

consteval bool allFitAndDiffer()
{
    for (std::size_t i = 0; i < std::size(all); ++i) {
        if (all[i].empty() || all[i].size() > maxLength)
            return false;
        for (std::size_t j = i + 1; j < std::size(all); ++j)
            if (all[i] == all[j])
                return false;
    }
    return true;
}
static_assert(allFitAndDiffer(), "thread names are distinct and fit in 15 bytes");

// Names the calling thread; a name longer than 15 bytes is cut to fit.
void nameCurrentThread(std::string_view name);

} // namespace vantrel::ThreadNames
