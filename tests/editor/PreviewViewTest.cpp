// The editor window's content, offscreen over a model of in-memory movies: the layout, the
// zoom that keeps a moment in place (asked directly, by Ctrl + wheel and by a pinch), the drop
// caret, the window's keys, the rail following a picked clip, and the bottom bar.
#include "editor/window/PreviewView.h"

#include "editor/PreviewModel.h"
#include "ui/theme/EditorTheme.h"
#include "editor/track/TimelineDropDelegate.h"
#include "editor/track/TimelineRulerView.h"
#include "editor/track/TimelineTrackView.h"
#include "editor/transport/PlayerLayerView.h"
#include "editor/transport/TransportBar.h"
#include "ui/catchers/ScrollWheelZoom.h"
#include "editor/window/EditorRail.h"
#include "library/VideoLibraryModel.h"

#include "support/EditorTestFiles.h"
#include "ModelRig.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vantrel {
namespace {

using test::FakeMovie;
using test::ModelRig;

constexpr int kArea = 400;

struct PreviewViewTest : testing::Test {
    test::EditorTestFiles files;
    VideoLibraryModel library{[this] { return files.folder(); }};
    ModelRig rig{{{QStringLiteral("ten.mp4"), FakeMovie::of(10.0)},
                  {QStringLiteral("two.mp4"), FakeMovie::of(2.0)},
                  {QStringLiteral("three.mp4"), FakeMovie::of(3.0)}}};
    int closes = 0;
    std::unique_ptr<PreviewView> view;

    PreviewModel& model() { return *rig.model; }

    // Shows the view, active, with a timeline area `area` wide (the window's least size when
    // none is given).
    void show(std::optional<int> area = kArea)
    {
        view = std::make_unique<PreviewView>(model(), library, [this] { ++closes; });
        if (area) {
            // The transport bar's buttons want more than a narrow area: let it be cut off.
            view->setMinimumSize(0, 0);
            view->transportBar()->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
            view->resize(*area + EditorRail::kWidth + 1, PreviewView::kMinimumHeight);
        }
        view->show();
        view->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
        if (area) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return view->timelineWidth() == *area; }, 5000)) << view->timelineWidth();
        }
    }

    QScrollBar& bar() { return *view->timelineScroll()->horizontalScrollBar(); }
    QWidget* track() { return view->track(); }
    // A point of the timeline area, in the track's coordinates.
    QPointF onTrack(double viewportX) { return track()->mapFrom(view->timelineArea(), QPointF(viewportX, 40)); }

    void wheel(double viewportX, QPoint pixelDelta, QPoint angleDelta, Qt::KeyboardModifiers modifiers)
    {
        const QPointF local = onTrack(viewportX);
        QWheelEvent event(local, track()->mapToGlobal(local), pixelDelta, angleDelta, Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(track(), &event);
    }

    void gesture(Qt::NativeGestureType type, double viewportX, double value = 0.0)
    {
        const QPointF local = onTrack(viewportX);
        QNativeGestureEvent event(type, QPointingDevice::primaryPointingDevice(), 2, local, local,
                                  track()->mapToGlobal(local), value, QPointF());
        QApplication::sendEvent(track(), &event);
    }
};

