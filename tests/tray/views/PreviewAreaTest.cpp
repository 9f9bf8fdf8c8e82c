// The tray window's preview area and annotate bar, offscreen over a real tray model with small
// images and its real annotation document.
#include "annotation/markup/AnnotationEditCanvas.h"
#include "annotation/markup/AnnotationEditToolbar.h"
#include "annotation/markup/AnnotationEditingState.h"
#include "annotation/markup/AnnotationItemBar.h"
#include "annotation/markup/ArrowBendCoachmark.h"
#include "annotation/model/AnnotationDocument.h"
#include "app/widgets/ReducedMotion.h"
#include "support/TempDefaults.h"
#include "tray/FreeformCanvasView.h"
#include "tray/ShotTrayModel.h"
#include "tray/ShotTrayViewState.h"
#include "tray/TrayPreviewArea.h"
#include "ui/canvas/ZoomableCanvas.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace vantrel;
using namespace vantrel::test;

namespace {

using Shown = TrayPreviewArea::Shown;

// A new QImage holds uninitialised memory, so the fill is what gives the tests known pixels.
QImage pixels(int width, int height, QColor color = QColor(200, 210, 220))
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

// Gives an item the look the tests share and leaves the meaning of the points to the kind: the
// callers pass two for an arrow, rectangle or ellipse and one for a text or sticker. The item's id
// exists before it is added, and tests go on using it afterwards.
AnnotationItem item(AnnotationKind kind, QList<QPointF> points)
{
    AnnotationItem made;
    made.kind = kind;
    made.points = std::move(points);
    made.color = {1, 0, 0, 1};
    made.lineWidth = 6;
    made.fontSize = 24;
    return made;
}

// The window's canvas column as the tray window stacks it: the annotate bar over the preview.
class PreviewAreaTest : public ::testing::Test {
public:
    void SetUp() override
    {
        // Set before the widgets are built, so that their changes land at once and can be asserted
        // right after the call that causes them.
        ReducedMotion::setOverride(true);
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        bar = new TrayAnnotateBar(model, state, &window);
        area = new TrayPreviewArea(model, state, &window);
        column->addWidget(bar);
        column->addWidget(area, 1);
        window.resize(900, 640);
        window.show();
        window.activateWindow();
        // A fatal failure here skips the test body. The key tests need the active window, because
        // shortcuts do not fire without it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // The override is shared by the whole process, so it is cleared for the tests that run next.
    void TearDown() override { ReducedMotion::setOverride(std::nullopt); }

    // Adds the shots in one call. With the padding of 64 on each side the default size gives a
    // preview of 64 + 200 + 64 = 328 by 64 + 100 + 64 = 228 pixels, which the coordinates in the
    // tests rely on.
    void addShots(int count, QSize size = {200, 100})
    {
        QList<ShotSource> sources;
        for (int i = 0; i < count; ++i)
            sources.append(ShotSource{pixels(size.width(), size.height()), std::nullopt});
        model.add(sources);
    }

    // A left drag on the edit canvas between two document points.
    void drag(QPointF from, QPointF to)
    {
        AnnotationEditCanvas* canvas = area->editCanvas();
        ASSERT_NE(canvas, nullptr);
        const auto local = [canvas](QPointF at) { return canvas->mapFromDocument(at).toPoint(); };
        QTest::mousePress(canvas, Qt::LeftButton, {}, local(from));
        QTest::mouseMove(canvas, local((from + to) / 2));
        QTest::mouseMove(canvas, local(to));
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, local(to));
    }

    AnnotationDocument& document() { return model.annotations(); }
    AnnotationEditingState& editing() { return state.editing(); }

    TempDefaults defaults;
    // Order matters here: members die in reverse, so the window takes the bar and the area, its
    // children, with it while the model and the state they refer to still exist. The state in turn
    // is built from the defaults above.
    ShotTrayModel model;
    ShotTrayViewState state{defaults.defaults()};
    QWidget window;
    TrayAnnotateBar* bar = nullptr;
    TrayPreviewArea* area = nullptr;
};

} // namespace

