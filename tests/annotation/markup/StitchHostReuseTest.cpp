// The stitch tray's use of the markup editor, outside the markup window: a host of its own builds
// the edit canvas and the edit toolbar over its document with the stitch tools, no crop controls
// and a commit callback, and gets one commit (and one undo step) per finished edit.
#include "annotation/markup/AnnotationEditCanvas.h"
#include "annotation/markup/AnnotationEditToolbar.h"
#include "annotation/markup/AnnotationEditingState.h"
#include "annotation/model/AnnotationDocument.h"
#include "UndoDepth.h"
#include "support/TempDefaults.h"
#include "ui/canvas/ZoomableCanvas.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// The raw pointers are not owned here: toolbar and zoom are children of window. Because window is
// declared after document, state and image, it is destroyed before them, so those widgets go while
// what they were built over still exists. Keep that order when adding members.
class StitchHost {
public:
    // temp is declared before state, so its defaults exist when state is built from them. This
    // initializer takes the place of the one written at the member. The image has the same 600 by
    // 400 size as the document, so one pixel is one document unit.
    StitchHost() : state(temp.defaults()), image(600, 400, QImage::Format_ARGB32_Premultiplied)
    {
        image.fill(QColor(200, 210, 220));
        document.setOnCommit([this] { ++commits; });
        auto* column = new QVBoxLayout(&window);
        toolbar = new AnnotationEditToolbar(document, AnnotationEditTools::stitchTools(), state, nullptr, &window);
        canvas = new AnnotationEditCanvas(image, QSizeF(600, 400), document, state);
        zoom = new ZoomableCanvas(QSizeF(600, 400), 600, canvas, &window);
        column->addWidget(toolbar);
        column->addWidget(zoom, 1);
        window.resize(900, 700);
        // drag() reads the canvas's zoom and visible rect, so the window is sized, laid out and
        // shown before a test can send it mouse events.
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
    }

    // A drag on the canvas between two document points.
    void drag(QPointF from, QPointF to, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Both values are read again for each drag, so a zoom or scroll between two edits does not
        // shift the points.
        const qreal z = canvas->zoom();
        const QPointF origin = canvas->visibleRect().topLeft();
        const auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
            // Takes a document point to a widget point: at zoom 2 with the visible rect starting
            // at (10, 10), document point (100, 100) lands at (180, 180).
            const QPointF local = (at - origin) * z;
            QMouseEvent event(type, local, canvas->mapToGlobal(local), button, buttons, modifiers);
            // sendEvent delivers at once, so the canvas has handled all four events when drag()
            // returns and the commit count can be read without waiting.
            QApplication::sendEvent(canvas, &event);
        };
        // The buttons follow Qt's convention: a move names no button of its own but reports the
        // left one as held, and the release names the left button with none held any more. With
        // from equal to to, the sequence amounts to a click.
        send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        send(QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    }

    // The test:: qualifier is needed because this member hides the free function of the same name.
    int undoDepth() { return test::undoDepth(document); }

    TempDefaults temp;
    AnnotationDocument document;
    AnnotationEditingState state{temp.defaults()};
    QImage image;
    QWidget window;
    AnnotationEditToolbar* toolbar = nullptr;
    AnnotationEditCanvas* canvas = nullptr;
    ZoomableCanvas* zoom = nullptr;
    int commits = 0;
};

} // namespace

TEST(StitchHostReuseTest, EachFinishedEditCommitsOnceWithOneUndoStep)
{
    StitchHost h;
    EXPECT_FALSE(h.toolbar->tools().contains(AnnotationEditTool::crop));

    struct Edit {
        const char* name;
        std::function<void()> act;
    };
    // The edits run in order on one document and build on one another: the move needs the arrow
    // already drawn, and the undo takes back the deletion just before it. Reordering or dropping a
    // row changes the counts checked at the end.
    const std::vector<Edit> edits{
        {"draw a rectangle",
         [&] {
             h.state.setTool(AnnotationEditTool::rectangle);
             h.drag({100, 100}, {220, 180});
         }},
        {"bend an arrow drawn with Alt",
         [&] {
             h.state.setTool(AnnotationEditTool::arrow);
             h.drag({300, 100}, {450, 200}, Qt::AltModifier);
         }},
        {"move the arrow",
         [&] {
             h.state.setTool(AnnotationEditTool::select);
             // Starts at (375, 150), halfway between the arrow's drag ends (300, 100) and (450,
             // 200), and moves by 20 in both directions.
             h.drag({375, 150}, {395, 170});
         }},
        {"recolour it", [&] { h.toolbar->swatches().at(4)->click(); }},
        {"place a badge",
         [&] {
             h.state.setTool(AnnotationEditTool::badge);
             h.drag({50, 300}, {50, 300});
         }},
        {"blur a rectangle",
         [&] {
             h.state.setTool(AnnotationEditTool::blur);
             h.drag({400, 250}, {500, 330});
         }},
        {"delete the selection", [&] { h.toolbar->deleteButton()->click(); }},
        {"undo", [&] { h.toolbar->undoButton()->click(); }},
    };
    int expected = 0;
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.name);
        const int before = h.commits;
        edit.act();
        // One more commit per row, even though a drag sends two moves before its release. The undo
        // counts as a commit too, although it lowers the undo depth.
        EXPECT_EQ(h.commits, before + 1);
        expected = h.commits;
    }
    EXPECT_EQ(h.commits, expected);
    // Seven edits and one undo: six steps left to undo.
    EXPECT_EQ(h.undoDepth(), 6);
    // The items are the rectangle, the arrow and the badge; the blur is kept among the redactions.
    // The full counts also show that the undo brought back what the delete had removed.
    EXPECT_EQ(h.document.items().size(), 3);
    EXPECT_EQ(h.document.redactions().size(), 1);
    EXPECT_EQ(h.document.items().at(1).points.size(), 3); // the bow

    // There is no crop in the tray: its letter does nothing.
    h.state.setTool(AnnotationEditTool::select);
    // The tool is set to select first, so a switch to crop would show in the next check.
    QTest::keyClick(h.canvas, Qt::Key_C);
    EXPECT_EQ(h.state.tool(), AnnotationEditTool::select);
    EXPECT_FALSE(h.state.cropDraft());
}
