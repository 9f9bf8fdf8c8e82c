#include "tray/ShotTrayModel.h"
#include "TrayPixels.h"

#include "tray/engine/TrayPersistence.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace vantrel;

namespace {

constexpr int kWaitMs = 30'000;

// A tray saved into a temporary folder, written 10 ms after the last request.
struct SavingFixture : ::testing::Test {
    QTemporaryDir folder;
    TrayPersistence persistence{folder.path(), 10ms};
    QSignalSpy saves{&persistence, &TrayPersistence::saveFinished};

    // Waits until `count` writes have finished, each without an error.
    bool waitForSaves(qsizetype count)
    {
        if (!QTest::qWaitFor([&] { return saves.count() >= count; }, kWaitMs))
            return false;
        for (const QList<QVariant>& save : saves)
            EXPECT_EQ(save.constFirst().toString(), QString());
        return true;
    }
    // What a fresh start reads back from the folder.
    TrayState stored() const
    {
        TrayPersistence reader(folder.path(), 10ms);
        auto state = reader.load();
        EXPECT_TRUE(state.has_value());
        return state.value_or(TrayState{});
    }
};

} // namespace

TEST_F(SavingFixture, EveryRenderPassSavesTheWholeTrayAnEmptyOneToo)
{
    persistence.restoreFinished();
    ShotTrayModel model(&persistence);
    model.add({ShotSource{trayPixels(12, 9), QStringLiteral("/tmp/a.png")}});
    model.setLayoutKind(StitchLayoutKind::horizontal); // a scheduled render: it saves too
    ASSERT_TRUE(waitForSaves(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.renderPending() && saves.count() >= 2; }, kWaitMs));

    TrayState state = stored();
    ASSERT_EQ(state.data.shots.size(), 1);
    EXPECT_EQ(state.data.shots[0].id, model.shots()[0].id);
    EXPECT_EQ(state.data.shots[0].sourcePath, "/tmp/a.png");
    EXPECT_EQ(state.images.value(model.shots()[0].id).size(), QSize(12, 9));
    EXPECT_EQ(state.data.layoutKind, "horizontal");

    // Emptied, the tray is written as such: no shot, the layout and the style as they are.
    saves.clear();
    model.setGridColumns(4);
    model.setBackgroundPreset(BackgroundPreset::ocean);
    model.clear();
    ASSERT_TRUE(waitForSaves(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.renderPending(); }, kWaitMs));
    persistence.flush();
    state = stored();
    EXPECT_TRUE(state.data.shots.isEmpty());
    EXPECT_TRUE(state.images.isEmpty());
    EXPECT_EQ(state.data.layoutKind, "horizontal");
    EXPECT_EQ(state.data.gridColumns, 4);
    EXPECT_EQ(state.data.backgroundPreset, "ocean");
    EXPECT_EQ(state.data.style.outerPadding, model.style().outerPadding);
    EXPECT_TRUE(QDir(folder.filePath("shots")).isEmpty());
}

TEST_F(SavingFixture, ACommittedAnnotationEditSavesWithoutARender)
{
    persistence.restoreFinished();
    ShotTrayModel model(&persistence);
    model.add({ShotSource{trayPixels(200, 200), std::nullopt}});
    ASSERT_TRUE(waitForSaves(1));

    // A tray without a persistence edits and renders the same and never writes.
    ShotTrayModel unsaved;
    QSignalSpy unsavedRenders(&unsaved, &ShotTrayModel::rendered);
    unsaved.add({ShotSource{trayPixels(200, 200), std::nullopt}});
    unsaved.annotations().addRedaction(QRectF(10, 10, 40, 40));
    EXPECT_EQ(unsavedRenders.count(), 1);
    EXPECT_FALSE(unsaved.preview().isNull());

    saves.clear();
    QSignalSpy renders(&model, &ShotTrayModel::rendered);
    model.annotations().addRedaction(QRectF(10, 10, 40, 40));
    ASSERT_TRUE(waitForSaves(1));
    EXPECT_EQ(renders.count(), 0);
    EXPECT_EQ(saves.count(), 1); // only this model's edit was written
    EXPECT_EQ(stored().data.annotations.redactions.size(), 1);
}

// The record's image is gone for this launch: it is not shown, but the save after the restore
// writes it back unchanged, in its place, for a later launch to try again.
TEST_F(SavingFixture, ARecordWithoutItsImageKeepsItsFrameAndTheSaveAfterTheRestoreKeepsIt)
{
    QList<QUuid> ids;
    {
        persistence.restoreFinished();
        ShotTrayModel first(&persistence);
        first.add({ShotSource{trayPixels(10, 10), std::nullopt}, ShotSource{trayPixels(20, 10), std::nullopt}});
        for (const ShotItem& shot : first.shots())
            ids.append(shot.id);
        first.moveFreeform(ids[0], {30, 40});
        first.renderNow();
        persistence.flush();
    }
    ASSERT_TRUE(QFile::remove(folder.filePath("shots/" + TrayDocumentData::fileName(ids[0]))));

    // The next launch: read, restore, and only then may saves run.
    TrayPersistence next(folder.path(), 10ms);
    QSignalSpy nextSaves(&next, &TrayPersistence::saveFinished);
    std::optional<TrayState> loaded = next.load();
    ASSERT_TRUE(loaded);
    ShotTrayModel model(&next);
    model.restore(*loaded);
    ASSERT_EQ(model.shots().size(), 1);
    EXPECT_EQ(model.shots()[0].id, ids[1]);
    EXPECT_EQ(model.freeformFrames().value(ids[0]), QRectF(30, 40, 10, 10));
    EXPECT_EQ(nextSaves.count(), 0);
    next.restoreFinished();
    ASSERT_TRUE(QTest::qWaitFor([&] { return nextSaves.count() >= 1; }, kWaitMs));

    const TrayState state = stored();
    ASSERT_EQ(state.data.shots.size(), 2);
    EXPECT_EQ(state.data.shots[0], loaded->data.shots[0]);
    EXPECT_EQ(state.data.shots[0].freeformFrame, QRectF(30, 40, 10, 10));
    EXPECT_EQ(state.data.shots[1].id, ids[1]);
    EXPECT_EQ(QDir(folder.filePath("shots")).entryList(QDir::Files), QStringList{TrayDocumentData::fileName(ids[1])});
}
