#include "app/widgets/ReducedMotion.h"
#include "editor/inspectors/TransparencyCheckerboard.h"
#include "ui/theme/EditorTheme.h"
#include "tray/FreeformCanvasView.h"
#include "tray/ShotTrayModel.h"
#include "ui/canvas/CanvasZoom.h"
#include "ui/canvas/ZoomableCanvas.h"
#include "tray/engine/StitchComposer.h"

#include <QCoreApplication>
#include <QPainter>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace vantrel;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One shot of the fixture: its colour and its freeform frame; no frame leaves it without one.
struct Shot {
    QColor color;
    std::optional<QRectF> frame;
};

// A freeform tray of one-colour shots (small, unless `imageSize` says) at the given frames, drawn
// flat (no shadow) with the given padding, so that a shot's pixels are its colour.
struct Tray {
    explicit Tray(const QList<Shot>& shots, double padding = 0, double cornerRadius = 0, QSize imageSize = {10, 10})
    {
        QList<ShotSource> sources;
        for (const Shot& shot : shots) {
            QImage image(imageSize, QImage::Format_RGB32);
            image.fill(shot.color);
            sources.append(ShotSource{image, std::nullopt});
        }
        model.add(sources);
        QHash<QUuid, QRectF> frames;
        for (qsizetype i = 0; i < shots.size(); ++i) {
            ids.append(model.shots()[i].id);
            if (shots[i].frame)
                frames.insert(ids[i], *shots[i].frame);
        }
        model.restore(ShotTrayModel::Snapshot{model.shots(), StitchLayoutKind::freeform, 2, frames});
        model.setSelection(std::nullopt);
        StitchStyle style = model.style();
        style.outerPadding = padding;
        style.cornerRadius = cornerRadius;
        style.shadowEnabled = false;
        model.setStyle(style);
    }

    QList<QUuid> order() const
    {
        QList<QUuid> list;
        for (const ShotItem& shot : model.shots())
            list.append(shot.id);
        return list;
    }
    QRectF frame(int i) const { return model.freeformFrames().value(ids[i]); }

    ShotTrayModel model;
    QList<QUuid> ids;
};

// The canvas alone at zoom 1, sized to `canvasSize`.
struct Canvas {
    Canvas(Tray& tray, QSizeF canvasSize) : view(tray.model, [this] { ++selected; })
    {
        view.setCanvasSize(canvasSize);
        view.resize(canvasSize.toSize());
    }
    QImage pixels() { return view.grab().toImage().convertToFormat(QImage::Format_RGB32); }

    FreeformCanvasView view;
    int selected = 0;
};

QPoint at(QPointF canvasPoint, double zoom = 1.0)
{
    return (canvasPoint * zoom).toPoint();
}

void drag(QWidget* widget, QPoint from, QPoint to)
{
    QTest::mousePress(widget, Qt::LeftButton, {}, from);
    QTest::mouseMove(widget, to);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, to);
}

bool near(QRgb pixel, const QColor& color, int tolerance = 3)
{
    return std::abs(qRed(pixel) - color.red()) <= tolerance && std::abs(qGreen(pixel) - color.green()) <= tolerance
           && std::abs(qBlue(pixel) - color.blue()) <= tolerance;
}

} // namespace

