// The handle chrome of the on-screen annotation as a real widget over one controller and its
// store, rendered into clear images: the size, place and look of each handle measured from the
// pixels, in the translucent form and in the shaped form (binary alpha, stippled halos), what it
// repaints, and that it never takes the mouse.
#include "annotation/screen/AnnotationChromeView.h"
#include "AnnotationItemFixtures.h"
#include "annotation/screen/AnnotationController.h"
#include "app/widgets/PanelStyle.h"
#include "app/widgets/ShapedPainting.h"
#include "ui/theme/EditorTheme.h"

#include "support/TempDefaults.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QImage>
#include <QPaintEvent>
#include <QRegion>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

using namespace vantrel;
using namespace vantrel::test;

namespace {

using K = AnnotationKind;
using T = AnnotationTool;
using H = ArrowHandle;

constexpr qreal kNaN = std::numeric_limits<qreal>::quiet_NaN();
const qreal kRoot2 = std::sqrt(2.0);
const QSize kViewSize(400, 300);

// A pixel with its colour taken out of premultiplication.
struct Pixel {
    int alpha = 0;
    QColor colour;
};

Pixel pixelAt(const QImage& image, QPoint at)
{
    const QRgb p = image.pixel(at);
    const int a = qAlpha(p);
    if (a == 0)
        return {};
    return {a, QColor(qMin(255, qRed(p) * 255 / a), qMin(255, qGreen(p) * 255 / a), qMin(255, qBlue(p) * 255 / a))};
}

// The pixel whose centre is `point` (points given at pixel centres, x.5).
QPoint pixelOf(QPointF point)
{
    return {static_cast<int>(std::floor(point.x())), static_cast<int>(std::floor(point.y()))};
}

// How far the ink reaches straight down from the pixel at `centre`, to the far edge of the
// last pixel of at least `minAlpha` within `scan` pixels. `contiguous` stops at the first
// fainter pixel.
qreal reachDown(const QImage& image, QPointF centre, int minAlpha, bool contiguous, int scan = 24)
{
    const QPoint c = pixelOf(centre);
    int last = -1;
    for (int k = 0; k <= scan && c.y() + k < image.height(); ++k) {
        if (pixelAt(image, c + QPoint(0, k)).alpha >= minAlpha)
            last = k;
        else if (contiguous)
            break;
    }
    return last + 0.5;
}

// The opaque-enough dark pixels of the label's capsule.
bool isLabelPixel(const Pixel& p)
{
    return p.alpha >= 128 && std::max({p.colour.red(), p.colour.green(), p.colour.blue()}) < 80;
}

QRectF boundsOf(const QImage& image, const std::function<bool(const Pixel&)>& marked)
{
    QRect bounds;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (marked(pixelAt(image, {x, y})))
                bounds |= QRect(x, y, 1, 1);
        }
    }
    return QRectF(bounds);
}

int countIf(const QImage& image, const QRect& area, const std::function<bool(QPoint, const Pixel&)>& marked)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            count += marked({x, y}, pixelAt(image, {x, y})) ? 1 : 0;
    }
    return count;
}

bool isClear(const QImage& image)
{
    return countIf(image, image.rect(), [](QPoint, const Pixel& p) { return p.alpha != 0; }) == 0;
}

// The chrome over a fresh controller, 400 × 300, not shown: it is rendered on demand.
struct Chrome {
    TempDefaults temp;
    AnnotationController controller{UserDefaults::standard()};
    AnnotationChromeView view{controller};
    QUuid arrowID;

    Chrome() { view.resize(kViewSize); }

    AnnotationStore& store() { return controller.store(); }

    // Adds an arrow with `points` and selects it under the select tool.
    void selectArrow(const QList<QPointF>& points)
    {
        const AnnotationItem arrow = sampleItem(K::arrow, points);
        arrowID = arrow.id;
        store().add(arrow);
        controller.setTool(T::select);
        controller.setSelectedItemID(arrowID);
    }
    void drag(H handle) { controller.setHandleDrag(ArrowHandleDrag{arrowID, handle, {}}); }

    QImage render()
    {
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }
};

const QPointF kStart(100.5, 150.5);
const QPointF kEnd(200.5, 150.5);
const QPointF kMiddle(150.5, 150.5);