TEST_F(PreviewViewTest, LaysOutTheColumnTheRailAndTheBars)
{
    show(std::nullopt);
    EXPECT_EQ(view->minimumSize(), QSize(1060, 620));
    EXPECT_EQ(view->size(), QSize(1060, 620));
    const auto in = [&](const QWidget* w) { return QRect(w->mapTo(view.get(), QPoint(0, 0)), w->size()); };

    EXPECT_EQ(in(view->rail()).right(), 1059);
    EXPECT_EQ(view->rail()->width(), 280);
    EXPECT_EQ(in(view->bottomBar()), QRect(0, 620 - 42, 1060, 42));
    // The video column: the player over the transport bar over the timeline, beside the rail
    // with a line between them.
    EXPECT_EQ(view->timelineWidth(), 1060 - 280 - 1);
    EXPECT_EQ(view->timelineContent()->height(), 82);
    EXPECT_EQ(view->timelineScroll()->viewport()->height(), 82);
    EXPECT_EQ(in(view->player()).bottom() + 1, in(view->transportBar()).top());
    EXPECT_EQ(in(view->transportBar()).bottom() + 1, in(view->timelineArea()).top());
    EXPECT_LT(in(view->timelineArea()).bottom(), in(view->bottomBar()).top());
    EXPECT_GT(view->player()->height(), 300);
    EXPECT_EQ(view->player()->width(), 779);

    // The wheel overlay covers the scroll area.
    EXPECT_EQ(view->wheelZoom()->geometry(), view->timelineScroll()->geometry());
    EXPECT_EQ(view->wheelZoom()->modifiers(), Qt::ControlModifier);

    const QImage image = view->grab().toImage();
    EXPECT_EQ(image.pixel(in(view->player()).center()), QColor(Qt::black).rgb());
    EXPECT_EQ(image.pixel(in(view->bottomBar()).topLeft()), EditorTheme::border().rgb());
    EXPECT_EQ(image.pixel(in(view->bottomBar()).topLeft() + QPoint(100, 20)), EditorTheme::surface().rgb());
    EXPECT_EQ(image.pixel(in(view->rail()).topLeft() - QPoint(1, -100)), EditorTheme::border().rgb());
}

// A short or empty timeline fills the area; a long one is as wide as it lasts at the zoom.
TEST_F(PreviewViewTest, TheContentIsTheAreaOrTheTimelineWhicheverIsWider)
{
    show();
    EXPECT_EQ(view->contentWidth(), kArea);
    EXPECT_EQ(view->timelineContent()->width(), kArea);
    EXPECT_EQ(bar().maximum(), 0);

    rig.add(QStringLiteral("two.mp4"));
    EXPECT_EQ(view->timelineContent()->width(), kArea); // 2 s × 80
    rig.add(QStringLiteral("ten.mp4"));
    EXPECT_EQ(view->timelineContent()->width(), 960); // 12 s × 80
    EXPECT_EQ(bar().maximum(), 560);
    model().playback().setTimelineZoom(12);
    EXPECT_EQ(view->timelineContent()->width(), kArea);

    // A wider window widens the area, and the content with it.
    view->resize(view->width() + 300, view->height());
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->timelineWidth() == kArea + 300; }, 20000));
    EXPECT_EQ(view->timelineContent()->width(), kArea + 300);
}

