/*
 * Turns a TrayDocumentData into JSON bytes and back. Writing builds one tree from the shots, the
 * style and the annotations' own encoding, checks it for non-finite numbers and prints it. Reading
 * starts from a default document and overwrites the fields whose top-level keys are present.
 * shotJson and readShot, like styleJson and readStyle, must agree on keys and shapes. JSON
 * exceptions are caught in encoded() and decoded() and come back as the error text.
 */
#include "tray/engine/TrayDocument.h"

#include "core/JsonCoding.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace vantrel {
namespace {

using Json = nlohmann::json;
using namespace jsoncoding;

// The largest freeform frame position or side kept, in the shot's pixels: five times the
// largest image the tray takes.
constexpr double maxFrameExtent = 100000.0;

// nlohmann::json keeps its objects in a sorted map, so copying the annotations' ordered form
// into it sorts their keys at every level.
Json sortedCopy(const nlohmann::ordered_json& j)
{
    if (j.is_object()) {
        Json out = Json::object();
        for (const auto& [key, value] : j.items())
            out[key] = sortedCopy(value);
        return out;
    }
    if (j.is_array()) {
        Json out = Json::array();
        for (const auto& value : j)
            out.push_back(sortedCopy(value));
        return out;
    }
    // The two JSON types differ, so a scalar crosses over through its text; nlohmann prints
    // doubles with enough digits to parse back to the same value.
    return Json::parse(j.dump());
}

// nlohmann writes a NaN or an infinity as null, which the next read refuses.
void requireFinite(const Json& j)
{
    if (j.is_number_float() && !std::isfinite(j.get<double>()))
        fail("a number is not finite");
    // Iterating an object yields its values, so one loop serves arrays and objects at any depth.
    if (j.is_structured()) {
        for (const auto& value : j)
            requireFinite(value);
    }
}

// Origin first, then size: a frame at (48, 96) of 800 × 600 becomes [[48.0, 96.0], [800.0,
// 600.0]].
Json rectJson(const QRectF& r)
{
    return Json::array({Json::array({r.x(), r.y()}), Json::array({r.width(), r.height()})});
}

std::int64_t intValue(const Json& j, const char* key)
{
    return int64(j, key);
}

Json shotJson(const TrayDocumentData::ShotRecord& shot)
{
    Json j = Json::object();
    j["id"] = shot.id.toString(QUuid::WithoutBraces).toUpper().toStdString();
    j["file"] = shot.file.toStdString();
    // An empty optional leaves its key out instead of writing null; readShot then leaves the field
    // empty again.
    if (shot.freeformFrame)
        j["freeformFrame"] = rectJson(*shot.freeformFrame);
    if (shot.sourcePath)
        j["sourcePath"] = shot.sourcePath->toStdString();
    return j;
}

TrayDocumentData::ShotRecord readShot(const Json& j)
{
    requireObject(j, "shot");
    TrayDocumentData::ShotRecord shot;
    shot.id = uuid(requiredMember(j, "id"), "id");
    shot.file = string(requiredMember(j, "file"), "file");
    // A frame no canvas can hold is dropped: the shot is placed as one that has none.
    if (const Json* v = optionalMember(j, "freeformFrame")) {
        const QRectF frame = rect(*v, "freeformFrame");
        // Positions may be negative, sides may not be 0: a width of 100000 is kept, one of 0 or
        // 100001 drops the frame while the shot itself stays.
        if (isInRange(frame.x(), -maxFrameExtent, maxFrameExtent)
            && isInRange(frame.y(), -maxFrameExtent, maxFrameExtent) && frame.width() > 0.0
            && frame.width() <= maxFrameExtent && frame.height() > 0.0 && frame.height() <= maxFrameExtent)
            shot.freeformFrame = frame;
    }
    if (const Json* v = optionalMember(j, "sourcePath"))
        shot.sourcePath = string(*v, "sourcePath");
    return shot;
}

// readStyle requires each key written here, so a key removed or renamed on one side only makes
// saved documents unreadable.
Json styleJson(const StitchStyle& s)
{
    return Json{{"backgroundEnabled", s.backgroundEnabled},
                {"outerPadding", s.outerPadding},
                {"spacing", s.spacing},
                {"cornerRadius", s.cornerRadius},
                {"shadowEnabled", s.shadowEnabled},
                {"shadowOpacity", s.shadowOpacity},
                {"shadowBlur", s.shadowBlur},
                {"shadowOffset", s.shadowOffset}};
}

StitchStyle readStyle(const Json& j)
{
    requireObject(j, "style");
    StitchStyle s;
    s.backgroundEnabled = boolean(requiredMember(j, "backgroundEnabled"), "backgroundEnabled");
    // Each number clamped into what the inspector lets a user set (the offset, which it does
    // not show, to as far as the padding reaches), so that no stored value makes a canvas
    // the composer cannot draw.
    const StitchStyle defaults;
    // The member pointer picks the field's default as the fallback handed to clampedOr. The lower
    // bound is 0 throughout: a stored outerPadding of 500 reads as 200, one of -5 as 0.
    const auto read = [&j, &defaults](const char* key, double high, double StitchStyle::*field) {
        return clampedOr(finiteNumber(requiredMember(j, key), key), 0.0, high, defaults.*field);
    };
    s.outerPadding = read("outerPadding", 200.0, &StitchStyle::outerPadding);
    s.spacing = read("spacing", 160.0, &StitchStyle::spacing);
    s.cornerRadius = read("cornerRadius", 80.0, &StitchStyle::cornerRadius);
    s.shadowEnabled = boolean(requiredMember(j, "shadowEnabled"), "shadowEnabled");
    s.shadowOpacity = read("shadowOpacity", 1.0, &StitchStyle::shadowOpacity);
    s.shadowBlur = read("shadowBlur", 120.0, &StitchStyle::shadowBlur);
    s.shadowOffset = read("shadowOffset", 200.0, &StitchStyle::shadowOffset);
    return s;
}

} // namespace