// One state of the handles and what it shows, in points.
struct HandleCase {
    std::string name;
    QList<QPointF> points;
    std::optional<H> hovered;
    std::optional<H> dragged;
    // Each dot's radius; emphasised dots have a 2-point outline and a halo 3 points out.
    qreal startRadius;
    bool startEmphasised;
    qreal endRadius;
    bool endEmphasised;
    QPointF bend;
    qreal diamondHalf;
    bool diamondEmphasised;
    qreal diamondOpacity;
    bool glyph;
    // How far above the bend point the label's centre sits; none: no label.
    std::optional<qreal> labelLift;
    bool guide;
};

const HandleCase kHandleCases[] = {
    {"pointerElsewhere", {kStart, kEnd}, {}, {}, 5, false, 5, false, kMiddle, 7.5, false, 0.55, true, {}, false},
    {"endHovered", {kStart, kEnd}, H::end, {}, 5, false, 6.75, true, kMiddle, 7.5, false, 0.55, true, {}, false},
    {"startHovered", {kStart, kEnd}, H::start, {}, 6.75, true, 5, false, kMiddle, 7.5, false, 0.55, true, {}, false},
    {"bendHovered", {kStart, kEnd}, H::bend, {}, 5, false, 5, false, kMiddle, 10.125, true, 1, true, 26.125, false},
    {"bendDragged", {kStart, kEnd}, H::bend, H::bend, 5, false, 5, false, kMiddle, 10.125, true, 1, true, {}, true},
    {"endDragged", {kStart, kEnd}, H::bend, H::end, 5, false, 6.75, true, kMiddle, 7.5, false, 0.55, true, {}, false},
    {"curved",
     {kStart, kEnd, {150.5, 90.5}},
     {},
     {},
     5,
     false,
     5,
     false,
     {150.5, 120.5},
     7.5,
     false,
     1,
     true,
     {},
     false},
    {"controlNotANumber",
     {kStart, kEnd, {kNaN, 40}},
     {},
     {},
     5,
     false,
     5,
     false,
     kMiddle,
     7.5,
     false,
     0.55,
     true,
     {},
     false},
    {"sixteenPoints",
     {kStart, {116.5, 150.5}},
     {},
     {},
     4,
     false,
     4,
     false,
     {108.5, 150.5},
     4,
     false,
     0.55,
     false,
     {},
     false},
    {"sixteenPointsBendHovered",
     {kStart, {116.5, 150.5}},
     H::bend,
     {},
     4,
     false,
     4,
     false,
     {108.5, 150.5},
     4,
     true,
     1,
     false,
     20,
     false},
};

class HandleGeometry : public testing::TestWithParam<HandleCase> {};

