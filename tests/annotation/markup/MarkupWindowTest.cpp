/*
 * Drives the markup window from opening to closing and checks what it hands on. A controller's
 * present() takes an image, a callback for Done and an optional one for the stitch tray, and opens
 * a MarkupView. The tests change that view's state and document, or click its buttons by object
 * name, then look at the exported image, the window and the markup entry in ActivationPolicyGate.
 * Done, Cancel, closing or another present() ends the view, so a reference to it must not be used
 * afterwards. Drawings and crops are given in canvas units, which differ from image pixels when
 * the image was scaled down to fit.
 */
#include "annotation/markup/AnnotationEditCanvas.h"
#include "annotation/markup/AnnotationEditToolbar.h"
#include "annotation/markup/AnnotationEditingState.h"
#include "annotation/markup/AnnotationItemBar.h"
#include "annotation/markup/MarkupController.h"
#include "annotation/markup/MarkupView.h"
#include "annotation/model/AnnotationDocument.h"
#include "app/ActivationPolicyGate.h"
#include "support/TempDefaults.h"

#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace vantrel;
using namespace vantrel::test;

namespace {

QImage solid(int width, int height, QColor color = QColor(20, 120, 220))
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

// The points are canvas units, not image pixels: on a 1720 pixel wide image, x = 860 is the right
// edge.
AnnotationItem arrow(QPointF from, QPointF to)
{
    AnnotationItem item;
    item.kind = AnnotationKind::arrow;
    item.points = {from, to};
    item.color = {1, 0, 0, 1};
    item.lineWidth = 6;
    return item;
}

// The holders are kept per process, not per controller, so a window left open would show up here
// as well.
bool holdsMarkup()
{
    return ActivationPolicyGate::holders().contains(ActivationHolder::markup);
}

// Searches the whole widget tree and gives null when no push button has that name; a label of the
// same name does not count.
QPushButton* button(const QWidget& window, const char* name)
{
    return window.findChild<QPushButton*>(QString::fromLatin1(name));
}

// gtest builds a new fixture for each test, so the temporary defaults are in place before a body
// makes its controller and go only after that controller is destroyed.
class MarkupWindowTest : public ::testing::Test {
protected:
    TempDefaults defaults;
};

} // namespace

TEST(MarkupGeometryTest, CanvasSizeFitsTheImageInto860WithoutEnlarging)
{
    struct Case {
        QSize pixels;
        QSizeF canvas;
    };
    // The longer side is brought down to 860 and the other follows: 1720 × 1000 is halved to 860 ×
    // 500, and 1000 × 2000 is scaled by 0.43 to 430 × 860. A very thin image may end up less than
    // one unit wide, as 1 × 3000 does with about 0.29. An image with a zero side has no
    // proportions to keep and gets the full 860 square.
    const Case cases[] = {
        {{1720, 1000}, {860, 500}}, {{600, 400}, {600, 400}},         {{1000, 2000}, {430, 860}},
        {{1, 1}, {1, 1}},           {{1, 3000}, {860.0 / 3000, 860}}, {{0, 500}, {860, 860}},
        {{500, 0}, {860, 860}},     {{860, 860}, {860, 860}},
    };
    for (const Case& c : cases) {
        const QSizeF size = MarkupView::canvasSize(c.pixels);
        EXPECT_DOUBLE_EQ(size.width(), c.canvas.width()) << c.pixels.width() << "x" << c.pixels.height();
        EXPECT_DOUBLE_EQ(size.height(), c.canvas.height()) << c.pixels.width() << "x" << c.pixels.height();
    }
}

