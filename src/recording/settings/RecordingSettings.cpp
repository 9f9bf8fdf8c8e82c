/*
 * Converts the recorder's settings to and from JSON, loads and saves them through SettingsStore,
 * and turns them into the configuration for a recording. A region travels as two number pairs:
 * encodeRect writes them, and decodeRect reads them back and may drop them. The only state is the
 * record itself, so a record that was just read can go straight to pipelineConfig, which picks the
 * capture target from the mode and may find none.
 */
#include "recording/settings/RecordingSettings.h"

#include "app/SettingsStore.h"
#include "capture/CaptureTarget.h"
#include "capture/RecordingPipeline.h"
#include "core/EnumTable.h"
#include "core/JsonCoding.h"

namespace vantrel {
namespace {

using Json = nlohmann::ordered_json;

Json encodeRect(const QRectF& r)
{
    // A region at (10, 20) that is 400 wide and 300 high becomes [[10, 20], [400, 300]], the
    // nesting decodeRect expects.
    return Json::array({Json::array({r.x(), r.y()}), Json::array({r.width(), r.height()})});
}

// A pair of numbers, as a point or a size is stored.
std::pair<double, double> decodePair(const Json& j, const char* key)
{
    if (!j.is_array() || j.size() != 2)
        jsoncoding::fail(std::string("\"") + key + "\": expected [[x, y], [width, height]]");
    return {jsoncoding::number(j[0], key), jsoncoding::number(j[1], key)};
}

// The region as stored, or none when it is no place on an X screen: a number that is not
// finite, a corner outside the 16-bit coordinate space, or a side that is not 1 to 32767
// points. A region that is none is chosen again, as after a first launch.
std::optional<QRectF> decodeRect(const Json& j, const char* key)
{
    if (!j.is_array() || j.size() != 2)
        jsoncoding::fail(std::string("\"") + key + "\": expected [[x, y], [width, height]]");
    const auto [x, y] = decodePair(j[0], key);
    const auto [width, height] = decodePair(j[1], key);
    using jsoncoding::isInRange;
    // Numbers of the right kind but out of range give none instead of failing: [[0, 0], [0.5,
    // 300]] is dropped because 0.5 is below the minimum side of 1.
    if (!isInRange(x, -32768.0, 32767.0) || !isInRange(y, -32768.0, 32767.0) || !isInRange(width, 1.0, 32767.0)
        || !isInRange(height, 1.0, 32767.0))
        return std::nullopt;
    return QRectF(x, y, width, height);
}

} // namespace

void to_json(nlohmann::ordered_json& j, const RecordingSettings& s)
{
    // Discards whatever j held. An ordered_json keeps insertion order, so the assignments below
    // fix the order of the stored keys.
    j = Json::object();
    j["zoom"] = s.zoom;
    j["compositor"] = s.compositor;
    j["audioSource"] = s.audioSource;
    j["captureMode"] = s.captureMode;
    if (s.displayID)
        j["displayID"] = *s.displayID;
    if (s.regionRect)
        j["regionRect"] = encodeRect(*s.regionRect);
    if (s.windowID)
        j["windowID"] = *s.windowID;
    // Device ids are stored as UTF-8, which is what toStdString produces and the JSON library
    // expects.
    if (s.cameraDeviceID)
        j["cameraDeviceID"] = s.cameraDeviceID->toStdString();
    if (s.microphoneDeviceID)
        j["microphoneDeviceID"] = s.microphoneDeviceID->toStdString();
}

void from_json(const nlohmann::ordered_json& j, RecordingSettings& s)
{
    using namespace jsoncoding;
    requireObject(j, "recording settings");
    // Filled apart from s, so an exception from any key below leaves the caller's record as it
    // was.
    RecordingSettings out;
    out.zoom = requiredMember(j, "zoom").get<ZoomConfig>();
    out.compositor = requiredMember(j, "compositor").get<CompositorConfig>();
    out.audioSource = enumValue<AudioSource>(requiredMember(j, "audioSource"), "audioSource");
    out.captureMode = enumValue<CaptureMode>(requiredMember(j, "captureMode"), "captureMode");
    if (const Json* v = optionalMember(j, "displayID"))
        out.displayID = uint32(*v, "displayID");
    // An out-of-range region leaves only this field empty and the other keys still load; in region
    // mode pipelineConfig then returns none.
    if (const Json* v = optionalMember(j, "regionRect"))
        out.regionRect = decodeRect(*v, "regionRect");
    if (const Json* v = optionalMember(j, "windowID"))
        out.windowID = uint32(*v, "windowID");
    if (const Json* v = optionalMember(j, "cameraDeviceID"))
        out.cameraDeviceID = string(*v, "cameraDeviceID");
    if (const Json* v = optionalMember(j, "microphoneDeviceID"))
        out.microphoneDeviceID = string(*v, "microphoneDeviceID");
    s = out;
}

RecordingSettings RecordingSettings::load(UserDefaults& defaults)
{
    return SettingsStore::load(QString::fromLatin1(storageKey), RecordingSettings{}, defaults);
}

void RecordingSettings::save(UserDefaults& defaults) const
{
    SettingsStore::save(*this, QString::fromLatin1(storageKey), defaults);
}

// Chooses the target first and copies the other settings only once there is one. Values stored for
// the other modes are ignored: in window mode a stored region plays no part.
std::optional<RecordingPipelineConfig> RecordingSettings::pipelineConfig(const QUrl& outputURL) const
{
    std::optional<CaptureTarget> target;
    switch (captureMode) {
    case CaptureMode::display:
        // The id is handed on even when it is empty, so display mode, unlike the other two, has no
        // check here that leaves the target unset.
        target = CaptureTarget::display(displayID);
        break;
    case CaptureMode::region:
        if (regionRect)
            target = CaptureTarget::region(*regionRect);
        break;
    case CaptureMode::window:
        if (windowID)
            target = CaptureTarget::window(*windowID);
        break;
    }
    if (!target)
        return std::nullopt;
    RecordingPipelineConfig config;
    config.target = *target;
    config.audioSource = audioSource;
    config.microphoneDeviceID = microphoneDeviceID;
    config.cameraDeviceID = cameraDeviceID;
    config.zoom = zoom;
    config.compositor = compositor;
    config.outputURL = outputURL;
    return config;
}

} // namespace vantrel
