/*
 * Checks that a tray's saved state can be put back into another model, and how background and
 * annotations behave around it. Most tests fill one model, take its savedState and restore that
 * into a second, then compare shots, selection, layout and annotations. Restoring a state adds to
 * the shots already present, while restoring an empty Snapshot removes them.
 */
#include "tray/ShotTrayModel.h"
#include "TrayPixels.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace vantrel;

TEST(ShotTrayRestore, StoredShotsComeBeforeTheOnesAlreadyHereWithOneRender)
{
    ShotTrayModel stored;
    // The widths 10, 20 and 30 tell the shots apart, and only the first has a source path to carry
    // over.
    stored.add({ShotSource{trayPixels(10, 10), "/tmp/a.png"}, ShotSource{trayPixels(20, 10), std::nullopt}});
    stored.setLayoutKind(StitchLayoutKind::grid);
    stored.setGridColumns(3);
    stored.setBackgroundPreset(BackgroundPreset::none);
    // The frame is moved while the layout is grid, so the test also shows that freeform positions
    // are saved when they are not in use.
    stored.moveFreeform(stored.shots().constFirst().id, {100, 7});
    const TrayState state = stored.savedState();

    ShotTrayModel model;
    model.add({ShotSource{trayPixels(30, 10), std::nullopt}});
    const QUuid early = model.shots().constFirst().id;
    // Attached after the first add, so the count covers the restore alone.
    QSignalSpy rendered(&model, &ShotTrayModel::rendered);
    model.restore(state);

    ASSERT_EQ(model.shots().size(), 3);
    EXPECT_EQ(model.shots()[0].id, stored.shots()[0].id);
    EXPECT_EQ(model.shots()[0].sourcePath, "/tmp/a.png");
    EXPECT_EQ(model.shots()[1].id, stored.shots()[1].id);
    EXPECT_EQ(model.shots()[2].id, early);
    // The shot already selected here keeps the selection, although it now stands last.
    EXPECT_EQ(model.selection(), early);
    EXPECT_EQ(model.layoutKind(), StitchLayoutKind::grid);
    EXPECT_EQ(model.gridColumns(), 3);
    EXPECT_EQ(model.backgroundPreset(), BackgroundPreset::none);
    EXPECT_FALSE(model.style().backgroundEnabled);
    // The position comes from the move and the size from the 10 by 10 shot.
    EXPECT_EQ(model.freeformFrames().value(stored.shots()[0].id), QRectF(100, 7, 10, 10));
    // Shots, layout, columns and background all change in the restore, yet they must share a
    // single render.
    EXPECT_EQ(rendered.count(), 1);
    EXPECT_FALSE(model.renderPending());
    EXPECT_EQ(model.statusText(), "3 images · " + label(StitchLayoutKind::grid));
}

TEST(ShotTrayRestore, AStoredShotWithoutItsImageStaysOutAndTheSelectionIsRepaired)
{
    ShotTrayModel stored;
    stored.add({ShotSource{trayPixels(10, 10), std::nullopt}, ShotSource{trayPixels(10, 10), std::nullopt}});
    TrayState state = stored.savedState();
    // The shot's entry stays in the state and only its pixels go, so restore has to leave that
    // shot out by itself.
    state.images.remove(stored.shots()[0].id);

    ShotTrayModel model;
    model.add({ShotSource{trayPixels(10, 10), std::nullopt}});
    model.restore(ShotTrayModel::Snapshot{}); // not a shot left: the selection goes
    EXPECT_EQ(model.selection(), std::nullopt);
    model.restore(state);
    ASSERT_EQ(model.shots().size(), 1);
    EXPECT_EQ(model.shots()[0].id, stored.shots()[1].id);
    // Nothing was selected: the first restored shot is.
    EXPECT_EQ(model.selection(), stored.shots()[1].id);
}

TEST(ShotTrayRestore, ThePresetNoneTurnsTheBackgroundOffAndKeepsItsFill)
{
    ShotTrayModel model;
    model.setBackgroundPreset(BackgroundPreset::none);
    EXPECT_FALSE(model.style().backgroundEnabled);
    // The preset only clears the enabled flag; the fill stays as it was.
    EXPECT_EQ(model.style().background, BackgroundStyle::midnight());
    model.setBackgroundPreset(BackgroundPreset::midnight);
    EXPECT_TRUE(model.style().backgroundEnabled);
}

TEST(ShotTrayRestore, AnnotationsAreSavedRestoredAndBakedIntoTheOutput)
{
    ShotTrayModel stored;
    stored.add({ShotSource{trayPixels(200, 200), std::nullopt}});
    stored.annotations().addRedaction(QRectF(10, 10, 200, 200));
    ASSERT_TRUE(stored.annotations().hasContent());
    // The redaction shows in renderAnnotated alone; the preview stays free of annotations.
    EXPECT_NE(stored.renderAnnotated(), stored.preview());

    ShotTrayModel model;
    model.restore(stored.savedState());
    EXPECT_TRUE(model.annotations().hasContent());

    // A tray holding only annotations still has something to clear: one step.
    model.restore(ShotTrayModel::Snapshot{});
    ASSERT_TRUE(model.shots().isEmpty());
    model.clear();
    EXPECT_FALSE(model.annotations().hasContent());
    EXPECT_TRUE(model.canUndo());
}

TEST(ShotTrayRestore, ThePixelatedBackdropIsMadeOncePerPreview)
{
    ShotTrayModel model;
    model.add({ShotSource{trayPixels(200, 200), std::nullopt}});
    // With no redaction there is nothing to pixelate, so no backdrop is made.
    EXPECT_TRUE(model.annotationPixelatedPreview().isNull());
    model.annotations().addRedaction(QRectF(10, 10, 50, 50));
    const QImage first = model.annotationPixelatedPreview();
    ASSERT_FALSE(first.isNull());
    // Equal cache keys mean the same image data came back, not a second one with equal pixels.
    EXPECT_EQ(model.annotationPixelatedPreview().cacheKey(), first.cacheKey());
    // A new render replaces the preview even though no shot changed, so the backdrop must be made
    // again from it.
    model.renderNow();
    EXPECT_NE(model.annotationPixelatedPreview().cacheKey(), first.cacheKey());
}
