#include "RailFilmstripFixture.h"

#include "ui/theme/EditorTheme.h"
#include "tray/TrayFilmstrip.h"

#include <QAbstractButton>
#include <QSignalSpy>

#include <functional>

using namespace vantrel;
using vantrel::test::FilmstripFixture;
using vantrel::test::solidImage;

namespace {

const QList<QColor> kThree{Qt::red, Qt::green, Qt::blue};
const QList<QColor> kFour{Qt::red, Qt::green, Qt::blue, Qt::yellow};

} // namespace

TEST_F(FilmstripFixture, LaysTheThumbnailsOutInARowInTheTraysOrder)
{
    const QList<QUuid> abc = show(kThree);
    EXPECT_EQ(strip->sizeHint(), QSize(14 + 3 * 108 + 2 * 10 + 14, 12 + 68 + 12));
    strip->resize(strip->sizeHint().width(), 96);

    const QList<TrayThumbnail*> thumbs = strip->thumbnails();
    ASSERT_EQ(thumbs.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(thumbs[i]->id(), abc[i]);
        // 10 points apart, 14 in from the left, centred in the strip's height.
        EXPECT_EQ(thumbs[i]->geometry(), QRect(14 + i * 118, 14, 108, 68)) << i;
        EXPECT_EQ(thumbs[i]->toolTip(), "Pasted image");
        // The remove button sits 4 points in from the top-right corner.
        EXPECT_EQ(thumbs[i]->removeButton()->geometry().topRight(), QPoint(108 - 1 - 4, 4));
    }

    // A shot from a file is named after the file.
    model.add({ShotSource{solidImage(Qt::cyan), QStringLiteral("/tmp/shots/evening.png")}});
    ASSERT_EQ(strip->thumbnails().size(), 4);
    EXPECT_EQ(strip->thumbnails()[3]->toolTip(), "evening.png");
    EXPECT_EQ(strip->thumbnails()[3]->geometry().left(), 14 + 3 * 118);
    EXPECT_GE(strip->width(), 14 + 4 * 108 + 3 * 10 + 14);
}

TEST_F(FilmstripFixture, FillsTheFrameAndOutlinesTheSelectedShotInTheAccent)
{
    // A wide image, red on the left half and blue on the right: filling 108 x 68 keeps its middle.
    QImage wide(400, 50, QImage::Format_RGB32);
    wide.fill(Qt::red);
    for (int y = 0; y < 50; ++y)
        for (int x = 200; x < 400; ++x)
            wide.setPixel(x, y, qRgb(0, 0, 255));
    model.add({ShotSource{wide, std::nullopt}, ShotSource{solidImage(Qt::green), std::nullopt}});
    const QList<QUuid> ids = this->ids();
    model.setSelection(ids[0]);
    strip = std::make_unique<TrayFilmstrip>(model, state);
    strip->resize(strip->sizeHint());

    const QImage pixels = strip->grab().toImage();
    const QPoint first = strip->thumbnail(ids[0])->pos();
    const QPoint second = strip->thumbnail(ids[1])->pos();
    auto at = [&pixels](QPoint origin, int x, int y) { return QColor(pixels.pixel(origin + QPoint(x, y))); };

    EXPECT_EQ(at(first, 30, 40), QColor(Qt::red));
    EXPECT_EQ(at(first, 80, 40), QColor(0, 0, 255));
    // Selected: a 2-point outline in the accent along the top edge.
    EXPECT_EQ(at(first, 40, 0), EditorTheme::playhead());
    EXPECT_EQ(at(first, 40, 1), EditorTheme::playhead());
    EXPECT_EQ(at(first, 40, 2), QColor(Qt::red));
    // Not selected: a 1-point border, then the image.
    EXPECT_EQ(at(second, 40, 0), EditorTheme::border());
    EXPECT_EQ(at(second, 40, 1), QColor(Qt::green));
    // The corners are rounded away.
    EXPECT_NE(at(second, 0, 0), QColor(Qt::green));
    EXPECT_NE(at(second, 0, 0), EditorTheme::border());
    // The remove symbol: a white cross on dark grey in the top-right corner.
    const QRect button = strip->thumbnail(ids[1])->removeButton()->geometry();
    EXPECT_GT(at(second, button.center().x(), button.center().y()).lightness(), 200);
    EXPECT_LT(at(second, button.left() + 3, button.center().y()).lightness(), 128);

    // Selecting the other shot moves the accent.
    model.setSelection(ids[1]);
    const QImage after = strip->grab().toImage();
    EXPECT_EQ(QColor(after.pixel(first + QPoint(40, 0))), EditorTheme::border());
    EXPECT_EQ(QColor(after.pixel(second + QPoint(40, 1))), EditorTheme::playhead());
}

