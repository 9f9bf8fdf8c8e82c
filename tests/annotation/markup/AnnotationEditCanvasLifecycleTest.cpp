#include "annotation/markup/AnnotationEditCanvas.h"
#include "annotation/markup/AnnotationEditingState.h"
#include "annotation/model/AnnotationDocument.h"
#include "annotation/markup/MovableSticker.h"
#include "annotation/markup/MovableText.h"
#include "annotation/model/AnnotationRendering.h"
#include "ui/canvas/ZoomableCanvas.h"

#include "UndoDepth.h"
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

class LifecycleCanvas {
public:
    explicit LifecycleCanvas(const QImage& image = QImage()) : state(temp.defaults())
    {
        canvas = std::make_unique<AnnotationEditCanvas>(image, QSizeF(400, 300), document, state);
        canvas->show();
    }

    void mouse(QEvent::Type type, QPointF documentPoint, Qt::MouseButton button = Qt::LeftButton)
    {
        const QPointF local = canvas->mapFromDocument(documentPoint);
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent event(type, local, canvas->mapToGlobal(local), type == QEvent::MouseMove ? Qt::NoButton : button,
                          buttons, Qt::NoModifier);
        QApplication::sendEvent(canvas.get(), &event);
    }

    // A move with no button held, as plain hover sends it.
    void bareMove(QPointF documentPoint)
    {
        const QPointF local = canvas->mapFromDocument(documentPoint);
        QMouseEvent event(QEvent::MouseMove, local, canvas->mapToGlobal(local), Qt::NoButton, Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(canvas.get(), &event);
    }

    void key(int key)
    {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(canvas.get(), &event);
    }

    int undoDepth() { return test::undoDepth(document); }

    // From here on, commits are counted in `commits` and undo steps from the depth now.
    void startCounting()
    {
        baseDepth = undoDepth();
        commits = 0;
        document.setOnCommit([this] { ++commits; });
    }
    int addedSteps() { return undoDepth() - baseDepth; }

    // The rectangle `heldRectangle` is being moved by (20, 10) with the select tool, the button
    // still held; commits and steps are counted from before the press.
    QUuid holdRectangleMove()
    {
        const QUuid id = addRectangle(heldRectangle[0], heldRectangle[1]);
        state.setTool(AnnotationEditTool::select);
        startCounting();
        mouse(QEvent::MouseButtonPress, {150, 160});
        mouse(QEvent::MouseMove, {170, 170});
        return id;
    }
    static inline const QList<QPointF> heldRectangle{{140, 150}, {180, 190}};

    QUuid addShape(AnnotationKind kind, QPointF a, QPointF b)
    {
        AnnotationItem item;
        item.kind = kind;
        item.points = {a, b};
        item.lineWidth = 4;
        document.add(item);
        return item.id;
    }
    QUuid addRectangle(QPointF a, QPointF b) { return addShape(AnnotationKind::rectangle, a, b); }
    QUuid addArrow(QPointF a, QPointF b) { return addShape(AnnotationKind::arrow, a, b); }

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

    TempDefaults temp;
    AnnotationDocument document;
    AnnotationEditingState state{temp.defaults()};
    std::unique_ptr<AnnotationEditCanvas> canvas;
    int baseDepth = 0;
    int commits = 0;
};

// Every way the canvas ends in-place editing: the edited text, left blank, is dropped with its
// selection; the editing id is cleared whatever the text holds.
TEST(AnnotationEditCanvasLifecycleTest, EndsTextEditing)
{
    struct Case {
        const char* name;
        std::function<void(LifecycleCanvas&)> trigger;
        AnnotationEditTool toolAfter;
        // A kept text stays selected, except where the press itself selects what it hits.
        bool keepsSelection = true;
    };
    const QList<Case> cases{
        {"a press with the rectangle tool",
         [](LifecycleCanvas& f) {
             f.mouse(QEvent::MouseButtonPress, {300, 250});
         },
         AnnotationEditTool::rectangle},
        {"a press with the select tool",
         [](LifecycleCanvas& f) {
             f.state.setTool(AnnotationEditTool::select);
             f.mouse(QEvent::MouseButtonPress, {300, 250});
         },
         AnnotationEditTool::select, false},
        {"the window going inactive",
         [](LifecycleCanvas& f) {
             QEvent deactivate(QEvent::WindowDeactivate);
             QApplication::sendEvent(f.canvas.get(), &deactivate);
         },
         AnnotationEditTool::rectangle},
        {"a right click",
         [](LifecycleCanvas& f) {
             f.mouse(QEvent::MouseButtonPress, {300, 250}, Qt::RightButton);
         },
         AnnotationEditTool::select},
        {"Escape",
         [](LifecycleCanvas& f) {
             QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QApplication::sendEvent(f.canvas.get(), &escape);
         },
         AnnotationEditTool::select},
        {"the owner's call", [](LifecycleCanvas& f) { f.canvas->returnToSelectTool(); }, AnnotationEditTool::select},
    };
    for (const Case& c : cases) {
        for (const bool blank : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.name << (blank ? ", blank text" : ", with text"));
            LifecycleCanvas f;
            f.state.setTool(AnnotationEditTool::rectangle);
            const QUuid text = f.addText({100, 100}, blank ? QStringLiteral(" \n ") : QStringLiteral("Kept"));
            f.state.setSelectedID(text);
            f.state.setEditingTextID(text);
            int commits = 0;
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
    LifecycleCanvas f;
    QList<QUuid> made;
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
    UndoGesture move;
    f.document.beginContinuousEdit(move);
    f.document.move(sticker, {220, 160});
    f.document.endContinuousEdit(move);
    EXPECT_EQ(f.canvas->overlay(sticker)->pos(),
              ((QPointF(220, 160) - QPointF(50, 40)) * 2 - QPointF(20, 10)).toPoint());
    f.canvas->overlay(sticker)->resize(60, 40);
    EXPECT_EQ(f.canvas->overlay(sticker)->pos(),
              ((QPointF(220, 160) - QPointF(50, 40)) * 2 - QPointF(30, 20)).toPoint());

    const QObjectList children = f.canvas->children();
    const auto index = [&](QObject* o) { return children.indexOf(o); };
    EXPECT_LT(index(f.canvas->overlay(text)), index(f.canvas->overlay(sticker)));
    EXPECT_LT(index(f.canvas->overlay(sticker)), index(f.canvas->bendHandleLabel()));

    QPointer<QWidget> gone = f.canvas->overlay(text);
    f.document.remove(text);
    EXPECT_TRUE(gone->isHidden());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());
    EXPECT_FALSE(f.canvas->overlay(text));
    f.document.undo();
    EXPECT_TRUE(f.canvas->overlay(text));
    EXPECT_EQ(made.size(), 3);
}

// The zoom in use: clamped to 0.05…8, 1 when not finite; events map back through it.
TEST(AnnotationEditCanvasLifecycleTest, ZoomIsClampedAndMapsBothWays)
{
    LifecycleCanvas f;
    struct Case {
        double set;
        qreal used;
    };
    for (const Case& c : {Case{1, 1}, Case{0.01, 0.05}, Case{20, 8}, Case{std::nan(""), 1},
                          Case{std::numeric_limits<double>::infinity(), 1}, Case{2.5, 2.5}}) {
        SCOPED_TRACE(c.set);
        f.canvas->setProperty("canvasZoom", c.set);
        EXPECT_EQ(f.canvas->zoom(), c.used);
        EXPECT_EQ(f.canvas->mapToDocument(f.canvas->mapFromDocument({123, 45})), QPointF(123, 45));
    }
}

// By default texts get a MovableText and stickers a MovableSticker, given the canvas's mapping.
TEST(AnnotationEditCanvasLifecycleTest, PlacesTheMovableOverlaysByDefault)
{
    LifecycleCanvas f;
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
        EXPECT_EQ(document.items().constFirst().points, (QList<QPointF>{{150, 100}, {190, 130}}));
    }
}

