/*
 * Checks the editing state behind an annotation window: the tool names and shortcut letters, the
 * style choices that carry over to a later window, how unusable stored values are read, and when
 * change signals fire. Carry-over is tested by building a second state on UserDefaults::standard()
 * after the first one has been changed; bad values are tested by writing the keys before a state
 * is built. The state tests declare a TempDefaults first, because the state reads the same store
 * that the fixture hands out through defaults(), and must find it in place.
 */
#include "annotation/markup/AnnotationEditingState.h"

#include "support/TempDefaults.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace vantrel;
using namespace vantrel::test;

TEST(AnnotationEditToolTest, RawValuesLettersAndLists)
{
    // Letters pair with tools by position, index 0 with v and index 1 with a, so reordering the
    // tool array means reordering this string. It has eleven letters; a twelfth tool needs one
    // more, because at() requires a valid index.
    const QString letters = QStringLiteral("vatrophnebc");
    for (std::size_t i = 0; i < allAnnotationEditTools.size(); ++i) {
        const AnnotationEditTool tool = allAnnotationEditTools[i];
        EXPECT_EQ(fromRawValue<AnnotationEditTool>(rawValue(tool)), tool);
        EXPECT_EQ(AnnotationEditTools::shortcutKey(tool), letters.at(static_cast<qsizetype>(i)));
        EXPECT_FALSE(AnnotationEditTools::help(tool).isEmpty());
    }
    // Raw values match exactly, without trimming or case folding: "Select" fails although select
    // is a tool, and so does " arrow" with its leading space. The empty string and a name no tool
    // has also give no value.
    for (const QString& raw :
         {QStringLiteral("Select"), QString(), QStringLiteral(" arrow"), QStringLiteral("sticker")})
        EXPECT_FALSE(fromRawValue<AnnotationEditTool>(raw)) << raw.toStdString();

    using T = AnnotationEditTool;
    const QList<T> markup{T::select, T::arrow,       T::text,  T::rectangle, T::ellipse,
                          T::pen,    T::highlighter, T::badge, T::blur,      T::crop};
    EXPECT_EQ(AnnotationEditTools::markupTools(), markup);
    // This works only while crop is the last markup tool. Appending a tool after it would make
    // removeLast() drop the wrong one.
    QList<T> stitch = markup;
    stitch.removeLast();
    EXPECT_EQ(AnnotationEditTools::stitchTools(), stitch);
    // The result is optional: the pen maps to an annotation kind, while the badge tool has none.
    EXPECT_EQ(AnnotationEditTools::drawnKind(T::pen), AnnotationKind::pen);
    EXPECT_FALSE(AnnotationEditTools::drawnKind(T::badge));
}

TEST(AnnotationEditingStateTest, StartsWithArrowRedSixAndTheStoredStyle)
{
    TempDefaults temp;
    AnnotationEditingState state{UserDefaults::standard()};
    EXPECT_EQ(state.tool(), AnnotationEditTool::arrow);
    EXPECT_EQ(state.color(), AnnotationPalette::quick().constFirst());
    EXPECT_EQ(state.lineWidth(), 6);
    EXPECT_EQ(state.emoji(), AnnotationPalette::defaultEmoji());
    EXPECT_EQ(state.fontFamily(), AnnotationFontFamily::system);
    EXPECT_EQ(state.fontWeight(), AnnotationFontWeight::semibold);
    EXPECT_EQ(state.lineStyle(), AnnotationLineStyle::solid);
    EXPECT_EQ(state.arrowBendCount(), 0);

    state.setEmoji(QStringLiteral("🔥"));
    // Family, weight, line style and bend count are set to values other than the defaults checked
    // above, so the second state cannot pass by falling back to them.
    state.setFontFamily(AnnotationFontFamily::georgia);
    state.setFontWeight(AnnotationFontWeight::heavy);
    state.setLineStyle(AnnotationLineStyle::dotted);
    state.setArrowBendCount(2);
    state.setTool(AnnotationEditTool::pen);

    // The next window of either kind starts where this one left the style, not the tool.
    AnnotationEditingState next{UserDefaults::standard()};
    EXPECT_EQ(next.emoji(), QStringLiteral("🔥"));
    EXPECT_EQ(next.fontFamily(), AnnotationFontFamily::georgia);
    EXPECT_EQ(next.fontWeight(), AnnotationFontWeight::heavy);
    EXPECT_EQ(next.lineStyle(), AnnotationLineStyle::dotted);
    EXPECT_EQ(next.arrowBendCount(), 2);
    EXPECT_EQ(next.tool(), AnnotationEditTool::arrow);
    // The choice is stored as its raw name under this key. Changing either the key or the raw name
    // would make a saved font read as the default.
    EXPECT_EQ(temp.defaults().string(QStringLiteral("annotationFontFamily")), QStringLiteral("georgia"));
}

