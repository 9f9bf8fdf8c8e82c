/*
 * Converts annotation items between their live form, plain stored records and JSON.
 * AnnotationItemData::from turns an item into a record whose enumerations are held as stored
 * names; encoded() then runs the to_json overloads, which nest from snapshot to item to colour.
 * decoded() runs the from_json overloads the other way, and item() makes a live item of a record
 * again. The overloads report failure by throwing, and encoded() and decoded() turn the exception
 * into an error text. Range limits are applied on reading alone, so writing keeps whatever finite
 * number a record holds.
 */
#include "annotation/model/AnnotationSnapshot.h"

#include "core/JsonCoding.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace vantrel {

namespace {

using Json = nlohmann::ordered_json;
using namespace jsoncoding;

// Writing: every number must be finite, since nlohmann would write NaN and infinity as null.
Json finite(double value, const char* key)
{
    if (!std::isfinite(value))
        fail(std::string("\"") + key + "\": the number " + std::to_string(value) + " is not finite");
    return value;
}

// `key` serves only the error message. The point (3, 4) becomes [3.0, 4.0].
Json pointJson(QPointF p, const char* key)
{
    return Json::array({finite(p.x(), key), finite(p.y(), key)});
}

// Origin and size are nested as two pairs: a 30 × 40 rectangle at (10, 20) becomes [[10.0, 20.0],
// [30.0, 40.0]].
Json rectJson(const QRectF& r, const char* key)
{
    return Json::array({Json::array({finite(r.x(), key), finite(r.y(), key)}),
                        Json::array({finite(r.width(), key), finite(r.height(), key)})});
}

QString uuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// How far from the canvas origin a stored place or size may lie, in points. Farther ones are
// brought back to it: text measured or drawn there would overflow the painter's integers.
constexpr double maxCoordinate = 1e6;
// The largest stroke width and font size kept.
constexpr double maxStroke = 1000.0;

// NaN would pass unchanged, since both comparisons in std::clamp are false for it, so the value
// has to be checked as finite before it comes here. 2,500,000 becomes 1,000,000.
double coordinate(double value)
{
    return std::clamp(value, -maxCoordinate, maxCoordinate);
}

// Each coordinate is limited by itself, so a far point may change its direction from the origin:
// (4,000,000, 1000) becomes (1,000,000, 1000).
QPointF readPoint(const Json& j, const char* key)
{
    const auto [x, y] = numberPair(j, key);
    return QPointF(coordinate(x), coordinate(y));
}

// Origin and size are limited separately, so the right edge can still lie at 2,000,000, with both
// x and width at 1,000,000.
QRectF readRect(const Json& j, const char* key)
{
    const QRectF r = rect(j, key);
    return QRectF(coordinate(r.x()), coordinate(r.y()), coordinate(r.width()), coordinate(r.height()));
}

std::optional<QString> optionalString(const Json& j, const char* key)
{
    if (const Json* v = optionalMember(j, key))
        return string(*v, key);
    return std::nullopt;
}

std::optional<QUuid> optionalUuid(const Json& j, const char* key)
{
    if (const Json* v = optionalMember(j, key))
        return uuid(*v, key);
    return std::nullopt;
}

// An exception from one element's from_json leaves the function, so a single bad element fails the
// whole list instead of shortening it.
template <class T> QList<T> optionalList(const Json& j, const char* key)
{
    QList<T> out;
    const Json* v = optionalMember(j, key);
    if (!v)
        return out;
    // The loop below would also run over an object's values, or once over a single number, so
    // other types are refused first.
    if (!v->is_array())
        fail(std::string("\"") + key + "\": expected an array, found " + v->type_name());
    out.reserve(qsizetype(v->size()));
    for (const Json& element : *v)
        out.append(element.template get<T>());
    return out;
}

// 0.3337 becomes 333.7, then 334, then 0.334. Rounding an already rounded component gives it
// again, so storing a colour repeatedly does not make it drift.
double roundedToThousandth(double x)
{
    // std::round rounds halves away from zero.
    return std::round(x * 1000.0) / 1000.0;
}

// QPointF's own == is a fuzzy comparison, so the coordinates are compared one by one to keep
// equality exact. Order counts: the same points reversed are not equal.
bool sameStoredPoints(const QList<QPointF>& a, const QList<QPointF>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].x() != b[i].x() || a[i].y() != b[i].y())
            return false;
    }
    return true;
}

