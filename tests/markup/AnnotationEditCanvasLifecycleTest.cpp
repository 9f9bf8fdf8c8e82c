/*
 * Sends mouse, key and window events straight to an annotation canvas and checks what they leave
 * in the document, the editing state and the canvas's own child widgets. The document holds items,
 * blur rectangles, crop and undo steps; the state holds the tool, the selection and the text being
 * edited. The canvas reacts to changes in both, so tests alter either one directly and expect the
 * canvas to have followed by the next line. Points are given in document units and pass through
 * the crop origin and the zoom on their way to widget positions.
 */
#include "annotation/markup/AnnotationEditCanvas.h"
#include "annotation/markup/AnnotationEditingState.h"
#include "annotation/model/AnnotationDocument.h"
#include "annotation/markup/MovableSticker.h"
#include "annotation/markup/MovableText.h"
#include "annotation/model/AnnotationRendering.h"
#include "tray/canvas/ZoomableCanvas.h"

#include "support/TempDefaults.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// Bundles one canvas with a document and state of its own, so that a case made in a loop starts
// with no selection, items or undo steps from the one before.
class Canvas {
public:
    // By default there is no image; the document size of 400 × 300 is given separately, so
    // geometry and editing work without one.
    explicit Canvas(const QImage& image = QImage()) : state(temp.defaults())
    {
        canvas = std::make_unique<AnnotationEditCanvas>(image, QSizeF(400, 300), document, state);
        canvas->show();
    }

    // Delivers the event synchronously at the widget position of a document point. With a zoom of
    // 2 and a crop starting at (50, 40), the point (100, 80) is sent as (100, 80). A move names no
    // button as its cause but reports the given one as held, even when no press came before.
    void mouse(QEvent::Type type, QPointF documentPoint, Qt::MouseButton button = Qt::LeftButton)
    {
        const QPointF local = canvas->mapFromDocument(documentPoint);
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent event(type, local, canvas->mapToGlobal(local), type == QEvent::MouseMove ? Qt::NoButton : button,
                          buttons, Qt::NoModifier);
        QApplication::sendEvent(canvas.get(), &event);
    }

    // Adds a text centred on the point, neither selected nor in editing; a test sets those in the
    // state. The id belongs to the item before it is added, so it can be returned to look the item
    // up later.
    QUuid addText(QPointF at, const QString& text)
    {
        AnnotationItem item;
        item.kind = AnnotationKind::text;
        item.points = {at};
        item.text = text;
        item.fontSize = 30;
        item.width = 260;
        document.add(item);
        return item.id;
    }

    QUuid addSticker(QPointF at)
    {
        AnnotationItem item;
        item.kind = AnnotationKind::sticker;
        item.points = {at};
        item.text = QStringLiteral("1");
        item.fontSize = 40;
        document.add(item);
        return item.id;
    }

    // The state is built from these settings, and the canvas works on the document and state. The
    // canvas comes last and so is destroyed before anything it refers to.
    TempDefaults temp;
    AnnotationDocument document;
    AnnotationEditingState state;
    std::unique_ptr<AnnotationEditCanvas> canvas;
};

