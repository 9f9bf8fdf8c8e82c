/*
 * Replays scripted mouse gestures on an edit canvas and compares the resulting document, editing
 * state, commits and undo steps with a table of expected results. Each row of the table gives its
 * steps in document units; a fixture starts from one arrow and one rectangle, turns the steps into
 * widget events and sends them one after another. The table runs in full at two zooms, with and
 * without a crop. A second test replays it at three zooms, bakes each document into an image and
 * expects identical pixels. Commits and undo steps are counted from after the setup, while item
 * counts include the two starting items.
 */
#include "annotation/markup/AnnotationEditCanvas.h"
#include "annotation/model/AnnotationFlattening.h"
#include "annotation/markup/AnnotationEditingState.h"
#include "annotation/model/AnnotationDocument.h"

#include "UndoDepth.h"
#include "support/TempDefaults.h"

#include <QApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>

using namespace vantrel;
using namespace vantrel::test;

namespace {

using T = AnnotationEditTool;

// The arrow and rectangle every script starts with (document units).
const QPointF arrowStart(120, 80);
const QPointF arrowEnd(280, 80);
// The rectangle covers x 140 to 180 and y 150 to 185, well below the arrow at y 80. The select
// scripts rely on this: a press at (160, 160) is inside it, and one at (250, 180) is on neither
// item.
const QPointF rectA(140, 150);
const QPointF rectB(180, 185);

// One mouse event of a script, at a point in document units. Modifiers belong to the single step,
// so a script can let go of Alt halfway through a drag.
struct Step {
    enum Kind { press, move, release } kind;
    QPointF at;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

Step press(QPointF at, Qt::KeyboardModifiers m = Qt::NoModifier)
{
    return {Step::press, at, m};
}
Step move(QPointF at, Qt::KeyboardModifiers m = Qt::NoModifier)
{
    return {Step::move, at, m};
}
Step release(QPointF at, Qt::KeyboardModifiers m = Qt::NoModifier)
{
    return {Step::release, at, m};
}

// Every script starts with the arrow selected.
enum class Selected { unchanged, none, rectangle, newest };

// The rows in scripts() fill these fields by position, so reordering them or adding one in the
// middle shifts the values of every row. A new field belongs at the end with a default. `items`
// includes the arrow and the rectangle: 2 means nothing was added, 3 means one new item.
struct Script {
    const char* name;
    T tool;
    QList<Step> steps;
    int items;      // items after the script
    int redactions; // blur rectangles after it
    int undoSteps;  // undo steps it added
    int commits;    // commits it caused
    Selected selected;
    T toolAfter;
    int bendCount;
    // Further checks of the result; `z` is the zoom the script ran at.
    std::function<void(const AnnotationDocument&, const AnnotationEditingState&, qreal z)> check = {};
    // Set on the editing state before the steps run, so a script can start at the upper limit of
    // the count instead of drawing its way there.
    int bendCountBefore = 0;
    QString emoji = QStringLiteral("🔥");
};

struct Config {
    qreal zoom;
    std::optional<QRectF> crop;
};

// A fresh document, state and canvas for one script at one zoom and crop. The commit callback
// holds `this`, so a fixture has to stay where it was built.
class Fixture {
public:
    explicit Fixture(const Config& config)
        : state(temp.defaults()), image(400, 300, QImage::Format_ARGB32_Premultiplied)
    {
        image.fill(QColor(90, 120, 150));
        AnnotationItem arrow;
        arrow.kind = AnnotationKind::arrow;
        arrow.points = {arrowStart, arrowEnd};
        arrow.lineWidth = 4;
        // The order of the two additions matters: the checks read the arrow as item 0 and the
        // rectangle as item 1, and the first item a script adds is item 2.
        document.add(arrow);
        arrowID = arrow.id;
        AnnotationItem rect;
        rect.kind = AnnotationKind::rectangle;
        rect.points = {rectA, rectB};
        rect.lineWidth = 4;
        document.add(rect);
        rectID = rect.id;
        if (config.crop)
            document.setCrop(config.crop);
        // The depth is read and the commit counter connected only after the items and the crop are
        // in place, so the setup shows up in neither number.
        baseDepth = undoDepth();
        document.setOnCommit([this] { ++commits; });
        canvas = std::make_unique<AnnotationEditCanvas>(image, QSizeF(400, 300), document, state);
        canvas->setProperty("canvasZoom", config.zoom);
        canvas->show();
        // The zoom and origin are kept here so that widgetPoint() works out positions without
        // asking the canvas. An error in the canvas's own mapping then shows as a wrong document
        // point instead of cancelling itself out. With the crop at (100, 50) and zoom 4, the
        // document point (200, 120) is sent at (400, 280).
        zoom = config.zoom;
        origin = config.crop ? config.crop->topLeft() : QPointF();
    }

