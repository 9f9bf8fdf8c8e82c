/*
 * Checks what AnnotationEditCanvas paints by grabbing the widget and reading pixels, rather than
 * comparing against stored pictures. Each test builds a Canvas fixture, adds items to its
 * document, sets the selection or tool on its editing state, and expects the canvas to follow
 * those shared objects without being told. Points are written in document coordinates and go
 * through screen(), so the same check can run at several zooms and crops. Pointer events are sent
 * straight to the widget, so their effect can be read on the next line. The last test compares the
 * grab with the flattened image instead of fixed numbers.
 */
#include "annotation/markup/AnnotationEditCanvas.h"
#include "annotation/markup/AnnotationEditingState.h"
#include "annotation/model/AnnotationDocument.h"
#include "annotation/model/AnnotationFlattening.h"
#include "app/widgets/ReducedMotion.h"

#include "support/TempDefaults.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// A dark grey, far enough from white, from the accent colour and from its own dimmed shade to tell
// them apart. inkBox() measures against this value, so it only suits canvases with the default
// fill.
const QColor background(40, 40, 40);

AnnotationColor colour(int r, int g, int b)
{
    return AnnotationColor::fromQColor(QColor(r, g, b));
}

// One set of sizes serves every kind of item. Tests go on selecting by the id of the local item
// after adding it, so the document has to keep that id.
AnnotationItem makeItem(AnnotationKind kind, QList<QPointF> points, AnnotationColor color = colour(40, 90, 255))
{
    AnnotationItem item;
    item.kind = kind;
    item.points = std::move(points);
    item.color = color;
    item.lineWidth = 4;
    item.fontSize = 30;
    item.width = 260;
    return item;
}

// Owns everything one test needs: settings, document, editing state, picture and the shown widget.
// Tests change `document` and `state` directly and then look at `canvas`.
class Canvas {
public:
    explicit Canvas(qreal zoom, std::optional<QRectF> crop = std::nullopt, QColor fill = background)
        : state(temp.defaults()), image(400, 300, QImage::Format_ARGB32_Premultiplied)
    {
        // With reduced motion the handles' emphasis jumps to its final value, so a grab right
        // after a hover doesn't catch a fade halfway. The override is global, hence the reset in
        // the destructor.
        ReducedMotion::setOverride(true);
        image.fill(fill);
        if (crop)
            document.setCrop(crop);
        // The crop is already in the document here, so a cropped case starts out cropped; a crop
        // that changes later is covered by RepaintsFollowItemZoomAndCrop.
        canvas = std::make_unique<AnnotationEditCanvas>(image, QSizeF(400, 300), document, state);
        // The canvas's own drawing only: no text or sticker overlays.
        canvas->setOverlayFactory({});
        canvas->setProperty("canvasZoom", zoom);
        // A child widget reports isVisible() only while its parents are shown, and the bend label
        // test relies on that.
        canvas->show();
    }
    ~Canvas() { ReducedMotion::setOverride(std::nullopt); }

    // The result is in the canvas's own widget coordinates, not global ones. Tests also use it as
    // a pixel index into grab(), which holds at a device pixel ratio of 1. It depends on the
    // current zoom and crop, so call it again after changing either.
    QPointF screen(QPointF p) const { return canvas->mapFromDocument(p); }

    void hover(QPointF p)
    {
        const QPointF local = screen(p);
        // No button is pressed, so this is a hover and not a drag. sendEvent() delivers it before
        // returning, without running the event loop.
        QMouseEvent event(QEvent::MouseMove, local, canvas->mapToGlobal(local), Qt::NoButton, Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(canvas.get(), &event);
    }

    QImage grab() const { return canvas->grab().toImage().convertToFormat(QImage::Format_ARGB32); }

    // Members are initialised in this order whatever the constructor lists, so `temp` must stay
    // ahead of `state`, which takes its defaults. `canvas` stays last so that it is destroyed
    // first, while the document and state it was built on still exist.
    TempDefaults temp;
    AnnotationDocument document;
    AnnotationEditingState state{temp.defaults()};
    QImage image;
    std::unique_ptr<AnnotationEditCanvas> canvas;
};

// Strong red with little green and blue. White fails on green, the grey background on red, and the
// default item blue (40, 90, 255) on both red and blue, so the shaft of an arrow isn't taken for a
// handle's rim.
bool isAccent(QRgb c)
{
    return qRed(c) > 180 && qGreen(c) < 130 && qBlue(c) < 130;
}

int brightness(QRgb c)
{
    return (qRed(c) + qGreen(c) + qBlue(c)) / 3;
}

// The mean distance, going straight up from `from`, of the accent-coloured pixels within `reach`.
std::optional<double> accentRing(const QImage& image, QPoint from, int reach)
{
    double sum = 0;
    int count = 0;
    for (int d = 0; d <= reach && from.y() - d >= 0; ++d) {
        if (isAccent(image.pixel(from.x(), from.y() - d))) {
            sum += d;
            ++count;
        }
    }
    if (count == 0)
        return std::nullopt;
    return sum / count;
}

// The ink of `image` inside `area`: the bounds of the pixels that differ from the background.
QRect inkBox(const QImage& image, const QRect& area)
{
    QRect box;
    const QRect clipped = area.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y)
        for (int x = clipped.left(); x <= clipped.right(); ++x) {
            const QRgb c = image.pixel(x, y);
            if (std::abs(qRed(c) - background.red()) + std::abs(qGreen(c) - background.green())
                    + std::abs(qBlue(c) - background.blue())
                > 24)
                box |= QRect(x, y, 1, 1);
        }
    return box;
}