// Without an image blur rectangles are grey; the pixelated preview exists only while there are
// blur rectangles or the blur tool is in use, and comes with an image.
TEST(AnnotationEditCanvasLifecycleTest, PixelatedPreviewFollowsItsNeeds)
{
    LifecycleCanvas f;
    f.state.setTool(AnnotationEditTool::blur);
    f.mouse(QEvent::MouseButtonPress, {100, 100});
    f.mouse(QEvent::MouseButtonRelease, {200, 160});
    ASSERT_EQ(f.document.redactions().size(), 1);
    EXPECT_FALSE(f.canvas->hasPixelatedPreview());
    const QColor grey = f.canvas->grab().toImage().pixelColor(f.canvas->mapFromDocument({150, 130}).toPoint());
    EXPECT_EQ(grey, AnnotationDrawing::blurPlaceholderColor());

    QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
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

    f.state.setTool(AnnotationEditTool::select);
    f.document.remove(f.document.redactions().constFirst().id);
    EXPECT_FALSE(f.canvas->hasPixelatedPreview()) << "dropped with the last blur rectangle";
}

// A tool change in the middle of a drawing drops the half-drawn shape: nothing is added at the
// release, and nothing lingers.
TEST(AnnotationEditCanvasLifecycleTest, ToolChangeDropsTheDraft)
{
    for (const AnnotationEditTool tool :
         {AnnotationEditTool::rectangle, AnnotationEditTool::pen, AnnotationEditTool::blur}) {
        SCOPED_TRACE(rawValue(tool).toStdString());
        LifecycleCanvas f;
        f.state.setTool(tool);
        f.mouse(QEvent::MouseButtonPress, {100, 100});
        f.mouse(QEvent::MouseMove, {150, 130});
        f.mouse(QEvent::MouseMove, {200, 160});
        EXPECT_TRUE(f.canvas->draft() || f.canvas->redactionDraft());
        f.state.setTool(AnnotationEditTool::select);
        EXPECT_FALSE(f.canvas->draft());
        EXPECT_FALSE(f.canvas->redactionDraft());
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
        LifecycleCanvas f;
        AnnotationItem arrow;
        arrow.kind = AnnotationKind::arrow;
        arrow.points = {{50, 100}, {250, 100}};
        arrow.lineWidth = 4;
        f.document.add(arrow);
        f.state.setTool(AnnotationEditTool::select);
        f.state.setSelectedID(arrow.id);
        f.mouse(QEvent::MouseMove, {50, 102});
        EXPECT_EQ(f.canvas->hoveredHandle(), ArrowHandle::start);
        EXPECT_EQ(f.canvas->cursor().shape(), Qt::OpenHandCursor);
        if (changeTool)
            f.state.setTool(AnnotationEditTool::pen);
        else
            f.state.setSelectedID(std::nullopt);
        EXPECT_FALSE(f.canvas->hoveredHandle());
        EXPECT_EQ(f.canvas->cursor().shape(), Qt::ArrowCursor);
    }
}