// QRectF's == is fuzzy too. Origin and size are compared as held, so a rectangle with a negative
// width differs from its normalised twin.
bool sameStoredRect(const QRectF& a, const QRectF& b)
{
    return a.x() == b.x() && a.y() == b.y() && a.width() == b.width() && a.height() == b.height();
}

} // namespace

RGBAColor RGBAColor::from(const AnnotationColor& color)
{
    // A NaN would survive the rounding and later make the encoding of the whole snapshot fail. One
    // bad component discards all four, alpha included: (NaN, 0.5, 0.5, 0.2) becomes black with
    // alpha 1.
    if (!std::isfinite(color.red) || !std::isfinite(color.green) || !std::isfinite(color.blue)
        || !std::isfinite(color.alpha))
        return RGBAColor{0.0, 0.0, 0.0, 1.0};
    return RGBAColor{roundedToThousandth(color.red), roundedToThousandth(color.green), roundedToThousandth(color.blue),
                     roundedToThousandth(color.alpha)};
}

AnnotationColor RGBAColor::color() const
{
    return AnnotationColor{red, green, blue, alpha};
}

// Family, weight and line style are always set here; they are optional for the sake of JSON that
// leaves them out. Numbers are copied unchecked, so a line width of NaN shows up only when the
// record is encoded.
AnnotationItemData AnnotationItemData::from(const AnnotationItem& item)
{
    AnnotationItemData d;
    d.kind = storageKey(item.kind);
    d.points = item.points;
    d.color = RGBAColor::from(item.color);
    d.lineWidth = item.lineWidth;
    d.text = item.text;
    d.emoji = item.emoji;
    d.fontSize = item.fontSize;
    d.width = item.width;
    d.textAlignment = storageKey(item.textAlignment);
    d.fontFamily = rawValue(item.fontFamily);
    d.fontWeight = rawValue(item.fontWeight);
    d.lineStyle = rawValue(item.lineStyle);
    d.anchorID = item.anchorID;
    return d;
}

std::optional<AnnotationItem> AnnotationItemData::item() const
{
    const auto k = annotationKindFromStorageKey(kind);
    if (!k || points.isEmpty())
        return std::nullopt;
    AnnotationItem out;
    // Two calls on one record give items with different ids, so the same record can be placed more
    // than once.
    out.id = QUuid::createUuid();
    out.kind = *k;
    out.points = points;
    out.color = color.color();
    out.lineWidth = lineWidth;
    out.text = text;
    out.emoji = emoji;
    out.fontSize = fontSize;
    out.width = width;
    // Alignment is a required key, so only an unknown name needs the default. For the three fields
    // below, an absent name and an unknown one end in the same default.
    out.textAlignment = textAlignmentFromStorageKey(textAlignment).value_or(TextAlignment::leading);
    out.fontFamily = fontFamily ? fromRawValue<AnnotationFontFamily>(*fontFamily).value_or(AnnotationFontFamily::system)
                                : AnnotationFontFamily::system;
    out.fontWeight = fontWeight
                         ? fromRawValue<AnnotationFontWeight>(*fontWeight).value_or(AnnotationFontWeight::semibold)
                         : AnnotationFontWeight::semibold;
    out.lineStyle = lineStyle ? fromRawValue<AnnotationLineStyle>(*lineStyle).value_or(AnnotationLineStyle::solid)
                              : AnnotationLineStyle::solid;
    out.anchorID = anchorID;
    return out;
}

