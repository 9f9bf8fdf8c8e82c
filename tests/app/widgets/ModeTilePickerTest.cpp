/*
 * Exercises a row of three mode tiles in a real window, both through its setters and through
 * pointer input. Data goes in by setItems() and setSelection(), and a click comes out only as
 * tileClicked; the picker leaves its selection alone until the caller sets it. The tests cover
 * tile widths, label fitting, tooltips, the clickable shape and the colours that follow selection
 * and hover. They start from the window the fixture has shown, since layout and pointer events
 * depend on it.
 */
#include "app/widgets/ModeTilePicker.h"
#include "app/widgets/PanelStyle.h"

#include "support/XSession.h"

#include <QSignalSpy>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

// Ids equal positions here, so tile(1) is also mode 1. The last mode has no hot key, which the
// tooltip test relies on.
std::vector<ModeTileItem> captureModes()
{
    return {
        {0, QStringLiteral("Full screen"), QStringLiteral("display"), QStringLiteral("Ctrl+Alt+1")},
        {1, QStringLiteral("Selection"), QStringLiteral("rectangle.dashed"), QStringLiteral("Ctrl+Alt+2")},
        {2, QStringLiteral("Window"), QStringLiteral("macwindow"), QString()},
    };
}

class ModeTilePickerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto* layout = new QVBoxLayout(&window_);
        layout->setContentsMargins(10, 10, 10, 30);
        picker_ = new ModeTilePicker;
        picker_->setItems(captureModes());
        // The layout makes the picker a child of window_, so the window deletes it and picker_
        // only refers to it.
        layout->addWidget(picker_);
        // 320 less the 10 px margin at either side leaves a 300 px row; the margins also give the
        // hover test a place outside the tiles.
        window_.resize(320, 140);
        ASSERT_TRUE(test::showAndWait(&window_));
    }

    QWidget window_;
    ModeTilePicker* picker_ = nullptr;
};

TEST_F(ModeTilePickerTest, TilesShareTheRowWidthEquallyAfterTheSpacing)
{
    // 300 and 301 are consecutive, so at least one of them does not divide evenly by three after
    // the spacing and needs tiles that differ by 1 px.
    for (int rowWidth : {300, 268, 301}) {
        picker_->setFixedWidth(rowWidth);
        // Applies the new width now; otherwise the tiles could still have their old size when
        // measured.
        window_.layout()->activate();
        QCoreApplication::processEvents();
        ASSERT_EQ(picker_->tileCount(), 3);
        int sum = 0, minW = INT_MAX, maxW = 0;
        for (int i = 0; i < 3; ++i) {
            const int w = picker_->tile(i)->width();
            sum += w;
            minW = std::min(minW, w);
            maxW = std::max(maxW, w);
        }
        EXPECT_EQ(sum, rowWidth - 2 * ModeTilePicker::kSpacing) << rowWidth;
        EXPECT_LE(maxW - minW, 1) << rowWidth;
    }
}

TEST_F(ModeTilePickerTest, LongLabelsShrinkToEightyPercentThenTruncate)
{
    picker_->setFixedWidth(240);
    window_.layout()->activate();
    auto* tile = picker_->tile(0);
    const int available = tile->width() - 8;

    auto item = captureModes()[0];
    // A label that fits as it is keeps 15 px.
    item.label = QStringLiteral("Full");
    picker_->setItems({item, captureModes()[1], captureModes()[2]});
    EXPECT_EQ(tile->labelFont().pixelSize(), 15);
    EXPECT_EQ(tile->displayedLabel(), item.label);

    // One slightly too wide at 15 px but not at 12 px is drawn smaller, whole.
    QString label = QStringLiteral("Fullscreen");
    // Adds one letter at a time until the label first overflows at 15 px, so it is only just too
    // wide whatever font is installed. The assertion after it confirms that 12 px, 80 % of 15, is
    // small enough.
    while (QFontMetricsF(PanelStyle::font(15, QFont::Medium)).horizontalAdvance(label) <= available)
        label += QLatin1Char('x');
    ASSERT_LE(QFontMetricsF(PanelStyle::font(12, QFont::Medium)).horizontalAdvance(label), available);
    item.label = label;
    picker_->setItems({item, captureModes()[1], captureModes()[2]});
    EXPECT_LT(tile->labelFont().pixelSize(), 15);
    EXPECT_GE(tile->labelFont().pixelSize(), 12);
    EXPECT_EQ(tile->displayedLabel(), label);

    // Too wide even at 12 px: 12 px and truncated on one line.
    item.label = QStringLiteral("An extraordinarily long capture mode name");
    picker_->setItems({item, captureModes()[1], captureModes()[2]});
    EXPECT_EQ(tile->labelFont().pixelSize(), 12);
    EXPECT_NE(tile->displayedLabel(), item.label);
    EXPECT_TRUE(tile->displayedLabel().endsWith(QChar(0x2026)));
    EXPECT_EQ(picker_->tile(0), tile) << "the tile of the same mode is kept";
}