TEST_P(HandleGeometry, measuredFromThePixels)
{
    const HandleCase& row = GetParam();
    Chrome chrome;
    chrome.selectArrow(row.points);
    chrome.controller.setHoveredHandle(row.hovered);
    if (row.dragged)
        chrome.drag(*row.dragged);
    const QImage image = chrome.render();

    // A dot's solid part ends at its outline's outer edge; a halo reaches 1 point past r + 3.
    const auto checkDot = [&](const char* which, QPointF centre, qreal radius, bool emphasised) {
        SCOPED_TRACE(which);
        const qreal outline = radius + (emphasised ? 1 : 0.75);
        EXPECT_NEAR(reachDown(image, centre, 128, true), outline, 1);
        EXPECT_NEAR(reachDown(image, centre, 41, false), emphasised ? radius + 4 : outline, 1);
        const Pixel middle = pixelAt(image, pixelOf(centre));
        EXPECT_EQ(middle.alpha, 255);
        EXPECT_EQ(middle.colour, QColor(Qt::white));
    };
    checkDot("start", row.points[0], row.startRadius, row.startEmphasised);
    checkDot("end", row.points[1], row.endRadius, row.endEmphasised);

    {
        SCOPED_TRACE("diamond");
        const int alpha = qRound(row.diamondOpacity * 255);
        const qreal width = row.diamondEmphasised ? 2 : 1.5;
        const qreal outline = row.diamondHalf + width / kRoot2;
        EXPECT_NEAR(reachDown(image, row.bend, alpha / 2, true), outline, 1);
        EXPECT_NEAR(reachDown(image, row.bend, 41, false),
                    row.diamondEmphasised ? row.diamondHalf + 3 + kRoot2 : outline, 1);
        // The fill, below the glyph, in the accent at the diamond's opacity.
        const Pixel fill = pixelAt(image, pixelOf(row.bend + QPointF(0, row.diamondHalf / 4)));
        EXPECT_NEAR(fill.alpha, alpha, 2);
        EXPECT_NEAR(fill.colour.red(), EditorTheme::playhead().red(), 3);
        EXPECT_NEAR(fill.colour.green(), EditorTheme::playhead().green(), 3);
        // The glyph's bow crosses the vertical through the bend point 0.2 d above it, in white.
        int whitish = 0;
        const QPoint apex = pixelOf(row.bend - QPointF(0, 0.2 * row.diamondHalf));
        for (int dy = -1; dy <= 1; ++dy)
            whitish += pixelAt(image, apex + QPoint(0, dy)).colour.green() > 120 ? 1 : 0;
        EXPECT_EQ(whitish > 0, row.glyph);
    }

    // The dashed chord between the start dot and the diamond.
    const int chordY = pixelOf(row.points[0]).y();
    const int guideInk = countIf(image, QRect(QPoint(112, chordY), QPoint(134, chordY)),
                                 [](QPoint, const Pixel& p) { return p.alpha > 20; });
    if (row.guide) {
        EXPECT_GT(guideInk, 0);
    } else if (row.points[1].x() > 150) {
        EXPECT_EQ(guideInk, 0);
    }

    const QRectF label = boundsOf(image, isLabelPixel);
    if (!row.labelLift) {
        EXPECT_TRUE(label.isEmpty()) << "label at " << label.x() << "," << label.y();
        return;
    }
    ASSERT_FALSE(label.isEmpty());
    EXPECT_NEAR(label.center().x(), row.bend.x(), 1);
    EXPECT_NEAR(label.center().y(), row.bend.y() - *row.labelLift, 1);
    // Its ideal size: the 11-point medium text inset 8 points across and 4 down.
    const QFontMetricsF metrics(PanelStyle::font(11, QFont::Medium));
    EXPECT_NEAR(label.width(), metrics.horizontalAdvance(AnnotationChromeView::bendLabelText()) + 16, 1.5);
    EXPECT_NEAR(label.height(), metrics.height() + 8, 1.5);
    // White text on the capsule.
    EXPECT_GT(countIf(image, label.toAlignedRect(),
                      [](QPoint, const Pixel& p) { return p.alpha > 200 && p.colour.lightness() > 200; }),
              10);
}

INSTANTIATE_TEST_SUITE_P(AnnotationChromeView, HandleGeometry, testing::ValuesIn(kHandleCases),
                         [](const auto& info) { return info.param.name; });

// While the bend is dragged: the chord dashed 4 on, 3 off from the start, white at 35 %, and a
// circle of radius 6 (a quarter of 100, capped) around the chord's middle. The arrow is curved,
// so the diamond sits above the chord and hides neither.
TEST(AnnotationChromeView, bendDragShowsTheDashedChordAndTheCircle)
{
    Chrome chrome;
    chrome.selectArrow({{100, 150.5}, {200, 150.5}, {150, 90.5}});
    chrome.drag(H::bend);
    const QImage image = chrome.render();

    for (int x = 107; x < 142; ++x) {
        const Pixel p = pixelAt(image, {x, 150});
        const bool dash = (x - 100) % 7 < 4;
        EXPECT_EQ(p.alpha > 20, dash) << "x " << x;
        if (dash) {
            EXPECT_NEAR(p.alpha, qRound(0.35 * 255), 3) << "x " << x;
            EXPECT_EQ(p.colour, QColor(Qt::white)) << "x " << x;
        }
    }
    // The circle, centred on (150, 150.5): its 1-point ring ends half a point past radius 6.
    EXPECT_NEAR(reachDown(image, {150.5, 150.5}, 45, false, 12), 6.5, 1);
    EXPECT_EQ(pixelAt(image, {150, 153}).alpha, 0);
    // The diamond in full, on the curve's middle.
    EXPECT_EQ(pixelAt(image, {150, 123}).alpha, 255);
    EXPECT_TRUE(boundsOf(image, isLabelPixel).isEmpty());
}