TEST_F(PreviewViewTest, ZoomIsHeldToItsRange)
{
    struct Case {
        double requested;
        double stored;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {{500, 400}, {5, 12}, {inf, 12}, {-inf, 12}, {std::nan(""), 12}, {200, 200}};
    show();
    rig.add(QStringLiteral("ten.mp4"));
    for (const Case& c : cases) {
        view->zoomKeepingTime(c.requested, 1.0, 0.0);
        EXPECT_EQ(model().playback().timelineZoom(), c.stored) << c.requested;
        EXPECT_TRUE(std::isfinite(view->scrollX())) << c.requested;
    }
}

// At zoom 80 over 10 s in a 400-point area: the moment stays under the spot unless the
// timeline's start or end stops it. The content is widened before the scroll, so the offset is
// not held to the narrower range of the zoom before.
TEST_F(PreviewViewTest, ZoomKeepsTheMomentUnderTheSpot)
{
    struct Case {
        double time;
        double viewportX;
        double scroll;
    };
    const Case cases[] = {
        {1.0, 300, 0},   // -220 held at the start
        {9.0, 100, 400}, // 620 held at 800 - 400
        {5.0, 200, 200}, // free: 5 s stays 200 points in
        {std::numeric_limits<double>::infinity(), 0, 0},
    };
    show();
    rig.add(QStringLiteral("ten.mp4"));
    for (const Case& c : cases) {
        model().playback().setTimelineZoom(12); // 120 points: nothing to scroll
        ASSERT_EQ(bar().maximum(), 0);
        view->zoomKeepingTime(80, c.time, c.viewportX);
        EXPECT_EQ(model().playback().timelineZoom(), 80);
        EXPECT_EQ(view->scrollX(), c.scroll) << c.time;
        EXPECT_EQ(bar().value(), c.scroll) << c.time;
        EXPECT_EQ(view->timelineContent()->x(), -c.scroll) << c.time;
    }
}

// Ctrl + wheel zooms by e^0.1 for a trackpad delta of 25 and by e^-0.1 for one notch back,
// each around the pointer; without Ctrl the wheel does not zoom.
TEST_F(PreviewViewTest, CtrlWheelZoomsAroundThePointer)
{
    show();
    view->wheelZoom()->setCapsLockSource([] { return false; });
    rig.add(QStringLiteral("ten.mp4"));
    bar().setValue(160);
    EXPECT_EQ(view->scrollX(), 160);
    const double time = (160 + 100) / 80.0;
    QSignalSpy zoomed(&model().playback(), &PreviewPlayback::timelineZoomChanged);

    wheel(100, QPoint(0, 25), QPoint(0, 25 * 8), Qt::ControlModifier);
    EXPECT_EQ(zoomed.count(), 1);
    const double zoomedIn = 80 * std::exp(0.1);
    EXPECT_NEAR(model().playback().timelineZoom(), zoomedIn, 1e-9);
    EXPECT_NEAR(model().playback().timelineZoom(), 88.41, 0.01);
    EXPECT_NEAR(view->scrollX(), time * zoomedIn - 100, 1e-9);

    wheel(100, QPoint(), QPoint(0, -120), Qt::ControlModifier);
    EXPECT_NEAR(model().playback().timelineZoom(), zoomedIn * std::exp(-0.1), 1e-9);
    EXPECT_NEAR(model().playback().timelineZoom(), 80, 1e-9);
    EXPECT_NEAR(view->scrollX(), 160, 1e-6);
    EXPECT_EQ(zoomed.count(), 2);

    wheel(100, QPoint(), QPoint(0, 120), Qt::NoModifier);
    wheel(100, QPoint(), QPoint(0, 120), Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(zoomed.count(), 2);
}

// A pinch from the area's left edge keeps the scrolled-in moment there; its magnification
// applies to the zoom in force when it began, whatever it reported on the way.
TEST_F(PreviewViewTest, PinchFromTheLeftEdgeKeepsItsMoment)
{
    show();
    rig.add(QStringLiteral("ten.mp4"));
    bar().setValue(160); // 2 s at the left edge

    gesture(Qt::BeginNativeGesture, 0);
    gesture(Qt::ZoomNativeGesture, 0, 0.25); // 1.25
    ASSERT_TRUE(view->pinchAnchor());
    EXPECT_EQ(*view->pinchAnchor(), (PreviewView::PinchAnchor{80, 2.0, 0}));
    EXPECT_DOUBLE_EQ(model().playback().timelineZoom(), 100);
    EXPECT_DOUBLE_EQ(view->scrollX(), 200);
    gesture(Qt::ZoomNativeGesture, 0, 0.6); // 1.25 × 1.6 = 2
    EXPECT_DOUBLE_EQ(model().playback().timelineZoom(), 160);
    EXPECT_DOUBLE_EQ(view->scrollX(), 320);
    EXPECT_EQ(*view->pinchAnchor(), (PreviewView::PinchAnchor{80, 2.0, 0}));
    gesture(Qt::EndNativeGesture, 0);
    EXPECT_FALSE(view->pinchAnchor());

    // The next pinch starts from the zoom now in force, around its own centre.
    gesture(Qt::BeginNativeGesture, 200);
    gesture(Qt::ZoomNativeGesture, 200, -0.5);
    EXPECT_EQ(*view->pinchAnchor(), (PreviewView::PinchAnchor{160, (320 + 200) / 160.0, 200}));
    EXPECT_DOUBLE_EQ(model().playback().timelineZoom(), 80);
    EXPECT_DOUBLE_EQ(view->scrollX(), 60);
    gesture(Qt::EndNativeGesture, 200);
}

// The anchor is taken from the start point as a share of the area.
TEST_F(PreviewViewTest, BeginPinchAnchorsAtItsShareOfTheArea)
{
    show();
    rig.add(QStringLiteral("ten.mp4"));
    bar().setValue(100);
    const PreviewView::PinchAnchor anchor = view->beginPinch(QPointF(0.75, 0.5));
    EXPECT_EQ(anchor, (PreviewView::PinchAnchor{80, (100 + 300) / 80.0, 300}));
    EXPECT_EQ(view->pinchAnchor(), anchor);
}

// The caret sits on the boundary the drop would insert at, centred on it, and never past the
// timeline's end; it fades in while a drop hovers and out after.
TEST_F(PreviewViewTest, TheCaretMarksTheInsertionBoundary)
{
    show();
    // An empty timeline has the one boundary 0.
    view->setDropInsertionIndex(3);
    EXPECT_EQ(view->insertionCaret()->geometry(), QRect(-1, 0, 2, 82));

    rig.add(QStringLiteral("two.mp4"));
    rig.add(QStringLiteral("three.mp4")); // boundaries 0, 2, 5
    struct Case {
        std::optional<int> index;
        int x;
    };
    const Case cases[] = {{std::nullopt, -1}, {0, -1}, {1, 159}, {2, 399}, {7, 399}};
    for (const Case& c : cases) {
        view->setDropInsertionIndex(c.index);
        EXPECT_EQ(view->insertionCaret()->x(), c.x) << c.index.value_or(-1);
    }
    model().playback().setTimelineZoom(40);
    view->setDropInsertionIndex(1);
    EXPECT_EQ(view->insertionCaret()->x(), 79);

    ASSERT_TRUE(QTest::qWaitFor([&] { return view->caretOpacity() == 1.0; }, 20000));
    EXPECT_TRUE(view->insertionCaret()->testAttribute(Qt::WA_TransparentForMouseEvents));
    view->setDropInsertionIndex(std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->caretOpacity() == 0.0; }, 20000));
}

