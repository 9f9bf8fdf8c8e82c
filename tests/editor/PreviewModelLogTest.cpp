// What the editor model tells the log: the recording it opened, what the player's timeline
// holds each time that changes, and each start and stop of playback; nothing for the steps of a
// drag or for a build a newer one overtook.
#include "ModelRig.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using test::FakeMovie;
using test::ModelRig;

TEST(PreviewModelLog, OneLinePerChangeOfTheTimelineThePlayerGetsAndPerPlayOrPause)
{
    test::LogCapture log("app.vantrel.editor");
    ModelRig rig({{QStringLiteral("a.mp4"), FakeMovie::of(2.0)}, {QStringLiteral("c.mp4"), FakeMovie::of(1.0)}},
                 QStringLiteral("a.mp4"));
    rig.settle();
    rig.add(QStringLiteral("c.mp4"));

    // A trim drag: many changes, one build.
    const QUuid c = rig.model->document().clips()[1].id;
    UndoGesture drag = rig.model->document().beginClipDrag();
    for (double end = 0.9; end > 0.45; end -= 0.1)
        rig.model->document().setEnd(c, end);
    rig.model->document().endClipDrag(drag);
    rig.settle();

    // A deletion whose build is overtaken by the undo's: the player never had it.
    const int items = rig.player->itemChanges();
    rig.gate->hold(2.0);
    rig.model->document().deleteSelected();
    rig.model->document().undo();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.player->itemChanges() > items; }, 15000));
    EXPECT_TRUE(rig.model->playback().isBuilding());
    rig.gate->release();
    rig.settle();

    rig.model->playback().togglePlay();
    rig.player->advance(media::MediaTime(300, 600));
    rig.model->playback().togglePlay();

    // Two deletions in a row: the first one's build is overtaken at once.
    rig.model->document().deleteSelected();
    rig.model->document().deleteSelected();
    rig.settle();

    EXPECT_EQ(log.lines(), (QStringList{
                               "editor: opened \"a.mp4\"",
                               "editor: timeline has 1 clip (2.00 s)",
                               "editor: timeline has 2 clips (3.00 s)",
                               "editor: timeline has 2 clips (2.50 s)",
                               "editor: playing at 0.00 s",
                               "editor: paused at 0.50 s",
                               "editor: timeline is empty",
                           }));
}

} // namespace
} // namespace vantrel