// Records hold no item id, so two items that differ only in their ids give equal records. A NaN in
// a number makes a record unequal even to itself.
bool operator==(const AnnotationItemData& a, const AnnotationItemData& b)
{
    return a.kind == b.kind && sameStoredPoints(a.points, b.points) && a.color == b.color && a.lineWidth == b.lineWidth
           && a.text == b.text && a.emoji == b.emoji && a.fontSize == b.fontSize && a.width == b.width
           && a.textAlignment == b.textAlignment && a.fontFamily == b.fontFamily && a.fontWeight == b.fontWeight
           && a.lineStyle == b.lineStyle && a.anchorID == b.anchorID;
}

bool operator==(const RedactionData& a, const RedactionData& b)
{
    return a.id == b.id && sameStoredRect(a.rect, b.rect) && a.anchorID == b.anchorID;
}

bool operator==(const AnnotationSnapshot& a, const AnnotationSnapshot& b)
{
    if (a.items != b.items || a.redactions != b.redactions || a.cropRect.has_value() != b.cropRect.has_value())
        return false;
    // Both sides agree by now on whether there is a crop, so b's may be dereferenced whenever a
    // has one. The optionals are not compared directly, because that would use QRectF's fuzzy ==.
    return !a.cropRect || sameStoredRect(*a.cropRect, *b.cropRect);
}

std::expected<nlohmann::ordered_json, QString> AnnotationSnapshot::encoded() const
{
    try {
        return Json(*this);
    } catch (const std::exception& e) {
        return std::unexpected(QString::fromUtf8(e.what()));
    }
}

// get() default-constructs the snapshot and fills it through from_json, so the struct must stay
// default constructible.
std::expected<AnnotationSnapshot, QString> AnnotationSnapshot::decoded(const nlohmann::ordered_json& json)
{
    try {
        return json.get<AnnotationSnapshot>();
    } catch (const std::exception& e) {
        return std::unexpected(QString::fromUtf8(e.what()));
    }
}

// Keys are written in sorted order, as the stitch tray writes its document. Each writer builds
// its object aside and hands it over whole: a number that is not finite throws midway, and
// nlohmann frees nothing of a value whose construction threw.

void to_json(nlohmann::ordered_json& j, const RGBAColor& c)
{
    // ordered_json keeps the order of insertion, so the order of these assignments is the order in
    // the file. A new key has to be inserted at its sorted place, here and in the writers below.
    Json out = Json::object();
    out["alpha"] = finite(c.alpha, "alpha");
    out["blue"] = finite(c.blue, "blue");
    out["green"] = finite(c.green, "green");
    out["red"] = finite(c.red, "red");
    j = std::move(out);
}

void from_json(const nlohmann::ordered_json& j, RGBAColor& c)
{
    requireObject(j, "colour");
    RGBAColor out;
    out.red = finiteNumber(requiredMember(j, "red"), "red");
    out.green = finiteNumber(requiredMember(j, "green"), "green");
    out.blue = finiteNumber(requiredMember(j, "blue"), "blue");
    out.alpha = finiteNumber(requiredMember(j, "alpha"), "alpha");
    c = out;
}

void to_json(nlohmann::ordered_json& j, const AnnotationItemData& d)
{
    Json out = Json::object();
    if (d.anchorID)
        out["anchorID"] = uuidText(*d.anchorID).toStdString();
    out["color"] = d.color;
    out["emoji"] = d.emoji.toStdString();
    if (d.fontFamily)
        out["fontFamily"] = d.fontFamily->toStdString();
    out["fontSize"] = finite(d.fontSize, "fontSize");
    if (d.fontWeight)
        out["fontWeight"] = d.fontWeight->toStdString();
    out["kind"] = d.kind.toStdString();
    if (d.lineStyle)
        out["lineStyle"] = d.lineStyle->toStdString();
    out["lineWidth"] = finite(d.lineWidth, "lineWidth");
    // Starting from an explicit array keeps an item without points at []. A default Json would
    // stay null, which from_json refuses.
    Json points = Json::array();
    for (QPointF p : d.points)
        points.push_back(pointJson(p, "points"));
    out["points"] = std::move(points);
    out["text"] = d.text.toStdString();
    out["textAlignment"] = d.textAlignment.toStdString();
    out["width"] = finite(d.width, "width");
    j = std::move(out);
}