// Every way the canvas ends in-place editing: the edited text, left blank, is dropped with its
// selection; the editing id is cleared whatever the text holds.
TEST(AnnotationEditCanvasLifecycleTest, EndsTextEditing)
{
    struct Case {
        const char* name;
        // Takes the canvas as a parameter, since each trigger runs on two separate canvases: blank
        // text and kept text.
        std::function<void(Canvas&)> trigger;
        AnnotationEditTool toolAfter;
        // A kept text stays selected, except where the press itself selects what it hits.
        bool keepsSelection = true;
    };
    // Each case starts with the rectangle tool, so toolAfter is either that tool left alone or a
    // switch to select. The presses at (300, 250) miss the text: centred at x = 100 and 260 wide,
    // it reaches no further than x = 230.
    const QList<Case> cases{
        {"a press with the rectangle tool",
         [](Canvas& f) {
             // There is no release, so the press begins a rectangle without adding it. The commit
             // count below therefore covers the text alone.
             f.mouse(QEvent::MouseButtonPress, {300, 250});
         },
         AnnotationEditTool::rectangle},
        {"a press with the select tool",
         [](Canvas& f) {
             // The press hits empty canvas, which clears the selection even when the text is kept.
             f.state.setTool(AnnotationEditTool::select);
             f.mouse(QEvent::MouseButtonPress, {300, 250});
         },
         AnnotationEditTool::select, false},
        {"the window going inactive",
         [](Canvas& f) {
             // Sent directly, so the outcome does not depend on the window system really moving
             // the focus.
             QEvent deactivate(QEvent::WindowDeactivate);
             QApplication::sendEvent(f.canvas.get(), &deactivate);
         },
         AnnotationEditTool::rectangle},
        {"a right click",
         [](Canvas& f) {
             f.mouse(QEvent::MouseButtonPress, {300, 250}, Qt::RightButton);
         },
         AnnotationEditTool::select},
        {"Escape",
         [](Canvas& f) {
             QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QApplication::sendEvent(f.canvas.get(), &escape);
         },
         AnnotationEditTool::select},
        {"the owner's call", [](Canvas& f) { f.canvas->returnToSelectTool(); }, AnnotationEditTool::select},
    };
    for (const Case& c : cases) {
        for (const bool blank : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.name << (blank ? ", blank text" : ", with text"));
            Canvas f;
            f.state.setTool(AnnotationEditTool::rectangle);
            // Spaces and a line break count as blank too, not only an empty string.
            const QUuid text = f.addText({100, 100}, blank ? QStringLiteral(" \n ") : QStringLiteral("Kept"));
            f.state.setSelectedID(text);
            f.state.setEditingTextID(text);
            int commits = 0;
            // Installed after the text was added, so only the trigger's work is counted: one
            // commit for dropping a blank text, none for keeping a filled one.
            f.document.setOnCommit([&] { ++commits; });

            c.trigger(f);

            EXPECT_FALSE(f.state.editingTextID());
            EXPECT_EQ(f.document.item(text).has_value(), !blank);
            if (blank || !c.keepsSelection)
                EXPECT_FALSE(f.state.selectedID());
            else
                EXPECT_EQ(f.state.selectedID(), text);
            EXPECT_EQ(commits, blank ? 1 : 0);
            EXPECT_EQ(f.state.tool(), c.toolAfter);
        }
    }
}