TEST_F(FilmstripFixture, ScalesEachShotOncePerPixelRatio)
{
    model.add({ShotSource{solidImage(Qt::red, 3840, 2160), std::nullopt}});
    strip = std::make_unique<TrayFilmstrip>(model, state);
    const QUuid id = ids()[0];
    const QPixmap once = strip->scaledImage(id, 1.0);
    EXPECT_EQ(once.size(), QSize(108, 68));
    EXPECT_EQ(strip->scaledImage(id, 1.0).cacheKey(), once.cacheKey());
    EXPECT_EQ(strip->scaledImage(id, 2.0).size(), QSize(216, 136));
    EXPECT_TRUE(strip->scaledImage(QUuid::createUuid(), 1.0).isNull());
}

// The thumbnail of a large image, which takes the main thread tens of milliseconds to scale at
// 100 megapixels, is scaled on a worker: the first ask finds none yet, and the thumbnail, painted
// meanwhile without it, shows it once it has come.
TEST_F(FilmstripFixture, TheThumbnailOfALargeImageIsScaledOffTheMainThread)
{
    model.add({ShotSource{solidImage(Qt::red, 5000, 4000), std::nullopt}});
    strip = std::make_unique<TrayFilmstrip>(model, state);
    const QUuid id = ids()[0];
    EXPECT_TRUE(strip->scaledImage(id, 1.0).isNull()) << "the thumbnail was scaled on the main thread";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !strip->scaledImage(id, 1.0).isNull(); }, 30'000));
    const QImage thumb = strip->scaledImage(id, 1.0).toImage();
    ASSERT_EQ(thumb.size(), QSize(108, 68));
    EXPECT_EQ(QColor(thumb.pixel(54, 34)), QColor(Qt::red));
    const QImage shown = strip->thumbnail(id)->grab().toImage();
    EXPECT_EQ(QColor(shown.pixel(shown.rect().center())), QColor(Qt::red));
}

// A PNG saved with few colours loads as a one-bit or palette image: its thumbnail shows its
// colours, not a black and white dither of them.
TEST_F(FilmstripFixture, AnImageOfFewColoursKeepsItsColoursInTheThumbnail)
{
    const QColor teal(30, 170, 150);
    for (const QImage::Format format : {QImage::Format_Mono, QImage::Format_MonoLSB, QImage::Format_Indexed8}) {
        SCOPED_TRACE(int(format));
        QImage few(600, 300, format);
        few.setColorTable({teal.rgb(), qRgb(200, 60, 60)});
        few.fill(0);
        TrayFilmstrip strip(model, state);
        model.add({ShotSource{few, std::nullopt}});
        const QImage thumb = strip.scaledImage(ids().back(), 1.0).toImage();
        ASSERT_EQ(thumb.size(), QSize(108, 68));
        for (const QPoint at : {QPoint(10, 10), QPoint(54, 34), QPoint(100, 60)})
            EXPECT_EQ(QColor(thumb.pixel(at)).name().toStdString(), teal.name().toStdString())
                << at.x() << "," << at.y();
    }
}

TEST_F(FilmstripFixture, AClickSelectsTheShotAndShowsItsProperties)
{
    const QList<QUuid> abc = show(kThree);
    ASSERT_EQ(model.selection(), abc[0]);
    ASSERT_EQ(state.railTab(), RailTab::library);
    QSignalSpy shots(&model, &ShotTrayModel::shotsChanged);
    const bool couldUndo = model.canUndo();

    // A small slip of the pointer is still a click.
    const QPoint at = centreOf(abc[2]);
    press(at);
    move(at + QPoint(4, 2));
    release();

    EXPECT_EQ(model.selection(), abc[2]);
    EXPECT_EQ(state.railTab(), RailTab::inspector);
    EXPECT_EQ(state.draggingID(), std::nullopt);
    EXPECT_EQ(ids(), abc);
    EXPECT_EQ(shots.count(), 0);
    EXPECT_EQ(model.canUndo(), couldUndo);
    EXPECT_EQ(strip->thumbnail(abc[2])->selectedAmount(), 1.0);
    EXPECT_EQ(strip->thumbnail(abc[0])->selectedAmount(), 0.0);
}