TEST_F(ModeTilePickerTest, SelectionFromOutsideMovesTheFilledTile)
{
    QSignalSpy changed(picker_, &ModeTilePicker::selectionChanged);
    QSignalSpy clicked(picker_, &ModeTilePicker::tileClicked);
    picker_->setSelection(0);
    EXPECT_TRUE(picker_->tile(0)->isSelected());
    picker_->setSelection(2);
    EXPECT_FALSE(picker_->tile(0)->isSelected());
    EXPECT_FALSE(picker_->tile(1)->isSelected());
    EXPECT_TRUE(picker_->tile(2)->isSelected());
    picker_->setSelection(2);
    // Three calls, two signals: 0 and 2 are changes, the repeated 2 is not.
    EXPECT_EQ(changed.count(), 2);
    // Setting the selection from code is not a click, so a caller that stores the clicked mode and
    // sets it back does not start a loop.
    EXPECT_EQ(clicked.count(), 0);
    EXPECT_EQ(picker_->tile(2)->backgroundColor(), PanelStyle::accent());
}

TEST_F(ModeTilePickerTest, ASelectionNotAmongTheModesSelectsNoTile)
{
    picker_->setSelection(7);
    for (int i = 0; i < picker_->tileCount(); ++i)
        EXPECT_FALSE(picker_->tile(i)->isSelected()) << i;
    // The unknown id is kept as given, not replaced by a valid one.
    EXPECT_EQ(picker_->selection(), 7);
}

TEST_F(ModeTilePickerTest, TooltipIsTheLabelTwoSpacesAndTheHotKey)
{
    EXPECT_EQ(picker_->tile(0)->toolTip(), QStringLiteral("Full screen  Ctrl+Alt+1"));
    EXPECT_EQ(picker_->tile(1)->toolTip(), QStringLiteral("Selection  Ctrl+Alt+2"));
    // The two-space separator stays even when the hot key is empty.
    EXPECT_EQ(picker_->tile(2)->toolTip(), QStringLiteral("Window  "));

    // A new hot key shows at once.
    auto items = captureModes();
    items[2].hotKeyText = QStringLiteral("Ctrl+Alt+3");
    picker_->setItems(items);
    EXPECT_EQ(picker_->tile(2)->toolTip(), QStringLiteral("Window  Ctrl+Alt+3"));
}

TEST_F(ModeTilePickerTest, AClickWritesTheModeEvenWhenItIsSelected)
{
    picker_->setSelection(0);
    QSignalSpy clicked(picker_, &ModeTilePicker::tileClicked);
    QSignalSpy changed(picker_, &ModeTilePicker::selectionChanged);
    auto* second = picker_->tile(1);
    test::clickIn(second, second->rect().center());
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.at(0).at(0).toInt(), 1);
    // The picker shows what its caller stores, not what was clicked.
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(picker_->tile(0)->isSelected());

    auto* first = picker_->tile(0);
    test::clickIn(first, first->rect().center());
    ASSERT_EQ(clicked.count(), 2);
    EXPECT_EQ(clicked.at(1).at(0).toInt(), 0);
}

TEST_F(ModeTilePickerTest, TheRoundedTileIsTheHitArea)
{
    QSignalSpy clicked(picker_, &ModeTilePicker::tileClicked);
    auto* tile = picker_->tile(1);
    // The corner's circle has its centre at (9, 9), so (1, 1) is about 11 px away from it, beyond
    // the 9 px radius.
    test::clickIn(tile, QPoint(1, 1)); // outside the 9 px corner
    EXPECT_EQ(clicked.count(), 0);
    test::clickIn(tile, QPoint(tile->width() / 2, 1)); // the top margin, inside the shape
    EXPECT_EQ(clicked.count(), 1);
    test::clickIn(tile, QPoint(3, tile->height() / 2)); // the side margin
    EXPECT_EQ(clicked.count(), 2);
}

// Through the real pointer: the window is shown wherever the pointer happens to be, and the
// crossings the server reports for that come in order with those of the moves below, so each
// check waits for the state its move brings (the tile's enter or leave delivered).
TEST_F(ModeTilePickerTest, HoverLightensAnUnselectedTileOnly)
{
    picker_->setSelection(0);
    auto* selected = picker_->tile(0);
    auto* other = picker_->tile(1);
    const QColor idle = PanelStyle::withAlpha(PanelStyle::primary(), 0.055);
    const QColor hover = PanelStyle::withAlpha(PanelStyle::primary(), 0.10);

    // (2, 2) is in the layout's margin: over the window but over no tile.
    ASSERT_TRUE(test::movePointerTo(&window_, QPoint(2, 2)));
    ASSERT_TRUE(test::waitFor([&] { return window_.underMouse() && !other->isHovering(); }, 30000));
    EXPECT_EQ(other->backgroundColor(), idle);

    ASSERT_TRUE(test::movePointerTo(other, other->rect().center()));
    ASSERT_TRUE(test::waitFor([&] { return other->underMouse(); }, 30000));
    EXPECT_TRUE(other->isHovering());
    EXPECT_EQ(other->backgroundColor(), hover);

    ASSERT_TRUE(test::movePointerTo(selected, selected->rect().center()));
    ASSERT_TRUE(test::waitFor([&] { return selected->underMouse(); }, 30000));
    // Reaching one tile must also have ended the hover of the other.
    EXPECT_FALSE(other->isHovering());
    EXPECT_EQ(other->backgroundColor(), idle);
    // The pointer is over this tile now, but selection outranks the hover colour.
    EXPECT_EQ(selected->backgroundColor(), PanelStyle::accent());
}

} // namespace