// Calls stateFor directly, with no window or model. The rows fix the order of the checks: preview,
// shots and annotate give the edit canvas; else shots and freeform give the freeform canvas; else
// preview and shots give the static preview; else empty. With all four true the first three would
// fit, and the edit canvas wins.
TEST(PreviewAreaStates, TheFirstRowThatHoldsWins)
{
    // The four flags stand in the order of stateFor's arguments. They are all bool, so a swapped
    // pair would compile and test another row.
    struct Case {
        bool preview, shots, annotate, freeform;
        Shown shown;
    };
    const Case cases[] = {
        {true, true, true, false, Shown::editCanvas},
        {true, true, true, true, Shown::editCanvas},       // annotate mode beats the freeform canvas
        {false, true, true, true, Shown::freeformCanvas},  // without a preview there is nothing to annotate
        {false, true, false, true, Shown::freeformCanvas}, // the freeform canvas needs no preview
        {true, true, false, true, Shown::freeformCanvas},
        {true, true, false, false, Shown::staticPreview},
        {false, true, true, false, Shown::empty},
        {true, false, true, true, Shown::empty}, // a preview left over without shots shows nothing
        {false, false, false, false, Shown::empty},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TrayPreviewArea::stateFor(c.preview, c.shots, c.annotate, c.freeform), c.shown)
            << c.preview << c.shots << c.annotate << c.freeform;
}

TEST_F(PreviewAreaTest, TheStatesFollowTheTrayAndAnnotateMode)
{
    EXPECT_EQ(area->shown(), Shown::empty);
    EXPECT_EQ(area->zoom(), nullptr);
    EXPECT_FALSE(bar->isVisible());
    const auto* emptyText = area->findChild<QWidget*>(QStringLiteral("stitchPreviewEmptyText"));
    ASSERT_NE(emptyText, nullptr);
    EXPECT_TRUE(emptyText->isVisible());

    // Annotate mode on an empty tray: the bar over the empty state.
    state.setAnnotateMode(true);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->toolbar()->tools(), AnnotationEditTools::stitchTools());
    EXPECT_EQ(area->shown(), Shown::empty);

    // An image arrives and is rendered: the edit canvas over the preview.
    addShots(1);
    // No renderNow comes before this: adding the shot has to leave a preview ready.
    ASSERT_FALSE(model.preview().isNull());
    EXPECT_EQ(area->shown(), Shown::editCanvas);
    EXPECT_FALSE(emptyText->isVisible());
    ASSERT_NE(area->editCanvas(), nullptr);
    // Equal cache keys mean the canvas shares the model's pixels and does not hold a copy that
    // merely looks the same.
    EXPECT_EQ(area->editCanvas()->image().cacheKey(), model.preview().cacheKey());
    EXPECT_EQ(area->editCanvas()->canvasSize(), QSizeF(model.preview().size())); // small: never enlarged
    EXPECT_EQ(area->zoom()->pixelWidth(), model.preview().width());

    // Annotate mode off: the static preview.
    state.setAnnotateMode(false);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(area->shown(), Shown::staticPreview);
    EXPECT_EQ(area->editCanvas(), nullptr);

    // Freeform: the freeform canvas, at the freeform display size, selecting into the inspector.
    model.setLayoutKind(StitchLayoutKind::freeform);
    EXPECT_EQ(area->shown(), Shown::freeformCanvas);
    ASSERT_NE(area->freeformCanvas(), nullptr);
    const QSizeF display = TrayLayout::freeformDisplaySize(model.layoutInput());
    EXPECT_EQ(area->freeformCanvas()->canvasSize(), display);
    EXPECT_EQ(area->zoom()->contentSize(), display);
    EXPECT_EQ(area->zoom()->pixelWidth(), 2 * 64.0 + 200);

    // Annotate mode in freeform: the rendered preview with the edit canvas.
    state.setAnnotateMode(true);
    EXPECT_EQ(area->shown(), Shown::editCanvas);
    EXPECT_EQ(area->freeformCanvas(), nullptr);

    // Emptied: the empty state again, under the bar.
    model.clear();
    EXPECT_EQ(area->shown(), Shown::empty);
    EXPECT_EQ(area->zoom(), nullptr);
    EXPECT_TRUE(bar->isVisible());
}

