/*
 * Checks how the side rail and the tray's view state stay in step. The state's tab is what both
 * sides share: a click on a segment writes it, a change made elsewhere moves the segment and the
 * content, and a click on a filmstrip thumbnail turns it to the inspector. The inspector's segment
 * carries a bullet that depends on both that tab and the model's selection. The fixture builds the
 * rail over a library, a model and a state, and tears it down before them.
 */
#include "RailFilmstripFixture.h"

#include "library/ScreenshotLibraryModel.h"
#include "library/panels/ScreenshotLibraryPanel.h"
#include "tray/ShotTrayInspector.h"
#include "tray/ShotTrayRail.h"

#include <QAbstractButton>
#include <QTemporaryDir>

using namespace vantrel;
using vantrel::test::solidImage;

namespace {

// The rail over an empty screenshots folder, beside the filmstrip of the same tray.
struct RailFixture : vantrel::test::FilmstripFixture {
    QTemporaryDir folder;
    std::unique_ptr<ScreenshotLibraryModel> library;
    std::unique_ptr<ShotTrayRail> rail;

    void SetUp() override
    {
        FilmstripFixture::SetUp();
        library = std::make_unique<ScreenshotLibraryModel>([path = folder.path()] { return path; });
        rail = std::make_unique<ShotTrayRail>(*library, model, state);
        rail->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(rail.get()));
    }
    void TearDown() override
    {
        // The rail was built on the library, the model and the state, so it goes first.
        rail.reset();
        library.reset();
        FilmstripFixture::TearDown();
    }

    QString inspectorText() const { return rail->tabButton(RailTab::inspector)->text(); }
};

} // namespace

TEST_F(RailFixture, TheSegmentsAndTheViewStateSelectTheSameTab)
{
    EXPECT_EQ(rail->width(), 280);
    EXPECT_EQ(rail->currentContent(), rail->libraryPanel());
    EXPECT_TRUE(rail->tabButton(RailTab::library)->isChecked());

    QTest::mouseClick(rail->tabButton(RailTab::inspector), Qt::LeftButton);
    EXPECT_EQ(state.railTab(), RailTab::inspector);
    EXPECT_EQ(rail->currentContent(), rail->inspector());
    EXPECT_TRUE(rail->inspector()->isVisible());
    EXPECT_FALSE(rail->tabButton(RailTab::library)->isChecked());

    // A switch made elsewhere (the filmstrip, the canvas) shows in the rail.
    state.setRailTab(RailTab::library);
    EXPECT_EQ(rail->currentContent(), rail->libraryPanel());
    EXPECT_TRUE(rail->tabButton(RailTab::library)->isChecked());
    EXPECT_FALSE(rail->tabButton(RailTab::inspector)->isChecked());
}

struct HintCase {
    const char* name;
    RailTab tab;
    bool selected;
    const char* text;
};

class RailHint : public RailFixture, public ::testing::WithParamInterface<HintCase> {};

TEST_P(RailHint, PropertiesCarriesABulletOnlyWhileLibraryShowsASelectedShot)
{
    const HintCase& c = GetParam();
    model.add({ShotSource{solidImage(Qt::red), std::nullopt}});
    // Set either way, because adding the first shot selects it by itself; without this the
    // unselected cases would start with a selection.
    model.setSelection(c.selected ? std::optional<QUuid>(model.shots()[0].id) : std::nullopt);
    state.setRailTab(c.tab);
    // The expected text alone decides what the flag must be, so a case cannot contradict itself.
    EXPECT_EQ(rail->showsInspectorHint(), std::string(c.text) == "Properties •");
    EXPECT_EQ(inspectorText(), QString::fromUtf8(c.text));
    EXPECT_EQ(rail->tabButton(RailTab::library)->text(), "Library");
}

INSTANTIATE_TEST_SUITE_P(Cases, RailHint,
                         ::testing::Values(HintCase{"LibrarySelected", RailTab::library, true, "Properties •"},
                                           HintCase{"LibraryNothingSelected", RailTab::library, false, "Properties"},
                                           HintCase{"PropertiesSelected", RailTab::inspector, true, "Properties"},
                                           HintCase{"PropertiesNothingSelected", RailTab::inspector, false,
                                                    "Properties"}),
                         [](const ::testing::TestParamInfo<HintCase>& info) { return std::string(info.param.name); });

TEST_F(RailFixture, ClickingAThumbnailHidesTheBulletAtOnce)
{
    // Adding both shots also shows the strip, whose window the click below needs.
    const QList<QUuid> ab = show({Qt::red, Qt::green});
    // The first shot added is selected while Library shows.
    EXPECT_EQ(inspectorText(), "Properties •");
    model.setSelection(std::nullopt);
    EXPECT_EQ(inspectorText(), "Properties");
    model.setSelection(ab[0]);
    EXPECT_EQ(inspectorText(), "Properties •");

    // The click switches the tab to the inspector. A shot is still selected, as the last check
    // shows, yet the bullet goes, because the inspector it points to is already showing.
    click(centreOf(ab[1]));
    EXPECT_EQ(state.railTab(), RailTab::inspector);
    EXPECT_EQ(rail->currentContent(), rail->inspector());
    EXPECT_EQ(inspectorText(), "Properties");

    // Back on Library, the selection brings it back.
    QTest::mouseClick(rail->tabButton(RailTab::library), Qt::LeftButton);
    EXPECT_EQ(inspectorText(), "Properties •");
}
