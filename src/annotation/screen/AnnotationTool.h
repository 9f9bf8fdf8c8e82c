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

QString rawValue(AnnotationTool tool);
template <> std::optional<AnnotationTool> fromRawValue<AnnotationTool>(QStringView raw);
// The kind of item the tool draws; none for passThrough and select. A badge is a sticker
// item whose emoji is empty.
std::optional<AnnotationKind> kind(AnnotationTool tool);

} // namespace vantrel