// A zero-length arrow: dots and diamond of size 1, no glyph, the label 17 points above.
TEST(AnnotationChromeView, zeroLengthArrowHasTinyHandlesAndTheLabelSeventeenAbove)
{
    Chrome chrome;
    chrome.selectArrow({kMiddle, kMiddle});
    chrome.controller.setHoveredHandle(H::bend);
    const QImage image = chrome.render();

    const QRectF label = boundsOf(image, isLabelPixel);
    ASSERT_FALSE(label.isEmpty());
    EXPECT_NEAR(label.center().y(), kMiddle.y() - 17, 1);
    EXPECT_NEAR(label.center().x(), kMiddle.x(), 1);
    // Everything else lies within the diamond's halo: 1 + 3 + √2 around the point.
    const QRect handles = QRect(pixelOf(kMiddle), QSize(1, 1)).adjusted(-6, -6, 6, 6);
    EXPECT_EQ(countIf(image, image.rect(),
                      [&](QPoint at, const Pixel& p) {
                          return p.alpha > 0 && !handles.contains(at) && !label.toAlignedRect().contains(at);
                      }),
              0);
    EXPECT_GT(countIf(image, handles, [](QPoint, const Pixel& p) { return p.alpha == 255; }), 0);
}

// What leaves the chrome empty, however the arrow was shown before.
struct EmptyCase {
    std::string name;
    std::function<void(Chrome&)> apply;
};

const EmptyCase kEmptyCases[] = {
    {"penTool", [](Chrome& c) { c.controller.setTool(T::pen); }},
    {"passThroughTool", [](Chrome& c) { c.controller.setTool(T::passThrough); }},
    {"nothingSelected", [](Chrome& c) { c.controller.setSelectedItemID(std::nullopt); }},
    {"newStrokeBeingDrawn",
     [](Chrome& c) {
         c.controller.setDraft(sampleItem(K::arrow, {{10, 10}, {60, 60}}));
     }},
    {"rectangleSelected",
     [](Chrome& c) {
         const AnnotationItem box = sampleItem(K::rectangle, {{10, 10}, {60, 60}});
         c.store().add(box);
         c.controller.setSelectedItemID(box.id);
     }},
    {"arrowRemoved", [](Chrome& c) { c.store().remove(c.arrowID); }},
    {"arrowOfOnePoint",
     [](Chrome& c) {
         AnnotationItem arrow = sampleItem(K::arrow, {kStart});
         c.store().add(arrow);
         c.controller.setSelectedItemID(arrow.id);
     }},
    // An end that is not a number has no place for its handles.
    {"endNotANumber",
     [](Chrome& c) {
         AnnotationItem arrow = sampleItem(K::arrow, {kStart, {kNaN, 20}});
         c.store().add(arrow);
         c.controller.setSelectedItemID(arrow.id);
     }},
};

class EmptyChrome : public testing::TestWithParam<EmptyCase> {};

TEST_P(EmptyChrome, drawsNothing)
{
    Chrome chrome;
    chrome.selectArrow({kStart, kEnd});
    chrome.controller.setHoveredHandle(H::bend);
    ASSERT_FALSE(isClear(chrome.render()));
    GetParam().apply(chrome);
    EXPECT_TRUE(isClear(chrome.render()));
}

INSTANTIATE_TEST_SUITE_P(AnnotationChromeView, EmptyChrome, testing::ValuesIn(kEmptyCases),
                         [](const auto& info) { return info.param.name; });

// The shaped form: each pixel fully drawn or not at all.
struct ShapedCase {
    std::string name;
    QList<QPointF> points;
    std::optional<H> hovered;
    std::optional<H> dragged;
};

const ShapedCase kShapedCases[] = {
    {"atRest", {kStart, kEnd}, {}, {}},
    {"endHovered", {kStart, kEnd}, H::end, {}},
    {"bendHoveredWithLabel", {kStart, kEnd}, H::bend, {}},
    {"bendDraggedOnCurve", {kStart, kEnd, {150.5, 60.5}}, H::bend, H::bend},
    {"zeroLength", {kMiddle, kMiddle}, H::bend, {}},
};

class ShapedChrome : public testing::TestWithParam<ShapedCase> {};

