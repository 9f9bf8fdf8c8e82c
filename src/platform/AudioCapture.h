#pragma once

#include "platform/AudioBlock.h"

#include <QString>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vantrel {

// One audio input device as the sound server names it.
struct AudioInputDevice {
    QString id;   // the server's source name, stable across restarts
    QString name; // its description, for people
};

// Audio capture on PulseAudio (PipeWire's pulse server speaks the same protocol).
//
// System audio is the monitor source of the default sink. A monitor hears everything the
// sink plays, Vantrel's own sounds included: unlike the macOS capture service, the sound
// server offers no way to leave one program's output out of it.
// A microphone is any source that is not a monitor.
//
// Blocks are 32-bit float, 48 kHz, stereo, whatever the source's own format (the server
// converts), in fragments of about 10 ms. The first block of a stream is stamped with its
// arrival time minus the latency the server reports in a timing report asked for when that
// data arrives (the first data waits one round trip for it); every later block by the sample
// count from there (AudioBlock). A gap the server reports in the data advances the count too.
//
// The blocks of every running capture arrive on one audio thread of the client ("vt-audio"),
// one at a time. A handler must not block on the thread that calls stop(), must not call
// stop() itself and must not release the last reference to its capture.
class AudioCapture {
public:
    enum class Source { SystemAudio, Microphone };
    using BlockHandler = std::function<void(const AudioBlock&)>;
    // Called at most once, on the audio thread, when the server ends a running stream: the
    // server went away or the source was removed. A stream never follows its source to
    // another one, so a microphone track never silently turns into system audio or the
    // other way round.
    using ErrorHandler = std::function<void(const QString& message)>;

    virtual ~AudioCapture() = default;

    // Starts a record stream. `deviceId` picks a microphone (none or empty: the server's
    // default input, or when that is itself a monitor, the first real microphone; an id that
    // names no microphone, because it is gone or is a monitor, falls back the same way); it is
    // ignored for system audio. Blocks go to `onBlock` until stop(). Fails with a user-facing
    // message when no server answers, the server has no output to record or no microphone.
    static std::expected<std::unique_ptr<AudioCapture>, QString> start(Source source, std::optional<QString> deviceId,
                                                                       BlockHandler onBlock, ErrorHandler onError = {});

    // Stops the stream; when it returns no handler call is running or will run. Harmless
    // when repeated.
    virtual void stop() = 0;

    // The server's name of the source being recorded.
    virtual QString sourceName() const = 0;

    // The microphones, monitors left out, in the server's order. Empty when no server answers.
    static std::vector<AudioInputDevice> microphones();
};

} // namespace vantrel