    // Where a document point lies in the widget.
    QPointF widgetPoint(QPointF p) const { return (p - origin) * zoom; }

    // Sends just the listed steps. A script has to bring its own release, because the tests expect
    // no draft and no handle drag to be left at the end.
    void run(const QList<Step>& steps)
    {
        for (const Step& step : steps) {
            const QPointF local = widgetPoint(step.at);
            const QPointF global = canvas->mapToGlobal(local);
            const QEvent::Type type = step.kind == Step::press  ? QEvent::MouseButtonPress
                                      : step.kind == Step::move ? QEvent::MouseMove
                                                                : QEvent::MouseButtonRelease;
            // Qt's convention: button() is the button that caused the event, so a move has none,
            // while buttons() is what is held after it, so a release has none. A move without the
            // left button in `buttons` would be plain hover and not a drag.
            const Qt::MouseButton button = step.kind == Step::move ? Qt::NoButton : Qt::LeftButton;
            const Qt::MouseButtons buttons = step.kind == Step::release ? Qt::NoButton : Qt::LeftButton;
            QMouseEvent event(type, local, global, button, buttons, step.modifiers);
            // sendEvent() returns once the event has been handled, so each step meets the state
            // the one before it left, and the event can live on the stack.
            QApplication::sendEvent(canvas.get(), &event);
        }
    }

    int undoDepth() { return test::undoDepth(document); }