TEST_P(ShapedChrome, everyPixelIsOpaqueOrClear)
{
    const ShapedCase& row = GetParam();
    Chrome chrome;
    chrome.controller.setShapedForm(true);
    chrome.selectArrow(row.points);
    chrome.controller.setHoveredHandle(row.hovered);
    if (row.dragged)
        chrome.drag(*row.dragged);
    const QImage image = chrome.render();
    EXPECT_EQ(countIf(image, image.rect(), [](QPoint, const Pixel& p) { return p.alpha != 0 && p.alpha != 255; }), 0);
    EXPECT_GT(countIf(image, image.rect(), [](QPoint, const Pixel& p) { return p.alpha == 255; }), 20);
}

INSTANTIATE_TEST_SUITE_P(AnnotationChromeView, ShapedChrome, testing::ValuesIn(kShapedCases),
                         [](const auto& info) { return info.param.name; });

// In the shaped form the translucent parts become opaque in their own colour: the dimmed
// diamond in the accent, the guide in white, the label's capsule black under white text
// that is not antialiased.
TEST(AnnotationChromeView, shapedFormDrawsTranslucentPartsOpaque)
{
    Chrome chrome;
    chrome.controller.setShapedForm(true);
    chrome.selectArrow({kStart, kEnd});

    const QImage rest = chrome.render();
    const Pixel fill = pixelAt(rest, pixelOf(kMiddle + QPointF(0, 3)));
    EXPECT_EQ(fill.alpha, 255);
    EXPECT_EQ(fill.colour, EditorTheme::playhead());
    // Its outline, where it lies over the fill, is opaque white, not white faded into the accent.
    const Pixel outline = pixelAt(rest, pixelOf(kMiddle + QPointF(0, 7)));
    EXPECT_EQ(outline.alpha, 255);
    EXPECT_EQ(outline.colour, QColor(Qt::white));

    chrome.controller.setHoveredHandle(H::bend);
    const QImage hovered = chrome.render();
    const QRect label = boundsOf(hovered, isLabelPixel).toAlignedRect();
    ASSERT_FALSE(label.isEmpty());
    EXPECT_NEAR(label.center().y(), kMiddle.y() - 26.125, 1);
    // Inside the rim, only the capsule's black and the text's white.
    const int radius = label.height() / 2;
    const QRect inside = label.adjusted(radius, 3, -radius, -3);
    const auto is = [](const QColor& colour) {
        return [colour](QPoint, const Pixel& p) { return p.alpha == 255 && p.colour == colour; };
    };
    const int black = countIf(hovered, inside, is(Qt::black));
    const int white = countIf(hovered, inside, is(Qt::white));
    EXPECT_GT(white, 10);
    EXPECT_EQ(black + white, inside.width() * inside.height());

    chrome.drag(H::bend);
    const QImage dragged = chrome.render();
    const Pixel dash = pixelAt(dragged, pixelOf(kStart + QPointF(8, 0)));
    EXPECT_EQ(dash.alpha, 255);
    EXPECT_EQ(dash.colour, QColor(Qt::white));
}

// A halo in the shaped form is a stipple of its 32 % opacity: of the pixels the translucent
// halo covers at least half, about a third are drawn, in opaque white, the rest left clear;
// the handle inside it stays whole.
TEST(AnnotationChromeView, shapedHalosAreAStippleOfTheirOpacity)
{
    for (const auto& [name, handle, centre] : {std::tuple("end", H::end, kEnd), std::tuple("bend", H::bend, kMiddle)}) {
        SCOPED_TRACE(name);
        Chrome chrome;
        chrome.selectArrow({kStart, kEnd});
        chrome.controller.setHoveredHandle(handle);
        const QImage translucent = chrome.render();
        chrome.controller.setShapedForm(true);
        const QImage shaped = chrome.render();

        int ring = 0;
        int kept = 0;
        const QRect area = QRect(pixelOf(centre), QSize(1, 1)).adjusted(-20, -20, 20, 20);
        countIf(translucent, area, [&](QPoint at, const Pixel& halo) {
            if (halo.alpha < 41 || halo.alpha > 100 || halo.colour.lightness() < 240)
                return false;
            ++ring;
            const Pixel p = pixelAt(shaped, at);
            if (p.alpha == 255) {
                ++kept;
                EXPECT_EQ(p.colour, QColor(Qt::white)) << at.x() << "," << at.y();
            }
            return false;
        });
        ASSERT_GT(ring, 40);
        EXPECT_GT(kept, ring * 15 / 100);
        EXPECT_LT(kept, ring * 50 / 100);
        // The handle itself is solid.
        EXPECT_EQ(pixelAt(shaped, pixelOf(centre + QPointF(0, 2))).alpha, 255);
    }
}