// Pushes the single shot out until no preview can be composed, then brings it back. The freeform
// canvas stays through this, since it needs shots but no preview.
TEST_F(PreviewAreaTest, FreeformShowsItsCanvasWithoutAPreviewAndAnnotateModeWaitsForOne)
{
    model.setLayoutKind(StitchLayoutKind::freeform);
    addShots(1, {10, 10});
    // A frame this far out makes a canvas over the pixel cap: nothing is composed.
    model.moveFreeform(model.shots().constFirst().id, QPointF(16000, 16000));
    model.renderNow();
    ASSERT_TRUE(model.preview().isNull());
    EXPECT_EQ(area->shown(), Shown::freeformCanvas);

    state.setAnnotateMode(true);
    EXPECT_EQ(area->shown(), Shown::freeformCanvas);

    // Annotate mode is still on, so the preview's return alone has to bring the edit canvas.
    model.moveFreeform(model.shots().constFirst().id, QPointF(0, 0));
    model.renderNow();
    EXPECT_EQ(area->shown(), Shown::editCanvas);
}

TEST_F(PreviewAreaTest, TheStaticPreviewDrawsTheResolvedAnnotationsOverThePreview)
{
    addShots(1);
    ASSERT_EQ(area->shown(), Shown::staticPreview);
    // A thick red rectangle around the shot's middle; the canvas is the preview at 1:1 here.
    AnnotationItem box = item(AnnotationKind::rectangle, {{100, 80}, {228, 148}});
    // The left side's stroke is centred on x = 100, so 10 wide it covers about 95 to 105 and the
    // edge pixel sampled below lies well inside it. The other sample, (164, 114), is the middle:
    // (100 + 228) / 2 and (80 + 148) / 2.
    box.lineWidth = 10;
    document().add(box);

    auto* view = area->findChild<QWidget*>(QStringLiteral("stitchStaticPreview"));
    ASSERT_NE(view, nullptr);
    // At zoom 1 a canvas point is a pixel of the grab, so document coordinates can be used to
    // sample it.
    area->zoom()->setZoom(1, false);
    const QImage shown = view->grab().toImage();
    const QColor edge = shown.pixelColor(100, 114);
    // The bare shot, with red 200 and green 210, fails both limits.
    EXPECT_GT(edge.red(), 200);
    EXPECT_LT(edge.green(), 60);
    // Inside the rectangle the preview's own pixels show.
    EXPECT_EQ(shown.pixelColor(164, 114), model.preview().pixelColor(164, 114));
}

TEST_F(PreviewAreaTest, TheFreeformNoticeCountsOnlyAnnotationsAnchoredToNoShot)
{
    model.setLayoutKind(StitchLayoutKind::freeform);
    addShots(1);
    ASSERT_EQ(area->shown(), Shown::freeformCanvas);
    ASSERT_NE(area->freeformNotice(), nullptr);
    EXPECT_FALSE(area->freeformNotice()->isVisible());

    // The shot lies at 64…264 × 64…164 on the annotation canvas: one item on it, one in the
    // padding.
    document().add(item(AnnotationKind::arrow, {{100, 100}, {150, 120}}));
    EXPECT_FALSE(area->freeformNotice()->isVisible());
    // x from 10 to 40 stays left of the shot's edge at 64, so this arrow belongs to the
    // background.
    document().add(item(AnnotationKind::arrow, {{10, 10}, {40, 30}}));
    ASSERT_EQ(document().unanchoredCount(), 1);
    EXPECT_TRUE(area->freeformNotice()->isVisible());
    EXPECT_EQ(area->freeformNotice()->text(),
              QStringLiteral("1 background annotations — click Annotate to view or edit"));
    EXPECT_EQ(area->freeformNotice()->y(), 10);
    EXPECT_EQ(area->freeformNotice()->x(), (area->width() - area->freeformNotice()->width()) / 2);
    // Mouse input passes through the notice to the canvas beneath it.
    EXPECT_TRUE(area->freeformNotice()->testAttribute(Qt::WA_TransparentForMouseEvents));

    // Left of the shot and below its end at 164: a second background item, and the text follows
    // without a change of state.
    document().add(item(AnnotationKind::ellipse, {{5, 170}, {50, 200}}));
    EXPECT_EQ(area->freeformNotice()->text(),
              QStringLiteral("2 background annotations — click Annotate to view or edit"));

    document().clear();
    EXPECT_FALSE(area->freeformNotice()->isVisible());
}

