// The ruler and the playhead over a model of in-memory movies, laid out as the editor's
// timeline content lays them: the ruler on top, the clip row under it, the playhead over both.
#include "editor/track/TimelineRulerView.h"
#include "editor/track/TimelineTrackView.h"

#include "editor/ModelRig.h"
#include "ui/theme/EditorTheme.h"
#include "PointerDrag.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using test::FakeMovie;
using test::ModelRig;
using test::PointerDrag;

struct RulerTest : testing::Test {
    ModelRig rig{{{"a.mp4", FakeMovie::of(2)}, {"b.mp4", FakeMovie::of(4)}}};
    QWidget content;
    TimelineRulerView* ruler = nullptr;
    TimelineTrackView* track = nullptr;
    PlayheadView* playhead = nullptr;

    void SetUp() override
    {
        rig.add("a.mp4");
        rig.add("b.mp4");
        content.resize(1000, 82);
        ruler = new TimelineRulerView(*rig.model, 1000, &content);
        track = new TimelineTrackView(*rig.model, 1000, {}, &content);
        track->move(0, 22);
        playhead = new PlayheadView(*rig.model, 82, &content);
        playhead->raise();
        content.show();
    }
};

TEST_F(RulerTest, PressingMovesThePlayheadAndDraggingFollows)
{
    EXPECT_EQ(ruler->size(), QSize(1000, 22));
    QSignalSpy moved(&rig.model->playback(), &PreviewPlayback::playheadChanged);
    PointerDrag drag(ruler, &content);
    drag.press({240, 10});
    EXPECT_DOUBLE_EQ(rig.model->playback().playhead(), 3.0);
    EXPECT_EQ(moved.count(), 1);
    // Near a clip boundary the model's scrub snaps to it.
    drag.move({165, 10});
    EXPECT_DOUBLE_EQ(rig.model->playback().playhead(), 2.0);
    drag.move({320, 10});
    EXPECT_DOUBLE_EQ(rig.model->playback().playhead(), 4.0);
    EXPECT_EQ(moved.count(), 3);
    drag.release({320, 10});
    // After the release moving the pointer does nothing.
    drag.move({400, 10});
    EXPECT_DOUBLE_EQ(rig.model->playback().playhead(), 4.0);
    EXPECT_EQ(moved.count(), 3);
}

TEST_F(RulerTest, TheRulerDrawsLabelledTicksAtTheZoom)
{
    const QImage image = ruler->grab().toImage();
    // Labelled ticks, 9 points tall, every 80 points at the default zoom.
    for (int x : {0, 80, 160, 800})
        EXPECT_EQ(image.pixelColor(x, 15), EditorTheme::ruler()) << x;
    EXPECT_EQ(image.pixelColor(40, 15), EditorTheme::surface());
    // A minor tick every 16 points, only 4 points tall.
    EXPECT_NE(image.pixelColor(16, 20), EditorTheme::surface());
    EXPECT_EQ(image.pixelColor(16, 15), EditorTheme::surface());

    rig.model->playback().setTimelineZoom(160);
    const QImage zoomed = ruler->grab().toImage();
    EXPECT_EQ(zoomed.pixelColor(80, 15), EditorTheme::ruler());
    EXPECT_EQ(zoomed.pixelColor(40, 15), EditorTheme::surface());
}

TEST_F(RulerTest, ThePlayheadSitsCentredOnItsTime)
{
    rig.playheadTo(3.0);
    EXPECT_EQ(playhead->geometry(), QRect(233, 0, 14, 11));
    ASSERT_NE(playhead->line(), nullptr);
    EXPECT_EQ(playhead->line()->geometry(), QRect(239, 0, 2, 82));
    rig.model->playback().setTimelineZoom(40);
    EXPECT_EQ(playhead->x(), 113);
    playhead->setHeight(60);
    EXPECT_EQ(playhead->line()->height(), 60);

    const QImage image = content.grab().toImage();
    EXPECT_EQ(image.pixelColor(120, 50), EditorTheme::playhead());
    EXPECT_EQ(image.pixelColor(120, 5), EditorTheme::playhead());
}

TEST_F(RulerTest, TheKnobDragsThePlayheadAndTheLineLetsClicksThrough)
{
    rig.playheadTo(1.0);
    QSignalSpy moved(&rig.model->playback(), &PreviewPlayback::playheadChanged);
    PointerDrag drag(playhead, &content);
    drag.press({80, 5});
    drag.move({400, 5});
    EXPECT_DOUBLE_EQ(rig.model->playback().playhead(), 5.0);
    drag.move({240, 5});
    drag.release({240, 5});
    EXPECT_DOUBLE_EQ(rig.model->playback().playhead(), 3.0);
    EXPECT_EQ(moved.count(), 2);

    // Under the knob, the line is no target: the ruler and the clips get the pointer.
    EXPECT_EQ(content.childAt(240, 5), playhead);
    EXPECT_EQ(content.childAt(240, 15), ruler);
    EXPECT_EQ(content.childAt(240, 50)->parentWidget(), track);
    // Hidden with the knob.
    playhead->hide();
    EXPECT_FALSE(playhead->line()->isVisible());
    playhead->show();
    EXPECT_TRUE(playhead->line()->isVisible());
}

} // namespace
} // namespace vantrel
