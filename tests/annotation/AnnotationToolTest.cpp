#include "annotation/screen/AnnotationTool.h"

#include <gtest/gtest.h>

using namespace vantrel;

TEST(AnnotationToolTest, RawValuesAndKinds)
{
    struct Case {
        AnnotationTool tool;
        const char* raw;
        std::optional<AnnotationKind> kind;
    };
    const Case cases[] = {
        {AnnotationTool::passThrough, "passThrough", std::nullopt},
        {AnnotationTool::select, "select", std::nullopt},
        {AnnotationTool::arrow, "arrow", AnnotationKind::arrow},
        {AnnotationTool::pen, "pen", AnnotationKind::pen},
        {AnnotationTool::rectangle, "rectangle", AnnotationKind::rectangle},
        {AnnotationTool::ellipse, "ellipse", AnnotationKind::ellipse},
        {AnnotationTool::highlighter, "highlighter", AnnotationKind::highlighter},
        {AnnotationTool::text, "text", AnnotationKind::text},
        {AnnotationTool::badge, "badge", AnnotationKind::sticker},
        {AnnotationTool::sticker, "sticker", AnnotationKind::sticker},
    };
    ASSERT_EQ(std::size(cases), allAnnotationTools.size());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(allAnnotationTools[i], c.tool);
        EXPECT_EQ(rawValue(c.tool), c.raw);
        EXPECT_EQ(fromRawValue<AnnotationTool>(QString::fromLatin1(c.raw)), c.tool);
        EXPECT_EQ(kind(c.tool), c.kind) << c.raw;
    }
    for (const char* rejected : {"PassThrough", "passthrough", " select", "", "highlight"})
        EXPECT_EQ(fromRawValue<AnnotationTool>(QString::fromLatin1(rejected)), std::nullopt) << '"' << rejected << '"';
}