TEST(MarkupGeometryTest, SizeReadoutNamesTheCropsPixelsOrTheImages)
{
    struct Case {
        QSize pixels;
        std::optional<QRectF> crop;
        const char* text;
    };
    // Crops are in canvas units and the text is in pixels. At scale 2 the crop from 0.2 to 0.5
    // covers pixels 0.4 to 1.0 and reads as one whole pixel. A 600 × 400 image is not scaled, so
    // its crop from (500, 300) to (700, 500) keeps only the 100 × 100 inside. A crop without area
    // counts as no crop.
    const Case cases[] = {
        {{1720, 1000}, std::nullopt, "1720×1000 px"},
        // Canvas 860 × 500: scale 2.
        {{1720, 1000}, QRectF(10, 10, 100, 50), "200×100 px (cropped)"},
        {{1720, 1000}, QRectF(0.2, 0.2, 0.3, 0.3), "1×1 px (cropped)"},
        // Partly outside: clipped to the image.
        {{600, 400}, QRectF(500, 300, 200, 200), "100×100 px (cropped)"},
        // Wholly outside: the plain size.
        {{600, 400}, QRectF(700, 0, 50, 50), "600×400 px"},
        {{600, 400}, QRectF(10, 10, 0, 50), "600×400 px"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MarkupView::outputSizeText(c.pixels, c.crop), QString::fromUtf8(c.text)) << c.text;
}

TEST(ArrowBendBadgeTest, DrawsTheDiamondInTheAccentAndNothingWhenTooSmall)
{
    QImage image(15, 15, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The braces end the painter before the pixels are read.
        QPainter painter(&image);
        paintArrowBendBadge(painter, {0, 0}, {15, 15});
    }
    // The left corner of the diamond is the accent; the corners of the square stay clear.
    EXPECT_EQ(QColor(image.pixel(3, 7)).red(), 255);
    EXPECT_GT(qAlpha(image.pixel(3, 7)), 200);
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(image.pixel(14, 14)), 0);

    QImage tiny(1, 1, QImage::Format_ARGB32_Premultiplied);
    tiny.fill(Qt::transparent);
    {
        QPainter painter(&tiny);
        // At 1.5 units a side no room is left for a diamond, so the single pixel must stay clear.
        paintArrowBendBadge(painter, {0, 0}, {1.5, 1.5});
    }
    EXPECT_EQ(qAlpha(tiny.pixel(0, 0)), 0);
}

// The window keeps its tools' style (shared with the stitch tray) in the store the controller
// was handed, never in the standard one.
TEST_F(MarkupWindowTest, KeepsTheToolsStyleInTheStoreItIsHanded)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    UserDefaults own(folder.filePath(QStringLiteral("own.json")));
    // Set before the controller exists, so that the window has to read it on opening to report 2.
    own.set(QStringLiteral("annotation.arrowBendCount"), qint64(2));
    MarkupController controller(own);
    controller.present(solid(64, 48), [](const QImage&) {}, {});
    ASSERT_NE(controller.window(), nullptr);
    AnnotationEditingState& state = controller.window()->state();
    EXPECT_EQ(state.arrowBendCount(), 2);
    state.setArrowBendCount(3);
    // The new count is in the store at once, without waiting for the window to close.
    EXPECT_EQ(own.integer(QStringLiteral("annotation.arrowBendCount")), 3);
    EXPECT_FALSE(UserDefaults::standard().contains(QStringLiteral("annotation.arrowBendCount")));
    controller.close();
}

TEST_F(MarkupWindowTest, DoneWithNothingDrawnHandsOnTheVeryImageThenCloses)
{
    MarkupController controller{UserDefaults::standard()};
    // Kept so that its cache key can be compared with the result's.
    const QImage image = solid(640, 360);
    std::optional<QImage> exported;
    bool windowOpenDuringCallback = false;
    controller.present(image,
                       [&](const QImage& result) {
                           exported = result;
                           // Recorded inside the callback because the order matters: the result is
                           // handed on while the window still exists, and the window closes after
                           // that.
                           windowOpenDuringCallback = controller.window() != nullptr;
                       },
                       {});
    ASSERT_NE(controller.window(), nullptr);
    EXPECT_TRUE(holdsMarkup());
    EXPECT_EQ(controller.window()->windowTitle(), QStringLiteral("Annotate image"));
    EXPECT_EQ(button(*controller.window(), "markupSizeReadout"), nullptr);

    button(*controller.window(), "markupDone")->click();
    ASSERT_TRUE(exported);
    // Equal cache keys mean that both images share the same pixel data, so nothing was repainted
    // or converted on the way.
    EXPECT_EQ(exported->cacheKey(), image.cacheKey());
    EXPECT_TRUE(windowOpenDuringCallback);
    EXPECT_EQ(controller.window(), nullptr);
    EXPECT_FALSE(holdsMarkup());
}