std::expected<QByteArray, QString> TrayDocumentData::encoded() const
{
    try {
        const auto annotationsJson = annotations.encoded();
        if (!annotationsJson)
            return std::unexpected(annotationsJson.error());
        Json shotsJson = Json::array();
        for (const ShotRecord& shot : shots)
            shotsJson.push_back(shotJson(shot));
        // The order of the keys here does not reach the file, since Json sorts them.
        const Json j{{"version", version},
                     {"shots", shotsJson},
                     {"layoutKind", layoutKind.toStdString()},
                     {"gridColumns", gridColumns},
                     {"backgroundPreset", backgroundPreset.toStdString()},
                     {"style", styleJson(style)},
                     {"annotations", sortedCopy(*annotationsJson)}};
        // Has to run before dump, which would turn a non-finite frame or style number into null
        // without an error.
        requireFinite(j);
        return QByteArray::fromStdString(j.dump(2));
    } catch (const Json::exception& e) {
        return std::unexpected(QString::fromUtf8(e.what()));
    }
}

std::expected<TrayDocumentData, QString> TrayDocumentData::decoded(const QByteArray& bytes)
{
    try {
        const Json j = Json::parse(bytes.constBegin(), bytes.constEnd());
        requireObject(j, "tray document");
        // Absent keys keep these defaults: "{}" decodes to version 1, no shots, a vertical layout
        // and 2 grid columns. Empty bytes are a parse error instead.
        TrayDocumentData doc;
        if (const Json* v = optionalMember(j, "version"))
            doc.version = intValue(*v, "version");
        if (const Json* v = optionalMember(j, "shots")) {
            // Needed because nlohmann also iterates objects and scalars: without it, the members
            // of an object would be read as shots.
            if (!v->is_array())
                fail(std::string("\"shots\": expected an array, found ") + v->type_name());
            // Repeated ids are kept here; TrayPersistence::read keeps the first record of each.
            for (const Json& shot : *v)
                doc.shots.append(readShot(shot));
        }
        if (const Json* v = optionalMember(j, "layoutKind"))
            doc.layoutKind = string(*v, "layoutKind");
        if (const Json* v = optionalMember(j, "gridColumns"))
            doc.gridColumns = intValue(*v, "gridColumns");
        if (const Json* v = optionalMember(j, "backgroundPreset"))
            doc.backgroundPreset = string(*v, "backgroundPreset");
        if (const Json* v = optionalMember(j, "style"))
            doc.style = readStyle(*v);
        if (const Json* v = optionalMember(j, "annotations")) {
            // Goes through text to get from the sorted JSON type to the ordered one the snapshot
            // is decoded from.
            auto snapshot = AnnotationSnapshot::decoded(nlohmann::ordered_json::parse(v->dump()));
            if (!snapshot)
                return std::unexpected(snapshot.error());
            doc.annotations = std::move(*snapshot);
        }
        return doc;
    } catch (const Json::exception& e) {
        return std::unexpected(QString::fromUtf8(e.what()));
    }
}

QString TrayDocumentData::fileName(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".png");
}

bool TrayDocumentData::isBareFileName(const QString& file)
{
    // "a.png" and ".a.png" pass, "../a.png" and "b/a.png" fail on the slash. A NUL would end the
    // name early in a system call, so another file than the one named would be opened.
    return !file.isEmpty() && file != u"." && file != u".." && !file.contains(u'/') && !file.contains(QChar(0));
}

} // namespace vantrel