// A tool change while the button is held ends the drag: a move already made keeps its one step
// and commit, nothing half drawn is added, the rest of the drag changes nothing, and a later drag
// hit-tests afresh.
TEST(AnnotationEditCanvasLifecycleTest, ToolChangeMidDragEndsTheDrag)
{
    using T = AnnotationEditTool;
    const QPointF rectA(140, 150), rectB(180, 190), arrowStart(50, 60), arrowEnd(250, 60);
    struct Case {
        const char* name;
        T tool;
        QPointF press;
        QPointF firstMove;
        std::function<void(LifecycleCanvas&)> change;
        T toolAfter;
        QList<QPointF> rectangle; // the rectangle's points after
        QList<QPointF> arrow;     // the arrow's points after
        int undoSteps;
        int commits;
    };
    const QList<Case> cases{
        {"a tool letter during a move",
         T::select,
         {150, 160},
         {170, 170},
         [](LifecycleCanvas& f) { f.state.setTool(T::pen); },
         T::pen,
         {rectA + QPointF(20, 10), rectB + QPointF(20, 10)},
         {arrowStart, arrowEnd},
         1,
         1},
        {"Escape while drawing an arrow that starts on the rectangle",
         T::arrow,
         {150, 160},
         {200, 220},
         [](LifecycleCanvas& f) { f.key(Qt::Key_Escape); },
         T::select,
         {rectA, rectB},
         {arrowStart, arrowEnd},
         0,
         0},
        {"a right click while dragging an arrow's end",
         T::arrow,
         arrowEnd,
         arrowEnd + QPointF(10, 20),
         [](LifecycleCanvas& f) {
             f.mouse(QEvent::MouseButtonPress, {300, 250}, Qt::RightButton);
         },
         T::select,
         {rectA, rectB},
         {arrowStart, arrowEnd + QPointF(10, 20)},
         1,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LifecycleCanvas f;
        const QUuid rect = f.addRectangle(rectA, rectB);
        const QUuid arrow = f.addArrow(arrowStart, arrowEnd);
        f.state.setTool(c.tool);
        f.state.setSelectedID(arrow);
        f.startCounting();

        f.mouse(QEvent::MouseButtonPress, c.press);
        f.mouse(QEvent::MouseMove, c.firstMove);
        c.change(f);
        EXPECT_FALSE(f.canvas->draft());
        EXPECT_FALSE(f.canvas->handleDrag());
        f.mouse(QEvent::MouseMove, c.firstMove + QPointF(40, 30));
        f.mouse(QEvent::MouseButtonRelease, c.firstMove + QPointF(40, 30));

        EXPECT_EQ(f.state.tool(), c.toolAfter);
        EXPECT_EQ(f.document.items().size(), 2);
        EXPECT_EQ(f.document.item(rect)->points, c.rectangle);
        EXPECT_EQ(f.document.item(arrow)->points, c.arrow);
        EXPECT_EQ(f.commits, c.commits);
        EXPECT_EQ(f.addedSteps(), c.undoSteps);

        // A later select drag from empty space moves nothing.
        f.state.setTool(T::select);
        f.mouse(QEvent::MouseButtonPress, {300, 250});
        f.mouse(QEvent::MouseMove, {330, 270});
        f.mouse(QEvent::MouseButtonRelease, {330, 270});
        EXPECT_EQ(f.document.item(rect)->points, c.rectangle);
        EXPECT_EQ(f.document.item(arrow)->points, c.arrow);
        EXPECT_EQ(f.addedSteps(), c.undoSteps);
    }
}

// A release that never came (the button went up elsewhere, or the canvas was hidden) does not
// leave the drag running: plain hover moves nothing, and the next press starts a drag of its own.
TEST(AnnotationEditCanvasLifecycleTest, LostReleaseEndsTheDrag)
{
    const QPointF rectA = LifecycleCanvas::heldRectangle[0], rectB = LifecycleCanvas::heldRectangle[1];
    const QList<std::pair<const char*, std::function<void(LifecycleCanvas&)>>> cases{
        {"a move without the button",
         [](LifecycleCanvas& f) {
             f.bareMove({250, 250});
         }},
        {"hiding",
         [](LifecycleCanvas& f) {
             f.canvas->hide();
             f.canvas->show();
             f.bareMove({250, 250});
         }},
        {"the next press alone", [](LifecycleCanvas&) {}},
    };
    for (const auto& [name, lose] : cases) {
        SCOPED_TRACE(name);
        LifecycleCanvas f;
        const QUuid rect = f.holdRectangleMove();
        lose(f);
        f.bareMove({260, 280});
        const QList<QPointF> moved{rectA + QPointF(20, 10), rectB + QPointF(20, 10)};
        EXPECT_EQ(f.document.item(rect)->points, moved);

        // A new drag on the moved rectangle is its own move and its own step.
        f.mouse(QEvent::MouseButtonPress, {170, 170});
        f.mouse(QEvent::MouseMove, {180, 200});
        f.mouse(QEvent::MouseButtonRelease, {180, 200});
        EXPECT_EQ(f.document.item(rect)->points,
                  (QList<QPointF>{moved[0] + QPointF(10, 30), moved[1] + QPointF(10, 30)}));
        EXPECT_EQ(f.commits, 2);
        EXPECT_EQ(f.addedSteps(), 2);
    }
}

// Only a rectangle that spans something is a crop draft: a click, or a drag along one axis, is
// none (so nothing is dimmed and there is nothing to apply).
TEST(AnnotationEditCanvasLifecycleTest, EmptyCropIsNoDraft)
{
    struct Case {
        QPointF to;
        std::optional<QRectF> draft;
    };
    const QList<Case> cases{
        {{100, 100}, std::nullopt},         {{220, 100}, std::nullopt},
        {{100, 40}, std::nullopt},          {{220, 160}, QRectF(100, 100, 120, 60)},
        {{40, 40}, QRectF(40, 40, 60, 60)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.to.x() << ", " << c.to.y());
        LifecycleCanvas f;
        f.state.setTool(AnnotationEditTool::crop);
        f.mouse(QEvent::MouseButtonPress, {100, 100});
        EXPECT_FALSE(f.state.cropDraft()) << "a press alone";
        f.mouse(QEvent::MouseMove, c.to);
        EXPECT_EQ(f.state.cropDraft(), c.draft);
        f.mouse(QEvent::MouseButtonRelease, c.to);
        EXPECT_EQ(f.state.cropDraft(), c.draft);
    }
}

// The pointer going from a handle straight onto a text or sticker lets go of the hover and the
// hand cursor: the canvas itself gets no leave event then.
TEST(AnnotationEditCanvasLifecycleTest, EnteringAnOverlayReleasesTheHover)
{
    for (const bool sticker : {false, true}) {
        SCOPED_TRACE(sticker ? "sticker" : "text");
        LifecycleCanvas f;
        const QUuid arrow = f.addArrow({50, 100}, {250, 100});
        const QUuid item = sticker ? f.addSticker({150, 200}) : f.addText({150, 200}, QStringLiteral("Hello"));
        f.state.setTool(AnnotationEditTool::select);
        f.state.setSelectedID(arrow);
        f.bareMove({150, 101});
        ASSERT_EQ(f.canvas->hoveredHandle(), ArrowHandle::bend);
        EXPECT_EQ(f.canvas->cursor().shape(), Qt::OpenHandCursor);
        QWidget* overlay = f.canvas->overlay(item);
        ASSERT_TRUE(overlay);
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), overlay->mapToGlobal(QPointF(1, 1)));
        QApplication::sendEvent(overlay, &enter);
        EXPECT_FALSE(f.canvas->hoveredHandle());
        EXPECT_EQ(f.canvas->cursor().shape(), Qt::ArrowCursor);
        EXPECT_NE(overlay->cursor().shape(), Qt::OpenHandCursor);
    }
}