// Three conditions must hold together: an arrow is selected, the tool is select or arrow, and the
// bend count is below three. The table breaks them one at a time.
TEST_F(PreviewAreaTest, TheBendCoachmarkShowsForASelectedArrowWithSelectOrArrowBelowThreeBends)
{
    addShots(1);
    state.setAnnotateMode(true);
    ASSERT_EQ(area->shown(), Shown::editCanvas);
    document().add(item(AnnotationKind::arrow, {{80, 80}, {200, 120}}));
    document().add(item(AnnotationKind::rectangle, {{80, 80}, {200, 120}}));
    const QUuid arrowID = document().items().at(0).id;
    const QUuid boxID = document().items().at(1).id;

    struct Case {
        std::optional<QUuid> selected;
        AnnotationEditTool tool;
        int bends;
        bool shows;
    };
    const Case cases[] = {
        {arrowID, AnnotationEditTool::select, 0, true},      {arrowID, AnnotationEditTool::arrow, 2, true},
        {arrowID, AnnotationEditTool::pen, 0, false},        {arrowID, AnnotationEditTool::text, 0, false},
        {arrowID, AnnotationEditTool::rectangle, 1, false},  {boxID, AnnotationEditTool::select, 0, false},
        {std::nullopt, AnnotationEditTool::arrow, 0, false}, {arrowID, AnnotationEditTool::select, 3, false},
        {arrowID, AnnotationEditTool::arrow, 3, false},
    };
    for (const Case& c : cases) {
        // A case sets the three values anew, since the last one's remain. The bend count comes
        // from the editing state, so the stored arrow keeps its two points even where a case says
        // three.
        editing().setSelectedID(c.selected);
        editing().setTool(c.tool);
        editing().setArrowBendCount(c.bends);
        ASSERT_NE(area->coachmark(), nullptr);
        EXPECT_EQ(area->coachmark()->isVisible(), c.shows) << static_cast<int>(c.tool) << " bends " << c.bends;
    }

    editing().setArrowBendCount(0);
    editing().setSelectedID(arrowID);
    editing().setTool(AnnotationEditTool::select);
    EXPECT_EQ(area->coachmark()->y(), 10);
    EXPECT_EQ(area->coachmark()->x(), (area->width() - area->coachmark()->width()) / 2);
    // Only the edit canvas has it.
    state.setAnnotateMode(false);
    EXPECT_EQ(area->coachmark(), nullptr);
}

// A selected text's or sticker's item bar shows while it is selected, whatever tool is current.
TEST_F(PreviewAreaTest, TheItemBarShowsWhileTheItemIsSelectedWhateverTheTool)
{
    addShots(1, {400, 300});
    state.setAnnotateMode(true);
    ASSERT_EQ(area->shown(), Shown::editCanvas);
    AnnotationItem text = item(AnnotationKind::text, {{80, 80}});
    text.text = QStringLiteral("Note");
    AnnotationItem sticker = item(AnnotationKind::sticker, {{200, 150}});
    sticker.emoji = QString(QChar(0x2B50));
    document().add(text);
    document().add(sticker);
    const auto visibleBars = [this] {
        // Handles pending events first, so that bars shown or hidden by the change are counted in
        // their final state.
        QCoreApplication::processEvents();
        int shown = 0;
        for (const auto* bar : area->findChildren<AnnotationItemBar*>())
            shown += bar->isVisible();
        return shown;
    };
    for (const QUuid& id : {text.id, sticker.id}) {
        for (const AnnotationEditTool tool : AnnotationEditTools::stitchTools()) {
            editing().setSelectedID(id);
            editing().setTool(tool);
            // Exactly one: the bar of the other item must stay hidden.
            EXPECT_EQ(visibleBars(), 1) << static_cast<int>(tool);
        }
        editing().setSelectedID(std::nullopt);
        EXPECT_EQ(visibleBars(), 0);
    }
}

