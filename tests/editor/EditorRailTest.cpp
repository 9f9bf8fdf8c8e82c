// The editor's side rail, offscreen over a real library: the tabs and their views, and the
// library tab's unseen bullet.
#include "editor/window/EditorRail.h"
#include "editor/inspectors/BackdropInspector.h"
#include "editor/inspectors/ClipInspector.h"
#include "editor/PreviewModel.h"
#include "library/VideoLibraryModel.h"
#include "library/panels/VideoLibraryPanel.h"

#include "support/EditorTestFiles.h"

#include "ui/theme/EditorTheme.h"

#include <QAbstractButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QTranslator>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

struct EditorRailTest : testing::Test {
    test::EditorTestFiles files;
    VideoLibraryModel library{[this] { return files.folder(); }};
    PreviewModel model{std::nullopt};

    // A recording arrives: listed first, the unseen flag raised.
    void arrive(const QString& name)
    {
        ASSERT_TRUE(library.noteRecording(files.movie(name)));
        ASSERT_TRUE(library.hasUnseenArrival());
    }
};

TEST(EditorRailTab, RawValuesInSegmentOrder)
{
    QStringList raws;
    for (EditorRailTab tab : kAllEditorRailTabs)
        raws << rawValue(tab);
    EXPECT_EQ(raws, (QStringList{QStringLiteral("library"), QStringLiteral("clip"), QStringLiteral("frame")}));
    EXPECT_EQ(editorRailTabFromRawValue(QStringLiteral("frame")), EditorRailTab::frame);
    EXPECT_EQ(editorRailTabFromRawValue(QStringLiteral("Library")), std::nullopt);
    EXPECT_EQ(editorRailTabFromRawValue(QString()), std::nullopt);
}

TEST_F(EditorRailTest, ShowsTheLibraryFirstAndEachTabsView)
{
    EditorRail rail(library, model);
    EXPECT_EQ(rail.width(), EditorRail::kWidth);
    EXPECT_EQ(rail.tab(), EditorRailTab::library);
    EXPECT_TRUE(rail.segment(EditorRailTab::library)->isChecked());
    EXPECT_NE(qobject_cast<VideoLibraryPanel*>(rail.currentView()), nullptr);
    EXPECT_EQ(rail.segment(EditorRailTab::library)->text(), QStringLiteral("Library"));
    EXPECT_EQ(rail.segment(EditorRailTab::clip)->text(), QStringLiteral("Clip"));
    EXPECT_EQ(rail.segment(EditorRailTab::frame)->text(), QStringLiteral("Frame"));

    QSignalSpy changed(&rail, &EditorRail::tabChanged);
    rail.segment(EditorRailTab::clip)->click();
    EXPECT_EQ(rail.tab(), EditorRailTab::clip);
    EXPECT_NE(qobject_cast<ClipInspector*>(rail.currentView()), nullptr);
    rail.segment(EditorRailTab::clip)->click();
    EXPECT_EQ(changed.count(), 1);
    rail.segment(EditorRailTab::frame)->click();
    EXPECT_EQ(rail.tab(), EditorRailTab::frame);
    EXPECT_NE(qobject_cast<BackdropInspector*>(rail.currentView()), nullptr);
    EXPECT_TRUE(rail.segment(EditorRailTab::frame)->isChecked());
    EXPECT_EQ(changed.count(), 2);
}

// A recording arrives while the library shows: no bullet, the flag stays; away from the
// library the bullet shows; back on the library it goes with the flag.
TEST_F(EditorRailTest, TheBulletShowsOnlyAwayFromTheLibrary)
{
    EditorRail rail(library, model);
    arrive(QStringLiteral("new.mp4"));
    EXPECT_EQ(rail.label(EditorRailTab::library), QStringLiteral("Library"));
    EXPECT_TRUE(library.hasUnseenArrival());

    rail.segment(EditorRailTab::clip)->click();
    EXPECT_EQ(rail.segment(EditorRailTab::library)->text(), QStringLiteral("Library •"));
    EXPECT_TRUE(library.hasUnseenArrival());
    rail.setTab(EditorRailTab::frame);
    EXPECT_EQ(rail.segment(EditorRailTab::library)->text(), QStringLiteral("Library •"));
    EXPECT_TRUE(library.hasUnseenArrival());

    rail.segment(EditorRailTab::library)->click();
    EXPECT_EQ(rail.segment(EditorRailTab::library)->text(), QStringLiteral("Library"));
    EXPECT_FALSE(library.hasUnseenArrival());
}