TEST_F(MarkupWindowTest, DoneWithACropHandsOnTheCroppedPixelsTheReadoutNamed)
{
    MarkupController controller{UserDefaults::standard()};
    std::optional<QImage> exported;
    controller.present(solid(1720, 1000), [&](const QImage& result) { exported = result; }, {});
    MarkupView& view = *controller.window();
    QPushButton* apply = button(view, "markupApplyCrop");
    QPushButton* reset = button(view, "markupResetCrop");
    // Either the button itself or the group around it may be what is hidden.
    EXPECT_TRUE(apply->isHidden() || !apply->parentWidget()->isVisible());

    view.state().setTool(AnnotationEditTool::crop);
    // The crop tool alone is not enough; Apply needs a draft to work on.
    EXPECT_FALSE(apply->isEnabled());
    view.state().setCropDraft(QRectF(10, 10, 100, 50));
    EXPECT_TRUE(apply->isEnabled());
    apply->click();
    // Applying moves the draft into the document and clears it from the state, while the crop tool
    // stays on for another try.
    EXPECT_EQ(view.document().cropRect(), QRectF(10, 10, 100, 50));
    EXPECT_FALSE(view.state().cropDraft());
    EXPECT_EQ(view.state().tool(), AnnotationEditTool::crop);
    EXPECT_FALSE(reset->isHidden());
    const QLabel* readout = view.findChild<QLabel*>(QStringLiteral("markupSizeReadout"));
    EXPECT_EQ(readout->text(), QStringLiteral("200×100 px (cropped)"));

    // The crop controls stay with any tool once there is a crop.
    view.state().setTool(AnnotationEditTool::pen);
    EXPECT_FALSE(reset->parentWidget()->isHidden());

    button(view, "markupDone")->click();
    ASSERT_TRUE(exported);
    // The canvas is 860 wide for 1720 pixels, so a crop of 100 × 50 units comes out as 200 × 100
    // pixels.
    EXPECT_EQ(exported->size(), QSize(200, 100));
}

