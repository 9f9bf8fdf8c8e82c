#pragma once

#include "annotation/model/AnnotationVocabulary.h"

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace vantrel {

// The tools of drawing on the live screen. Stored by its case name.
enum class AnnotationTool {
    passThrough, // clicks reach the windows below
    select,
    arrow,
    pen,
    rectangle,
    ellipse,
    highlighter,
    text,
    badge,
    sticker,
};

inline constexpr std::array<AnnotationTool, 10> allAnnotationTools{
    AnnotationTool::passThrough, AnnotationTool::select,  AnnotationTool::arrow,       AnnotationTool::pen,
    AnnotationTool::rectangle,   AnnotationTool::ellipse, AnnotationTool::highlighter, AnnotationTool::text,
    AnnotationTool::badge,       AnnotationTool::sticker,
};

// The toolbar's two rows: the tools that draw, in the order shown, and the modes. The
// sticker tool has no button of its own: picking an emoji in the toolbar's grid chooses it.
inline constexpr std::array<AnnotationTool, 7> annotationDrawingTools{
    AnnotationTool::arrow,       AnnotationTool::pen,  AnnotationTool::rectangle, AnnotationTool::ellipse,
    AnnotationTool::highlighter, AnnotationTool::text, AnnotationTool::badge,
};
inline constexpr std::array<AnnotationTool, 2> annotationModeTools{AnnotationTool::passThrough, AnnotationTool::select};

QString rawValue(AnnotationTool tool);
template <> std::optional<AnnotationTool> fromRawValue<AnnotationTool>(QStringView raw);
// The kind of item the tool draws; none for passThrough and select. A badge is a sticker
// item whose emoji is empty.
std::optional<AnnotationKind> kind(AnnotationTool tool);

namespace AnnotationTools {

// The symbol drawn on the tool's button (a name symbolIcon knows).
QString systemImage(AnnotationTool tool);
// The tool's hover help.
QString help(AnnotationTool tool);

} // namespace AnnotationTools

} // namespace vantrel