TEST(AnnotationEditingStateTest, BadStoredValuesReadAsDefaults)
{
    struct Case {
        const char* name;
        // A DefaultsValue can hold a string, an integer, a bool or a double, which lets a case
        // store the wrong type under a key.
        DefaultsValue family, weight, style, bends;
        AnnotationFontFamily expectedFamily;
        AnnotationFontWeight expectedWeight;
        AnnotationLineStyle expectedStyle;
        int expectedBends;
    };
    using F = AnnotationFontFamily;
    using W = AnnotationFontWeight;
    using S = AnnotationLineStyle;
    // The four settings fall back separately: with unknown names the bend count of 1 is still
    // kept. Numbers out of range are clamped, not rejected, so 17 reads as 3 and -4 as 0. The
    // string "2" is not converted and reads as 0.
    const Case cases[] = {
        {"valid", QStringLiteral("mono"), QStringLiteral("bold"), QStringLiteral("dashed"), qint64(3), F::mono, W::bold,
         S::dashed, 3},
        {"unknown names", QStringLiteral("Comic"), QStringLiteral("Bold"), QStringLiteral(" dashed"), qint64(1),
         F::system, W::semibold, S::solid, 1},
        {"wrong types", qint64(2), true, 1.5, QStringLiteral("2"), F::system, W::semibold, S::solid, 0},
        {"counts out of range", QStringLiteral(""), QStringLiteral(""), QStringLiteral(""), qint64(17), F::system,
         W::semibold, S::solid, 3},
        {"negative count", QStringLiteral("georgia"), QStringLiteral("regular"), QStringLiteral("solid"), qint64(-4),
         F::georgia, W::regular, S::solid, 0},
    };
    for (const Case& c : cases) {
        TempDefaults temp;
        temp.defaults().set(QStringLiteral("annotationFontFamily"), c.family);
        temp.defaults().set(QStringLiteral("annotationFontWeight"), c.weight);
        temp.defaults().set(QStringLiteral("annotationLineStyle"), c.style);
        temp.defaults().set(QStringLiteral("annotation.arrowBendCount"), c.bends);
        // A number is never a valid emoji, so the default emoji is expected in each case, even the
        // one named valid.
        temp.defaults().set(QStringLiteral("annotationEmoji"), qint64(5));
        // Built only after the keys are written, so the checks below cover the reading of stored
        // values and not the setters.
        const AnnotationEditingState state{UserDefaults::standard()};
        EXPECT_EQ(state.fontFamily(), c.expectedFamily) << c.name;
        EXPECT_EQ(state.fontWeight(), c.expectedWeight) << c.name;
        EXPECT_EQ(state.lineStyle(), c.expectedStyle) << c.name;
        EXPECT_EQ(state.arrowBendCount(), c.expectedBends) << c.name;
        EXPECT_EQ(state.emoji(), AnnotationPalette::defaultEmoji()) << c.name;
    }
}

TEST(AnnotationEditingStateTest, SignalsOnlyOnRealChanges)
{
    TempDefaults temp;
    AnnotationEditingState state{UserDefaults::standard()};
    QSignalSpy tool(&state, &AnnotationEditingState::toolChanged);
    QSignalSpy selection(&state, &AnnotationEditingState::selectedIDChanged);
    QSignalSpy bends(&state, &AnnotationEditingState::arrowBendCountChanged);
    // Arrow is already the starting tool, so this is silent. The first switch to blur signals and
    // the repeat does not, which makes one signal in total.
    state.setTool(AnnotationEditTool::arrow);
    state.setTool(AnnotationEditTool::blur);
    state.setTool(AnnotationEditTool::blur);
    const QUuid id = QUuid::createUuid();
    // Selecting the id and clearing it are two changes; selecting the same id again between them
    // adds nothing.
    state.setSelectedID(id);
    state.setSelectedID(id);
    state.setSelectedID(std::nullopt);
    // The count starts at 0 and 5 is clamped to 3, which signals. Then 4 is clamped to 3 as well,
    // so nothing changes. The comparison has to use the clamped value, or the second call would
    // signal too.
    state.setArrowBendCount(5);
    state.setArrowBendCount(4);
    EXPECT_EQ(tool.count(), 1);
    EXPECT_EQ(selection.count(), 2);
    EXPECT_EQ(bends.count(), 1);
    EXPECT_EQ(state.arrowBendCount(), 3);
}
