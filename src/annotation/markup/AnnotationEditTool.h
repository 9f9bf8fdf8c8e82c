#pragma once

#include "annotation/model/AnnotationVocabulary.h"

#include <QChar>
#include <QList>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace vantrel {

// The markup tools, in the order of every tool list. Stored and compared by raw value, the case
// name.
enum class AnnotationEditTool {
    select,
    arrow,
    text,
    rectangle,
    ellipse,
    pen,
    highlighter,
    badge,
    emoji,
    blur,
    crop,
};

inline constexpr std::array<AnnotationEditTool, 11> allAnnotationEditTools{
    AnnotationEditTool::select,      AnnotationEditTool::arrow,   AnnotationEditTool::text,
    AnnotationEditTool::rectangle,   AnnotationEditTool::ellipse, AnnotationEditTool::pen,
    AnnotationEditTool::highlighter, AnnotationEditTool::badge,   AnnotationEditTool::emoji,
    AnnotationEditTool::blur,        AnnotationEditTool::crop,
};

QString rawValue(AnnotationEditTool tool);
// The tool of exactly one of the eleven raw values (case-sensitive), or nothing.
template <> std::optional<AnnotationEditTool> fromRawValue<AnnotationEditTool>(QStringView raw);

namespace AnnotationEditTools {

// The one lower-case letter that selects the tool (shown upper-cased in tooltips).
QChar shortcutKey(AnnotationEditTool tool);
// The tool's name, translated.
QString help(AnnotationEditTool tool);
// The symbol drawn on the tool's button (a name symbolIcon knows).
QString systemImage(AnnotationEditTool tool);
// An extra line of help; only the arrow has one.
std::optional<QString> hint(AnnotationEditTool tool);
// The tooltip of the tool's button: "Rectangle (R)", "Ellipse (O) — click again to turn it
// off" while active (never for select), followed by " · " and the hint when there is one.
QString helpText(AnnotationEditTool tool, bool isActive);

// The kind of item the tool draws: arrow, rectangle, ellipse, pen and highlighter; nothing for
// the others.
std::optional<AnnotationKind> drawnKind(AnnotationEditTool tool);

// The tools of the markup window's strip (every tool but emoji) and of the stitch tray's (those
// without crop).
const QList<AnnotationEditTool>& markupTools();
const QList<AnnotationEditTool>& stitchTools();

} // namespace AnnotationEditTools

} // namespace vantrel
