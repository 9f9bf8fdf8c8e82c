#pragma once

#include "media/AudioSource.h"
#include "capture/CaptureMode.h"
#include "capture/CompositorConfig.h"
#include "capture/ZoomConfig.h"

#include <QRectF>
#include <QString>
#include <QUrl>
#include <QtGlobal>

#include <nlohmann/json.hpp>

#include <optional>

namespace vantrel {

class UserDefaults;
struct RecordingPipelineConfig;

// The recorder's stored settings, kept as one JSON record under "recording.settings".
struct RecordingSettings {
    ZoomConfig zoom;
    CompositorConfig compositor;
    AudioSource audioSource = AudioSource::system;
    CaptureMode captureMode = CaptureMode::display;
    std::optional<quint32> displayID; // the display recorded in display mode
    // The region recorded in region mode, in points of the global display space: origin at
    // the top-left corner of the primary display, y growing downwards.
    std::optional<QRectF> regionRect;
    std::optional<quint32> windowID;           // the window recorded in window mode
    std::optional<QString> cameraDeviceID;     // the webcam's device id
    std::optional<QString> microphoneDeviceID; // none: the system's default input

    // The one key the record is kept under. Everyone reads and writes the record through
    // load and save below, never under the key directly.
    static constexpr const char* storageKey = "recording.settings";
    // The record stored in `defaults`, or the default record when none is stored or the
    // stored one does not read (with the store's log line). Writes nothing.
    static RecordingSettings load(UserDefaults& defaults);
    // Stores this record in `defaults`, replacing what was there.
    void save(UserDefaults& defaults) const;

    // What a recording of these settings into `outputURL` records: the target of the capture
    // mode (the display, the stored region or the chosen window) with the audio, devices,
    // zoom and compositor. None when the mode has no target yet (no region, no window).
    std::optional<RecordingPipelineConfig> pipelineConfig(const QUrl& outputURL) const;

    friend bool operator==(const RecordingSettings&, const RecordingSettings&) = default;
};

// Keys "zoom", "compositor", "audioSource", "captureMode" (required), "displayID",
// "regionRect" as [[x, y], [width, height]], "windowID", "cameraDeviceID",
// "microphoneDeviceID" (written only when present). Reading is all or nothing: a missing
// required key, a value of the wrong kind in any key, an unknown mode or source, or a
// nested record that fails makes the whole record fail. A null optional counts as absent;
// keys of other names are ignored.
void to_json(nlohmann::ordered_json& j, const RecordingSettings& settings);
void from_json(const nlohmann::ordered_json& j, RecordingSettings& settings);

} // namespace vantrel