TEST_F(PreviewAreaTest, ACropInTheDocumentIsTheContentSizeOfBothPreviewStates)
{
    // A preview of 2000 × 228 pixels on a canvas of 1000 × 114 points: two pixels a point.
    addShots(1, {1872, 100});
    // 1872 + 2 × 64 = 2000, the premise for the numbers that follow.
    ASSERT_EQ(model.preview().width(), 2000);
    EXPECT_EQ(area->zoom()->pixelWidth(), 2000);
    document().setCrop(QRectF(20, 10, 120, 60));
    ASSERT_EQ(area->shown(), Shown::staticPreview);
    EXPECT_EQ(area->zoom()->contentSize(), QSizeF(120, 60));
    EXPECT_EQ(area->previewContentSize(), QSizeF(120, 60));
    // The readout measures the crop against its own pixels: 100 % shows them one to one.
    EXPECT_EQ(area->zoom()->pixelWidth(), 240);
    // Zoom counts points: at 2 a crop of 120 points covers 240 screen pixels, one for each of its
    // 240 image pixels, hence 100%.
    area->zoom()->setZoom(2, false);
    EXPECT_EQ(area->zoom()->percentText(), QStringLiteral("100%"));

    state.setAnnotateMode(true);
    ASSERT_EQ(area->shown(), Shown::editCanvas);
    EXPECT_EQ(area->zoom()->contentSize(), QSizeF(120, 60));
    EXPECT_EQ(area->editCanvas()->visibleRect(), QRectF(20, 10, 120, 60));

    document().setCrop(std::nullopt);
    EXPECT_EQ(area->zoom()->contentSize(), QSizeF(1000, 114));
    EXPECT_EQ(area->zoom()->pixelWidth(), 2000);
}

// Ends a text edit in four ways with nothing typed. In each the text item, the edit and the
// selection go; just the tool differs, which falls back to select except when annotate mode itself
// is turned off.
TEST_F(PreviewAreaTest, EndingTextEditingDropsAnEmptyTextAndSelectsTheSelectToolWhenAsked)
{
    addShots(1);
    state.setAnnotateMode(true);
    ASSERT_EQ(area->shown(), Shown::editCanvas);

    struct Case {
        const char* name;
        // Takes the fixture as an argument, so the table needs no captures; this works because the
        // fixture's members are public.
        std::function<void(PreviewAreaTest&)> end;
        AnnotationEditTool toolAfter;
        bool annotateAfter;
    };
    const Case cases[] = {
        {"Escape", [](PreviewAreaTest& t) { QTest::keyClick(t.area, Qt::Key_Escape); }, AnnotationEditTool::select,
         true},
        {"right click on the canvas",
         [](PreviewAreaTest& t) { QTest::mouseClick(t.area->editCanvas(), Qt::RightButton, {}, QPoint(40, 40)); },
         AnnotationEditTool::select, true},
        // In the container's margin, outside the canvas: the catcher over the area takes it.
        {"right click beside the canvas",
         [](PreviewAreaTest& t) { QTest::mouseClick(t.area->zoom()->viewport(), Qt::RightButton, {}, QPoint(4, 4)); },
         AnnotationEditTool::select, true},
        {"annotate mode off", [](PreviewAreaTest& t) { t.state.setAnnotateMode(false); }, AnnotationEditTool::text,
         false},
    };
    for (const Case& c : cases) {
        state.setAnnotateMode(true);
        AnnotationItem text = item(AnnotationKind::text, {{60, 60}});
        text.text = QString();
        document().add(text);
        // One item and no more, which also shows that the case before left none behind.
        ASSERT_EQ(document().items().size(), 1) << c.name;
        editing().setTool(AnnotationEditTool::text);
        editing().setSelectedID(text.id);
        editing().setEditingTextID(text.id);

        c.end(*this);

        EXPECT_TRUE(document().items().isEmpty()) << c.name;
        EXPECT_FALSE(editing().editingTextID()) << c.name;
        EXPECT_FALSE(editing().selectedID()) << c.name;
        EXPECT_EQ(editing().tool(), c.toolAfter) << c.name;
        EXPECT_EQ(state.annotateMode(), c.annotateAfter) << c.name;
    }

    // Escape with annotate mode off leaves the tool alone.
    editing().setTool(AnnotationEditTool::pen);
    QTest::keyClick(area, Qt::Key_Escape);
    EXPECT_EQ(editing().tool(), AnnotationEditTool::pen);
}