// One overlay per text and sticker, centred on the item at (p − v.min) × z, following the zoom,
// the crop and moves, stacked in the items' order under the bend label, gone with its item.
TEST(AnnotationEditCanvasLifecycleTest, PlacesOverlays)
{
    Canvas f;
    QList<QUuid> made;
    // Replaces the real overlays with plain 40 × 20 widgets, whose half size (20, 10) appears in
    // the positions below. Their parent is the canvas, which puts them into its list of children,
    // and made records the calls in order.
    f.canvas->setOverlayFactory([&](AnnotationEditCanvas& canvas, const QUuid& id) {
        made.append(id);
        auto* overlay = new QWidget(&canvas);
        overlay->resize(40, 20);
        return overlay;
    });
    const QUuid text = f.addText({100, 80}, QStringLiteral("Hi"));
    AnnotationItem rect;
    rect.kind = AnnotationKind::rectangle;
    rect.points = {{10, 10}, {60, 60}};
    f.document.add(rect);
    const QUuid sticker = f.addSticker({200, 150});
    EXPECT_EQ(made, (QList<QUuid>{text, sticker}));
    EXPECT_FALSE(f.canvas->overlay(rect.id));

    struct Case {
        qreal zoom;
        std::optional<QRectF> crop;
    };
    // In the last case the visible size is 250 × 200, so the canvas measures 500 × 400. The text
    // at (100, 80) lies (50, 40) inside the crop, its centre lands on (100, 80) and its corner on
    // (80, 70).
    for (const Case& c : {Case{1, std::nullopt}, Case{3, std::nullopt}, Case{2, QRectF(50, 40, 250, 200)}}) {
        SCOPED_TRACE(testing::Message() << "zoom " << c.zoom << (c.crop ? " cropped" : ""));
        f.document.setCrop(c.crop);
        f.canvas->setProperty("canvasZoom", c.zoom);
        const QPointF origin = c.crop ? c.crop->topLeft() : QPointF();
        const QSizeF visible = c.crop ? c.crop->size() : QSizeF(400, 300);
        EXPECT_EQ(f.canvas->size(), (visible * c.zoom).toSize());
        EXPECT_EQ(f.canvas->overlay(text)->pos(), ((QPointF(100, 80) - origin) * c.zoom - QPointF(20, 10)).toPoint());
        EXPECT_EQ(f.canvas->overlay(sticker)->pos(),
                  ((QPointF(200, 150) - origin) * c.zoom - QPointF(20, 10)).toPoint());
    }

    // A moved item takes its overlay along; a resized overlay is centred again.
    f.document.beginContinuousEdit();
    // The crop and zoom of the last case still apply. The sticker's centre is now at (340, 240),
    // so its corner is at (320, 230); after growing to 60 × 40 the corner is at (310, 220) around
    // the same centre.
    f.document.move(sticker, {220, 160});
    f.document.endContinuousEdit();
    EXPECT_EQ(f.canvas->overlay(sticker)->pos(),
              ((QPointF(220, 160) - QPointF(50, 40)) * 2 - QPointF(20, 10)).toPoint());
    f.canvas->overlay(sticker)->resize(60, 40);
    EXPECT_EQ(f.canvas->overlay(sticker)->pos(),
              ((QPointF(220, 160) - QPointF(50, 40)) * 2 - QPointF(30, 20)).toPoint());

    // Sibling widgets are stacked in the order of this list, later ones on top, so an index
    // comparison is enough to check what covers what.
    const QObjectList children = f.canvas->children();
    const auto index = [&](QObject* o) { return children.indexOf(o); };
    EXPECT_LT(index(f.canvas->overlay(text)), index(f.canvas->overlay(sticker)));
    EXPECT_LT(index(f.canvas->overlay(sticker)), index(f.canvas->bendHandleLabel()));

    // The overlay is hidden at once but destroyed through a deferred delete. No event loop runs
    // here, so that event has to be delivered by hand before the pointer turns null.
    QPointer<QWidget> gone = f.canvas->overlay(text);
    f.document.remove(text);
    EXPECT_TRUE(gone->isHidden());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());
    EXPECT_FALSE(f.canvas->overlay(text));
    // Undo brings the item back under the same id. Its old widget is gone, so the factory is asked
    // a third time.
    f.document.undo();
    EXPECT_TRUE(f.canvas->overlay(text));
    EXPECT_EQ(made.size(), 3);
}

// The zoom in use: clamped to 0.05…8, 1 when not finite; events map back through it.
TEST(AnnotationEditCanvasLifecycleTest, ZoomIsClampedAndMapsBothWays)
{
    Canvas f;
    struct Case {
        double set;
        qreal used;
    };
    // Infinity gives 1, not the upper limit of 8: the test for a finite value comes before the
    // clamp.
    for (const Case& c : {Case{1, 1}, Case{0.01, 0.05}, Case{20, 8}, Case{std::nan(""), 1},
                          Case{std::numeric_limits<double>::infinity(), 1}, Case{2.5, 2.5}}) {
        SCOPED_TRACE(c.set);
        f.canvas->setProperty("canvasZoom", c.set);
        EXPECT_EQ(f.canvas->zoom(), c.used);
        // At a zoom of 2.5 the point goes to (307.5, 112.5) and back. QPointF compares with a
        // tolerance, so rounding in the division does not matter.
        EXPECT_EQ(f.canvas->mapToDocument(f.canvas->mapFromDocument({123, 45})), QPointF(123, 45));
    }
}