TEST(FreeformCanvasTest, Scale)
{
    struct Case {
        const char* name;
        double canvasWidth;
        double padding;
        double contentWidth;
        double scale;
    };
    const std::vector<Case> cases{
        {"canvas over output", 300, 50, 500, 0.5},
        {"no padding", 200, 0, 400, 0.5},
        {"zero-width canvas", 0, 50, 500, 1},
        {"zero-width output", 300, 0, 0, 1},
        {"canvas not a number", kNaN, 50, 500, 1},
        {"output not finite", 300, std::numeric_limits<double>::infinity(), 500, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(FreeformCanvasView::scaleFor(c.canvasWidth, c.padding, c.contentWidth), c.scale);
    }

    Tray tray({{Qt::red, QRectF(0, 0, 100, 60)}});
    Canvas canvas(tray, QSizeF(0, 0));
    EXPECT_DOUBLE_EQ(canvas.view.scale(), 1.0);
    canvas.view.setCanvasSize(QSizeF(50, 30));
    EXPECT_DOUBLE_EQ(canvas.view.scale(), 0.5);
}

// A large shot, which takes the main thread tens of milliseconds to reduce to its working copy
// at 100 megapixels, is reduced on a worker: the canvas is painted meanwhile without the shot's
// image, and with it once the copy has come.
TEST(FreeformCanvasTest, ALargeShotIsReducedOffTheMainThread)
{
    Tray tray({{Qt::red, QRectF(0, 0, 100, 60)}}, 0, 0, QSize(5000, 4000));
    Canvas canvas(tray, QSizeF(100, 60));
    EXPECT_FALSE(near(canvas.pixels().pixel(50, 30), Qt::red)) << "the shot was reduced on the main thread";
    EXPECT_TRUE(QTest::qWaitFor([&canvas] { return near(canvas.pixels().pixel(50, 30), Qt::red); }, 30'000));
}

TEST(FreeformCanvasTest, CornerRadius)
{
    struct Case {
        const char* name;
        QRectF frame;
        double styleRadius;
        double radius;
    };
    const std::vector<Case> cases{
        {"style radius fits", QRectF(0, 0, 100, 60), 20, 20},
        {"limited to half the smaller side", QRectF(0, 0, 100, 60), 80, 30},
        {"zero width", QRectF(10, 10, 0, 60), 20, 0},
        {"zero height", QRectF(10, 10, 100, 0), 20, 0},
        {"no radius", QRectF(0, 0, 100, 60), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(FreeformCanvasView::cornerRadiusFor(c.frame, c.styleRadius), c.radius);
    }
}

TEST(FreeformCanvasTest, BackgroundOffShowsTheCheckerboard)
{
    Tray tray({{Qt::red, QRectF(40, 40, 20, 20)}}, 0);
    Canvas canvas(tray, QSizeF(60, 60));
    StitchStyle style = tray.model.style();

    QImage expected(60, 60, QImage::Format_RGB32);
    {
        QPainter painter(&expected);
        StitchComposer::drawBackground(style.background, painter, QSizeF(60, 60));
    }
    QImage on = canvas.pixels();
    EXPECT_EQ(on.pixel(4, 4), expected.pixel(4, 4));
    EXPECT_EQ(on.pixel(12, 30), expected.pixel(12, 30));

    style.backgroundEnabled = false;
    tray.model.setStyle(style);
    const QImage off = canvas.pixels();
    // 8-point squares, the top-left one dark.
    EXPECT_TRUE(near(off.pixel(4, 4), TransparencyCheckerboard::darkGrey()));
    EXPECT_TRUE(near(off.pixel(12, 4), TransparencyCheckerboard::lightGrey()));
    EXPECT_TRUE(near(off.pixel(4, 12), TransparencyCheckerboard::lightGrey()));
    EXPECT_TRUE(near(off.pixel(12, 12), TransparencyCheckerboard::darkGrey()));
    EXPECT_TRUE(near(off.pixel(50, 50), Qt::red));
}

TEST(FreeformCanvasTest, CornersAreClippedToTheLimitedRadius)
{
    // Radius 80 on a 100 × 60 frame draws 30 image pixels, 60 points at scale 2.
    Tray tray({{Qt::red, QRectF(0, 0, 100, 60)}}, 0, 80);
    StitchStyle style = tray.model.style();
    style.backgroundEnabled = false;
    tray.model.setStyle(style);
    Canvas canvas(tray, QSizeF(200, 120));
    ASSERT_DOUBLE_EQ(canvas.view.scale(), 2.0);
    const QImage image = canvas.pixels();
    struct Probe {
        QPoint point;
        bool red;
    };
    // (15, 15) lies outside a 60-point corner and inside a 40-point one; (22, 22) inside 60.
    for (const Probe& p : std::vector<Probe>{
             {{15, 15}, false}, {{22, 22}, true}, {{100, 2}, true}, {{184, 104}, false}, {{178, 98}, true}}) {
        SCOPED_TRACE(testing::Message() << p.point.x() << "," << p.point.y());
        EXPECT_EQ(near(image.pixel(p.point), Qt::red), p.red);
    }
}

TEST(FreeformCanvasTest, ShotsWithoutAFrameOrAreaAreNotDrawnNorSelectable)
{
    Tray tray({{Qt::red, QRectF(0, 0, 50, 50)}, {Qt::blue, std::nullopt}, {Qt::green, QRectF(60, 0, 0, 50)}}, 0);
    Canvas canvas(tray, QSizeF(60, 50));
    const QImage image = canvas.pixels();
    int red = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            EXPECT_FALSE(near(image.pixel(x, y), Qt::blue, 30)) << x << "," << y;
            EXPECT_FALSE(near(image.pixel(x, y), Qt::green, 30)) << x << "," << y;
            red += near(image.pixel(x, y), Qt::red) ? 1 : 0;
        }
    EXPECT_GT(red, 2000);
    EXPECT_FALSE(canvas.view.shotRect(tray.ids[1]).has_value());

    // A click where no drawn shot lies selects nothing, whatever the frameless shot's image.
    for (const QPoint point : {QPoint(55, 25), QPoint(59, 25)}) {
        tray.model.setSelection(tray.ids[0]);
        QTest::mouseClick(&canvas.view, Qt::LeftButton, {}, point);
        EXPECT_EQ(tray.model.selection(), std::nullopt);
    }
    EXPECT_EQ(canvas.selected, 0);
}

TEST(FreeformCanvasTest, ClickSelectsAndRaisesAndDragMovesWithoutRaising)
{
    // B lies over A's lower right; (20, 20) is A's alone.
    Tray tray({{Qt::red, QRectF(0, 0, 100, 100)}, {Qt::blue, QRectF(50, 50, 100, 100)}}, 0);
    Canvas canvas(tray, QSizeF(150, 150));
    const QList<QUuid> before = tray.order();

    // A shot under the pointer: the topmost.
    EXPECT_EQ(canvas.view.shotAt(QPointF(75, 75)), tray.ids[1]);
    EXPECT_EQ(canvas.view.shotAt(QPointF(20, 20)), tray.ids[0]);

    drag(&canvas.view, QPoint(20, 20), QPoint(30, 25));
    EXPECT_EQ(tray.frame(0), QRectF(10, 5, 100, 100));
    EXPECT_EQ(tray.order(), before);
    EXPECT_EQ(tray.model.selection(), tray.ids[0]);
    EXPECT_EQ(canvas.selected, 1);
    EXPECT_FALSE(canvas.view.isManipulating());

    // A press and release without moving is a click: it raises the shot.
    QTest::mousePress(&canvas.view, Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseRelease(&canvas.view, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(tray.order(), (QList<QUuid>{tray.ids[1], tray.ids[0]}));
    EXPECT_EQ(tray.frame(0), QRectF(10, 5, 100, 100));
    EXPECT_EQ(tray.model.selection(), tray.ids[0]);
    EXPECT_EQ(canvas.selected, 2);
    EXPECT_TRUE(tray.model.canUndo());
    // Now A is on top where they overlap.
    EXPECT_EQ(canvas.view.shotAt(QPointF(75, 75)), tray.ids[0]);

    QTest::mouseClick(&canvas.view, Qt::LeftButton, {}, QPoint(5, 140));
    EXPECT_EQ(tray.model.selection(), std::nullopt);
    EXPECT_EQ(canvas.selected, 2);
}

// Moves and resizes inside the zoomable canvas: event positions are widget pixels, the
// translations canvas points whatever the zoom.
struct ManipulationCase {
    const char* name;
    QRectF frame;
    // Where the press lands, from the shot's top-left corner (canvas points); none: the handle.
    std::optional<QPointF> grab;
    QPointF translation;
    QRectF expected;
};

class FreeformManipulation : public ::testing::TestWithParam<std::tuple<ManipulationCase, double>> {};

TEST_P(FreeformManipulation, AtZoom)
{
    const auto& [c, zoom] = GetParam();
    // No padding and one shot at the origin: the content is the frame, and a canvas half its
    // width draws it at scale 0.5.
    Tray tray({{Qt::red, c.frame}}, 0);
    const QSizeF canvasSize = c.frame.size() * 0.5;
    auto* view = new FreeformCanvasView(tray.model, {});
    view->setCanvasSize(canvasSize);
    ZoomableCanvas host(canvasSize, std::nullopt, view);
    host.resize(900, 700);
    host.show();
    host.setZoom(zoom, false);
    QCoreApplication::processEvents();
    ASSERT_DOUBLE_EQ(CanvasZoom::of(view), zoom);
    ASSERT_DOUBLE_EQ(view->scale(), 0.5);

    tray.model.setSelection(tray.ids[0]);
    const QPointF start = c.grab ? view->shotRect(tray.ids[0])->topLeft() + *c.grab : *view->handleCentre(tray.ids[0]);
    drag(view, at(start, zoom), at(start + c.translation, zoom));
    EXPECT_EQ(tray.frame(0), c.expected);
    EXPECT_EQ(tray.model.selection(), tray.ids[0]);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FreeformManipulation,
    ::testing::Combine(
        ::testing::Values(ManipulationCase{"move", QRectF(0, 0, 400, 200), QPointF(40, 40), QPointF(30, 20),
                                           QRectF(60, 40, 400, 200)},
                          ManipulationCase{"move clamped at the origin by the model", QRectF(0, 0, 400, 200),
                                           QPointF(40, 40), QPointF(-30, 5), QRectF(0, 10, 400, 200)},
                          ManipulationCase{"handle 50 points right", QRectF(0, 0, 400, 200), std::nullopt,
                                           QPointF(50, 0), QRectF(0, 0, 500, 250)},
                          ManipulationCase{"handle far left, wide shot: the model's minimum height",
                                           QRectF(0, 0, 400, 200), std::nullopt, QPointF(-1000, 0),
                                           QRectF(0, 0, 40, 40)},
                          ManipulationCase{"handle far left, tall shot: 40 × 40 / aspect", QRectF(0, 0, 200, 400),
                                           std::nullopt, QPointF(-1000, 0), QRectF(0, 0, 40, 80)},
                          ManipulationCase{"handle moved only down", QRectF(0, 0, 400, 200), std::nullopt,
                                           QPointF(0, 100), QRectF(0, 0, 400, 200)}),
        ::testing::Values(1.0, 2.0)),
    [](const auto& info) {
        std::string name = std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) == 1.0 ? "_1" : "_2");
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

TEST(FreeformCanvasTest, HandleOnlyOnTheSelectedShot)
{
    Tray tray({{Qt::red, QRectF(0, 0, 100, 100)}, {Qt::blue, QRectF(200, 0, 100, 100)}}, 0);
    Canvas canvas(tray, QSizeF(300, 100));
    // A drag from A's corner while B is selected moves A (it has no handle).
    tray.model.setSelection(tray.ids[1]);
    const QPoint corner = at(*canvas.view.handleCentre(tray.ids[0]));
    drag(&canvas.view, corner, corner + QPoint(20, 0));
    EXPECT_EQ(tray.frame(0), QRectF(20, 0, 100, 100));
    EXPECT_EQ(tray.model.selection(), tray.ids[0]);
}

TEST(FreeformCanvasTest, SelectionOutlineFadesInUnlessMotionIsReduced)
{
    struct Case {
        bool reduced;
        bool outlineAtOnce;
    };
    for (const Case& c : {Case{true, true}, Case{false, false}}) {
        SCOPED_TRACE(c.reduced);
        ReducedMotion::setOverride(c.reduced);
        Tray tray({{Qt::blue, QRectF(0, 0, 100, 60)}}, 20);
        Canvas canvas(tray, QSizeF(140, 100));
        tray.model.setSelection(tray.ids[0]);
        // The 2-point outline straddles the shot's top edge at y = 20.
        const QRgb edge = canvas.pixels().pixel(70, 19);
        EXPECT_EQ(near(edge, EditorTheme::playhead(), 10), c.outlineAtOnce);
        ReducedMotion::setOverride(std::nullopt);
    }
}

TEST(FreeformCanvasTest, DrawsTheShadowBelowTheShot)
{
    Tray tray({{Qt::white, QRectF(0, 0, 100, 60)}}, 40);
    StitchStyle style = tray.model.style();
    style.backgroundEnabled = false;
    style.shadowEnabled = true;
    style.shadowOpacity = 1;
    style.shadowBlur = 4;
    style.shadowOffset = 18;
    tray.model.setStyle(style);
    Canvas canvas(tray, QSizeF(180, 140));
    const QImage image = canvas.pixels();
    // Below the shot the shadow darkens the checkerboard; above it nothing does.
    EXPECT_LT(qGray(image.pixel(90, 112)), 20);
    EXPECT_TRUE(near(image.pixel(90, 36), TransparencyCheckerboard::darkGrey())
                || near(image.pixel(90, 36), TransparencyCheckerboard::lightGrey()));
}

TEST(FreeformCanvasTest, ManipulatedShotLiftsAtOnceOnlyWhenMotionIsReduced)
{
    struct Case {
        bool reduced;
        bool liftedAtOnce;
    };
    for (const Case& c : {Case{true, true}, Case{false, false}}) {
        SCOPED_TRACE(c.reduced);
        ReducedMotion::setOverride(c.reduced);
        // 400 wide: lifted by 3 % its left edge moves 6 points left, from 20 to 14.
        Tray tray({{Qt::red, QRectF(0, 0, 400, 100)}}, 20);
        Canvas canvas(tray, QSizeF(440, 140));
        tray.model.setSelection(tray.ids[0]);
        const QPoint handle = at(*canvas.view.handleCentre(tray.ids[0]));
        // Straight down on the handle: a resize that keeps the frame.
        QTest::mousePress(&canvas.view, Qt::LeftButton, {}, handle);
        QTest::mouseMove(&canvas.view, handle + QPoint(0, 30));
        EXPECT_TRUE(canvas.view.isManipulating());
        EXPECT_EQ(tray.frame(0), QRectF(0, 0, 400, 100));
        EXPECT_EQ(near(canvas.pixels().pixel(17, 70), Qt::red), c.liftedAtOnce);
        QTest::mouseRelease(&canvas.view, Qt::LeftButton, {}, handle + QPoint(0, 30));
        EXPECT_FALSE(canvas.view.isManipulating());
        if (c.reduced) {
            EXPECT_FALSE(near(canvas.pixels().pixel(17, 70), Qt::red));
        }
        ReducedMotion::setOverride(std::nullopt);
    }
}

TEST(FreeformCanvasTest, DrawsTheShotsOwnAnnotationsWithIt)
{
    Tray tray({{Qt::red, QRectF(0, 0, 100, 100)}, {Qt::blue, QRectF(100, 0, 100, 100)}}, 0);
    // The stitched preview is 200 × 100 pixels, its annotation canvas the same in points: a
    // blur rectangle in the red shot's middle belongs to it.
    tray.model.renderNow();
    tray.model.annotations().addRedaction(QRectF(30, 30, 40, 40));
    ASSERT_EQ(tray.model.annotations().redactions(tray.ids[0], QSizeF(100, 100)).size(), 1);
    Canvas canvas(tray, QSizeF(400, 200));
    ASSERT_DOUBLE_EQ(canvas.view.scale(), 2.0);

    const auto isGrey = [](QRgb p) { return std::abs(qRed(p) - qBlue(p)) < 8 && std::abs(qRed(p) - qGreen(p)) < 8; };
    QImage image = canvas.pixels();
    EXPECT_TRUE(isGrey(image.pixel(100, 100)));
    EXPECT_TRUE(near(image.pixel(20, 20), Qt::red));
    EXPECT_TRUE(near(image.pixel(300, 100), Qt::blue));

    // Swapped places, the blur rectangle goes with its shot.
    tray.model.moveFreeform(tray.ids[0], QPointF(100, 0));
    tray.model.moveFreeform(tray.ids[1], QPointF(0, 0));
    image = canvas.pixels();
    EXPECT_TRUE(isGrey(image.pixel(300, 100)));
    EXPECT_TRUE(near(image.pixel(100, 100), Qt::blue));
}

TEST(FreeformCanvasTest, AMoveRepaintsWhereTheShotWasAndIs)
{
    // What is on screen after a drag, read from the window's backing store: the repaint of
    // only the touched area leaves no trace of the shot's old place.
    Tray tray({{Qt::red, QRectF(0, 0, 60, 60)}, {Qt::blue, QRectF(240, 140, 60, 60)}}, 0);
    StitchStyle style = tray.model.style();
    style.shadowEnabled = true;
    style.backgroundEnabled = false;
    tray.model.setStyle(style);
    Canvas canvas(tray, QSizeF(300, 200));
    canvas.view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas.view));
    const auto onScreen = [&] {
        QCoreApplication::processEvents();
        return canvas.view.screen()->grabWindow(canvas.view.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    };
    ASSERT_TRUE(near(onScreen().pixel(30, 30), Qt::red));

    QTest::mousePress(&canvas.view, Qt::LeftButton, {}, QPoint(30, 30));
    // A step that starts the drag, painted; then one long jump.
    QTest::mouseMove(&canvas.view, QPoint(40, 35));
    ASSERT_TRUE(near(onScreen().pixel(40, 40), Qt::red));
    QTest::mouseMove(&canvas.view, QPoint(150, 105));
    QTest::mouseRelease(&canvas.view, Qt::LeftButton, {}, QPoint(150, 105));
    ASSERT_EQ(tray.frame(0).topLeft(), QPointF(120, 75));
    const auto clean = [&] {
        const QImage image = onScreen();
        if (!near(image.pixel(150, 105), Qt::red))
            return false;
        for (const QPoint p : {QPoint(10, 10), QPoint(30, 30), QPoint(60, 50), QPoint(90, 70)})
            if (near(image.pixel(p), Qt::red, 40) || near(image.pixel(p), EditorTheme::playhead(), 40))
                return false;
        return true;
    };
    // Once the lift has settled, at the latest.
    EXPECT_TRUE(QTest::qWaitFor(clean, 20000));
}