TEST_F(FilmstripFixture, TheRemoveButtonRemovesItsShotAtOnceAsOneUndoStep)
{
    const QList<QUuid> abc = show(kThree);
    TrayThumbnail* middle = strip->thumbnail(abc[1]);
    const QPoint button = middle->mapTo(strip.get(), middle->removeButton()->geometry().center());

    click(button);

    EXPECT_EQ(ids(), (QList<QUuid>{abc[0], abc[2]}));
    ASSERT_EQ(strip->thumbnails().size(), 2);
    // The removed thumbnail neither selects nor drags; the others close up.
    EXPECT_EQ(state.railTab(), RailTab::library);
    EXPECT_EQ(state.draggingID(), std::nullopt);
    EXPECT_EQ(strip->thumbnail(abc[2])->geometry().left(), 14 + 118);
    model.undo();
    EXPECT_EQ(ids(), abc);
    EXPECT_EQ(strip->thumbnails().size(), 3);
}

// A drag on a tray of shots named A, B, C, D by their place: the pointer starts on `from`,
// then enters each thumbnail of `enters` in turn (where it is drawn at that moment), or the
// gap to the right of the last thumbnail for -1.
struct DragCase {
    const char* name;
    int shots;
    int from;
    QList<int> enters;
    QList<int> order;
};

class FilmstripDrag : public FilmstripFixture, public ::testing::WithParamInterface<DragCase> {};

