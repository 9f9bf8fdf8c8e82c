/*
 * Tests the font picker, which combines a scrolling list of families in titled sections with cells
 * for the weights. A click reports a complete pair of family and weight to the handler, while
 * marks and previews follow the values the owner passes in through the constructor or
 * setSelection(). Sections are built as they come into view, but row() also finds families further
 * down. The last test leaves the picker aside and checks how a single list row fits its label into
 * a given width.
 */
#include "annotation/markup/AnnotationFontPicker.h"
#include "annotation/markup/PickerParts.h"

#include "app/widgets/PickerCell.h"
#include "app/widgets/PickerSectionHeader.h"

#include <QFontInfo>
#include <QLabel>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace vantrel;

namespace {

using F = AnnotationFontFamily;
using W = AnnotationFontWeight;

// Tests declare the recorder before the picker, because the handler keeps a pointer to it and the
// picker must be destroyed first.
struct Recorder {
    std::vector<std::pair<F, W>> picks;
    AnnotationFontPicker::PickHandler handler()
    {
        return [this](F family, W weight) { picks.emplace_back(family, weight); };
    }
};

} // namespace

TEST(AnnotationFontPickerTest, ListsFiveSectionsOfEveryFamilyWhateverIsInstalled)
{
    Recorder recorder;
    AnnotationFontPicker picker(F::georgia, W::regular, recorder.handler());
    EXPECT_EQ(picker.width(), AnnotationFontPicker::kWidth);
    PickerSectionList* list = picker.familyList();
    ASSERT_EQ(list->sectionCount(), 5);
    // Section order and sizes are fixed here, 37 families in total. Adding or moving a family
    // means changing these counts.
    const std::vector<std::pair<AnnotationFontFamilyGroup, int>> expected{
        {AnnotationFontFamilyGroup::sans, 11},       {AnnotationFontFamilyGroup::condensed, 4},
        {AnnotationFontFamilyGroup::serif, 9},       {AnnotationFontFamilyGroup::mono, 6},
        {AnnotationFontFamilyGroup::handwriting, 7},
    };
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(list->sectionTitle(i), label(expected[i].first));
        EXPECT_EQ(members(expected[i].first).size(), expected[i].second);
        for (F family : members(expected[i].first)) {
            // The picker is never shown in this test, so row() must supply rows of sections that
            // have not come into view.
            PickerListRow* row = picker.row(family);
            ASSERT_NE(row, nullptr) << rawValue(family).toStdString();
            EXPECT_EQ(row->toolTip(), label(family));
            EXPECT_EQ(row->isSelected(), family == F::georgia);
        }
    }
    EXPECT_EQ(picker.weightLabel()->text(), label(W::regular));
}

TEST(AnnotationFontPickerTest, SectionsOutOfViewAreBuiltWhenScrolledTo)
{
    AnnotationFontPicker picker(F::system, W::regular, {});
    picker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
    PickerSectionList* list = picker.familyList();
    EXPECT_TRUE(list->isSectionBuilt(0));
    EXPECT_FALSE(list->isSectionBuilt(4));
    EXPECT_FALSE(list->pinnedHeader()->isVisible());

    QScrollBar* bar = list->verticalScrollBar();
    // Scrolling to the end is done twice: sections built by the first jump can change the height
    // of the content and with it the maximum.
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
    bar->setValue(bar->maximum());
    EXPECT_TRUE(list->isSectionBuilt(4));
    // The title of the section under the top edge stays pinned there.
    EXPECT_TRUE(list->pinnedHeader()->isVisible());
    // Only the bottom edge is tested, so a header that is partly pushed above the top still
    // passes.
    EXPECT_EQ(list->pinnedHeader()->geometry().bottom() >= 0, true);
    EXPECT_FALSE(list->pinnedHeader()->title().isEmpty());
}