// The resting and highlighted end handles keep their screen size at every zoom: a disc of 5
// (6.75 when hovered) with a playhead rim, and a halo 3 wider only when hovered.
TEST(AnnotationEditCanvasDrawingTest, EndHandlesKeepTheirScreenSize)
{
    struct Case {
        qreal zoom;
        bool hovered;
        double radius;
    };
    for (const Case& c : {Case{1, false, 5}, Case{1, true, 6.75}, Case{2.5, false, 5}, Case{2.5, true, 6.75}}) {
        SCOPED_TRACE(testing::Message() << "zoom " << c.zoom << (c.hovered ? " hovered" : " resting"));
        Canvas f(c.zoom);
        const AnnotationItem arrow = makeItem(AnnotationKind::arrow, {{40, 150}, {200, 150}});
        f.document.add(arrow);
        f.state.setTool(AnnotationEditTool::select);
        f.state.setSelectedID(arrow.id);
        if (c.hovered)
            f.hover({200, 151});
        // Confirms that the hover reached the handle, so that a wrong radius below points to the
        // drawing and not to the hit test.
        EXPECT_EQ(f.canvas->hoveredHandle(), c.hovered ? std::optional(ArrowHandle::end) : std::nullopt);
        EXPECT_EQ(f.canvas->cursor().shape(), c.hovered ? Qt::OpenHandCursor : Qt::ArrowCursor);

        const QImage shot = f.grab();
        const QPoint end = f.screen({200, 150}).toPoint();
        EXPECT_GT(brightness(shot.pixel(end)), 240) << "white disc";
        const auto ring = accentRing(shot, end, 9);
        ASSERT_TRUE(ring);
        // The tolerance still separates the two states: a hovered rim must measure at least 5.75,
        // so one left at the resting 5 fails.
        EXPECT_NEAR(*ring, c.radius, 1.0);
        // Probes 3 beyond the rim: lround(9.75) = 10 pixels up when hovered, 8 when resting. At
        // rest that pixel must equal the background exactly, which rules out even a faint halo.
        const QRgb halo = shot.pixel(end.x(), end.y() - static_cast<int>(std::lround(c.radius + 3)));
        if (c.hovered)
            EXPECT_GT(brightness(halo), brightness(background.rgb()) + 40);
        else
            EXPECT_EQ(halo, background.rgb());
    }
}

// A hover change eases the handles' emphasis with the fade motion; with reduced motion it jumps.
TEST(AnnotationEditCanvasDrawingTest, HoverEasesTheEmphasis)
{
    Canvas f(1);
    // Must come after the fixture, whose constructor turns reduced motion on.
    ReducedMotion::setOverride(false);
    const AnnotationItem arrow = makeItem(AnnotationKind::arrow, {{40, 150}, {200, 150}});
    f.document.add(arrow);
    f.state.setSelectedID(arrow.id);
    f.hover({200, 150});
    // The event loop hasn't run since the hover, so the fade can't have finished yet. The QTRY
    // macro below runs the loop until it has.
    EXPECT_LT(f.canvas->handleEmphasis(ArrowHandle::end), 1);
    QTRY_COMPARE_WITH_TIMEOUT(f.canvas->handleEmphasis(ArrowHandle::end), 1.0, 5000);
    f.hover({40, 150});
    QTRY_COMPARE_WITH_TIMEOUT(f.canvas->handleEmphasis(ArrowHandle::start), 1.0, 5000);
    // Read without waiting: the old handle has to be fully faded out by the time the new one is
    // fully in.
    EXPECT_EQ(f.canvas->handleEmphasis(ArrowHandle::end), 0);

    ReducedMotion::setOverride(true);
    // (120, 150) is the middle of the straight arrow, where its bend handle sits. Both values are
    // checked at once, since nothing may be left to animate.
    f.hover({120, 150});
    EXPECT_EQ(f.canvas->handleEmphasis(ArrowHandle::bend), 1);
    EXPECT_EQ(f.canvas->handleEmphasis(ArrowHandle::start), 0);
}

