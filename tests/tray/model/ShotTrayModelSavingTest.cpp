#include "tray/ShotTrayModel.h"
#include "TrayPixels.h"

#include "tray/engine/TrayPersistence.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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

// A large stitched image is composed on a worker; the tray is handed to the persistence when
// the pass starts, so a flush meanwhile (a quit) writes it as it is.
TEST_F(SavingFixture, ATrayIsSavedWhileItsLargeImageComposes)
{
    persistence.restoreFinished();
    ShotTrayModel model(&persistence);
    model.add({ShotSource{trayPixels(12, 9), std::nullopt}});
    model.setLayoutKind(StitchLayoutKind::freeform);
    const QUuid id = model.shots().constFirst().id;
    model.resizeFreeform(id, {3000, 2000});
    model.renderNow();
    ASSERT_TRUE(model.composing());
    persistence.flush();

    const TrayState state = stored();
    ASSERT_EQ(state.data.shots.size(), 1);
    EXPECT_EQ(state.data.layoutKind, "freeform");
    EXPECT_EQ(state.data.shots[0].freeformFrame.value_or(QRectF()).size(), QSizeF(3000, 2000));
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

// "Clear tray" empties the stored tray as well: the records held back at the restore (their
// image could not be read then) go with the shots, so a cleared image never comes back at a
// later launch, while their files stay in "shots". Removing one shot keeps them; undoing the
// clear brings them back in their places, and redoing it drops them again.
TEST_F(SavingFixture, ClearDropsTheHeldBackRecordsKeepsTheirFilesAndUndoBringsThemBack)
{
    QList<QUuid> ids;
    {
        persistence.restoreFinished();
        ShotTrayModel first(&persistence);
        first.add({ShotSource{trayPixels(10, 10), std::nullopt}, ShotSource{trayPixels(20, 10), std::nullopt},
                   ShotSource{trayPixels(30, 10), std::nullopt}});
        for (const ShotItem& shot : first.shots())
            ids.append(shot.id);
        first.renderNow();
        persistence.flush();
    }
    // B's image is away at the next launch and back while it runs.
    const QString fileB = folder.filePath("shots/" + TrayDocumentData::fileName(ids[1]));
    ASSERT_TRUE(QFile::rename(fileB, fileB + ".away"));
    TrayPersistence next(folder.path(), 10ms);
    std::optional<TrayState> loaded = next.load();
    ASSERT_TRUE(loaded);
    ShotTrayModel model(&next);
    model.restore(*loaded);
    next.restoreFinished();
    ASSERT_EQ(model.shots().size(), 2);
    ASSERT_TRUE(QFile::rename(fileB + ".away", fileB));

    const auto storedIds = [this, &next] {
        next.flush();
        QList<QUuid> stored;
        if (const auto document = TrayDocumentData::decoded([this] {
                QFile file(folder.filePath("tray.json"));
                return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            }()))
            for (const auto& record : document->shots)
                stored.append(record.id);
        return stored;
    };
    model.remove(ids[0]);
    EXPECT_EQ(storedIds(), (QList<QUuid>{ids[1], ids[2]}));
    model.undo();
    EXPECT_EQ(storedIds(), (QList<QUuid>{ids[0], ids[1], ids[2]}));

    model.clear();
    EXPECT_EQ(storedIds(), QList<QUuid>{});
    EXPECT_EQ(QDir(folder.filePath("shots")).entryList(QDir::Files), QStringList{TrayDocumentData::fileName(ids[1])});
    model.undo();
    EXPECT_EQ(storedIds(), (QList<QUuid>{ids[0], ids[1], ids[2]}));
    model.redo();
    EXPECT_EQ(storedIds(), QList<QUuid>{});
    EXPECT_TRUE(QFileInfo::exists(fileB));
}

// Every stored image is away at the launch: the tray shows nothing, yet "Clear tray" still
// has the held-back records to drop, and dropping them is one undo step like any clear.
TEST_F(SavingFixture, ClearWithOnlyHeldBackRecordsDropsThem)
{
    QUuid id;
    {
        persistence.restoreFinished();
        ShotTrayModel first(&persistence);
        first.add({ShotSource{trayPixels(10, 10), std::nullopt}});
        id = first.shots()[0].id;
        first.renderNow();
        persistence.flush();
    }
    ASSERT_TRUE(QFile::remove(folder.filePath("shots/" + TrayDocumentData::fileName(id))));
    TrayPersistence next(folder.path(), 10ms);
    std::optional<TrayState> loaded = next.load();
    ASSERT_TRUE(loaded);
    ShotTrayModel model(&next);
    model.restore(*loaded);
    next.restoreFinished();
    ASSERT_TRUE(model.shots().isEmpty());
    EXPECT_TRUE(model.keepsHeldBackRecords());

    model.clear();
    next.flush();
    EXPECT_FALSE(model.keepsHeldBackRecords());
    EXPECT_TRUE(model.canUndo());
    EXPECT_TRUE(stored().data.shots.isEmpty());
    model.undo();
    next.flush();
    ASSERT_EQ(stored().data.shots.size(), 1);
    EXPECT_EQ(stored().data.shots[0].id, id);
}