TEST(AnnotationFontPickerTest, EveryClickReportsTheWholeChoice)
{
    Recorder recorder;
    AnnotationFontPicker picker(F::georgia, W::semibold, recorder.handler());
    picker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));

    struct Click {
        const char* what;
        // A function and not a pointer, so the widget is looked up when its turn comes, after the
        // earlier clicks have been handled.
        std::function<QWidget*()> target;
        std::pair<F, W> expected;
    };
    // The clicked half is joined with the owner's other half, not with an earlier pick: after the
    // click on bold, the last case still expects semibold. Clicking something already marked
    // reports as well.
    const std::vector<Click> clicks{
        {"another family", [&] { return picker.row(F::menlo); }, {F::menlo, W::semibold}},
        {"the marked family", [&] { return picker.row(F::georgia); }, {F::georgia, W::semibold}},
        {"a weight", [&] { return picker.weightCell(W::bold); }, {F::georgia, W::bold}},
        {"the marked weight", [&] { return picker.weightCell(W::semibold); }, {F::georgia, W::semibold}},
        // Not installed here or anywhere: still listed and offered.
        {"a family that is not installed", [&] { return picker.row(F::bigCaslon); }, {F::bigCaslon, W::semibold}},
    };
    for (const Click& click : clicks) {
        SCOPED_TRACE(click.what);
        // Cleared for each click, so that a size of one means exactly one report from this click.
        recorder.picks.clear();
        QWidget* target = click.target();
        target->setGeometry(target->geometry()); // built now
        // The click lands near the top left corner, so the whole row or cell has to react and not
        // just its label.
        QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(3, 3));
        ASSERT_EQ(recorder.picks.size(), 1u);
        EXPECT_EQ(recorder.picks.front(), click.expected);
    }
    // The picker keeps the owner's values: a pick alone moves no mark.
    EXPECT_TRUE(picker.row(F::georgia)->isSelected());
    EXPECT_TRUE(picker.weightCell(W::semibold)->isSelected());
    EXPECT_TRUE(picker.isVisible());
}

TEST(AnnotationFontPickerTest, OwnerValuesRemarkAndRepreview)
{
    AnnotationFontPicker picker(F::system, W::regular, {});
    // Changes family and weight together, so both sets of marks and both sets of previews have to
    // be refreshed.
    picker.setSelection(F::mono, W::heavy);
    for (F family : allAnnotationFontFamilies()) {
        PickerListRow* row = picker.row(family);
        EXPECT_EQ(row->isSelected(), family == F::mono);
        // Every row previews the heavy weight of its own family (or the system fallback).
        EXPECT_EQ(row->labelFont(), AnnotationFont::font(family, W::heavy, 15, picker));
    }
    for (W weight : allAnnotationFontWeights) {
        PickerCell* cell = picker.weightCell(weight);
        EXPECT_EQ(cell->isSelected(), weight == W::heavy);
        EXPECT_EQ(cell->toolTip(), label(weight));
        auto* preview = qobject_cast<QLabel*>(cell->content());
        ASSERT_NE(preview, nullptr);
        EXPECT_EQ(preview->text(), QStringLiteral("Aa"));
        // Weight cells vary the weight and keep the selected family, the reverse of the rows
        // above, which vary the family and keep the selected weight.
        EXPECT_EQ(preview->font(), AnnotationFont::font(F::mono, weight, 13, picker));
        // pixelSize() is -1 for a font sized in points, so the resolved size from QFontInfo is
        // accepted as well.
        EXPECT_EQ(preview->font().pixelSize() > 0 || QFontInfo(preview->font()).pixelSize() > 0, true);
    }
    EXPECT_EQ(picker.weightLabel()->text(), label(W::heavy));
}

TEST(AnnotationFontPickerTest, LongLabelShrinksThenIsCutOff)
{
    PickerListRow row(QStringLiteral("Handwriting and a very long family name indeed"), {});
    row.setLabelFont(AnnotationFont::font(F::system, W::regular, 15, row));
    row.setMinimumScale(0.75);

    row.resize(2000, 30);
    // With ample width the label keeps its natural size and full text.
    EXPECT_EQ(row.labelLayout().scale, 1.0);
    EXPECT_EQ(row.labelLayout().text, QStringLiteral("Handwriting and a very long family name indeed"));

    const qreal natural =
        QFontMetricsF(row.labelFont()).horizontalAdvance(row.text().isEmpty() ? row.toolTip() : row.text());
    const int left = PickerListRow::kHorizontalInset;
    const int right = PickerListRow::kHorizontalInset + PickerListRow::kMinimumFlexibleGap;
    // Leaves the label about 90 percent of its natural width: a label 400 wide would get 360. That
    // is too little for full size but more than the 0.75 minimum needs, so shrinking alone is
    // enough.
    row.resize(left + right + qRound(natural * 0.9), 30);
    EXPECT_LT(row.labelLayout().scale, 1.0);
    EXPECT_GE(row.labelLayout().scale, 0.75);

    // Too narrow even at the minimum scale, so the scale stops at 0.75 and the text is cut, ending
    // in an ellipsis.
    row.resize(120, 30);
    EXPECT_EQ(row.labelLayout().scale, 0.75);
    EXPECT_TRUE(row.labelLayout().text.endsWith(QChar(0x2026))) << row.labelLayout().text.toStdString();
    // A selected row leaves room for its checkmark: the label gets less.
    const int before = row.labelLayout().rect.width();
    row.setSelected(true);
    EXPECT_LT(row.labelLayout().rect.width(), before);
}