// Undo while a move is held takes back the whole move: the step the drag opened is closed first,
// and the rest of the drag changes nothing, so redo brings back exactly the move made.
TEST(AnnotationEditCanvasLifecycleTest, UndoDuringAHeldMove)
{
    const QPointF rectA = LifecycleCanvas::heldRectangle[0], rectB = LifecycleCanvas::heldRectangle[1];
    LifecycleCanvas f;
    const QUuid rect = f.holdRectangleMove();
    f.document.undo();
    EXPECT_EQ(f.document.item(rect)->points, (QList<QPointF>{rectA, rectB}));
    f.mouse(QEvent::MouseMove, {200, 200});
    f.mouse(QEvent::MouseButtonRelease, {200, 200});
    EXPECT_EQ(f.document.item(rect)->points, (QList<QPointF>{rectA, rectB}));
    EXPECT_EQ(f.commits, 2) << "the move's end and the undo";
    EXPECT_EQ(f.addedSteps(), 0);
    ASSERT_TRUE(f.document.canRedo());
    f.document.redo();
    EXPECT_EQ(f.document.item(rect)->points, (QList<QPointF>{rectA + QPointF(20, 10), rectB + QPointF(20, 10)}));
}

// The canvas may outlive the document and the editing state it was made with (its owner can
// destroy them first); its destruction touches neither, even with a handle hovered.
TEST(AnnotationEditCanvasLifecycleTest, OutlivesItsDocumentAndState)
{
    TempDefaults temp;
    auto document = std::make_unique<AnnotationDocument>();
    auto state = std::make_unique<AnnotationEditingState>(temp.defaults());
    auto canvas = std::make_unique<AnnotationEditCanvas>(QImage(), QSizeF(400, 300), *document, *state);
    canvas->show();
    AnnotationItem arrow;
    arrow.kind = AnnotationKind::arrow;
    arrow.points = {{50, 100}, {250, 100}};
    document->add(arrow);
    state->setTool(AnnotationEditTool::select);
    state->setSelectedID(arrow.id);
    const QPointF local = canvas->mapFromDocument({150, 101});
    QMouseEvent hover(QEvent::MouseMove, local, canvas->mapToGlobal(local), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(canvas.get(), &hover);
    ASSERT_EQ(canvas->hoveredHandle(), ArrowHandle::bend);
    state.reset();
    document.reset();
    canvas.reset();
}

} // namespace