// Items are repainted from what was painted last, until the item, the zoom or the crop changes.
TEST(AnnotationEditCanvasDrawingTest, RepaintsFollowItemZoomAndCrop)
{
    Canvas f(1);
    const AnnotationItem rect = makeItem(AnnotationKind::rectangle, {{100, 100}, {200, 160}});
    f.document.add(rect);
    // Without a selection, no outline or handle can cover the probed pixels.
    f.state.setSelectedID(std::nullopt);
    // Grabs and maps afresh on each call, so the probe stays on the middle of the top edge after a
    // zoom or crop.
    const auto edgeColour = [&] { return QColor(f.grab().pixel(f.screen({150, 100}).toPoint())); };
    EXPECT_EQ(edgeColour(), QColor(40, 90, 255));

    f.document.setColor(colour(255, 204, 0), rect.id);
    EXPECT_EQ(edgeColour(), QColor(255, 204, 0));
    f.canvas->setProperty("canvasZoom", 3.0);
    EXPECT_EQ(edgeColour(), QColor(255, 204, 0));
    // Half of the width of 4 reaches to y = 102 in document units, so y = 106 must be clear of the
    // stroke at any zoom.
    EXPECT_EQ(QColor(f.grab().pixel(f.screen({150, 106}).toPoint())), background) << "the stroke keeps its width";
    f.document.setCrop(QRectF(120, 80, 150, 120));
    EXPECT_EQ(edgeColour(), QColor(255, 204, 0));
    UndoGesture move;
    f.document.beginContinuousEdit(move);
    // The point is the new place of the first corner, not an offset: the top edge then runs from x
    // = 110 to 210 at y = 120. The probe at (160, 120) must find it, and the old edge at (150,
    // 100) must be gone.
    f.document.move(rect.id, {110, 120});
    f.document.endContinuousEdit(move);
    EXPECT_EQ(QColor(f.grab().pixel(f.screen({160, 120}).toPoint())), QColor(255, 204, 0));
    EXPECT_EQ(QColor(f.grab().pixel(f.screen({150, 100}).toPoint())), background);
}

// The bend diamond of a straight, resting arrow is dimmed; once the arrow is bent it is opaque.
TEST(AnnotationEditCanvasDrawingTest, BendDiamondDimmedUntilBent)
{
    for (const qreal zoom : {1.0, 3.0}) {
        for (const bool bent : {false, true}) {
            SCOPED_TRACE(testing::Message() << "zoom " << zoom << (bent ? " bent" : " straight"));
            Canvas f(zoom);
            AnnotationItem arrow = makeItem(AnnotationKind::arrow, {{40, 150}, {200, 150}});
            if (bent)
                arrow.points.append(AnnotationCurve::controlPointForBend({40, 150}, {200, 150}, {120, 120}));
            f.document.add(arrow);
            f.state.setSelectedID(arrow.id);
            const QImage shot = f.grab();
            // Halfway from the diamond's centre to its lower vertex: below the bow glyph, inside the rim.
            const QPointF q = bent ? QPointF(120, 120) : QPointF(120, 150);
            // Dividing by the zoom cancels the scaling in screen(): the probe is 3.75 pixels below
            // the centre at every zoom, for example 1.25 document units at zoom 3.
            const QRgb c = shot.pixel(f.screen(q + QPointF(0, 0.5 * 7.5 / zoom)).toPoint());
            // isAccent() alone accepts red from 181, which a slightly dimmed diamond could reach,
            // so the opaque case also asks for more than 240.
            if (bent)
                EXPECT_TRUE(isAccent(c) && qRed(c) > 240) << qRed(c) << "," << qGreen(c) << "," << qBlue(c);
            else
                EXPECT_LT(qRed(c), 200) << qRed(c);
        }
    }
}

