// The checkerboard, the preset tiles and the preset picker with its popover, offscreen: their
// pixels, the groups they offer and what a click on a tile writes.
#include "editor/inspectors/BackgroundPresetPicker.h"
#include "editor/inspectors/BackgroundSwatch.h"
#include "editor/inspectors/TransparencyCheckerboard.h"

#include <QLabel>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

// Comes to 43 of 255 in each channel, and kLight to 61. The gap of 18 is far wider than the
// tolerances of 1 to 3 used with them, so one can't pass for the other.
const QColor kDark = QColor::fromRgbF(0.17f, 0.17f, 0.17f);
const QColor kLight = QColor::fromRgbF(0.24f, 0.24f, 0.24f);

// The tolerance is per channel and inclusive. Alpha is not compared, so tests that care about
// coverage read it separately. A fully transparent pixel reads as black, 43 levels away from
// kDark, and so doesn't pass as a drawn square.
bool near(QColor a, QColor b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

// Puts a colour into failure messages, alpha included, which near() leaves out.
QString describe(QColor c)
{
    return QStringLiteral("(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// A new QImage holds undefined pixels, so the fill is needed. It also lets a test recognise a
// pixel nobody painted by its alpha of 0.
QImage canvas(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// Copies the cases into the QList the picker takes, in their own order. That order matters,
// because the picker keeps it within each group.
QList<BackgroundPreset> videoPresets()
{
    QList<BackgroundPreset> list;
    for (BackgroundPreset preset : backgroundPresetVideoCases())
        list.append(preset);
    return list;
}

// Adds the transparent preset to what videoPresets() gives, which makes a sixth group in the
// picker.
QList<BackgroundPreset> everyPreset()
{
    QList<BackgroundPreset> list;
    for (BackgroundPreset preset : allBackgroundPresets)
        list.append(preset);
    return list;
}

// Checkerboard

struct CheckerPixel {
    int x;
    int y;
    // Dark is expected where column plus row is even, counting squares from the top left.
    bool dark;
};

TEST(TransparencyCheckerboard, TenByTenWithSquaresOfFive)
{
    TransparencyCheckerboard board(5);
    board.resize(10, 10);
    const QImage image = board.grab().toImage();
    // Stops here on a wrong size, because the reads below go up to pixel 9 in both directions.
    ASSERT_EQ(image.size(), QSize(10, 10));
    // The points sit on both sides of each border, so a shift of one pixel shows. With squares of
    // 5, (9, 4) is column 1, row 0: an odd sum, so light. (5, 5) is column 1, row 1: even, so
    // dark.
    const std::vector<CheckerPixel> cases{
        {0, 0, true},  {4, 4, true},  {5, 5, true},  {9, 9, true},  {5, 0, false},
        {9, 4, false}, {0, 5, false}, {4, 9, false}, {7, 2, false}, {2, 7, false},
    };
    for (const CheckerPixel& c : cases) {
        const QColor pixel = image.pixelColor(c.x, c.y);
        EXPECT_TRUE(near(pixel, c.dark ? kDark : kLight, 1))
            << c.x << "," << c.y << " " << describe(pixel).toStdString();
        EXPECT_EQ(pixel.alpha(), 255);
    }
}

// Squares that start inside are drawn whole, past the rectangle's right and bottom edges; rows
// alternate their first square.
TEST(TransparencyCheckerboard, SquaresThatStartInsideAreDrawnWhole)
{
    // Larger than the 7×7 rectangle painted below, so that the overhang of the squares has
    // somewhere to land and the untouched border stays visible.
    QImage image = canvas(12, 12);
    QPainter painter(&image);
    TransparencyCheckerboard::paint(painter, QRectF(0, 0, 7, 7), 5);
    // Painting has to be finished before the image is read.
    painter.end();
    EXPECT_TRUE(near(image.pixelColor(9, 9), kDark, 1)); // row 1 starts at 5, reaching 10
    EXPECT_EQ(image.pixelColor(11, 2).alpha(), 0);       // row 0's next square starts at 10, outside
    EXPECT_EQ(image.pixelColor(2, 11).alpha(), 0);       // row 2 starts at 10, outside
    EXPECT_TRUE(near(image.pixelColor(6, 2), kLight, 1));
}

TEST(TransparencyCheckerboard, EmptyCanvasesAndUnusableSquares)
{
    {
        QImage image = canvas(10, 4);
        QPainter painter(&image);
        TransparencyCheckerboard::paint(painter, QRectF(0, 0, 10, 0), 5);
        painter.end();
        // With no height there is nothing to paint, not even the light ground, so the image must
        // equal an untouched one.
        EXPECT_EQ(image, canvas(10, 4));
    }
    // A square that is zero, negative or not a number can't be stepped by, so only the light
    // ground is painted. With squares of 5 all three points read below would be dark, so light
    // there proves that no squares were drawn.
    for (double square : {0.0, -5.0, std::nan("")}) {
        QImage image = canvas(10, 10);
        QPainter painter(&image);
        TransparencyCheckerboard::paint(painter, QRectF(0, 0, 10, 10), square);
        painter.end();
        for (QPoint at : {QPoint(0, 0), QPoint(5, 5), QPoint(9, 9)})
            EXPECT_TRUE(near(image.pixelColor(at), kLight, 1)) << square;
    }
}

// Swatches

// The colour of `preset` at a point of a tile, in unit coordinates of the tile.
QColor expectedFill(BackgroundPreset preset, QPointF unit)
{
    // Works out the colour without the swatch's own painting, so the two can be compared. The
    // preset must have a colour or a gradient, since the result is dereferenced directly.
    const std::optional<BackgroundStyle> fill = style(preset);
    if (const PresetColor* solid = fill->solidColor())
        return solid->toColor();
    const LinearGradientSpec& g = *fill->gradientSpec();
    const QPointF s = unitStartPoint(g.direction);
    const QPointF e = unitEndPoint(g.direction);
    const QPointF d = e - s;
    // Projects the point onto the line from start to end: 0 at the start, 1 at the end, held there
    // beyond either. For a run from (0, 0) to (1, 1), the point (0.85, 0.2) gives 1.05 / 2 =
    // 0.525. Unit coordinates make the gradient stretch with a tile that isn't square.
    const double t = std::clamp(QPointF::dotProduct(unit - s, d) / QPointF::dotProduct(d, d), 0.0, 1.0);
    const auto mix = [t](double a, double b) { return a + (b - a) * t; };
    return QColor::fromRgbF(mix(g.startColor.red, g.endColor.red), mix(g.startColor.green, g.endColor.green),
                            mix(g.startColor.blue, g.endColor.blue));
}

// Every video preset's tile shows its colour, or its gradient running the preset's way over
// the whole tile.
TEST(BackgroundSwatch, EachPresetFillsItsTile)
{
    const QSize size(100, 60);
    for (BackgroundPreset preset : backgroundPresetVideoCases()) {
        SCOPED_TRACE(rawValue(preset).toStdString());
        BackgroundSwatch swatch(preset, size, 5);
        ASSERT_EQ(swatch.size(), size);
        const QImage image = swatch.grab().toImage();
        // Inside the tile, clear of its rounded corners and outline. The last two lie off the
        // diagonal, so a gradient that runs the wrong way gives another colour there.
        for (QPointF unit :
             {QPointF(0.1, 0.15), QPointF(0.5, 0.5), QPointF(0.9, 0.85), QPointF(0.85, 0.2), QPointF(0.2, 0.8)}) {
            const QPoint at(static_cast<int>(unit.x() * size.width()), static_cast<int>(unit.y() * size.height()));
            // The colour is expected at the pixel's centre, not at the point asked for: (0.5, 0.5)
            // falls in pixel (50, 30), whose centre is (0.505, 0.508). The tolerance of 3 is left
            // for rounding.
            const QPointF centre((at.x() + 0.5) / size.width(), (at.y() + 0.5) / size.height());
            const QColor pixel = image.pixelColor(at);
            EXPECT_TRUE(near(pixel, expectedFill(preset, centre), 3))
                << at.x() << "," << at.y() << " " << describe(pixel).toStdString() << " vs "
                << describe(expectedFill(preset, centre)).toStdString();
        }
    }
}

// The transparent preset is the checkerboard of 5-point squares; the rounded corners are cut
// away and a faint light outline runs inside the edge.
TEST(BackgroundSwatch, TransparentIsACheckerboardInARoundedTile)
{
    QImage image = canvas(40, 30);
    QPainter painter(&image);
    BackgroundSwatch::paint(painter, QRectF(0, 0, 40, 30), BackgroundPreset::none, 8);
    painter.end();
    // Rows of 5 from the tile's top left, each starting dark or light in turn.
    const std::vector<CheckerPixel> cases{
        {7, 2, false}, {12, 2, true}, {7, 7, true}, {12, 7, false}, {7, 12, false}, {12, 12, true}, {27, 17, true},
    };
    for (const CheckerPixel& c : cases)
        EXPECT_TRUE(near(image.pixelColor(c.x, c.y), c.dark ? kDark : kLight, 1)) << c.x << "," << c.y;
    // The canvas began transparent, so an alpha of 0 in the opposite corners means that nothing
    // was painted outside the rounding.
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(image.pixelColor(39, 29).alpha(), 0);
    // The outline lightens the edge's pixels.
    const QColor edge = image.pixelColor(20, 0);
    // Both points lie in the same dark square, column 4 of row 0, so only the outline can make the
    // edge lighter.
    const QColor inside = image.pixelColor(20, 2);
    EXPECT_GT(edge.red(), inside.red()) << describe(edge).toStdString() << " " << describe(inside).toStdString();
}

// Picker

TEST(BackgroundPresetPicker, GroupsKeepTheGroupOrderAndTheCallersOrderWithin)
{
    using P = BackgroundPreset;
    using G = BackgroundPresetGroup;
    struct Case {
        const char* name;
        QList<P> presets;
        QList<BackgroundPresetPicker::Group> groups;
    };
    // Groups come in this fixed order, and the case with all presets reuses the list with the
    // transparent group added at its end.
    const QList<BackgroundPresetPicker::Group> video{
        {G::dark, {P::midnight, P::graphite, P::slate, P::obsidian, P::indigoNight}},
        {G::neutral, {P::paper, P::linen}},
        {G::warm, {P::sunset, P::ember, P::peach}},
        {G::cool, {P::ocean, P::mint, P::arctic}},
        {G::vivid, {P::grape, P::flamingo}}};
    // In "shuffled", slate comes before midnight and mint before ocean because the caller listed
    // them so, while the groups still go dark, cool, vivid, transparent. Neutral and warm have no
    // preset there and are left out, not kept empty.
    const std::vector<Case> cases{
        {"video", videoPresets(), video},
        {"all", everyPreset(), video + QList<BackgroundPresetPicker::Group>{{G::transparent, {P::none}}}},
        {"empty", {}, {}},
        {"shuffled",
         {P::none, P::mint, P::slate, P::ocean, P::midnight, P::flamingo},
         {{G::dark, {P::slate, P::midnight}},
          {G::cool, {P::mint, P::ocean}},
          {G::vivid, {P::flamingo}},
          {G::transparent, {P::none}}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BackgroundPresetPicker::groups(c.presets), c.groups) << c.name;
}

struct PickerTest : testing::Test {
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // Joins each heading's name and text, so one comparison covers which groups appear, their
    // order and their wording. mid(6) cuts off "group_": the label group_dark showing DARK becomes
    // "dark=DARK".
    static QStringList titles(const QFrame& popover)
    {
        QStringList list;
        for (const QLabel* label : popover.findChildren<QLabel*>())
            if (label->objectName().startsWith(QStringLiteral("group_")))
                list << label->objectName().mid(6) + QStringLiteral("=") + label->text();
        return list;
    }
    // The tiles belong to the popover, so the pointers must not be used once it has closed.
    static QList<PresetSwatchButton*> tiles(const QFrame& popover)
    {
        return popover.findChildren<PresetSwatchButton*>();
    }
};

TEST_F(PickerTest, TheButtonOpensTheVideoPresetsGroupedAndMarksTheSelection)
{
    BackgroundPresetPicker picker(BackgroundPreset::ocean, videoPresets());
    picker.resize(picker.sizeHint().expandedTo(QSize(240, 0)));
    picker.show();
    EXPECT_EQ(picker.toolTip(), QStringLiteral("Background: ") + label(BackgroundPreset::ocean));
    EXPECT_FALSE(picker.showPicker());
    // The popover doesn't exist until it is opened, so null here is the closed state.
    EXPECT_EQ(picker.popover(), nullptr);

    // Set up before the click, so that opening counts as the first change and closing as the
    // second.
    QSignalSpy toggled(&picker, &BackgroundPresetPicker::showPickerChanged);
    QTest::mouseClick(&picker, Qt::LeftButton);
    ASSERT_TRUE(picker.showPicker());
    ASSERT_NE(picker.popover(), nullptr);
    EXPECT_TRUE(picker.popover()->isVisible());
    EXPECT_EQ(toggled.count(), 1);
    EXPECT_EQ(picker.popover()->width(), BackgroundPresetPicker::popoverWidth);
    EXPECT_GE(picker.popover()->y(), picker.mapToGlobal(QPoint(0, picker.height())).y());

    EXPECT_EQ(titles(*picker.popover()),
              (QStringList{"dark=DARK", "neutral=NEUTRAL", "warm=WARM", "cool=COOL", "vivid=VIVID"}));
    const QList<PresetSwatchButton*> all = tiles(*picker.popover());
    // Five dark, two neutral, three warm, three cool and two vivid.
    ASSERT_EQ(all.size(), 15);
    QStringList checked;
    for (PresetSwatchButton* tile : all) {
        EXPECT_EQ(tile->size(), QSize(38, 28));
        EXPECT_EQ(tile->toolTip(), label(tile->preset()));
        if (tile->isSelectedPreset())
            checked << rawValue(tile->preset());
    }
    EXPECT_EQ(checked, QStringList{QStringLiteral("ocean")});

    // The dark group fills one row of five, 40-point columns 6 apart.
    QList<int> darkX;
    for (PresetSwatchButton* tile : all)
        if (group(tile->preset()) == BackgroundPresetGroup::dark) {
            // The dark group is listed first, so the first tile is one of its own and gives the
            // row's height.
            EXPECT_EQ(tile->y(), all.first()->y());
            darkX << tile->x();
        }
    ASSERT_EQ(darkX.size(), 5);
    // The tiles come in tree order, which need not be left to right, so they are sorted before the
    // gaps are measured.
    std::sort(darkX.begin(), darkX.end());
    // The step is the column's 40 plus the gap of 6. The tile is only 38 wide, so it can't be
    // worked out from the tile's own size.
    for (qsizetype i = 1; i < darkX.size(); ++i)
        EXPECT_EQ(darkX[i] - darkX[i - 1], 46);

    // The selected tile's accent ring, the others' plain edge.
    const QImage marked = picker.popover()->findChild<PresetSwatchButton*>("swatch_ocean")->grab().toImage();
    // Pixel (19, 1) used below is the middle of the top edge of a 38-wide tile, where the ring
    // runs. The wide tolerance of 40 allows for a blended edge, and the unselected mint tile must
    // still fall outside it.
    const QImage plain = picker.popover()->findChild<PresetSwatchButton*>("swatch_mint")->grab().toImage();
    EXPECT_TRUE(near(marked.pixelColor(19, 1), QColor(10, 132, 255), 40))
        << describe(marked.pixelColor(19, 1)).toStdString();
    EXPECT_FALSE(near(plain.pixelColor(19, 1), QColor(10, 132, 255), 40));

    // Clicking the button again closes it.
    picker.setShowPicker(false);
    EXPECT_FALSE(picker.showPicker());
    EXPECT_EQ(toggled.count(), 2);
    // showPicker() turns false at once, but the popover itself may go only when events are
    // handled, so the test waits for it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return picker.popover() == nullptr; }));
}

TEST_F(PickerTest, ATileWritesItsPresetAndClosesThePopoverEvenWhenAlreadySelected)
{
    // Ember is a new choice and midnight the current one. Both must send exactly one presetChosen
    // and close the popover, so a click on the marked tile is not swallowed.
    for (BackgroundPreset chosen : {BackgroundPreset::ember, BackgroundPreset::midnight}) {
        BackgroundPresetPicker picker(BackgroundPreset::midnight, videoPresets());
        picker.show();
        QSignalSpy written(&picker, &BackgroundPresetPicker::presetChosen);
        QSignalSpy toggled(&picker, &BackgroundPresetPicker::showPickerChanged);
        picker.setShowPicker(true);
        auto* tile = picker.popover()->findChild<PresetSwatchButton*>(QStringLiteral("swatch_") + rawValue(chosen));
        ASSERT_NE(tile, nullptr);
        QTest::mouseClick(tile, Qt::LeftButton);
        // An assertion and not an expectation, because the next line reads the first signal and
        // needs one to be there.
        ASSERT_EQ(written.count(), 1);
        EXPECT_EQ(written.first().first().value<BackgroundPreset>(), chosen);
        EXPECT_FALSE(picker.showPicker());
        EXPECT_EQ(toggled.count(), 2);
        // The picker shows what its owner answers, not what was clicked.
        EXPECT_EQ(picker.selection(), BackgroundPreset::midnight);
    }
}

TEST_F(PickerTest, ASelectionOutsideThePresetsStillShowsOnTheButton)
{
    BackgroundPresetPicker picker(BackgroundPreset::none, videoPresets());
    picker.resize(200, picker.sizeHint().height());
    EXPECT_EQ(picker.toolTip(), QStringLiteral("Background: ") + label(BackgroundPreset::none));
    // The button's tile is the checkerboard: 6 in, then the tile of 28 × 20 centred.
    const QImage image = picker.grab().toImage();
    // The button's tile is 20 high and centred, so its top follows from the button's height. In
    // the checkerboard, 7 across is column 1, light, and 12 across is column 2, dark, both in row
    // 0.
    const int tileTop = (picker.height() - 20) / 2;
    EXPECT_TRUE(near(image.pixelColor(6 + 7, tileTop + 2), kLight, 2))
        << describe(image.pixelColor(6 + 7, tileTop + 2)).toStdString();
    EXPECT_TRUE(near(image.pixelColor(6 + 12, tileTop + 2), kDark, 2));
    picker.show();
    picker.setShowPicker(true);
    // The transparent preset is not among those offered, so no tile may be marked, and opening the
    // popover must not mark another in its place.
    for (PresetSwatchButton* tile : tiles(*picker.popover()))
        EXPECT_FALSE(tile->isSelectedPreset()) << rawValue(tile->preset()).toStdString();
}

TEST_F(PickerTest, AllPresetsAddTheTransparentGroupLast)
{
    BackgroundPresetPicker picker(BackgroundPreset::none, everyPreset());
    picker.show();
    picker.setShowPicker(true);
    const QStringList shown = titles(*picker.popover());
    // The five groups of the video presets and the transparent one. The size is asserted first
    // because last() needs a list that isn't empty.
    ASSERT_EQ(shown.size(), 6);
    EXPECT_EQ(shown.last(), QStringLiteral("transparent=") + label(BackgroundPresetGroup::transparent).toUpper());
    EXPECT_TRUE(picker.popover()->findChild<PresetSwatchButton*>(QStringLiteral("swatch_none"))->isSelectedPreset());
}

TEST_F(PickerTest, NoPresetsOpenAnEmptyPaddedPopover)
{
    // An empty list is allowed: the popover still opens at its full width of 260, with just the
    // height that remains without headings or tiles.
    BackgroundPresetPicker picker(BackgroundPreset::midnight, {});
    picker.show();
    picker.setShowPicker(true);
    EXPECT_TRUE(tiles(*picker.popover()).isEmpty());
    EXPECT_EQ(picker.popover()->size(), QSize(260, 28));
}

TEST_F(PickerTest, ANewSelectionRedrawsTheButton)
{
    BackgroundPresetPicker picker(BackgroundPreset::paper, videoPresets());
    picker.resize(200, picker.sizeHint().height());
    // 6 in from the left plus half of the tile's width of 28, which is why the fill is expected at
    // (0.5, 0.5).
    const QPoint tileMiddle(6 + 14, picker.height() / 2);
    EXPECT_TRUE(near(picker.grab().toImage().pixelColor(tileMiddle),
                     expectedFill(BackgroundPreset::paper, QPointF(0.5, 0.5)), 3));
    // The button is drawn again with no event handling in between, so the new selection must
    // already be in place when grab() renders it.
    picker.setSelection(BackgroundPreset::midnight);
    EXPECT_TRUE(near(picker.grab().toImage().pixelColor(tileMiddle),
                     expectedFill(BackgroundPreset::midnight, QPointF(0.5, 0.5)), 3));
    EXPECT_EQ(picker.toolTip(), QStringLiteral("Background: ") + label(BackgroundPreset::midnight));
}

} // namespace
} // namespace vantrel