// The enumeration names are accepted here as any string and judged only in item(). A snapshot with
// an unknown kind therefore still loads, and writes that name back unchanged.
void from_json(const nlohmann::ordered_json& j, AnnotationItemData& d)
{
    requireObject(j, "annotation item");
    AnnotationItemData out;
    out.kind = string(requiredMember(j, "kind"), "kind");
    const Json& points = requiredMember(j, "points");
    if (!points.is_array())
        fail(std::string("\"points\": expected an array, found ") + points.type_name());
    for (const Json& p : points)
        out.points.append(readPoint(p, "points"));
    out.color = requiredMember(j, "color").get<RGBAColor>();
    // 2500 becomes 1000 and −4 becomes 0.
    out.lineWidth = std::clamp(finiteNumber(requiredMember(j, "lineWidth"), "lineWidth"), 0.0, maxStroke);
    out.text = string(requiredMember(j, "text"), "text");
    out.emoji = string(requiredMember(j, "emoji"), "emoji");
    out.fontSize = std::clamp(finiteNumber(requiredMember(j, "fontSize"), "fontSize"), 0.0, maxStroke);
    // This is a length on the canvas, so it takes the limit of the coordinates and not that of the
    // strokes.
    out.width = std::clamp(finiteNumber(requiredMember(j, "width"), "width"), 0.0, maxCoordinate);
    out.textAlignment = string(requiredMember(j, "textAlignment"), "textAlignment");
    out.fontFamily = optionalString(j, "fontFamily");
    out.fontWeight = optionalString(j, "fontWeight");
    out.lineStyle = optionalString(j, "lineStyle");
    out.anchorID = optionalUuid(j, "anchorID");
    d = std::move(out);
}

void to_json(nlohmann::ordered_json& j, const RedactionData& r)
{
    Json out = Json::object();
    if (r.anchorID)
        out["anchorID"] = uuidText(*r.anchorID).toStdString();
    out["id"] = uuidText(r.id).toStdString();
    out["rect"] = rectJson(r.rect, "rect");
    j = std::move(out);
}

void from_json(const nlohmann::ordered_json& j, RedactionData& r)
{
    requireObject(j, "blur rectangle");
    RedactionData out;
    out.id = uuid(requiredMember(j, "id"), "id");
    out.rect = readRect(requiredMember(j, "rect"), "rect");
    out.anchorID = optionalUuid(j, "anchorID");
    r = out;
}

void to_json(nlohmann::ordered_json& j, const AnnotationSnapshot& s)
{
    Json out = Json::object();
    if (s.cropRect)
        out["cropRect"] = rectJson(*s.cropRect, "cropRect");
    // Both lists are written even when empty, as [], while an absent crop leaves no key at all.
    Json items = Json::array();
    for (const AnnotationItemData& item : s.items)
        items.push_back(item);
    out["items"] = std::move(items);
    Json redactions = Json::array();
    for (const RedactionData& r : s.redactions)
        redactions.push_back(r);
    out["redactions"] = std::move(redactions);
    j = std::move(out);
}

// An empty object is a valid, empty snapshot. A key that is present must be well formed, and `s`
// changes only in the last statement, after every read has succeeded.
void from_json(const nlohmann::ordered_json& j, AnnotationSnapshot& s)
{
    requireObject(j, "annotation snapshot");
    AnnotationSnapshot out;
    out.items = optionalList<AnnotationItemData>(j, "items");
    out.redactions = optionalList<RedactionData>(j, "redactions");
    if (const Json* v = optionalMember(j, "cropRect"))
        out.cropRect = readRect(*v, "cropRect");
    s = std::move(out);
}

} // namespace vantrel