// A selected drawn item is outlined 12 outside its points with a 1-pixel dash of 5 on, 3 off
// (canvas units); a selected blur rectangle 3 outside its edge; a selected text not at all.
TEST(AnnotationEditCanvasDrawingTest, SelectionOutlines)
{
    for (const qreal zoom : {1.0, 2.0}) {
        SCOPED_TRACE(testing::Message() << "zoom " << zoom);
        Canvas f(zoom);
        const AnnotationItem rect = makeItem(AnnotationKind::rectangle, {{60, 60}, {160, 120}});
        f.document.add(rect);
        f.document.addRedaction(QRectF(220, 160, 100, 60));
        const AnnotationItem text = [] {
            AnnotationItem item = makeItem(AnnotationKind::text, {{300, 60}});
            item.text = QStringLiteral("Hello");
            return item;
        }();
        f.document.add(text);

        // The top edge of the outline, between its rounded corners.
        f.state.setSelectedID(rect.id);
        QImage shot = f.grab();
        // The rectangle's top is at 60, so the outline runs at y = 48. Its thin line may fall
        // across two pixel rows after rounding, which is why a column counts as lit if either row
        // is.
        const int top = static_cast<int>(std::floor(f.screen({0, 48}).y()));
        int lit = 0;
        int run = 0;
        int longest = 0;
        // The outline reaches from x = 48 to 172; staying between the rectangle's own corners
        // leaves the rounded ends out of the count.
        const int from = static_cast<int>(f.screen({60, 0}).x());
        const int to = static_cast<int>(f.screen({160, 0}).x());
        for (int x = from; x < to; ++x) {
            const bool on = brightness(shot.pixel(x, top)) > 120 || brightness(shot.pixel(x, top + 1)) > 120;
            lit += on;
            run = on ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        // 5 on and 3 off light 5/8 = 0.625 of the columns; the tolerance allows for where the
        // pattern starts and for soft dash ends. The longest run then separates this pattern from
        // a finer one with the same share, and shows that the dash grows with the zoom, to about
        // 10 pixels at zoom 2.
        EXPECT_NEAR(static_cast<double>(lit) / (to - from), 5.0 / 8, 0.15);
        EXPECT_NEAR(longest, 5 * zoom, 2);
        EXPECT_EQ(shot.pixel(f.screen({100, 40}).toPoint()), background.rgb()) << "nothing outside";

        f.state.setSelectedID(f.document.redactions().constFirst().id);
        shot = f.grab();
        const QPoint left = f.screen({217, 190}).toPoint();
        bool found = false;
        // The first probe may fall in a gap. The gap is 3 long and the dash 5, so a point 3
        // further along is then on a dash. The three columns allow for rounding.
        for (int dx = -1; dx <= 1; ++dx)
            found = found || brightness(shot.pixel(left.x() + dx, left.y())) > 120
                    || brightness(shot.pixel(left.x() + dx, left.y() + static_cast<int>(3 * zoom))) > 120;
        EXPECT_TRUE(found) << "blur outline 3 outside its left edge";

        const QImage unselected = [&] {
            f.state.setSelectedID(std::nullopt);
            return f.grab();
        }();
        f.state.setSelectedID(text.id);
        // Whole images are compared, so a single pixel drawn for the selected text would fail.
        EXPECT_EQ(f.grab(), unselected) << "a text has no outline here";
    }
}

// On a white picture the outline's white dashes alone would vanish: the gaps between them are
// dark, so the outline shows on any picture.
TEST(AnnotationEditCanvasDrawingTest, SelectionOutlineShowsOnWhite)
{
    for (const qreal zoom : {1.0, 2.0}) {
        SCOPED_TRACE(testing::Message() << "zoom " << zoom);
        Canvas f(zoom, std::nullopt, Qt::white);
        const AnnotationItem rect = makeItem(AnnotationKind::rectangle, {{60, 60}, {160, 120}});
        f.document.add(rect);
        f.state.setSelectedID(rect.id);
        const QImage shot = f.grab();
        const int top = static_cast<int>(std::floor(f.screen({0, 48}).y()));
        const int from = static_cast<int>(f.screen({60, 0}).x());
        const int to = static_cast<int>(f.screen({160, 0}).x());
        int dark = 0;
        // Again either row is enough. At zoom 1 the expected share of 3/8 is about 37 of the 100
        // columns.
        for (int x = from; x < to; ++x)
            dark += brightness(shot.pixel(x, top)) < 160 || brightness(shot.pixel(x, top + 1)) < 160;
        EXPECT_NEAR(static_cast<double>(dark) / (to - from), 3.0 / 8, 0.15);
    }
}

// The crop draft dims everything outside it, with or without a crop already applied, and only
// with the crop tool.
TEST(AnnotationEditCanvasDrawingTest, CropDraftDimsOutside)
{
    struct Case {
        qreal zoom;
        std::optional<QRectF> crop;
    };
    for (const Case& c : {Case{1, std::nullopt}, Case{3, std::nullopt}, Case{1, QRectF(50, 40, 300, 220)},
                          Case{3, QRectF(50, 40, 300, 220)}}) {
        SCOPED_TRACE(testing::Message() << "zoom " << c.zoom << (c.crop ? " cropped" : ""));
        Canvas f(c.zoom, c.crop);
        f.state.setTool(AnnotationEditTool::crop);
        f.state.setCropDraft(QRectF(100, 80, 150, 100));
        QImage shot = f.grab();
        const QRgb inside = shot.pixel(f.screen({175, 130}).toPoint());
        // (70, 60) is outside the draft but inside the applied crop of the cropped cases, so it is
        // on show in all four.
        const QRgb outside = shot.pixel(f.screen({70, 60}).toPoint());
        EXPECT_EQ(inside, background.rgb());
        // Dimming leaves 55% of the background: 40 * 0.55 = 22, give or take 2.
        EXPECT_NEAR(qRed(outside), background.red() * 0.55, 2);
        // The dashed white edge.
        int white = 0;
        for (int x = static_cast<int>(f.screen({110, 0}).x()); x < static_cast<int>(f.screen({240, 0}).x()); ++x)
            white += brightness(shot.pixel(x, static_cast<int>(f.screen({0, 80}).y()))) > 150;
        EXPECT_GT(white, 0);

        // The draft stays set here and only the tool changes, so the overlay has to depend on the
        // tool.
        f.state.setTool(AnnotationEditTool::select);
        shot = f.grab();
        EXPECT_EQ(shot.pixel(f.screen({70, 60}).toPoint()), background.rgb()) << "no overlay without the crop tool";
    }
}

// The "Drag to bend" label shows while the bend handle is hovered, keeps its screen size, stays
// above the text overlays and inside the visible part, and goes while a bend is dragged.
TEST(AnnotationEditCanvasDrawingTest, BendLabelOverATextOverlay)
{
    for (const qreal zoom : {1.0, 4.0}) {
        SCOPED_TRACE(testing::Message() << "zoom " << zoom);
        Canvas f(zoom, QRectF(20, 60, 300, 200));
        f.canvas->setOverlayFactory([](AnnotationEditCanvas& canvas, const QUuid&) {
            auto* overlay = new QWidget(&canvas);
            // Makes the plain widget paint its palette's window colour, so that the overlay is
            // solid green in the grab.
            overlay->setAutoFillBackground(true);
            QPalette palette = overlay->palette();
            palette.setColor(QPalette::Window, Qt::green);
            overlay->setPalette(palette);
            overlay->resize(120, 60);
            return overlay;
        });
        const AnnotationItem arrow = makeItem(AnnotationKind::arrow, {{60, 150}, {220, 150}});
        f.document.add(arrow);
        f.state.setSelectedID(arrow.id);
        f.hover({140, 150});
        ASSERT_EQ(f.canvas->hoveredHandle(), ArrowHandle::bend);
        QWidget* label = f.canvas->bendHandleLabel();
        ASSERT_TRUE(label->isVisible());
        const QSize screenSize = label->size();
        EXPECT_TRUE(f.canvas->rect().contains(label->geometry()));

        // A text right under the label: its overlay lies below the label.
        AnnotationItem text = makeItem(AnnotationKind::text, {f.canvas->mapToDocument(label->geometry().center())});
        text.text = QStringLiteral("Under");
        f.document.add(text);
        // Selects and hovers again, so that the label belongs to the arrow whatever adding the
        // text did to the selection.
        f.state.setSelectedID(arrow.id);
        f.hover({140, 150});
        QWidget* overlay = f.canvas->overlay(text.id);
        ASSERT_TRUE(overlay);
        // Without this overlap the colour check below would pass even if the label were
        // underneath.
        EXPECT_TRUE(overlay->geometry().contains(label->geometry().center()));
        const QImage shot = f.grab();
        // Two pixels above the label's lower edge, to read its background rather than its
        // lettering. The overlay's pure green would give 255 there.
        const QRgb underLabel = shot.pixel(label->geometry().center() + QPoint(0, label->height() / 2 - 2));
        EXPECT_LT(qGreen(underLabel), 100) << "the label covers the overlay";
        EXPECT_EQ(label->size(), screenSize);

        // Dragging the bend hides it.
        const QPointF at = f.screen({140, 150});
        QMouseEvent pressEvent(QEvent::MouseButtonPress, at, f.canvas->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                               Qt::NoModifier);
        // The press alone must hide the label and close the hand, before the pointer has moved.
        QApplication::sendEvent(f.canvas.get(), &pressEvent);
        EXPECT_FALSE(label->isVisible());
        EXPECT_EQ(f.canvas->cursor().shape(), Qt::ClosedHandCursor);
        // As Qt does for a real release, the released button is named but no longer counted among
        // those held. No move event follows, so the release itself has to bring the hover back.
        QMouseEvent releaseEvent(QEvent::MouseButtonRelease, at, f.canvas->mapToGlobal(at), Qt::LeftButton,
                                 Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(f.canvas.get(), &releaseEvent);
        EXPECT_TRUE(label->isVisible()) << "hovered again where the pointer stopped";
    }
}

// What the canvas shows at zoom 1 is what the flattening saves: every kind of item, texts and
// stickers included, inks the same box within 2 pixels.
TEST(AnnotationEditCanvasDrawingTest, CanvasMatchesTheFlattenedImage)
{
    Canvas f(1);
    QList<AnnotationItem> items;
    items.append(makeItem(AnnotationKind::arrow, {{20, 20}, {110, 60}}));
    // The control point at y = -10 lies above the picture, but the curve only bends towards it and
    // stays inside.
    items.append(makeItem(AnnotationKind::arrow, {{150, 20}, {240, 60}, {200, -10}}));
    items.append(makeItem(AnnotationKind::rectangle, {{280, 20}, {370, 70}}));
    items.append(makeItem(AnnotationKind::ellipse, {{20, 110}, {110, 170}}));
    items.append(makeItem(AnnotationKind::pen, {{150, 110}, {170, 140}, {200, 120}, {230, 170}}));
    items.append(makeItem(AnnotationKind::highlighter, {{280, 130}, {370, 130}}));
    AnnotationItem text = makeItem(AnnotationKind::text, {{70, 240}}, colour(255, 255, 0));
    text.text = QStringLiteral("Hi there");
    items.append(text);
    AnnotationItem badge = makeItem(AnnotationKind::sticker, {{200, 240}}, colour(255, 60, 60));
    badge.text = QStringLiteral("7");
    badge.fontSize = 40;
    items.append(badge);
    AnnotationItem emoji = makeItem(AnnotationKind::sticker, {{320, 240}});
    emoji.emoji = QStringLiteral("🔥");
    emoji.fontSize = 64;
    items.append(emoji);
    for (const AnnotationItem& item : items)
        f.document.add(item);
    // Handles and outlines belong to the editor and not to the saved picture, so their ink would
    // spoil the comparison. The fixture has no overlays, so texts and stickers must come from the
    // canvas's own drawing.
    f.state.setSelectedID(std::nullopt);

    const QImage shot = f.grab();
    const auto baked = AnnotationBaker::bake(f.image, f.document, QSizeF(400, 300));
    ASSERT_TRUE(baked);
    const QImage flat = baked->convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(flat.size(), shot.size());
    // One cell per item, in the order they were appended: the ellipse, item 3, spans 20 to 110 by
    // 110 to 170 and lies in the fourth cell. A new or moved item needs a cell that holds nothing
    // else.
    const QList<QRect> areas{{0, 0, 130, 90},    {130, 0, 130, 90},    {260, 0, 140, 90},
                             {0, 90, 130, 100},  {130, 90, 130, 100},  {260, 90, 140, 100},
                             {0, 195, 130, 105}, {130, 195, 130, 105}, {260, 195, 140, 105}};
    for (qsizetype i = 0; i < areas.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "item " << i);
        const QRect seen = inkBox(shot, areas.at(i));
        const QRect saved = inkBox(flat, areas.at(i));
        // Two empty boxes would agree with each other, so an item missing from both images has to
        // be caught here.
        ASSERT_FALSE(saved.isEmpty());
        EXPECT_LE(std::abs(seen.left() - saved.left()), 2);
        EXPECT_LE(std::abs(seen.top() - saved.top()), 2);
        EXPECT_LE(std::abs(seen.right() - saved.right()), 2);
        EXPECT_LE(std::abs(seen.bottom() - saved.bottom()), 2);
    }
}

} // namespace