    // Members are built in this order and destroyed in reverse. The defaults have to exist before
    // the state made from them, and the canvas, which works on the document and the state, goes
    // before both.
    TempDefaults temp;
    AnnotationDocument document;
    AnnotationEditingState state{temp.defaults()};
    QImage image;
    std::unique_ptr<AnnotationEditCanvas> canvas;
    QUuid arrowID;
    QUuid rectID;
    int baseDepth = 0;
    int commits = 0;
    qreal zoom = 1;
    QPointF origin;
};

// For points that come out of arithmetic, where an exact match would be too strict. The
// coordinates are compared one by one, so a failure shows which is off, and `what` names the
// point.
void expectPoint(QPointF actual, QPointF expected, const char* what)
{
    EXPECT_NEAR(actual.x(), expected.x(), 1e-6) << what;
    EXPECT_NEAR(actual.y(), expected.y(), 1e-6) << what;
}

// The last item in the list, which must not be empty. If a script added nothing, this is the
// starting rectangle, so the item count has to be read along with it.
const AnnotationItem& newest(const AnnotationDocument& d)
{
    return d.items().constLast();
}

// The table of gestures, built anew at each call. The checks run after this function has returned,
// so those that use its local points capture them by value; a reference would dangle.
QList<Script> scripts()
{
    const Qt::KeyboardModifiers alt = Qt::AltModifier;
    // All three points lie on empty ground, off the arrow and the rectangle, so a press there
    // draws and grabs nothing. They are also inside the crop (100, 50) to (300, 200) that the
    // tests use; a point outside it would fall outside the cropped widget.
    const QPointF a(200, 120), b(240, 140), c(260, 170);
    // The middle of the straight arrow, (200, 80), where its bend handle is grabbed.
    const QPointF mid = (arrowStart + arrowEnd) / 2;
    return {
        {"pen stroke",
         T::pen,
         {press(a), move(b), move(c), release(c)},
         3,
         0,
         1,
         1,
         Selected::unchanged,
         T::pen,
         0,
         [=](const AnnotationDocument& d, const AnnotationEditingState&, qreal) {
             const AnnotationItem& pen = newest(d);
             EXPECT_EQ(pen.kind, AnnotationKind::pen);
             // The starting point is stored twice, and the release at c, where the last move
             // already was, adds no further point.
             EXPECT_EQ(pen.points, (QList<QPointF>{a, a, b, c}));
             EXPECT_EQ(pen.lineWidth, 6);
         }},
        {"pen click adds nothing", T::pen, {press(a), release(a)}, 2, 0, 0, 0, Selected::unchanged, T::pen, 0},
        {"arrow drag",
         T::arrow,
         {press(a), move(b), move(c), release(c)},
         3,
         0,
         1,
         1,
         Selected::newest,
         T::arrow,
         0,
         [=](const AnnotationDocument& d, const AnnotationEditingState&, qreal) {
             EXPECT_EQ(newest(d).kind, AnnotationKind::arrow);
             // An arrow keeps just its two ends; the point b passed on the way leaves no trace.
             EXPECT_EQ(newest(d).points, (QList<QPointF>{a, c}));
         }},
        {"Alt bows the arrow and counts a bend",
         T::arrow,
         {press(a, alt), move(b, alt), move(c, alt), release(c, alt)},
         3,
         0,
         1,
         1,
         Selected::newest,
         T::arrow,
         1,
         [=](const AnnotationDocument& d, const AnnotationEditingState&, qreal) {
             const auto& points = newest(d).points;
             // The third point is the control point of the curve. The assertion guards at(2)
             // below; when it fails it leaves this lambda alone, and the other checks of the
             // script still run.
             ASSERT_EQ(points.size(), 3);
             expectPoint(points.at(2), *AnnotationCurve::bowedControlPoint(a, c, 0.22), "control");
         }},
        {"releasing Alt straightens it again",
         T::arrow,
         {press(a, alt), move(b, alt), move(c), release(c)},
         3,
         0,
         1,
         1,
         Selected::newest,
         T::arrow,
         0,
         [](const AnnotationDocument& d, const AnnotationEditingState&, qreal) {
             // The last events decide: Alt was held at b but not at c, so the arrow has no control
             // point and the bend count stays 0.
             EXPECT_EQ(newest(d).points.size(), 2);
         }},
        {"bend count stops at 3",
         T::arrow,
         {press(a, alt), move(c, alt), release(c, alt)},
         3,
         0,
         1,
         1,
         Selected::newest,
         T::arrow,
         3,
         {},
         3},
        {"arrow of 6 points adds nothing",
         T::arrow,
         {press(a), move(a + QPointF(6, 0)), release(a + QPointF(6, 0))},
         2,
         0,
         0,
         0,
         Selected::unchanged,
         T::arrow,
         0},
        {"rectangle drag",
         T::rectangle,
         {press(a), move(c), release(c)},
         3,
         0,
         1,
         1,
         Selected::unchanged,
         T::rectangle,
         0,
         [=](const AnnotationDocument& d, const AnnotationEditingState&, qreal) {
             EXPECT_EQ(newest(d).kind, AnnotationKind::rectangle);
             EXPECT_EQ(newest(d).points, (QList<QPointF>{a, c}));
         }},
        {"text click places, selects, edits, returns to select",
         T::text,
         {press(a), release(a)},
         3,
         0,
         1,
         1,
         Selected::newest,
         T::select,
         0,
         [=](const AnnotationDocument& d, const AnnotationEditingState& s, qreal) {
             const AnnotationItem& text = newest(d);
             EXPECT_EQ(text.kind, AnnotationKind::text);
             EXPECT_EQ(text.points, QList<QPointF>{a});
             EXPECT_EQ(text.fontSize, 30);
             EXPECT_EQ(text.width, 260);
             // The text is added while still empty, and that addition is the one step and commit.
             // Unlike the badge and emoji tools, the text tool then hands over to select.
             EXPECT_TRUE(text.text.isEmpty());
             EXPECT_EQ(s.editingTextID(), text.id);
         }},
        {"badges count up and keep the tool",
         T::badge,
         {press(a), release(a), press(c), release(c)},
         4,
         0,
         2,
         2,
         Selected::newest,
         T::badge,
         0,
         [=](const AnnotationDocument& d, const AnnotationEditingState&, qreal) {
             // Items 0 and 1 are the starting ones, so the badges are items 2 and 3. Each click is
             // a step and a commit of its own.
             EXPECT_EQ(d.items().at(2).text, QStringLiteral("1"));
             EXPECT_EQ(d.items().at(3).text, QStringLiteral("2"));
             EXPECT_EQ(newest(d).kind, AnnotationKind::sticker);
             EXPECT_EQ(newest(d).fontSize, 40);
             EXPECT_TRUE(newest(d).emoji.isEmpty());
             EXPECT_EQ(newest(d).points, QList<QPointF>{c});
         }},
        {"emoji click",
         T::emoji,
         {press(b), release(b)},
         3,
         0,
         1,
         1,
         Selected::newest,
         T::emoji,
         0,
         [=](const AnnotationDocument& d, const AnnotationEditingState&, qreal) {
             EXPECT_EQ(newest(d).emoji, QStringLiteral("🔥"));
             EXPECT_EQ(newest(d).fontSize, 64);
             EXPECT_TRUE(newest(d).text.isEmpty());
         }},
        {"emoji click without an emoji",
         T::emoji,
         {press(b), release(b)},
         2,
         0,
         0,
         0,
         Selected::unchanged,
         T::emoji,
         0,
         {},
         0,
         QString()},
        {"blur drag",
         T::blur,
         {press(a), move(b), move(c), release(c)},
         2,
         1,
         1,
         1,
         Selected::unchanged,
         T::blur,
         0,
         [=](const AnnotationDocument& d, const AnnotationEditingState&, qreal) {
             // From (200, 120) to (260, 170), a rectangle of 60 by 50. Blur rectangles are kept in
             // a list of their own, which is why the item count stays 2.
             EXPECT_EQ(d.redactions().constFirst().rect, QRectF(a, c));
         }},
        {"crop draft",
         T::crop,
         {press(c), move(b), move(a), release(a)},
         2,
         0,
         0,
         0,
         Selected::unchanged,
         T::crop,
         0,
         [=](const AnnotationDocument&, const AnnotationEditingState& s, qreal) {
             // Dragged from c back to a, yet the draft has its top left corner at a and a positive
             // size. A draft lives in the editing state, not the document, so there is no step or
             // commit.
             EXPECT_EQ(s.cropDraft(), QRectF(a, c));
         }},
        {"crop draft stays inside the visible part",
         T::crop,
         {press(a), move(QPointF(395, 295)), release(QPointF(395, 295))},
         2,
         0,
         0,
         0,
         Selected::unchanged,
         T::crop,
         0,
         [=](const AnnotationDocument& d, const AnnotationEditingState& s, qreal) {
             // Without a crop the draft reaches the pointer and is 195 by 175. With the crop
             // ending at (300, 200) it is cut to 100 by 80, still starting at (200, 120).
             const QRectF v = d.cropRect().value_or(QRectF(0, 0, 400, 300));
             EXPECT_EQ(s.cropDraft(), QRectF(a, QPointF(395, 295)).intersected(v));
         }},
        {"crop draft under 8 is dropped",
         T::crop,
         {press(a), move(a + QPointF(7.5, 40)), release(a + QPointF(7.5, 40))},
         2,
         0,
         0,
         0,
         Selected::unchanged,
         T::crop,
         0,
         [](const AnnotationDocument&, const AnnotationEditingState& s, qreal) { EXPECT_FALSE(s.cropDraft()); }},
        {"moving a rectangle is one step",
         T::select,
         {press(QPointF(160, 160)), move(QPointF(175, 170)), move(QPointF(190, 170)), release(QPointF(190, 170))},
         2,
         0,
         1,
         1,
         Selected::rectangle,
         T::select,
         0,
         [](const AnnotationDocument& d, const AnnotationEditingState&, qreal) {
             // The whole way from the press at (160, 160) to the release at (190, 170) is (30,
             // 10), and both corners shift by it. The two moves in between still make a single
             // undo step.
             expectPoint(d.items().at(1).points.at(0), rectA + QPointF(30, 10), "moved corner");
             expectPoint(d.items().at(1).points.at(1), rectB + QPointF(30, 10), "moved corner");
         }},
        {"a click selects without a step",
         T::select,
         {press(QPointF(160, 160)), release(QPointF(160, 160))},
         2,
         0,
         0,
         0,
         Selected::rectangle,
         T::select,
         0},
        {"a click on nothing deselects",
         T::select,
         {press(QPointF(250, 180)), release(QPointF(250, 180))},
         2,
         0,
         0,
         0,
         Selected::none,
         T::select,
         0},
        {"dragging the end handle",
         T::select,
         {press(arrowEnd + QPointF(0, 2)), move(QPointF(270, 120)), move(QPointF(260, 140)),
          release(QPointF(260, 140))},
         2,
         0,
         1,
         1,
         Selected::unchanged,
         T::select,
         0,
         [](const AnnotationDocument& d, const AnnotationEditingState&, qreal) {
             // The press was 2 below the arrow's end and that offset is kept: the pointer goes
             // from (280, 82) to (260, 140), so the end moves by (-20, 58) to (260, 138) and does
             // not jump to the pointer.
             expectPoint(d.items().at(0).points.at(1), QPointF(260, 138), "end");
             expectPoint(d.items().at(0).points.at(0), arrowStart, "start");
         }},
        {"bending with the arrow tool",
         T::arrow,
         {press(mid), move(mid + QPointF(0, 20)), release(mid + QPointF(0, 40))},
         2,
         0,
         1,
         1,
         Selected::unchanged,
         T::arrow,
         1,
         [=](const AnnotationDocument& d, const AnnotationEditingState&, qreal) {
             // The release lies 20 further down than the last move, so this also checks that the
             // release position itself is applied.
             const auto& points = d.items().at(0).points;
             ASSERT_EQ(points.size(), 3);
             // The curve's middle passes through where the pointer let go.
             expectPoint(*AnnotationCurve::position(ArrowHandle::bend, points), mid + QPointF(0, 40), "bend");
         }},
        {"a bend let go in the middle stays straight",
         T::select,
         {press(mid), move(mid + QPointF(0, 30)), move(mid + QPointF(1, 1)), release(mid + QPointF(1, 1))},
         2,
         0,
         1,
         1,
         Selected::unchanged,
         T::select,
         0,
         [](const AnnotationDocument& d, const AnnotationEditingState&, qreal) {
             // Let go only (1, 1) from the middle, the arrow falls back to two points and no bend
             // is counted. The drag still makes one step and one commit.
             EXPECT_EQ(d.items().at(0).points.size(), 2);
         }},
        {"Alt on a handle draws a new arrow",
         T::arrow,
         {press(arrowEnd, alt), move(QPointF(250, 150), alt), release(QPointF(250, 150), alt)},
         3,
         0,
         1,
         1,
         Selected::newest,
         T::arrow,
         1,
         [](const AnnotationDocument& d, const AnnotationEditingState&, qreal) {
             // With Alt the press on the handle does not grab it: the old arrow keeps its points,
             // and the new one starts exactly at its end.
             EXPECT_EQ(d.items().at(0).points, (QList<QPointF>{arrowStart, arrowEnd}));
             EXPECT_EQ(newest(d).points.at(0), arrowEnd);
         }},
        // 5 units from the end: inside the reach of 11 / z at zoom 1, outside 2.75 at zoom 4, where
        // the press lands on the arrow's body and moves it whole.
        {"the handles' reach shrinks with the zoom",
         T::select,
         {press(arrowEnd + QPointF(0, 5)), move(QPointF(280, 125)), release(QPointF(280, 125))},
         2,
         0,
         1,
         1,
         Selected::unchanged,
         T::select,
         0,
         [](const AnnotationDocument& d, const AnnotationEditingState&, qreal z) {
             const auto& points = d.items().at(0).points;
             // Splits the two zooms this check runs at, 1 and 4. The drag goes 40 down in both
             // cases: at zoom 1 it takes the end from y 80 to 120, at zoom 4 it takes the whole
             // arrow.
             if (z < 2) {
                 expectPoint(points.at(0), arrowStart, "start stays");
                 expectPoint(points.at(1), QPointF(280, 120), "end follows");
             } else {
                 expectPoint(points.at(0), arrowStart + QPointF(0, 40), "start follows");
                 expectPoint(points.at(1), arrowEnd + QPointF(0, 40), "end follows");
             }
         }},
    };
}

class AnnotationEditCanvasScripts : public ::testing::TestWithParam<Config> {};

TEST_P(AnnotationEditCanvasScripts, DragScripts)
{
    for (const Script& script : scripts()) {
        SCOPED_TRACE(script.name);
        // A new fixture for each script, so no items, undo steps or counts carry over from the one
        // before.
        Fixture f(GetParam());
        f.state.setTool(script.tool);
        f.state.setArrowBendCount(script.bendCountBefore);
        f.state.setEmoji(script.emoji);
        f.state.setSelectedID(f.arrowID);
        f.run(script.steps);

        EXPECT_EQ(f.document.items().size(), script.items);
        EXPECT_EQ(f.document.redactions().size(), script.redactions);
        EXPECT_EQ(f.commits, script.commits);
        EXPECT_EQ(f.state.tool(), script.toolAfter);
        EXPECT_EQ(f.state.arrowBendCount(), script.bendCount);
        // Stays empty for Selected::none, which then matches an empty selection. The newest item's
        // id can be looked up only now, as the script itself created that item.
        std::optional<QUuid> selected;
        switch (script.selected) {
        case Selected::unchanged:
            selected = f.arrowID;
            break;
        case Selected::none:
            break;
        case Selected::rectangle:
            selected = f.rectID;
            break;
        case Selected::newest:
            selected = f.document.items().constLast().id;
            break;
        }
        EXPECT_EQ(f.state.selectedID(), selected);
        EXPECT_FALSE(f.canvas->draft());
        EXPECT_FALSE(f.canvas->handleDrag());
        // Scripts without further checks leave this empty, and calling an empty std::function
        // throws.
        if (script.check)
            script.check(f.document, f.state, f.zoom);
        EXPECT_EQ(f.undoDepth() - f.baseDepth, script.undoSteps);
    }
}

// Document coordinates never depend on the zoom: the same script drawn at any zoom flattens to
// the same bytes.
TEST(AnnotationEditCanvasZoomTest, TheSameScriptFlattensToTheSameBytesAtAnyZoom)
{
    for (const std::optional<QRectF>& crop :
         {std::optional<QRectF>(), std::optional<QRectF>(QRectF(100, 50, 200, 150))}) {
        for (const Script& script : scripts()) {
            // The one script about the handles' reach, which is measured on screen by design.
            if (QByteArray(script.name).contains("reach shrinks"))
                continue;
            SCOPED_TRACE(script.name);
            std::optional<QImage> first;
            // The result at zoom 1 becomes the reference for the other two. All three zooms are
            // powers of two, so scaling the scripts' coordinates loses no precision: an offset of
            // 7.5 becomes 30 at zoom 4 and 3.75 at zoom 0.5.
            for (const qreal zoom : {1.0, 4.0, 0.5}) {
                Fixture f({zoom, crop});
                f.state.setTool(script.tool);
                f.state.setArrowBendCount(script.bendCountBefore);
                f.state.setEmoji(script.emoji);
                f.state.setSelectedID(f.arrowID);
                f.run(script.steps);
                // The baker is given the document but not the editing state, so a crop draft or a
                // selection has no part in this comparison.
                const std::optional<QImage> baked = AnnotationBaker::bake(f.image, f.document, QSizeF(400, 300));
                ASSERT_TRUE(baked) << zoom;
                // QImage's comparison takes the format into account as well as the pixels, so both
                // sides are brought to the same one.
                const QImage bytes = baked->convertToFormat(QImage::Format_ARGB32_Premultiplied);
                if (!first)
                    first = bytes;
                else
                    EXPECT_TRUE(bytes == *first) << "zoom " << zoom << (crop ? " cropped" : "");
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ZoomAndCrop, AnnotationEditCanvasScripts,
                         ::testing::Values(Config{1, std::nullopt}, Config{4, std::nullopt},
                                           Config{1, QRectF(100, 50, 200, 150)}, Config{4, QRectF(100, 50, 200, 150)}),
                         [](const ::testing::TestParamInfo<Config>& info) {
                             // GoogleTest needs a distinct name for each parameter, here
                             // Zoom1Whole, Zoom4Whole, Zoom1Cropped and Zoom4Cropped. Any zoom
                             // above 1 is called Zoom4, so adding another one means changing this
                             // too.
                             return std::string(info.param.zoom > 1 ? "Zoom4" : "Zoom1")
                                    + (info.param.crop ? "Cropped" : "Whole");
                         });

} // namespace