// The toolbar's controls never sit on each other: the window is never narrower than the
// toolbar needs, also once the crop controls show.
TEST_F(MarkupWindowTest, TheToolbarsControlsNeverOverlap)
{
    MarkupController controller{UserDefaults::standard()};
    controller.present(solid(1600, 1000), [](const QImage&) {}, {});
    MarkupView& view = *controller.window();
    auto* toolbar = view.findChild<AnnotationEditToolbar*>();
    ASSERT_NE(toolbar, nullptr);
    const auto expectApart = [&](const char* when) {
        // Lets the layout react to the last change first, so that the resize meets the toolbar's
        // current minimum width.
        QCoreApplication::processEvents();
        view.resize(720, 560); // as small as a user can make it
        QCoreApplication::processEvents();
        QList<QRect> boxes;
        // Only direct children are compared, since a control always lies within the group that
        // holds it. Hidden ones are left out because their geometry need not be up to date.
        for (QWidget* child : toolbar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (child->isVisible())
                boxes << child->geometry();
        for (qsizetype i = 0; i < boxes.size(); ++i)
            for (qsizetype k = i + 1; k < boxes.size(); ++k)
                EXPECT_FALSE(boxes[i].intersects(boxes[k])) << when << ": controls " << i << " and " << k;
        // The window may stay wider than the 720 asked for when the toolbar needs more, but it
        // must not be narrower.
        EXPECT_GE(view.width(), 720) << when;
    };
    expectApart("no crop");
    view.state().setTool(AnnotationEditTool::crop);
    expectApart("crop tool");
    // Sets the crop in the document directly, so the controls that come with an applied crop are
    // measured too.
    view.document().setCrop(QRectF(10, 10, 300, 200));
    expectApart("a crop");
}

// Odd sizes open, take a drawing and flatten to their own size.
TEST_F(MarkupWindowTest, TinyAndOnePixelWideImagesOpenDrawAndFlatten)
{
    // These images are not scaled, so a canvas can be a single unit wide while the badge's font
    // size is 40. The drawings reach far past the edges, yet the result must keep the image's own
    // size.
    for (const QSize size : {QSize(1, 1), QSize(1, 400), QSize(400, 1), QSize(2, 3)}) {
        MarkupController controller{UserDefaults::standard()};
        std::optional<QImage> exported;
        controller.present(solid(size.width(), size.height()), [&](const QImage& result) { exported = result; }, {});
        MarkupView& view = *controller.window();
        const QSizeF canvas = MarkupView::canvasSize(size);
        view.document().add(arrow({0, 0}, {canvas.width(), canvas.height()}));
        AnnotationItem badge;
        badge.kind = AnnotationKind::sticker;
        badge.points = {{canvas.width() / 2, canvas.height() / 2}};
        badge.text = QStringLiteral("1");
        badge.fontSize = 40;
        view.document().add(badge);
        // Covers the whole canvas, so the redaction too has to cope with an area one pixel wide.
        view.document().addRedaction(QRectF(QPointF(), canvas));
        // Gives the canvas a chance to paint these items before Done.
        QCoreApplication::processEvents();
        button(view, "markupDone")->click();
        ASSERT_TRUE(exported) << size.width() << "x" << size.height() << ": " << view.errorText().toStdString();
        EXPECT_EQ(exported->size(), size);
    }
}

TEST_F(MarkupWindowTest, AnyToolButCropDiscardsTheCropDraft)
{
    MarkupController controller{UserDefaults::standard()};
    controller.present(solid(100, 100), [](const QImage&) {}, {});
    AnnotationEditingState& state = controller.window()->state();
    state.setTool(AnnotationEditTool::crop);
    state.setCropDraft(QRectF(1, 1, 50, 50));
    // Choosing crop again while it is on must keep the draft; Escape then goes to select, and that
    // change of tool discards it.
    state.setTool(AnnotationEditTool::crop);
    EXPECT_TRUE(state.cropDraft());
    QTest::keyClick(controller.window(), Qt::Key_Escape);
    EXPECT_EQ(state.tool(), AnnotationEditTool::select);
    EXPECT_FALSE(state.cropDraft());
}

TEST_F(MarkupWindowTest, EscapeOrCtrlPeriodEndsTextEditingAndSelectsTheSelectTool)
{
    for (const QKeySequence& key : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_Period)}) {
        MarkupController controller{UserDefaults::standard()};
        controller.present(solid(300, 200), [](const QImage&) {}, {});
        MarkupView& view = *controller.window();
        AnnotationItem text;
        text.kind = AnnotationKind::text;
        text.points = {{50, 50}};
        // Only white space, so ending the editing removes the item instead of keeping an invisible
        // one, and the selection goes with it.
        text.text = QStringLiteral(" \n ");
        view.document().add(text);
        const QUuid id = view.document().items().constFirst().id;
        view.state().setSelectedID(id);
        view.state().setEditingTextID(id);
        view.state().setTool(AnnotationEditTool::text);
        QTest::keySequence(&view, key);
        EXPECT_TRUE(view.document().items().isEmpty()) << key.toString().toStdString();
        EXPECT_FALSE(view.state().editingTextID());
        EXPECT_FALSE(view.state().selectedID());
        EXPECT_EQ(view.state().tool(), AnnotationEditTool::select);
    }
}