// Escape clears the selection wherever the focus is; Return presses Export only while it can
// be pressed.
TEST_F(PreviewViewTest, EscapeClearsTheSelectionAndReturnExports)
{
    show();
    rig.add(QStringLiteral("two.mp4"));
    model().document().setSelectedClipID(model().document().clips().first().id);
    view->timelineScroll()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->timelineScroll()->hasFocus(); }, 20000));

    QSignalSpy selection(&model().document(), &TimelineDocument::selectionChanged);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(selection.count(), 1);
    EXPECT_FALSE(model().document().selectedClipID());
    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_EQ(selection.count(), 1);

    // While Export cannot be pressed (an export runs), Return reaches the focused widget.
    auto* field = new QLineEdit(view->rail());
    field->show();
    field->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, 20000));
    // Only the key is counted here: the view's own export is cut off.
    QObject::disconnect(view->exportButton(), &QAbstractButton::clicked, view.get(), nullptr);
    QSignalSpy exports(view->exportButton(), &QAbstractButton::clicked);
    QSignalSpy returns(field, &QLineEdit::returnPressed);
    view->exportButton()->setEnabled(false);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(exports.count(), 0);
    EXPECT_EQ(returns.count(), 1);
    view->exportButton()->setEnabled(true);
    QTest::keyClick(field, Qt::Key_Return);
    QTest::keyClick(field, Qt::Key_Enter);
    EXPECT_EQ(exports.count(), 2);
    EXPECT_EQ(returns.count(), 1);
}

TEST_F(PreviewViewTest, PickingAClipShowsTheClipTabOnlyFromTheLibrary)
{
    struct Case {
        EditorRailTab before;
        EditorRailTab after;
    };
    const Case cases[] = {{EditorRailTab::library, EditorRailTab::clip},
                          {EditorRailTab::clip, EditorRailTab::clip},
                          {EditorRailTab::frame, EditorRailTab::frame}};
    show();
    EXPECT_EQ(view->railTab(), EditorRailTab::library);
    for (const Case& c : cases) {
        view->setRailTab(c.before);
        view->clipSelected();
        EXPECT_EQ(view->railTab(), c.after) << rawValue(c.before).toStdString();
        EXPECT_EQ(view->rail()->tab(), c.after);
    }
}

// The transport bar's fit button fits the whole timeline into the visible area.
TEST_F(PreviewViewTest, FitZoomsTheTimelineIntoTheArea)
{
    show();
    rig.add(QStringLiteral("ten.mp4"));
    rig.add(QStringLiteral("two.mp4"));
    QAbstractButton* fit = view->transportBar()->button(TransportBar::Control::fit);
    ASSERT_TRUE(fit->isEnabled());
    fit->click();
    EXPECT_DOUBLE_EQ(model().playback().timelineZoom(), kArea / 12.0);
    EXPECT_EQ(view->timelineContent()->width(), kArea);
}

