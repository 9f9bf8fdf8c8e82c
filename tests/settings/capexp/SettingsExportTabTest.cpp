// The Export tab over a defaults file of its own per test.
#include "StoredDefaults.h"
#include "TabFixture.h"
#include "app/SettingsStore.h"
#include "settings/SettingsControls.h"
#include "settings/SettingsExportTab.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLocale>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace vantrel::test {
namespace {

const QString kKey = QString::fromLatin1(ExportOptions::storageKey);

ExportOptions gifOptions()
{
    ExportOptions options;
    options.format = ExportFormat::gif;
    return options;
}

class ExportTab : public TabFixture<SettingsExportTab> {
protected:
    void openTab() { show({}); }

    // Picks the format with the keyboard, as a user can: Down moves one item on.
    void pickFormat(ExportFormat format) const
    {
        QComboBox* picker = find<QComboBox>("formatPicker");
        QTest::keyClick(picker, Qt::Key_Home);
        for (int i = 0; i < indexIn(allExportFormats, format); ++i)
            QTest::keyClick(picker, Qt::Key_Down);
    }

    ExportOptions stored() const { return SettingsStore::load(kKey, ExportOptions{}, temp.defaults()); }
};

// Each control, used as a user uses it, changes "export.options" and in it only its own field.
TEST_F(ExportTab, EachRowWritesOnlyItsOwnField)
{
    struct Case {
        const char* row;
        ExportOptions start;
        std::function<void()> use;
        std::function<void(ExportOptions&)> expect;
    };
    const std::vector<Case> cases{
        {"format",
         {},
         [this] { QTest::keyClick(find<QComboBox>("formatPicker"), Qt::Key_Down); },
         [](ExportOptions& o) { o.format = ExportFormat::mov; }},
        {"resolution",
         {},
         [this] { clickSegment("resolutionPicker", 2); },
         [](ExportOptions& o) { o.resolution = ExportResolution::p720; }},
        {"aspect",
         {},
         [this] { QTest::keyClick(find<QComboBox>("aspectPicker"), Qt::Key_End); },
         [](ExportOptions& o) { o.aspect = ExportAspect::r4x3; }},
        {"audio",
         {},
         [this] { clickSegment("audioPicker", 1); },
         [](ExportOptions& o) { o.audio = ExportAudio::mute; }},
        {"frames per second", gifOptions(), [this] { clickSegment("gifFPSPicker", 2); },
         [](ExportOptions& o) { o.gifFPS = 20; }},
        {"maximum width", gifOptions(), [this] { clickSegment("gifMaxWidthPicker", 0); },
         [](ExportOptions& o) { o.gifMaxWidth = 480; }},
        {"loop forever", gifOptions(),
         [this] { QTest::mouseClick(find<QAbstractButton>("gifLoopSwitch"), Qt::LeftButton); },
         [](ExportOptions& o) { o.gifLoopForever = false; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        TearDown();
        SettingsStore::save(c.start, kKey, temp.defaults());
        openTab();
        const auto before = storedEntries(temp.filePath());
        c.use();
        EXPECT_EQ(changedKeys(before, storedEntries(temp.filePath())), std::set<std::string>{kKey.toStdString()});
        ExportOptions expected = c.start;
        c.expect(expected);
        EXPECT_EQ(stored(), expected);
        EXPECT_EQ(tab->options(), expected);
    }
}

// What is stored before the tab opens: opening, looking and leaving write nothing; the first
// change stores the whole record, sanitised, with that change.
TEST_F(ExportTab, StoresItsSanitisedRecordAtTheFirstChangeOnly)
{
    ExportOptions offTheLists = gifOptions();
    offTheLists.gifFPS = 25;
    offTheLists.gifMaxWidth = 500;
    offTheLists.aspect = ExportAspect::r1x1;
    struct Case {
        const char* name;
        std::function<void()> store;
        ExportOptions shown; // and stored, with the loop switched off, at the first change
    };
    const std::vector<Case> cases{
        {"nothing stored", [] {}, ExportOptions{}},
        {"25 fps and 500 px", [&] { SettingsStore::save(offTheLists, kKey, temp.defaults()); },
         offTheLists.sanitized()},
        {"a record that does not read", [this] { temp.defaults().set(kKey, QByteArray(R"({"format":"webm"})")); },
         ExportOptions{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        temp.defaults().remove(kKey);
        c.store();
        const auto before = fileBytes(temp.filePath());
        const std::optional<QByteArray> record = temp.defaults().data(kKey);

        openTab();
        EXPECT_EQ(tab->options(), c.shown);
        tab->hide();
        tab.reset();
        EXPECT_EQ(fileBytes(temp.filePath()), before) << "looking wrote";

        openTab();
        EXPECT_EQ(temp.defaults().data(kKey), record);
        // A switch the first section does not have: show the GIF rows first when needed.
        if (c.shown.format != ExportFormat::gif)
            pickFormat(ExportFormat::gif);
        else
            QTest::mouseClick(find<QAbstractButton>("gifLoopSwitch"), Qt::LeftButton);
        ExportOptions expected = c.shown;
        if (c.shown.format != ExportFormat::gif)
            expected.format = ExportFormat::gif;
        else
            expected.gifLoopForever = false;
        EXPECT_EQ(stored(), expected);
    }
}

// The pickers show the sanitised record: a stored rate or width off the choices selects 15 or
// 720.
TEST_F(ExportTab, OffListGifValuesShowAsTheirSanitisedChoice)
{
    ExportOptions options = gifOptions();
    options.gifFPS = 12;
    options.gifMaxWidth = 600;
    SettingsStore::save(options, kKey, temp.defaults());
    openTab();
    EXPECT_EQ(find<SegmentedPicker>("gifFPSPicker")->currentIndex(), 1);
    EXPECT_EQ(find<SegmentedPicker>("gifMaxWidthPicker")->currentIndex(), 1);
}

// GIF hides the Audio row and shows its own section; leaving GIF hides that section. Neither
// changes the hidden values.
TEST_F(ExportTab, HiddenRowsKeepTheirValues)
{
    ExportOptions options;
    options.audio = ExportAudio::mute;
    SettingsStore::save(options, kKey, temp.defaults());
    openTab();
    EXPECT_TRUE(shown("audioRow"));
    EXPECT_FALSE(shown("gifSection"));

    EXPECT_TRUE(dividerAboveShown("audioRow"));
    pickFormat(ExportFormat::gif);
    EXPECT_FALSE(shown("audioRow"));
    EXPECT_FALSE(dividerAboveShown("audioRow"));
    EXPECT_TRUE(shown("gifSection"));
    EXPECT_EQ(stored().audio, ExportAudio::mute);
    clickSegment("gifFPSPicker", 0);
    clickSegment("gifMaxWidthPicker", 2);
    QTest::mouseClick(find<QAbstractButton>("gifLoopSwitch"), Qt::LeftButton);

    pickFormat(ExportFormat::mov);
    EXPECT_TRUE(shown("audioRow"));
    EXPECT_TRUE(dividerAboveShown("audioRow"));
    EXPECT_FALSE(shown("gifSection"));
    EXPECT_EQ(find<SegmentedPicker>("audioPicker")->currentIndex(), 1);
    ExportOptions expected;
    expected.format = ExportFormat::mov;
    expected.audio = ExportAudio::mute;
    expected.gifFPS = 10;
    expected.gifMaxWidth = 1080;
    expected.gifLoopForever = false;
    EXPECT_EQ(stored(), expected);
}

// Clicking the choice already made changes nothing, so nothing is written.
TEST_F(ExportTab, PickingTheCurrentChoiceWritesNothing)
{
    openTab();
    clickSegment("resolutionPicker", 0);
    clickSegment("audioPicker", 0);
    EXPECT_FALSE(temp.defaults().contains(kKey));
}

// The pickers' texts, in English and in a locale with a decimal comma and a group separator
// ("1.080" would be wrong).
TEST_F(ExportTab, LabelsInEnglishAndGerman)
{
    for (const QLocale& locale : englishAndGerman) {
        SCOPED_TRACE(locale.name().toStdString());
        TearDown();
        QLocale::setDefault(locale);
        openTab();
        EXPECT_EQ(itemTexts("formatPicker"), (QStringList{"MP4 (H.264)", "MOV (HEVC)", "GIF"}));
        EXPECT_EQ(itemTexts("aspectPicker"), (QStringList{"Original", "16:9", "9:16", "1:1", "4:3"}));
        EXPECT_EQ(segmentTitles("resolutionPicker"), (QStringList{"Original", "1080p", "720p"}));
        EXPECT_EQ(segmentTitles("audioPicker"), (QStringList{"Keep", "Mute"}));
        EXPECT_EQ(segmentTitles("gifFPSPicker"), (QStringList{"10", "15", "20"}));
        EXPECT_EQ(segmentTitles("gifMaxWidthPicker"), (QStringList{"480px", "720px", "1080px"}));
    }
}

} // namespace
} // namespace vantrel::test