TEST_F(MarkupWindowTest, AFailedFlatteningKeepsTheWindowWithTheErrorLine)
{
    MarkupController controller{UserDefaults::standard()};
    bool called = false;
    // Past the size cap in width: the flattening yields nothing.
    controller.present(solid(20'001, 2), [&](const QImage&) { called = true; }, {});
    MarkupView& view = *controller.window();
    // Something has to be drawn, since an untouched image is handed on without flattening. The
    // canvas is 860 wide and only 2 × 860 / 20001, or about 0.086, high, hence the tiny y values.
    view.document().add(arrow({1, 0.01}, {800, 0.05}));
    button(view, "markupDone")->click();
    EXPECT_FALSE(called);
    // Done closes the window only after a result was handed on, so the drawing is not lost with a
    // failed one.
    ASSERT_NE(controller.window(), nullptr);
    EXPECT_EQ(view.errorText(), QStringLiteral("Could not produce the resulting image."));
    // It can still be cancelled.
    button(view, "markupCancel")->click();
    EXPECT_EQ(controller.window(), nullptr);
    EXPECT_FALSE(holdsMarkup());
}

TEST_F(MarkupWindowTest, ANewPresentReplacesTheWindowWithoutItsCallbacks)
{
    MarkupController controller{UserDefaults::standard()};
    int firstCalls = 0;
    controller.present(solid(50, 50), [&](const QImage&) { ++firstCalls; }, {});
    // A guarded pointer, because replacing the window may delete it at once or later; gone and
    // merely hidden both count as replaced.
    const QPointer<MarkupView> first = controller.window();
    controller.present(solid(60, 60), [](const QImage&) {}, {});
    EXPECT_NE(controller.window(), first.data());
    EXPECT_TRUE(first.isNull() || !first->isVisible());
    EXPECT_EQ(firstCalls, 0);
    // The new window holds the entry now. One close() must release it, although two windows were
    // opened.
    EXPECT_TRUE(holdsMarkup());
    controller.close();
    EXPECT_FALSE(holdsMarkup());
}

TEST_F(MarkupWindowTest, TheCloseButtonReleasesTheHolderOnceAndCallsNothing)
{
    MarkupController controller{UserDefaults::standard()};
    // Counts both changes of window(): one when the window opens and one when it closes.
    QSignalSpy changed(&controller, &MarkupController::windowChanged);
    bool called = false;
    // Both callbacks set the same flag, so a call to either would show.
    controller.present(
        solid(50, 50), [&](const QImage&) { called = true; }, [&](const QImage&) { called = true; });
    controller.window()->close();
    EXPECT_EQ(controller.window(), nullptr);
    EXPECT_FALSE(holdsMarkup());
    EXPECT_FALSE(called);
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(MarkupWindowTest, AddToStitchTrayWaitsForTheTray)
{
    MarkupController controller{UserDefaults::standard()};
    // With an empty third callback there is no tray to add to, so the button is there but
    // disabled.
    controller.present(solid(50, 50), [](const QImage&) {}, {});
    QPushButton* add = button(*controller.window(), "markupAddToTray");
    EXPECT_FALSE(add->isEnabled());

    std::optional<QImage> added;
    controller.present(
        solid(50, 50), [](const QImage&) {}, [&](const QImage& image) { added = image; });
    // Adding to the tray ends the window just as Done does.
    button(*controller.window(), "markupAddToTray")->click();
    EXPECT_TRUE(added);
    EXPECT_EQ(controller.window(), nullptr);
}

TEST_F(MarkupWindowTest, TheBendCoachmarkFollowsSelectionToolAndBendCount)
{
    MarkupController controller{UserDefaults::standard()};
    controller.present(solid(400, 300), [](const QImage&) {}, {});
    MarkupView& view = *controller.window();
    view.document().add(arrow({10, 10}, {200, 100}));
    // Differs from the arrow in its kind and end point, so the box case shows that the selected
    // item must be an arrow.
    AnnotationItem box = arrow({10, 10}, {100, 100});
    box.kind = AnnotationKind::rectangle;
    view.document().add(box);
    const QUuid arrowID = view.document().items().at(0).id;
    const QUuid boxID = view.document().items().at(1).id;

    struct Case {
        std::optional<QUuid> selected;
        AnnotationEditTool tool;
        int bends;
        bool shows;
    };
    // The coachmark needs three things together: a selected arrow, the select or arrow tool, and
    // fewer than three bends. The case with three bends stays last, because the count it leaves
    // behind is what the second window below starts from.
    const Case cases[] = {
        {arrowID, AnnotationEditTool::select, 0, true},       {arrowID, AnnotationEditTool::arrow, 2, true},
        {arrowID, AnnotationEditTool::pen, 0, false},         {boxID, AnnotationEditTool::select, 0, false},
        {std::nullopt, AnnotationEditTool::select, 0, false}, {arrowID, AnnotationEditTool::select, 3, false},
    };
    for (const Case& c : cases) {
        view.state().setSelectedID(c.selected);
        view.state().setTool(c.tool);
        view.state().setArrowBendCount(c.bends);
        EXPECT_EQ(view.showsBendCoachmark(), c.shows) << static_cast<int>(c.tool) << " bends " << c.bends;
    }
    // Once three arrows were bent it never shows again, in a later window too.
    controller.present(solid(400, 300), [](const QImage&) {}, {});
    // The earlier view was replaced by this present(), so everything below goes through the new
    // one.
    MarkupView& next = *controller.window();
    next.document().add(arrow({10, 10}, {200, 100}));
    next.state().setSelectedID(next.document().items().at(0).id);
    next.state().setTool(AnnotationEditTool::select);
    EXPECT_FALSE(next.showsBendCoachmark());
}

// A selected text's or sticker's item bar stays while it is selected, whatever the tool; Esc
// and Ctrl+. end the text editing and pick the select tool, and the item stays selected.
TEST_F(MarkupWindowTest, TheItemBarStaysWhileTheItemIsSelectedWhateverTheTool)
{
    // Counts the bars on screen rather than those that exist, since a hidden bar is still found as
    // a child.
    const auto visibleBars = [](const QWidget& window) {
        int shown = 0;
        for (const auto* bar : window.findChildren<AnnotationItemBar*>())
            shown += bar->isVisible();
        return shown;
    };
    struct Case {
        const char* name;
        AnnotationKind kind;
        std::function<void(MarkupView&)> act;
        AnnotationEditTool toolAfter;
    };
    const Case cases[] = {
        {"text, another tool", AnnotationKind::text,
         [](MarkupView& view) { view.state().setTool(AnnotationEditTool::rectangle); }, AnnotationEditTool::rectangle},
        {"sticker, another tool", AnnotationKind::sticker,
         [](MarkupView& view) { view.state().setTool(AnnotationEditTool::pen); }, AnnotationEditTool::pen},
        {"text, Esc", AnnotationKind::text, [](MarkupView& view) { QTest::keyClick(&view, Qt::Key_Escape); },
         AnnotationEditTool::select},
        {"text, Ctrl+.", AnnotationKind::text,
         [](MarkupView& view) { QTest::keyClick(&view, Qt::Key_Period, Qt::ControlModifier); },
         AnnotationEditTool::select},
        {"sticker, Esc", AnnotationKind::sticker, [](MarkupView& view) { QTest::keyClick(&view, Qt::Key_Escape); },
         AnnotationEditTool::select},
    };
    for (const Case& c : cases) {
        MarkupController controller{UserDefaults::standard()};
        controller.present(solid(600, 400), [](const QImage&) {}, {});
        MarkupView& view = *controller.window();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        AnnotationItem item;
        item.kind = c.kind;
        item.points = {{200, 200}};
        // The text must not be blank, because ending the editing would then remove the item along
        // with its bar.
        item.text = c.kind == AnnotationKind::text ? QStringLiteral("Hello") : QString();
        if (c.kind == AnnotationKind::sticker)
            item.emoji = QString(QChar(0x2B50));
        // The tool is set before the item is selected, so that only the case's own action changes
        // the tool while the bar shows.
        view.state().setTool(c.kind == AnnotationKind::text ? AnnotationEditTool::text : AnnotationEditTool::emoji);
        view.document().add(item);
        const QUuid id = view.document().items().constFirst().id;
        view.state().setSelectedID(id);
        if (c.kind == AnnotationKind::text)
            view.state().setEditingTextID(id);
        QCoreApplication::processEvents();
        ASSERT_EQ(visibleBars(view), 1) << c.name;

        c.act(view);
        QCoreApplication::processEvents();
        EXPECT_EQ(view.state().tool(), c.toolAfter) << c.name;
        // Esc and Ctrl+. end the editing; another tool leaves it to the canvas's own rules.
        if (c.toolAfter == AnnotationEditTool::select) {
            EXPECT_FALSE(view.state().editingTextID()) << c.name;
        }
        // Escape leaves the selection alone here, unlike with a blank text, which is removed.
        EXPECT_EQ(view.state().selectedID(), id) << c.name;
        EXPECT_EQ(visibleBars(view), 1) << c.name;
    }
}

// Picking the crop tool and starting a crop leave the window's size and the picture's place
// alone: the crop controls have their room in the toolbar from the start.
TEST_F(MarkupWindowTest, TheCropToolMovesNeitherTheWindowNorThePicture)
{
    // One image that fits the canvas limit at its own size and one that is scaled down to 860 ×
    // 537.5.
    for (const QSize size : {QSize(550, 390), QSize(1600, 1000)}) {
        MarkupController controller{UserDefaults::standard()};
        controller.present(solid(size.width(), size.height()), [](const QImage&) {}, {});
        MarkupView& view = *controller.window();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        auto* canvas = view.findChild<AnnotationEditCanvas*>();
        ASSERT_NE(canvas, nullptr);
        // Handles pending events first, so a layout change that was only scheduled is seen. The
        // canvas is measured in the window's own coordinates, so moving the window on the screen
        // makes no difference.
        const auto where = [&] {
            QCoreApplication::processEvents();
            return std::pair{view.size(), QRect(canvas->mapTo(&view, QPoint(0, 0)), canvas->size())};
        };
        const auto before = where();
        view.state().setTool(AnnotationEditTool::crop);
        EXPECT_EQ(where(), before) << "crop tool, " << size.width() << "x" << size.height();
        view.state().setCropDraft(QRectF(10, 10, 100, 80));
        EXPECT_EQ(where(), before) << "crop draft, " << size.width() << "x" << size.height();
    }
}

// The text being typed sits where the committed text is drawn: ending the editing does not
// move it sideways, at any zoom.
TEST_F(MarkupWindowTest, ACommittedTextStaysWhereItWasTyped)
{
    const QColor ink(128, 0, 128); // a colour no control of the window uses
    // Gives the smallest rectangle around the ink-coloured pixels in the area, or an empty one
    // when there are none. Red and blue may be off by up to 39 and green must be below 60. A pixel
    // half blended with white, about (191, 127, 191), is left out, so soft glyph edges do not
    // widen the box.
    const auto inkBox = [&ink](const QImage& shot, const QRect& area) {
        QRect box;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                if (std::abs(c.red() - ink.red()) < 40 && c.green() < 60 && std::abs(c.blue() - ink.blue()) < 40)
                    box |= QRect(x, y, 1, 1);
            }
        }
        return box;
    };
    // At 1200 × 800 the image is scaled down to 860 wide and at 500 × 300 it is not, so two
    // different scales are covered. The text's point at (200, 150) lies within both canvases.
    for (const QSize size : {QSize(1200, 800), QSize(500, 300)}) {
        MarkupController controller{UserDefaults::standard()};
        controller.present(solid(size.width(), size.height(), Qt::white), [](const QImage&) {}, {});
        MarkupView& view = *controller.window();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        auto* canvas = view.findChild<AnnotationEditCanvas*>();
        AnnotationItem text;
        text.kind = AnnotationKind::text;
        text.points = {{200, 150}};
        text.color = AnnotationColor::fromQColor(ink);
        text.fontSize = 30;
        view.document().add(text);
        const QUuid id = view.document().items().constFirst().id;
        view.state().setSelectedID(id);
        view.state().setEditingTextID(id);
        QCoreApplication::processEvents();
        // Editing puts the focus in the text field, and the typed keys have to go there rather
        // than to the window.
        QWidget* field = QApplication::focusWidget();
        ASSERT_NE(field, nullptr);
        QTest::keyClicks(field, QStringLiteral("Hi there"));
        QCoreApplication::processEvents();
        const QRect area(canvas->mapTo(&view, QPoint(0, 0)), canvas->size());
        // Each box once the text shows whole (the field and the canvas lay out on later events).
        const auto settled = [&] {
            QRect box;
            // Polls until two grabs in a row give the same box with some ink in it. The first poll
            // cannot succeed, because the box starts out empty, so a half-finished layout is not
            // taken for the final one.
            EXPECT_TRUE(QTest::qWaitFor([&] {
                const QRect now = inkBox(view.grab().toImage(), area);
                const bool same = !now.isEmpty() && now == box;
                box = now;
                return same;
            }));
            return box;
        };
        const QRect typed = settled();
        QTest::keyClick(&view, Qt::Key_Escape);
        // Makes sure the editing took over the typed text, so that the second box measures the
        // committed drawing.
        ASSERT_EQ(view.document().items().constFirst().text, QStringLiteral("Hi there"));
        const QRect committed = settled();
        // The left and top edges tell whether the text moved; three pixels are allowed because
        // field and canvas draw the glyphs separately.
        EXPECT_NEAR(committed.left(), typed.left(), 3) << size.width() << "x" << size.height();
        EXPECT_NEAR(committed.top(), typed.top(), 3) << size.width() << "x" << size.height();
    }
}