// The timeline's pieces in the scrolled content: the ruler over the clips, as wide as the
// content, the playhead over both; a picked clip brings the clip tab; a hovering drop moves the
// caret to its slot.
TEST_F(PreviewViewTest, TheTimelineHoldsTheRulerTheClipsAndThePlayhead)
{
    show();
    rig.add(QStringLiteral("two.mp4"));
    rig.add(QStringLiteral("ten.mp4"));
    EXPECT_EQ(view->ruler()->parentWidget(), view->timelineContent());
    EXPECT_EQ(view->ruler()->geometry(), QRect(0, 0, 960, 22));
    EXPECT_EQ(view->track()->geometry(), QRect(0, 22, 960, 60));
    ASSERT_EQ(view->track()->clipViews().size(), 2);
    EXPECT_EQ(view->track()->clipViews().at(1)->x(), 160);

    rig.playheadTo(2.0);
    EXPECT_EQ(view->playhead()->x() + view->playhead()->width() / 2, 160);

    ClipView* second = view->track()->clipViews().at(1);
    QTest::mouseClick(second, Qt::LeftButton, Qt::NoModifier, QPoint(40, 30));
    EXPECT_EQ(model().document().selectedClipID(), second->clip().id);
    EXPECT_EQ(view->railTab(), EditorRailTab::clip);

    view->dropDelegate()->dropEntered(500); // past the first clip's middle, before the second's
    EXPECT_EQ(view->dropInsertionIndex(), 1);
    EXPECT_EQ(view->insertionCaret()->x(), 159);
    view->dropDelegate()->dropExited();
    EXPECT_EQ(view->dropInsertionIndex(), std::nullopt);
}

// Red pixels in `widget` as drawn.
int redPixels(QWidget* widget)
{
    const QImage image = widget->grab().toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            count += c.red() > 180 && c.green() < 120 && c.blue() < 120 ? 1 : 0;
        }
    return count;
}

TEST_F(PreviewViewTest, TheBottomBarShowsTheStatusAndItsButtons)
{
    show();
    QLabel* status = view->statusLabel();
    EXPECT_TRUE(status->isHidden());
    EXPECT_EQ(view->closeButton()->text(), QStringLiteral("Close"));
    EXPECT_EQ(view->exportButton()->text(), QStringLiteral("Export"));
    EXPECT_TRUE(view->exportButton()->isEnabled());
    for (QAbstractButton* button : {view->closeButton(), view->exportButton()})
        EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);

    // The status as it reads once the bar is laid out again.
    const auto shown = [&](const QString& text, bool isError) {
        model().setStatus(text, isError);
        QCoreApplication::processEvents();
        return status->text();
    };
    EXPECT_EQ(shown(QStringLiteral("Added two.mp4"), false), QStringLiteral("Added two.mp4"));
    EXPECT_FALSE(status->isHidden());
    EXPECT_EQ(status->palette().color(QPalette::WindowText), EditorTheme::textSecondary());
    EXPECT_EQ(redPixels(status), 0);

    EXPECT_EQ(shown(QStringLiteral("Could not read that video."), true), QStringLiteral("Could not read that video."));
    EXPECT_GT(redPixels(status), 10);

    // Too long for the bar: shortened in the middle, whole again once there is room.
    const QString longText = QStringLiteral("Could not build the timeline: ") + QString(150, u'x')
                             + QStringLiteral("END");
    shown(longText, true);
    EXPECT_TRUE(status->text().startsWith(QStringLiteral("Could not")));
    EXPECT_TRUE(status->text().endsWith(QStringLiteral("END")));
    EXPECT_TRUE(status->text().contains(QChar(0x2026)));
    EXPECT_LE(status->fontMetrics().horizontalAdvance(status->text()), status->width());
    EXPECT_LT(status->geometry().right(), view->closeButton()->geometry().left());
    view->resize(3000, view->height());
    ASSERT_TRUE(QTest::qWaitFor([&] { return status->text() == longText; }, 5000)) << status->text().toStdString();

    model().setStatus(QString(), false);
    EXPECT_TRUE(status->isHidden());

    view->closeButton()->click();
    EXPECT_EQ(closes, 1);
}

} // namespace
} // namespace vantrel