TEST_P(FilmstripDrag, ReordersLiveAndKeepsTheOrderReachedAsOneUndoStep)
{
    const DragCase& c = GetParam();
    const QList<QColor> colors = kFour.mid(0, c.shots);
    show(colors);
    // One more shot, taken back: the drag must empty the redo steps.
    model.add({ShotSource{solidImage(Qt::gray), std::nullopt}});
    model.undo();
    ASSERT_TRUE(model.canRedo());
    const QList<QUuid> start = ids();

    startDrag(start[c.from]);
    EXPECT_EQ(state.draggingID(), start[c.from]);
    for (int target : c.enters) {
        const QPoint to = target < 0 ? strip->thumbnails().last()->geometry().topRight() + QPoint(5, 30)
                                     : centreOf(start[target]);
        move(to);
    }
    release();

    QList<QUuid> expected;
    for (int index : c.order)
        expected.append(start[index]);
    EXPECT_EQ(ids(), expected);
    EXPECT_EQ(state.draggingID(), std::nullopt);
    EXPECT_FALSE(model.canRedo());
    // The thumbnails follow the order, each on its slot.
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ(strip->thumbnails()[i]->geometry(), strip->slot(i)) << i;

    // One undo step takes the whole drag back; the one before it is the adding of the shots.
    model.undo();
    EXPECT_EQ(ids(), start);
    model.undo();
    EXPECT_TRUE(model.shots().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, FilmstripDrag,
                         ::testing::Values(DragCase{"ReleasedWhereItBegan", 3, 0, {}, {0, 1, 2}},
                                           DragCase{"SingleImage", 1, 0, {0, -1, 0}, {0}},
                                           DragCase{"FirstIntoLast", 3, 0, {2}, {1, 0, 2}},
                                           DragCase{"LastIntoFirst", 3, 2, {0}, {2, 0, 1}},
                                           DragCase{"IntoRightNeighbour", 3, 0, {1}, {0, 1, 2}},
                                           DragCase{"IntoItsOwnAfterMoving", 3, 0, {2, 0}, {1, 0, 2}},
                                           DragCase{"OnAndBack", 3, 0, {2, 1}, {0, 1, 2}},
                                           DragCase{"ThroughSeveral", 4, 0, {2, 3}, {1, 2, 0, 3}},
                                           DragCase{"OutAndInAgain", 4, 3, {1, -1, 0}, {3, 0, 1, 2}}),
                         [](const ::testing::TestParamInfo<DragCase>& info) { return std::string(info.param.name); });

TEST_F(FilmstripFixture, TheDraggedThumbnailDimsAndShrinksUntilReleasedAnywhere)
{
    const QList<QUuid> abc = show(kThree);
    TrayThumbnail* dragged = strip->thumbnail(abc[1]);
    EXPECT_EQ(dragged->paintOpacity(), 1.0);

    startDrag(abc[1]);
    EXPECT_DOUBLE_EQ(dragged->paintOpacity(), 0.35);
    EXPECT_DOUBLE_EQ(dragged->paintScale(), 0.94);
    EXPECT_EQ(strip->thumbnail(abc[0])->paintOpacity(), 1.0);
    move(centreOf(abc[0]));
    EXPECT_EQ(ids(), (QList<QUuid>{abc[1], abc[0], abc[2]}));

    // Released far outside the strip: the drag ends, the order stays, nothing is selected.
    move(QPoint(-200, 300));
    release();
    EXPECT_EQ(state.draggingID(), std::nullopt);
    EXPECT_EQ(ids(), (QList<QUuid>{abc[1], abc[0], abc[2]}));
    EXPECT_EQ(dragged->paintOpacity(), 1.0);
    EXPECT_EQ(dragged->paintScale(), 1.0);
    EXPECT_EQ(state.railTab(), RailTab::library);
    EXPECT_EQ(model.selection(), abc[0]);
}

TEST_F(FilmstripFixture, ADraggedShotRemovedElsewhereEndsTheDrag)
{
    const QList<QUuid> abc = show(kThree);
    startDrag(abc[0]);
    model.remove(abc[0]);
    EXPECT_EQ(state.draggingID(), std::nullopt);
    move(centreOf(abc[2]));
    release();
    EXPECT_EQ(ids(), (QList<QUuid>{abc[1], abc[2]}));
    EXPECT_EQ(model.selection(), abc[1]);
}

TEST_F(FilmstripFixture, AnimatedChangesEndExactlyOnTheSlots)
{
    ReducedMotion::setOverride(false);
    const QList<QUuid> abc = show(kThree);
    // Every thumbnail has grown in.
    for (TrayThumbnail* thumb : strip->thumbnails())
        EXPECT_TRUE(QTest::qWaitFor([thumb] { return thumb->paintScale() == 1.0 && thumb->paintOpacity() == 1.0; }));

    model.add({ShotSource{solidImage(Qt::yellow), std::nullopt}});
    TrayThumbnail* added = strip->thumbnails().last();
    EXPECT_LT(added->paintScale(), 1.0);
    model.setSelection(abc[2]);
    model.reorderLive(abc[2], abc[0]);
    model.remove(abc[1]);

    const QList<QUuid> order = ids();
    ASSERT_EQ(order.size(), 3);
    EXPECT_TRUE(QTest::qWaitFor([&] {
        const QList<TrayThumbnail*> thumbs = strip->thumbnails();
        for (int i = 0; i < thumbs.size(); ++i)
            if (thumbs[i]->id() != order[i] || thumbs[i]->geometry() != strip->slot(i) || thumbs[i]->paintScale() != 1.0
                || thumbs[i]->paintOpacity() != 1.0)
                return false;
        return strip->thumbnail(abc[2])->selectedAmount() == 1.0;
    }));
    // The removed thumbnail goes once it has faded.
    EXPECT_TRUE(QTest::qWaitFor([&] { return strip->findChildren<TrayThumbnail*>().size() == 3; }));
}

// A drag that ends without a release, because the dragged shot went away or the strip did,
// ends its undo gesture too: a later live reorder outside any drag takes no step, so the redo
// step it finds stays.
struct UnfinishedDragCase {
    const char* name;
    std::function<void(FilmstripFixture&, const QList<QUuid>&)> end;
};

class FilmstripUnfinishedDrag : public FilmstripFixture, public ::testing::WithParamInterface<UnfinishedDragCase> {};

TEST_P(FilmstripUnfinishedDrag, LeavesNoDragOpenOnTheHistory)
{
    const QList<QUuid> abcd = show(kFour);
    startDrag(abcd[0]);
    move(centreOf(abcd[2]));
    GetParam().end(*this, abcd);

    model.undo();
    ASSERT_TRUE(model.canRedo());
    const QList<QUuid> before = ids();
    model.reorderLive(before[2], before[0]);
    EXPECT_NE(ids(), before);
    EXPECT_TRUE(model.canRedo());
}

INSTANTIATE_TEST_SUITE_P(Ends, FilmstripUnfinishedDrag,
                         ::testing::Values(UnfinishedDragCase{"DraggedShotRemoved",
                                                              [](FilmstripFixture& f, const QList<QUuid>& abcd) {
                                                                  f.model.remove(abcd[0]);
                                                              }},
                                           UnfinishedDragCase{"StripTornDown",
                                                              [](FilmstripFixture& f, const QList<QUuid>&) {
                                                                  f.strip.reset();
                                                                  f.state.setDraggingID(std::nullopt);
                                                              }}),
                         [](const ::testing::TestParamInfo<UnfinishedDragCase>& info) {
                             return std::string(info.param.name);
                         });
