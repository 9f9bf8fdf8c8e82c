/*
 * Drives ShotTrayModel through adding, removing and selecting shots, and checks the resulting list
 * together with the number of change signals. Small in-memory images stand in for screenshots,
 * paired with a path or with none, so no image file is read or written. The paths are often
 * spelled in an unclean form on purpose, because the model is expected to hold the clean absolute
 * one and to match on it. Each signal spy counts from its creation, so where it stands relative to
 * the setup calls decides what its count means.
 */
#include "tray/ShotTrayModel.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

// The default size must stay non-empty, since the model skips a null image, and 8 by 6 is the size
// the first test expects back from pixelSize().
QImage pixels(int width = 8, int height = 6)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return image;
}

ShotSource fromFile(const QString& path)
{
    return ShotSource{pixels(), path};
}

// Having no path is what makes the shot show as "Pasted image" and keeps it out of sourceCounts().
ShotSource pasted()
{
    return ShotSource{pixels(), std::nullopt};
}

struct ModelFixture : ::testing::Test {
    QTemporaryDir dir;
    ShotTrayModel model;
    // The clean absolute form of a file in the folder.
    QString clean(const QString& name) const { return QDir::cleanPath(dir.path() + "/" + name); }
};

} // namespace

TEST_F(ModelFixture, AddAppendsInOrderAsOneChangeAndSelectsTheFirstNewShotOnlyWhenNoneIsSelected)
{
    QSignalSpy shots(&model, &ShotTrayModel::shotsChanged);
    QSignalSpy selection(&model, &ShotTrayModel::selectionChanged);

    model.add({fromFile(dir.path() + "/one.png"), pasted(), fromFile(dir.path() + "/./three.png")});
    ASSERT_EQ(model.shots().size(), 3);
    // Three shots arrive in one call, yet the signal comes once for the whole batch, not once per
    // shot.
    EXPECT_EQ(shots.count(), 1);
    EXPECT_EQ(selection.count(), 1);
    EXPECT_EQ(model.selection(), model.shots()[0].id);
    EXPECT_EQ(model.shots()[0].displayName(), "one.png");
    EXPECT_EQ(model.shots()[1].displayName(), "Pasted image");
    EXPECT_EQ(model.shots()[2].sourcePath, clean("three.png"));
    EXPECT_EQ(model.shots()[0].pixelSize(), QSizeF(8, 6));
    EXPECT_NE(model.shots()[0].id, model.shots()[1].id);

    // A later add keeps the selection where it is.
    const auto selected = model.selection();
    model.add({pasted()});
    EXPECT_EQ(model.shots().size(), 4);
    EXPECT_EQ(shots.count(), 2);
    EXPECT_EQ(selection.count(), 1);
    EXPECT_EQ(model.selection(), selected);
}

TEST_F(ModelFixture, AddOfNothingUsableChangesNothing)
{
    QSignalSpy shots(&model, &ShotTrayModel::shotsChanged);
    QSignalSpy selection(&model, &ShotTrayModel::selectionChanged);
    model.add({});
    // A path alone does not make a shot usable: the null image is skipped, and a batch left with
    // nothing emits no signal.
    model.add({ShotSource{QImage(), dir.path() + "/empty.png"}});
    EXPECT_TRUE(model.shots().isEmpty());
    EXPECT_EQ(shots.count(), 0);
    EXPECT_EQ(selection.count(), 0);
    EXPECT_FALSE(model.selection());
}

TEST_F(ModelFixture, SourceCountsAreKeyedByThePathAsTheShotsHoldIt)
{
    model.add({fromFile(dir.path() + "/a/./b.png"), fromFile(dir.path() + "/a/b.png"), fromFile(dir.path() + "/c.png"),
               pasted()});
    const QHash<QString, int> counts = model.sourceCounts();
    // The held form is the clean one: both spellings of a/b.png count together, the pasted
    // shot has no key.
    EXPECT_EQ(counts, (QHash<QString, int>{{clean("a/b.png"), 2}, {clean("c.png"), 1}}));
    EXPECT_FALSE(counts.contains(dir.path() + "/a/./b.png"));
}

