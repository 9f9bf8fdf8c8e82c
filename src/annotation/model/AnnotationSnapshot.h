#pragma once

#include "annotation/model/AnnotationItem.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <expected>
#include <optional>

namespace vantrel {

// A colour as stored: four sRGB components, each rounded to the nearest thousandth when made
// from an item's colour; read back as written, outside 0...1 included.
struct RGBAColor {
    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;
    double alpha = 1.0;

    // The stored form of `color`; a colour without an sRGB form here (a component that is not
    // finite) is stored as opaque black.
    static RGBAColor from(const AnnotationColor& color);
    AnnotationColor color() const;

    friend bool operator==(const RGBAColor&, const RGBAColor&) = default;
};

// One item as stored: every field but its id, the enumerations by their stored names.
struct AnnotationItemData {
    QString kind;
    QList<QPointF> points;
    RGBAColor color;
    double lineWidth = 0.0;
    QString text;
    QString emoji;
    double fontSize = 0.0;
    double width = 0.0;
    QString textAlignment;
    std::optional<QString> fontFamily;
    std::optional<QString> fontWeight;
    std::optional<QString> lineStyle;
    std::optional<QUuid> anchorID;

    static AnnotationItemData from(const AnnotationItem& item);

    // A new item (with a fresh id) of this record, or nothing when its kind names no kind or
    // it has no points. Unknown alignment, family, weight and line style names read as
    // leading, system, semibold and solid.
    std::optional<AnnotationItem> item() const;

    // Numbers compare exactly.
    friend bool operator==(const AnnotationItemData& a, const AnnotationItemData& b);
};

// One blur rectangle as stored; it keeps its id.
struct RedactionData {
    QUuid id;
    QRectF rect;
    std::optional<QUuid> anchorID;

    friend bool operator==(const RedactionData& a, const RedactionData& b);
};

// An annotation document's stored state: items, blur rectangles and crop, in the form the
// document keeps them (relative to their shots where anchored). The stitch tray embeds it in
// its document file under "annotations".
//
// JSON: objects with the keys written in sorted order ("cropRect" only when there is a crop);
// points as [x, y], rectangles as [[x, y], [width, height]], UUIDs as 36 upper-case hex
// characters in groups of 8-4-4-4-12. Reading finds keys by name, ignores unknown ones,
// takes absent or null "items", "redactions" and "cropRect" as empty, and fails as a whole on
// a missing required key, a value of the wrong type, a number that is not finite, a malformed
// UUID or a point or rectangle without exactly two entries. Numbers the drawing cannot use are
// clamped: coordinates and sizes to ±1,000,000, "lineWidth" and "fontSize" to 0...1000,
// "width" to 0...1,000,000. Writing fails on a number that is not finite, since JSON has no
// such number.
struct AnnotationSnapshot {
    QList<AnnotationItemData> items;
    QList<RedactionData> redactions;
    std::optional<QRectF> cropRect;

    // The JSON form, or the reason it cannot be written.
    std::expected<nlohmann::ordered_json, QString> encoded() const;
    // The snapshot of a JSON value, or the reason it cannot be read.
    static std::expected<AnnotationSnapshot, QString> decoded(const nlohmann::ordered_json& json);

    friend bool operator==(const AnnotationSnapshot& a, const AnnotationSnapshot& b);
};

// The JSON coding of the records, for documents that embed a snapshot. Both directions throw
// a nlohmann::json exception on failure (see AnnotationSnapshot).
void to_json(nlohmann::ordered_json& j, const AnnotationSnapshot& snapshot);
void from_json(const nlohmann::ordered_json& j, AnnotationSnapshot& snapshot);
void to_json(nlohmann::ordered_json& j, const AnnotationItemData& item);
void from_json(const nlohmann::ordered_json& j, AnnotationItemData& item);
void to_json(nlohmann::ordered_json& j, const RedactionData& redaction);
void from_json(const nlohmann::ordered_json& j, RedactionData& redaction);
void to_json(nlohmann::ordered_json& j, const RGBAColor& color);
void from_json(const nlohmann::ordered_json& j, RGBAColor& color);

} // namespace vantrel
