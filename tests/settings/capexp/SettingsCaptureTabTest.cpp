// The Capture tab over the real preferences and screenshot coordinator, each test with its own
// defaults file.
#include "StoredDefaults.h"
#include "TabFixture.h"
#include "app/SettingsStore.h"
#include "screenshots/ScreenshotCoordinator.h"
#include "settings/SettingsCaptureTab.h"
#include "settings/SettingsControls.h"
#include "support/AppServices.h"
#include "support/SliderDrag.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLocale>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace vantrel::test {
namespace {

const QString kSettingsKey = QStringLiteral("screenshot.settings");
const QString kDelayKey = QStringLiteral("prefs.screenshotDelaySeconds");

class CaptureTab : public TabFixture<SettingsCaptureTab> {
protected:
    void TearDown() override
    {
        TabFixture::TearDown();
        screenshot.reset();
        services.reset();
    }

    // Stores a screenshot record as another writer would, before the owners load it.
    void storeSettings(const ScreenshotSettings& settings)
    {
        SettingsStore::save(settings, kSettingsKey, UserDefaults::standard());
    }
    void storeImage(ImageFormat format, double quality)
    {
        ScreenshotSettings settings;
        settings.format = format;
        settings.quality = quality;
        storeSettings(settings);
    }

    // The owners load what is stored now.
    void makeOwners()
    {
        services = std::make_unique<AppServices>();
        screenshot = std::make_unique<ScreenshotCoordinator>(services->preferences, services->telemetry,
                                                             services->countdown);
    }

    void openTab()
    {
        if (!screenshot)
            makeOwners();
        SettingsContext context;
        context.preferences = &services->preferences;
        context.screenshot = screenshot.get();
        show(context);
    }

    void clickFormat(int index) const { clickSegment("formatPicker", index); }

    ScreenshotSettings stored() const
    {
        return SettingsStore::load(kSettingsKey, ScreenshotSettings{}, UserDefaults::standard());
    }
    bool qualityShown() const { return shown("qualityRow"); }
    // The quality row's title as shown.
    QString qualityTitle() const
    {
        for (const QLabel* label : find<QWidget>("qualityRow")->findChildren<QLabel*>())
            if (label->text().contains(QStringLiteral(" quality: ")))
                return label->text();
        return {};
    }