TEST_F(ModelFixture, RemoveAllMatchesEveryFormOfThePath)
{
    ASSERT_TRUE(QDir(dir.path()).mkpath("a/sub"));
    // Relative to the process's working directory, so this form matches only if removeAll resolves
    // it against that same directory.
    const QString relative = QDir::current().relativeFilePath(clean("a/b.png"));
    const std::pair<const char*, QString> forms[] = {
        {"clean", clean("a/b.png")},
        {"dot", dir.path() + "/a/./b.png"},
        {"dot-dot", dir.path() + "/a/sub/../b.png"},
        {"doubled separator", dir.path() + "/a//b.png"},
        {"relative", relative},
    };
    for (const auto& [name, form] : forms) {
        SCOPED_TRACE(name);
        // Every form needs a fresh tray, as the removal empties it of the matching shots.
        ShotTrayModel tray;
        tray.add({fromFile(dir.path() + "/a/./b.png"), fromFile(dir.path() + "/c.png"), fromFile(clean("a/b.png"))});
        QSignalSpy shots(&tray, &ShotTrayModel::shotsChanged);
        // Two of the three shots go: the first and the third were added under different spellings
        // but hold the same clean path.
        EXPECT_EQ(tray.removeAll(form), 2);
        EXPECT_EQ(shots.count(), 1);
        ASSERT_EQ(tray.shots().size(), 1);
        EXPECT_EQ(tray.shots()[0].sourcePath, clean("c.png"));
        EXPECT_FALSE(tray.sourceCounts().contains(clean("a/b.png")));
    }
}

TEST_F(ModelFixture, RemoveAllWithoutAMatchReturnsZeroAndSaysNothing)
{
    model.add({fromFile(dir.path() + "/a.png"), pasted()});
    QSignalSpy shots(&model, &ShotTrayModel::shotsChanged);
    QSignalSpy selection(&model, &ShotTrayModel::selectionChanged);
    EXPECT_EQ(model.removeAll(dir.path() + "/other.png"), 0);
    // The pasted shot has no path, and a null path must not be taken as a match for it.
    EXPECT_EQ(model.removeAll(QString()), 0);
    EXPECT_EQ(model.shots().size(), 2);
    EXPECT_EQ(shots.count(), 0);
    EXPECT_EQ(selection.count(), 0);
}

TEST_F(ModelFixture, RemovingTheSelectedShotSelectsTheFirstRemainingOneOrNone)
{
    model.add({fromFile(dir.path() + "/a.png"), fromFile(dir.path() + "/b.png"), fromFile(dir.path() + "/c.png")});
    // The add selected the first shot; moving to the middle one before the spy exists leaves this
    // change uncounted.
    model.setSelection(model.shots()[1].id);
    const QUuid first = model.shots()[0].id;

    QSignalSpy selection(&model, &ShotTrayModel::selectionChanged);
    // Removing another shot keeps the selection.
    EXPECT_EQ(model.removeAll(dir.path() + "/c.png"), 1);
    EXPECT_EQ(selection.count(), 0);
    EXPECT_EQ(model.removeAll(dir.path() + "/b.png"), 1);
    EXPECT_EQ(selection.count(), 1);
    EXPECT_EQ(model.selection(), first);
    EXPECT_EQ(model.removeAll(dir.path() + "/a.png"), 1);
    // With the last shot gone there is nothing to fall back to, so the second change is to no
    // selection.
    EXPECT_EQ(selection.count(), 2);
    EXPECT_FALSE(model.selection());
}

TEST_F(ModelFixture, AddShotAndSelectMakesTheNewShotTheSelection)
{
    model.add({pasted()});
    // Safe to dereference because adding to an empty tray has just selected its first shot.
    const QUuid before = *model.selection();
    QSignalSpy shots(&model, &ShotTrayModel::shotsChanged);
    QSignalSpy selection(&model, &ShotTrayModel::selectionChanged);

    model.addShotAndSelect(pixels(), dir.path() + "/./new.png");
    ASSERT_EQ(model.shots().size(), 2);
    EXPECT_EQ(model.selection(), model.shots()[1].id);
    EXPECT_NE(model.selection(), before);
    EXPECT_EQ(model.shots()[1].sourcePath, clean("new.png"));
    EXPECT_EQ(model.sourceCounts().value(clean("new.png")), 1);
    EXPECT_EQ(shots.count(), 1);
    EXPECT_EQ(selection.count(), 1);

    // Into an empty tray: one selection change, to the new shot.
    ShotTrayModel empty;
    QSignalSpy emptySelection(&empty, &ShotTrayModel::selectionChanged);
    empty.addShotAndSelect(pixels(), dir.path() + "/first.png");
    EXPECT_EQ(empty.selection(), empty.shots().constFirst().id);
    EXPECT_EQ(emptySelection.count(), 1);
}

TEST_F(ModelFixture, SelectingAnUnknownIdChangesNothing)
{
    model.add({pasted(), pasted()});
    const auto selected = model.selection();
    QSignalSpy selection(&model, &ShotTrayModel::selectionChanged);
    model.setSelection(QUuid::createUuid());
    EXPECT_EQ(model.selection(), selected);
    model.setSelection(model.shots()[1].id);
    model.setSelection(std::nullopt);
    EXPECT_FALSE(model.selection());
    // The unknown id adds nothing; the move to the second shot and the clearing count one each.
    EXPECT_EQ(selection.count(), 2);
}
