/*
 * Checks a fixed-size selectable cell and the section header used with it. Cells are placed in a
 * row inside the fixture's window and share one click counter; a cell reports a click but leaves
 * its selection to its owner. Fill colours are read from the cell, while the outline is judged
 * from the pixels it paints. The header keeps the title as given and shows an upper-case copy.
 */
#include "app/widgets/PanelStyle.h"
#include "app/widgets/PickerCell.h"
#include "app/widgets/PickerSectionHeader.h"

#include "support/XSession.h"

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

class PickerCellTest : public ::testing::Test {
protected:
    // Must be given content before the window is shown if it is to be laid out with the cell. The
    // layout makes the cell a child of the window, which deletes it.
    PickerCell* addCell(bool selected, QSizeF size, QWidget* content = nullptr)
    {
        auto* cell = new PickerCell(
            selected, size, [this] { ++clicks_; }, content);
        row_->addWidget(cell);
        return cell;
    }
    // A failed assertion leaves only this helper, and the macro requires a function that returns
    // void.
    void showWindow() { ASSERT_TRUE(test::showAndWait(&window_)); }

    QWidget window_;
    // Initialised from the window's address, so it has to be declared after the window, which owns
    // it.
    QHBoxLayout* row_ = new QHBoxLayout(&window_);
    int clicks_ = 0;
};

TEST_F(PickerCellTest, FillFollowsSelectionThenHover)
{
    auto* idle = addCell(false, {36, 36});
    auto* selected = addCell(true, {36, 36});
    // The margin gives the pointer a place, (2, 2), that is over neither cell.
    row_->setContentsMargins(20, 20, 20, 20);
    showWindow();
    test::moveTo(&window_, QPoint(2, 2));
    EXPECT_EQ(idle->backgroundColor(), PanelStyle::withAlpha(Qt::white, 0.05));

    test::moveTo(idle, idle->rect().center());
    EXPECT_TRUE(idle->isHovered());
    EXPECT_EQ(idle->backgroundColor(), PanelStyle::withAlpha(Qt::white, 0.10));

    // A selected cell under the pointer keeps the selected fill.
    test::moveTo(selected, selected->rect().center());
    EXPECT_TRUE(selected->isHovered());
    EXPECT_FALSE(idle->isHovered());
    // Selection wins over hover: 0.18 rather than the 0.10 of a hovered idle cell.
    EXPECT_EQ(selected->backgroundColor(), PanelStyle::withAlpha(Qt::white, 0.18));
}

TEST_F(PickerCellTest, TheWholeRectangleIsClickableCornersIncluded)
{
    auto* cell = addCell(false, {40, 32});
    showWindow();
    // In a 40 by 32 cell the last pixel is (39, 31). The four corners and the middle make five
    // clicks.
    for (QPoint p : {QPoint(0, 0), QPoint(39, 0), QPoint(0, 31), QPoint(39, 31), QPoint(20, 16)})
        test::clickIn(cell, p);
    EXPECT_EQ(clicks_, 5);
    // The cell does not select itself.
    EXPECT_FALSE(cell->isSelected());
}

TEST_F(PickerCellTest, LargeContentIsCentredAndTheCellKeepsItsSize)
{
    auto* content = new QLabel(QStringLiteral("🙂"));
    content->setFixedSize(60, 50);
    auto* cell = addCell(false, {40, 30}, content);
    showWindow();
    EXPECT_EQ(cell->size(), QSize(40, 30));
    // Centring gives (40 - 60) / 2 = -10 across and (30 - 50) / 2 = -10 down, so the content
    // overhangs every side.
    EXPECT_EQ(content->geometry(), QRect(-10, -10, 60, 50));
    // Clicks on the content reach the cell.
    test::clickIn(cell, QPoint(20, 15));
    EXPECT_EQ(clicks_, 1);
}

TEST_F(PickerCellTest, OnlyASelectedCellIsOutlinedInTheAccentColour)
{
    auto* plain = addCell(false, {40, 40});
    auto* chosen = addCell(true, {40, 40});
    showWindow();
    // Samples the leftmost column halfway down a 40 pixel cell, away from the corners.
    auto edge = [](PickerCell* cell) { return cell->grab().toImage().pixelColor(0, 20); };
    const QColor accent = PanelStyle::accent();
    const QColor chosenEdge = edge(chosen);
    EXPECT_NEAR(chosenEdge.blue(), accent.blue(), 40);
    EXPECT_GT(chosenEdge.blue(), chosenEdge.red() + 100);
    const QColor plainEdge = edge(plain);
    // Without the outline the edge is close to grey, so blue and red nearly agree.
    EXPECT_LT(std::abs(plainEdge.blue() - plainEdge.red()), 30);

    chosen->setSelected(false);
    QCoreApplication::processEvents();
    const QColor after = edge(chosen);
    EXPECT_LT(std::abs(after.blue() - after.red()), 30);
}

TEST(PickerSectionHeaderTest, TitleIsDrawnInUpperCaseAndKeptAsGiven)
{
    PickerSectionHeader header(QStringLiteral("Smileys & People"));
    EXPECT_EQ(header.title(), QStringLiteral("Smileys & People"));
    EXPECT_EQ(header.text(), QStringLiteral("SMILEYS & PEOPLE"));
    EXPECT_EQ(header.textFormat(), Qt::PlainText);

    header.setTitle(QStringLiteral("<b>Recent</b>"));
    EXPECT_EQ(header.title(), QStringLiteral("<b>Recent</b>"));
    // The tags are upper-cased like other characters, and the plain text format shows them
    // literally.
    EXPECT_EQ(header.text(), QStringLiteral("<B>RECENT</B>"));
    EXPECT_EQ(header.font().pixelSize(), 10);
    EXPECT_NEAR(header.font().letterSpacing(), 0.4, 1.0 / 64); // stored in 1/64 px
    EXPECT_EQ(header.contentsMargins().top(), 4);
    EXPECT_EQ(header.contentsMargins().bottom(), 4);
}

} // namespace