// The chrome never takes the mouse: a point on a handle finds the canvas below it.
TEST(AnnotationChromeView, handlePositionsReachTheViewBelow)
{
    TempDefaults temp;
    AnnotationController controller{UserDefaults::standard()};
    QWidget host;
    host.resize(kViewSize);
    auto* canvas = new QWidget(&host);
    canvas->resize(kViewSize);
    auto* chrome = new AnnotationChromeView(controller, &host);
    chrome->resize(kViewSize);
    chrome->raise();
    const AnnotationItem arrow = sampleItem(K::arrow, {kStart, kEnd});
    controller.store().add(arrow);
    controller.setTool(T::select);
    controller.setSelectedItemID(arrow.id);
    controller.setHoveredHandle(H::bend);

    for (const QPointF point : {kStart, kEnd, kMiddle, kMiddle - QPointF(0, 26)})
        EXPECT_EQ(host.childAt(pixelOf(point)), canvas);
    EXPECT_EQ(chrome->focusPolicy(), Qt::NoFocus);
}

// What the chrome repaints: the handles' old and new areas, never the whole screen.
class PaintRecorder : public QObject {
public:
    QRegion painted;
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            painted |= static_cast<QPaintEvent*>(event)->region();
            ++paints;
        }
        return QObject::eventFilter(watched, event);
    }
};

TEST(AnnotationChromeView, repaintsOnlyTheOldAndNewHandleAreas)
{
    Chrome chrome;
    chrome.selectArrow({kStart, kEnd});
    chrome.view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chrome.view, 10000));
    PaintRecorder recorder;
    chrome.view.installEventFilter(&recorder);
    const auto nextPaint = [&](const std::function<void()>& change) {
        recorder.painted = {};
        const int before = recorder.paints;
        change();
        EXPECT_TRUE(QTest::qWaitFor([&] { return recorder.paints > before; }, 10000));
        return recorder.painted;
    };
    const QRect handles = QRectF(kStart, kEnd).toAlignedRect().adjusted(-16, -16, 16, 16);

    // An item elsewhere changes nothing the chrome draws: the next paint, for a hover, holds
    // only the end handle's area.
    const QRegion hover = nextPaint([&] {
        chrome.store().add(sampleItem(K::rectangle, {{10, 10}, {60, 60}}));
        chrome.controller.setHoveredHandle(H::end);
    });
    EXPECT_FALSE(hover.intersects(QRect(10, 10, 50, 50)));
    EXPECT_TRUE(handles.contains(hover.boundingRect()));
    EXPECT_TRUE(hover.contains(pixelOf(kEnd + QPointF(10, 0))));

    // Moving the end repaints where it was and where it is.
    const QPointF moved(300.5, 250.5);
    const QRegion move = nextPaint([&] {
        UndoGesture gesture;
        chrome.store().beginGesture(gesture);
        chrome.store().setPoint(moved, 1, chrome.arrowID);
        gesture.end();
    });
    EXPECT_TRUE(move.contains(pixelOf(kEnd + QPointF(10, 0))));
    EXPECT_TRUE(move.contains(pixelOf(moved + QPointF(10, 0))));
    EXPECT_FALSE(move.contains(QPoint(10, 290)));

    // Switching to the shaped form repaints the handles in their other look.
    const QRegion reshaped = nextPaint([&] { chrome.controller.setShapedForm(true); });
    EXPECT_TRUE(reshaped.contains(pixelOf(kStart)));
    EXPECT_TRUE(reshaped.contains(pixelOf(moved)));

    // Choosing the pen clears the handles where they were.
    const QRegion cleared = nextPaint([&] { chrome.controller.setTool(T::pen); });
    EXPECT_TRUE(cleared.contains(pixelOf(kStart)));
    EXPECT_TRUE(cleared.contains(pixelOf(moved)));
    EXPECT_TRUE(isClear(chrome.render()));
}

} // namespace