    std::unique_ptr<AppServices> services;
    std::unique_ptr<ScreenshotCoordinator> screenshot;
};

// Each control, used as a user uses it, changes one key and in it only its own field.
TEST_F(CaptureTab, EachRowWritesOnlyItsOwnFieldThroughItsOwner)
{
    struct Case {
        const char* row;
        std::function<void()> use;
        QString key;
        std::function<void(ScreenshotSettings&)> expect; // on the record; none for the delay
    };
    ScreenshotSettings start;
    start.format = ImageFormat::jpeg; // shows the quality row
    const std::vector<Case> cases{
        {"delay",
         [this] {
             QTest::keyClick(find<QComboBox>("delayPicker"), Qt::Key_Down);
             QTest::keyClick(find<QComboBox>("delayPicker"), Qt::Key_Down);
         },
         kDelayKey, nullptr},
        {"cursor", [this] { QTest::mouseClick(find<QAbstractButton>("showsCursorSwitch"), Qt::LeftButton); },
         kSettingsKey, [](ScreenshotSettings& s) { s.showsCursor = true; }},
        {"format", [this] { clickFormat(2); }, kSettingsKey,
         [](ScreenshotSettings& s) { s.format = ImageFormat::heic; }},
        {"quality", [this] { QTest::keyClick(find<QSlider>("qualitySlider"), Qt::Key_Right); }, kSettingsKey,
         [](ScreenshotSettings& s) { s.quality = 0.95; }},
        {"clipboard", [this] { QTest::mouseClick(find<QAbstractButton>("copyToClipboardSwitch"), Qt::LeftButton); },
         kSettingsKey, [](ScreenshotSettings& s) { s.copyToClipboard = false; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        TearDown();
        temp.defaults().remove(kSettingsKey);
        temp.defaults().remove(kDelayKey);
        storeSettings(start);
        openTab();
        const auto before = storedEntries(temp.filePath());
        c.use();
        EXPECT_EQ(changedKeys(before, storedEntries(temp.filePath())), std::set<std::string>{c.key.toStdString()});
        ScreenshotSettings expected = start;
        if (c.expect)
            c.expect(expected);
        EXPECT_EQ(screenshot->settings(), expected);
        EXPECT_EQ(stored(), expected);
        if (!c.expect) {
            EXPECT_EQ(services->preferences.screenshotDelaySeconds(), 5);
            EXPECT_EQ(temp.defaults().integer(kDelayKey), 5);
        }
    }
}

// The stored values a look must leave alone, also those no control offers.
TEST_F(CaptureTab, LookingWritesNothing)
{
    struct Case {
        const char* name;
        std::function<void()> store;
    };
    const std::vector<Case> cases{
        {"nothing stored", [] {}},
        {"delay 7 and quality 0.93",
         [this] {
             temp.defaults().set(kDelayKey, qint64{7});
             storeImage(ImageFormat::jpeg, 0.93);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        temp.defaults().remove(kSettingsKey);
        temp.defaults().remove(kDelayKey);
        c.store();
        makeOwners();
        const auto before = fileBytes(temp.filePath());
        openTab();
        QCoreApplication::processEvents();
        tab->hide();
        tab.reset();
        EXPECT_EQ(fileBytes(temp.filePath()), before);
    }
}

// Values off the controls' steps show as near as they can, and stay stored until the user
// picks another.
TEST_F(CaptureTab, OffListValuesShowWithoutBeingSnapped)
{
    temp.defaults().set(kDelayKey, qint64{7});
    storeImage(ImageFormat::jpeg, 0.93);
    openTab();

    EXPECT_EQ(find<QComboBox>("delayPicker")->currentIndex(), -1); // no item checked
    EXPECT_EQ(find<QSlider>("qualitySlider")->value(), SettingsCaptureTab::positionOf(0.95));
    EXPECT_EQ(qualityTitle(), QStringLiteral("JPEG quality: 93%"));

    // The first step moves from where the handle shows.
    QTest::keyClick(find<QSlider>("qualitySlider"), Qt::Key_Left);
    EXPECT_DOUBLE_EQ(stored().quality, 0.9);
    EXPECT_EQ(temp.defaults().integer(kDelayKey), 7);

    QComboBox* delay = find<QComboBox>("delayPicker");
    QTest::keyClick(delay, Qt::Key_Down);
    EXPECT_EQ(temp.defaults().integer(kDelayKey), delayAt(delay, delay->currentIndex()));
}

// Every position the handle passes during a drag is stored as it is passed, on the 0.05 grid.
TEST_F(CaptureTab, EveryStepOfADragIsStored)
{
    storeImage(ImageFormat::heic, 0.5);
    openTab();
    QSlider* slider = find<QSlider>("qualitySlider");

    std::vector<double> writes;
    QObject::connect(&temp.defaults(), &UserDefaults::changed, tab.get(), [&](const QString& key) {
        if (key == kSettingsKey)
            writes.push_back(stored().quality);
    });
    QStringList titles;
    dragSliderHandle(*tab, slider, slider->width(), [&] { titles << qualityTitle(); });

    ASSERT_GE(writes.size(), 3u);
    EXPECT_DOUBLE_EQ(writes.back(), 1.0);
    for (std::size_t i = 1; i < writes.size(); ++i)
        EXPECT_GT(writes[i], writes[i - 1]); // each write a new step, none twice
    for (const double quality : writes)
        EXPECT_DOUBLE_EQ(quality, SettingsCaptureTab::qualityAt(SettingsCaptureTab::positionOf(quality)));
    EXPECT_EQ(titles, QStringList{QStringLiteral("HEIC quality: 100%")}); // the title follows the handle
}

// Choosing PNG hides the quality row and keeps the quality; JPEG shows the same value again.
TEST_F(CaptureTab, HiddenQualityKeepsItsValue)
{
    storeImage(ImageFormat::jpeg, 0.7);
    openTab();
    ASSERT_TRUE(qualityShown());

    EXPECT_TRUE(dividerAboveShown("qualityRow"));
    clickFormat(0);
    EXPECT_FALSE(qualityShown());
    EXPECT_FALSE(dividerAboveShown("qualityRow"));
    EXPECT_EQ(stored().format, ImageFormat::png);
    EXPECT_DOUBLE_EQ(stored().quality, 0.7);

    clickFormat(1);
    EXPECT_TRUE(qualityShown());
    EXPECT_TRUE(dividerAboveShown("qualityRow"));
    EXPECT_EQ(find<QSlider>("qualitySlider")->value(), SettingsCaptureTab::positionOf(0.7));
    EXPECT_DOUBLE_EQ(stored().quality, 0.7);
}

// A change the owner publishes while the tab is shown is shown, and not written back.
TEST_F(CaptureTab, OwnerChangesShowWithoutBeingWrittenBack)
{
    openTab();
    int writes = 0;
    QObject::connect(&temp.defaults(), &UserDefaults::changed, tab.get(), [&] { ++writes; });
    ScreenshotSettings settings;
    settings.format = ImageFormat::heic;
    settings.quality = 0.93;
    settings.copyToClipboard = false;
    screenshot->setSettings(settings); // one write, the owner's
    services->preferences.setScreenshotDelaySeconds(10);

    EXPECT_EQ(writes, 2);
    EXPECT_EQ(find<SegmentedPicker>("formatPicker")->currentIndex(), 2);
    EXPECT_TRUE(qualityShown());
    EXPECT_FALSE(find<QAbstractButton>("copyToClipboardSwitch")->isChecked());
    EXPECT_EQ(find<QComboBox>("delayPicker")->currentText(), QStringLiteral("10 seconds"));
    EXPECT_DOUBLE_EQ(stored().quality, 0.93);
}

// Clicking the format already chosen changes nothing, so nothing is written.
TEST_F(CaptureTab, PickingTheCurrentFormatWritesNothing)
{
    openTab();
    const auto before = fileBytes(temp.filePath());
    clickFormat(0); // PNG, the default
    EXPECT_EQ(fileBytes(temp.filePath()), before);
    EXPECT_EQ(find<SegmentedPicker>("formatPicker")->currentIndex(), 0);
}

// The texts with numbers in them, in English and in a locale with a decimal comma and a
// group separator.
TEST_F(CaptureTab, LabelsInEnglishAndGerman)
{
    for (const QLocale& locale :
         {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::German, QLocale::Germany)}) {
        SCOPED_TRACE(locale.name().toStdString());
        TearDown();
        QLocale::setDefault(locale);
        storeImage(ImageFormat::heic, 0.55);
        openTab();
        EXPECT_EQ(qualityTitle(), QStringLiteral("HEIC quality: 55%"));
        EXPECT_EQ(itemTexts("delayPicker"), (QStringList{"Off", "3 seconds", "5 seconds", "10 seconds"}));

        struct Label {
            ImageFormat format;
            double quality;
            const char* text;
        };
        for (const Label& label :
             {Label{ImageFormat::jpeg, 0.9, "JPEG quality: 90%"}, Label{ImageFormat::heic, 0.555, "HEIC quality: 56%"},
              Label{ImageFormat::jpeg, 0.5, "JPEG quality: 50%"},
              Label{ImageFormat::heic, 1.0, "HEIC quality: 100%"}}) {
            ScreenshotSettings settings;
            settings.format = label.format;
            settings.quality = label.quality;
            EXPECT_EQ(SettingsCaptureTab::qualityLabel(settings), QString::fromUtf8(label.text));
        }
    }
}

// A context without the screenshot coordinator (a window made without it) gives the delay
// row alone, which still works.
TEST_F(CaptureTab, WithoutTheCoordinatorOnlyTheDelayRowShows)
{
    services = std::make_unique<AppServices>();
    SettingsContext context;
    context.preferences = &services->preferences;
    show(context);
    EXPECT_EQ(tab->findChild<QWidget*>(QStringLiteral("formatPicker")), nullptr);
    EXPECT_EQ(tab->findChild<QWidget*>(QStringLiteral("copyToClipboardSwitch")), nullptr);
    QTest::keyClick(find<QComboBox>("delayPicker"), Qt::Key_Down);
    EXPECT_EQ(temp.defaults().integer(kDelayKey), 3);
}

// The slider's positions are the 0.05 steps from 0.5 to 1.0 and no more.
TEST(CaptureTabQuality, PositionsAreTheStepsFromHalfToOne)
{
    EXPECT_DOUBLE_EQ(SettingsCaptureTab::qualityAt(0), 0.5);
    EXPECT_DOUBLE_EQ(SettingsCaptureTab::qualityAt(1), 0.55);
    EXPECT_DOUBLE_EQ(SettingsCaptureTab::qualityAt(10), 1.0);
    EXPECT_EQ(SettingsCaptureTab::positionOf(0.9), 8);
    EXPECT_EQ(SettingsCaptureTab::positionOf(0.93), 9);
    EXPECT_EQ(SettingsCaptureTab::positionOf(0.2), 0);
    EXPECT_EQ(SettingsCaptureTab::positionOf(7.0), 10);
}

} // namespace
} // namespace vantrel::test