// Shown first on the library with the flag already set: nothing is cleared until the tab
// changes away and back.
TEST_F(EditorRailTest, FirstShowingClearsNothing)
{
    arrive(QStringLiteral("before.mp4"));
    EditorRail rail(library, model);
    EXPECT_EQ(rail.segment(EditorRailTab::library)->text(), QStringLiteral("Library"));
    EXPECT_TRUE(library.hasUnseenArrival());
    rail.setTab(EditorRailTab::library);
    EXPECT_TRUE(library.hasUnseenArrival());

    rail.setTab(EditorRailTab::clip);
    EXPECT_TRUE(library.hasUnseenArrival());
    rail.setTab(EditorRailTab::library);
    EXPECT_FALSE(library.hasUnseenArrival());
}

// An arrival while another tab shows puts the bullet on at once.
TEST_F(EditorRailTest, AnArrivalAwayFromTheLibraryShowsTheBullet)
{
    EditorRail rail(library, model);
    rail.setTab(EditorRailTab::frame);
    EXPECT_EQ(rail.segment(EditorRailTab::library)->text(), QStringLiteral("Library"));
    arrive(QStringLiteral("late.mp4"));
    EXPECT_EQ(rail.segment(EditorRailTab::library)->text(), QStringLiteral("Library •"));
}

// A translator that knows German for two of the rail's texts.
class GermanRail final : public QTranslator {
public:
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        if (qstrcmp(context, "vantrel::EditorRail") != 0)
            return {};
        if (qstrcmp(source, "Library") == 0)
            return QStringLiteral("Bibliothek");
        if (qstrcmp(source, "Library •") == 0)
            return QStringLiteral("Bibliothek •");
        if (qstrcmp(source, "Frame") == 0)
            return QStringLiteral("Rahmen");
        if (qstrcmp(source, "Clip") == 0)
            return QStringLiteral("Ausschnitt");
        return {};
    }
};

// The library and frame labels follow the language; the clip label never does.
TEST_F(EditorRailTest, LabelsFollowTheLanguageExceptClip)
{
    GermanRail german;
    ASSERT_TRUE(QCoreApplication::installTranslator(&german));
    EditorRail rail(library, model);
    rail.setTab(EditorRailTab::clip);
    arrive(QStringLiteral("neu.mp4"));
    EXPECT_EQ(rail.segment(EditorRailTab::library)->text(), QStringLiteral("Bibliothek •"));
    EXPECT_EQ(rail.segment(EditorRailTab::clip)->text(), QStringLiteral("Clip"));
    EXPECT_EQ(rail.segment(EditorRailTab::frame)->text(), QStringLiteral("Rahmen"));
    QCoreApplication::removeTranslator(&german);
}

// The segments' look belongs to the switch alone: under it the library tab keeps the rail's
// dark surface in its grid's scroll area, and its header buttons draw no box of their own.
TEST_F(EditorRailTest, TheLibraryTabKeepsTheRailsDarkSurface)
{
    files.movie(QStringLiteral("a.mp4"));
    EditorRail rail(library, model);
    rail.resize(EditorRail::kWidth, 620);
    library.refresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return library.entries().size() == 1 && !library.isScanning(); }, 15000));

    const QImage image = rail.grab().toImage();
    const QRgb surface = EditorTheme::surface().rgb();
    auto* scrollArea = rail.findChild<QScrollArea*>(QStringLiteral("scrollArea"));
    ASSERT_NE(scrollArea, nullptr);
    ASSERT_TRUE(scrollArea->isVisibleTo(&rail));
    // Below the one row of cells, left of the scroll bar.
    const QWidget* viewport = scrollArea->viewport();
    const QPoint belowTheCells = viewport->mapTo(&rail, QPoint(viewport->width() / 2, viewport->height() - 10));
    EXPECT_EQ(image.pixel(belowTheCells), surface);
    for (const char* name : {"rescanButton", "folderButton"}) {
        auto* button = rail.findChild<QToolButton*>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        EXPECT_EQ(image.pixel(button->mapTo(&rail, QPoint(1, button->height() / 2))), surface) << name;
    }
}

} // namespace
} // namespace vantrel