// The drawing and the layout have separate histories. A rectangle is drawn, undone and redone by
// key while the layout's undo state is compared before and after.
TEST_F(PreviewAreaTest, CtrlZInAnnotateModeUndoesTheDrawingAndIsIdleOtherwise)
{
    addShots(1);
    state.setAnnotateMode(true);
    ASSERT_EQ(area->shown(), Shown::editCanvas);
    editing().setTool(AnnotationEditTool::rectangle);
    drag({80, 70}, {200, 150});
    ASSERT_EQ(document().items().size(), 1);
    const int layoutSteps = model.canUndo();

    area->editCanvas()->setFocus();
    QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(document().items().isEmpty());
    QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(document().items().size(), 1);
    EXPECT_EQ(model.canUndo(), layoutSteps); // the layout's own steps are not touched

    // With annotate mode off the bar's keys are gone with it.
    state.setAnnotateMode(false);
    QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(document().items().size(), 1);
}

// Runs for the static preview and then for the edit canvas. A new style changes the content's
// size, yet the same zoom view must keep its zoom and its scroll position.
TEST_F(PreviewAreaTest, TheUsersZoomAndScrollSurviveAStyleChange)
{
    // Tall enough to fill the canvas at 1:1 so it scrolls.
    addShots(1, {600, 900});
    for (bool annotate : {false, true}) {
        state.setAnnotateMode(annotate);
        ZoomableCanvas* zoom = area->zoom();
        ASSERT_NE(zoom, nullptr);
        zoom->setZoom(2, false);
        // A scroll bar clamps to its range, so 300 has to lie inside it both before and after the
        // change.
        zoom->verticalScrollBar()->setValue(300);
        const QSizeF before = zoom->contentSize();

        StitchStyle style = model.style();
        // The paddings add up: 20 more in the first pass and 40 on top of that in the second, so
        // the size changes both times.
        style.outerPadding += annotate ? 40 : 20;
        model.setStyle(style);
        model.renderNow();

        // The same object, not a new one: a rebuilt view would start without the user's zoom and
        // scroll.
        EXPECT_EQ(area->zoom(), zoom) << annotate;
        EXPECT_NE(zoom->contentSize(), before) << annotate;
        EXPECT_EQ(zoom->contentSize(), area->previewContentSize()) << annotate;
        EXPECT_EQ(zoom->manualZoom(), 2.0) << annotate;
        EXPECT_EQ(zoom->verticalScrollBar()->value(), 300) << annotate;
        if (annotate) {
            ASSERT_NE(area->editCanvas(), nullptr);
            EXPECT_EQ(area->editCanvas()->canvasSize(), area->previewContentSize());
            EXPECT_EQ(area->editCanvas()->image().cacheKey(), model.preview().cacheKey());
        }
    }
}

TEST_F(PreviewAreaTest, TheBendCoachmarkFadesUnlessMotionIsReduced)
{
    // Turns motion back on, against what SetUp chose, so the fade takes time and its middle can be
    // seen.
    ReducedMotion::setOverride(false);
    addShots(1);
    state.setAnnotateMode(true);
    document().add(item(AnnotationKind::arrow, {{80, 80}, {200, 120}}));
    editing().setArrowBendCount(0);
    // With the tool and the bend count already right, selecting the arrow is the one condition
    // still open.
    editing().setTool(AnnotationEditTool::select);
    ArrowBendCoachmark* coachmark = area->coachmark();
    ASSERT_NE(coachmark, nullptr);
    ASSERT_FALSE(coachmark->isVisible());

    editing().setSelectedID(document().items().constFirst().id);
    // isShowing tells where the coachmark is heading and isVisible whether it is still on screen;
    // they part while it fades out.
    EXPECT_TRUE(coachmark->isShowing());
    EXPECT_TRUE(coachmark->isVisible()); // fading in

    editing().setSelectedID(std::nullopt);
    EXPECT_FALSE(coachmark->isShowing());
    EXPECT_TRUE(coachmark->isVisible()); // still fading out
    EXPECT_TRUE(QTest::qWaitFor([&] { return !coachmark->isVisible(); }, 20000));
}
