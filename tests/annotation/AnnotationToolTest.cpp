/*
 * Checks the fixed tables behind the annotation tools, with no widgets or stored state. One test
 * walks a table of expected values in step with the full tool list, converting each tool to its
 * raw string and back and looking up its kind, symbol and help text. The other pins the two
 * toolbar rows and ties them to the kind lookup: drawing tools have a kind, mode tools have none.
 */
#include "annotation/screen/AnnotationTool.h"

#include <gtest/gtest.h>

using namespace vantrel;

TEST(AnnotationToolTest, RawValuesKindsSymbolsAndHelp)
{
    struct Case {
        AnnotationTool tool;
        const char* raw;
        // Not unique per tool: badge and sticker both give the sticker kind, so a kind alone
        // cannot be turned back into its tool.
        std::optional<AnnotationKind> kind;
        const char* symbol;
        const char* help;
    };
    // Rows must stay in the order of allAnnotationTools, because the loop compares the two by
    // index.
    const Case cases[] = {
        {AnnotationTool::passThrough, "passThrough", std::nullopt, "hand.point.up.left",
         "Let clicks pass through to the app underneath"},
        {AnnotationTool::select, "select", std::nullopt, "cursorarrow", "Select, move, delete a stroke"},
        {AnnotationTool::arrow, "arrow", AnnotationKind::arrow, "arrow.up.right", "Arrow"},
        {AnnotationTool::pen, "pen", AnnotationKind::pen, "pencil.tip", "Freehand pen"},
        {AnnotationTool::rectangle, "rectangle", AnnotationKind::rectangle, "rectangle", "Rectangle"},
        {AnnotationTool::ellipse, "ellipse", AnnotationKind::ellipse, "circle", "Elip"},
        {AnnotationTool::highlighter, "highlighter", AnnotationKind::highlighter, "highlighter", "Highlighter"},
        {AnnotationTool::text, "text", AnnotationKind::text, "textformat", "Text"},
        {AnnotationTool::badge, "badge", AnnotationKind::sticker, "number.circle", "Numbered badge"},
        {AnnotationTool::sticker, "sticker", AnnotationKind::sticker, "face.smiling", "Sticker emoji"},
    };
    // Fatal on purpose: with a shorter tool list the loop would index past its end.
    ASSERT_EQ(std::size(cases), allAnnotationTools.size());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(allAnnotationTools[i], c.tool);
        EXPECT_EQ(rawValue(c.tool), c.raw);
        EXPECT_EQ(fromRawValue<AnnotationTool>(QString::fromLatin1(c.raw)), c.tool);
        EXPECT_EQ(kind(c.tool), c.kind) << c.raw;
        EXPECT_EQ(AnnotationTools::systemImage(c.tool), c.symbol) << c.raw;
        EXPECT_EQ(AnnotationTools::help(c.tool), c.help) << c.raw;
    }
    // Parsing is exact: a change of case, a leading space or a mere prefix such as "highlight" for
    // "highlighter" gives nullopt.
    for (const char* rejected : {"PassThrough", "passthrough", " select", "", "highlight", "Arrow"})
        EXPECT_EQ(fromRawValue<AnnotationTool>(QString::fromLatin1(rejected)), std::nullopt) << '"' << rejected << '"';
}

TEST(AnnotationToolTest, ToolbarRows)
{
    using T = AnnotationTool;
    // Order counts as well as membership. The sticker tool is in neither row, although it has a
    // kind.
    EXPECT_EQ(annotationDrawingTools,
              (std::array{T::arrow, T::pen, T::rectangle, T::ellipse, T::highlighter, T::text, T::badge}));
    EXPECT_EQ(annotationModeTools, (std::array{T::passThrough, T::select}));
    for (AnnotationTool tool : annotationDrawingTools)
        EXPECT_TRUE(kind(tool).has_value()) << rawValue(tool).toStdString();
    for (AnnotationTool tool : annotationModeTools)
        EXPECT_FALSE(kind(tool).has_value()) << rawValue(tool).toStdString();
}