// By default texts get a MovableText and stickers a MovableSticker, given the canvas's mapping.
TEST(AnnotationEditCanvasLifecycleTest, PlacesTheMovableOverlaysByDefault)
{
    Canvas f;
    // Crop and zoom are set before the items exist, so a new overlay must start with the mapping
    // in use. The changes further down check that existing overlays are told as well.
    f.document.setCrop(QRectF(50, 40, 300, 200));
    f.canvas->setProperty("canvasZoom", 2.0);
    const QUuid text = f.addText({100, 80}, QStringLiteral("Hi"));
    const QUuid sticker = f.addSticker({200, 150});
    auto* movableText = qobject_cast<MovableText*>(f.canvas->overlay(text));
    auto* movableSticker = qobject_cast<MovableSticker*>(f.canvas->overlay(sticker));
    ASSERT_TRUE(movableText);
    ASSERT_TRUE(movableSticker);
    EXPECT_EQ(movableSticker->mapping().z(), 2);
    EXPECT_EQ(movableSticker->mapping().origin, QPointF(50, 40));
    f.canvas->setProperty("canvasZoom", 3.0);
    EXPECT_EQ(movableText->mapping().z(), 3);
    f.document.setCrop(std::nullopt);
    EXPECT_EQ(movableText->mapping().origin, QPointF(0, 0));
}

