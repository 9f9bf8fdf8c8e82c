#include "tray/engine/TrayDocument.h"

#include "core/JsonCoding.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace vantrel {
namespace {

using Json = nlohmann::json;
using namespace jsoncoding;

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
    return Json::parse(j.dump());
}

// nlohmann writes a NaN or an infinity as null, which the next read refuses.
void requireFinite(const Json& j)
{
    if (j.is_number_float() && !std::isfinite(j.get<double>()))
        fail("a number is not finite");
    if (j.is_structured()) {
        for (const auto& value : j)
            requireFinite(value);
    }
}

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
    if (const Json* v = optionalMember(j, "freeformFrame"))
        shot.freeformFrame = rect(*v, "freeformFrame");
    if (const Json* v = optionalMember(j, "sourcePath"))
        shot.sourcePath = string(*v, "sourcePath");
    return shot;
}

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
    s.outerPadding = finiteNumber(requiredMember(j, "outerPadding"), "outerPadding");
    s.spacing = finiteNumber(requiredMember(j, "spacing"), "spacing");
    s.cornerRadius = finiteNumber(requiredMember(j, "cornerRadius"), "cornerRadius");
    s.shadowEnabled = boolean(requiredMember(j, "shadowEnabled"), "shadowEnabled");
    s.shadowOpacity = finiteNumber(requiredMember(j, "shadowOpacity"), "shadowOpacity");
    s.shadowBlur = finiteNumber(requiredMember(j, "shadowBlur"), "shadowBlur");
    s.shadowOffset = finiteNumber(requiredMember(j, "shadowOffset"), "shadowOffset");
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
        const Json j{{"version", version},
                     {"shots", shotsJson},
                     {"layoutKind", layoutKind.toStdString()},
                     {"gridColumns", gridColumns},
                     {"backgroundPreset", backgroundPreset.toStdString()},
                     {"style", styleJson(style)},
                     {"annotations", sortedCopy(*annotationsJson)}};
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
        TrayDocumentData doc;
        if (const Json* v = optionalMember(j, "version"))
            doc.version = intValue(*v, "version");
        if (const Json* v = optionalMember(j, "shots")) {
            if (!v->is_array())
                fail(std::string("\"shots\": expected an array, found ") + v->type_name());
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
    return !file.isEmpty() && file != u"." && file != u".." && !file.contains(u'/') && !file.contains(QChar(0));
}

} // namespace vantrel