// Inside the zoomable container the canvas takes its zoom and size from it, and a drag lands
// where it was made in document units, with or without a crop.
TEST(AnnotationEditCanvasLifecycleTest, WorksInsideTheZoomableCanvas)
{
    for (const std::optional<QRectF> crop :
         {std::optional<QRectF>(), std::optional<QRectF>(QRectF(100, 50, 200, 150))}) {
        SCOPED_TRACE(crop ? "cropped" : "whole");
        TempDefaults temp;
        AnnotationDocument document;
        AnnotationEditingState state(temp.defaults());
        document.setCrop(crop);
        auto* canvas = new AnnotationEditCanvas(QImage(), QSizeF(400, 300), document, state);
        // With the crop the content is 200 × 150 and the canvas 800 × 600 at zoom 4; without it,
        // 1600 × 1200.
        const QSizeF contentSize = crop ? crop->size() : QSizeF(400, 300);
        ZoomableCanvas zoomable(contentSize, 400, canvas);
        zoomable.resize(800, 600);
        zoomable.show();
        zoomable.setZoom(4, false);
        ASSERT_EQ(canvas->zoom(), 4);
        EXPECT_EQ(canvas->size(), (contentSize * 4).toSize());

        state.setTool(AnnotationEditTool::rectangle);
        const QPointF origin = crop ? crop->topLeft() : QPointF();
        const auto send = [&](QEvent::Type type, QPointF documentPoint) {
            // Worked out by hand instead of with mapFromDocument, so an error in the canvas's
            // mapping cannot cancel itself out. The press at (150, 100) is sent at (200, 200) with
            // the crop and at (600, 400) without.
            const QPointF local = (documentPoint - origin) * 4;
            QMouseEvent event(type, local, canvas->mapToGlobal(local),
                              type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                              type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(canvas, &event);
        };
        send(QEvent::MouseButtonPress, {150, 100});
        send(QEvent::MouseMove, {170, 120});
        send(QEvent::MouseButtonRelease, {190, 130});
        ASSERT_EQ(document.items().size(), 1);
        // A rectangle keeps only the press and release points; the move in between leaves no
        // trace.
        EXPECT_EQ(document.items().constFirst().points, (QList<QPointF>{{150, 100}, {190, 130}}));
    }
}

// Without an image blur rectangles are grey; the pixelated preview exists only while there are
// blur rectangles or the blur tool is in use, and comes with an image.
TEST(AnnotationEditCanvasLifecycleTest, PixelatedPreviewFollowsItsNeeds)
{
    Canvas f;
    // The blur tool is in use and a blur rectangle follows, so only the missing image can keep the
    // preview from existing.
    f.state.setTool(AnnotationEditTool::blur);
    f.mouse(QEvent::MouseButtonPress, {100, 100});
    f.mouse(QEvent::MouseButtonRelease, {200, 160});
    ASSERT_EQ(f.document.redactions().size(), 1);
    EXPECT_FALSE(f.canvas->hasPixelatedPreview());
    // Samples the middle of the blur rectangle, well away from its edges.
    const QColor grey = f.canvas->grab().toImage().pixelColor(f.canvas->mapFromDocument({150, 130}).toPoint());
    EXPECT_EQ(grey, AnnotationDrawing::blurPlaceholderColor());

    QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
    // Neighbouring pixels differ throughout this pattern: (151, 131) holds red 151, green 131,
    // blue 69, and (152, 132) holds 152, 132, 96. Equal pixels on the canvas can then only come
    // from the pixelation.
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
    f.canvas->setImage(image);
    EXPECT_TRUE(f.canvas->hasPixelatedPreview());
    const QImage shot = f.canvas->grab().toImage();
    // Blocks of 10: two neighbours inside one block agree, where the image itself differs.
    const QPoint p = f.canvas->mapFromDocument({151, 131}).toPoint();
    EXPECT_EQ(shot.pixel(p), shot.pixel(p + QPoint(1, 1)));
    EXPECT_NE(image.pixel(151, 131), image.pixel(152, 132));

    // Both reasons for the preview have to go: leaving the blur tool is not enough while a blur
    // rectangle remains.
    f.state.setTool(AnnotationEditTool::select);
    f.document.remove(f.document.redactions().constFirst().id);
    EXPECT_FALSE(f.canvas->hasPixelatedPreview()) << "dropped with the last blur rectangle";
}

// A tool change in the middle of a drawing drops the half-drawn shape: nothing is added at the
// release, and nothing lingers.
TEST(AnnotationEditCanvasLifecycleTest, ToolChangeDropsTheDraft)
{
    // One tool for a two-point shape, one for a freehand stroke and one for blur, whose draft is
    // kept apart from the others in redactionDraft().
    for (const AnnotationEditTool tool :
         {AnnotationEditTool::rectangle, AnnotationEditTool::pen, AnnotationEditTool::blur}) {
        SCOPED_TRACE(rawValue(tool).toStdString());
        Canvas f;
        f.state.setTool(tool);
        f.mouse(QEvent::MouseButtonPress, {100, 100});
        f.mouse(QEvent::MouseMove, {150, 130});
        f.mouse(QEvent::MouseMove, {200, 160});
        EXPECT_TRUE(f.canvas->draft() || f.canvas->redactionDraft());
        f.state.setTool(AnnotationEditTool::select);
        EXPECT_FALSE(f.canvas->draft());
        EXPECT_FALSE(f.canvas->redactionDraft());
        // The button is still down when the tool changes, so the release arrives afterwards. It
        // must neither finish the shape nor leave an undo step behind.
        f.mouse(QEvent::MouseButtonRelease, {200, 160});
        EXPECT_TRUE(f.document.items().isEmpty());
        EXPECT_TRUE(f.document.redactions().isEmpty());
        EXPECT_FALSE(f.document.canUndo());
    }
}

// The hand cursor over a handle goes back to the arrow when the tool or the selection changes.
TEST(AnnotationEditCanvasLifecycleTest, ReleasesTheHandCursor)
{
    for (const bool changeTool : {true, false}) {
        Canvas f;
        AnnotationItem arrow;
        arrow.kind = AnnotationKind::arrow;
        arrow.points = {{50, 100}, {250, 100}};
        arrow.lineWidth = 4;
        f.document.add(arrow);
        f.state.setTool(AnnotationEditTool::select);
        f.state.setSelectedID(arrow.id);
        // Two units below the arrow's start at (50, 100), which is near enough to count as being
        // on its handle.
        f.mouse(QEvent::MouseMove, {50, 102});
        EXPECT_EQ(f.canvas->hoveredHandle(), ArrowHandle::start);
        EXPECT_EQ(f.canvas->cursor().shape(), Qt::OpenHandCursor);
        if (changeTool)
            f.state.setTool(AnnotationEditTool::pen);
        else
            f.state.setSelectedID(std::nullopt);
        // No mouse event comes between the change and these checks, so the canvas has to drop the
        // handle and the cursor in response to the state itself.
        EXPECT_FALSE(f.canvas->hoveredHandle());
        EXPECT_EQ(f.canvas->cursor().shape(), Qt::ArrowCursor);
    }
}

} // namespace
