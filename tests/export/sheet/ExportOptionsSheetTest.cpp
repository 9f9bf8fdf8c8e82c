// The export sheet: which controls show per format, the output size for the export's worked
// sizes, Escape and Return, and the options it reports.
#include "export/sheet/ExportOptionsSheet.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

// The path is made from the fresh id, so two sources do not share one, and no file is written
// there. The length is fixed at 10 s, so a clip's range has to lie within 0 to 10; only the
// picture size is left to the caller.
TimelineSource sourceOf(QSizeF natural)
{
    TimelineSource source;
    source.id = TimelineSourceID::make();
    source.path = QStringLiteral("/tmp/%1.mp4").arg(source.id.raw.toString(QUuid::WithoutBraces));
    source.duration = 10;
    source.naturalSize = natural;
    return source;
}

// A clip points to its source by id alone. Leaving that source out of the list given to the sheet
// therefore makes a timeline without a canvas. The default range of 0 to 5 is what reads as
// "0:05.00" in the duration label.
TimelineClip clipOf(const TimelineSource& source, double start = 0, double end = 5)
{
    return {QUuid::createUuid(), source.id, start, end, false};
}

// A sheet over a timeline of one clip of `size`.
struct Rig {
    explicit Rig(QSizeF size = {1920, 1080}, ExportOptions options = {})
        : source(sourceOf(size)), sheet(options, {clipOf(source)}, {source}, &window)
    {
    }

    // A missing child is recorded as a failure under its name, and null is returned. It has to be
    // EXPECT, since a fatal assertion cannot stand in a function that returns a value.
    template <class T = QWidget> T* find(const char* name) const
    {
        T* child = sheet.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    // The segments of a picker are looked up by position, "segment0" being the first, and clicked
    // through the button so the sheet hears of it as it would from a user. The ASSERT ends this
    // helper, not the test that called it.
    void clickSegment(const char* picker, int index) const
    {
        QWidget* segments = find(picker);
        auto* segment = segments->findChild<QAbstractButton*>(QStringLiteral("segment%1").arg(index));
        ASSERT_NE(segment, nullptr);
        segment->click();
    }
    // Most tests do not show the sheet, and isVisible() is false for each child of a hidden
    // window. isVisibleTo() asks instead whether the control would appear once the sheet did.
    bool shows(const char* name) const { return find(name)->isVisibleTo(&sheet); }
    QString outputSize() const { return find<QLabel>("outputSize")->text(); }
    QPushButton* exportButton() const { return find<QPushButton>("exportButton"); }

    // The order matters: the sheet is built from the source and the window, so both come first.
    // Members are destroyed in reverse, so the sheet leaves its parent before the window goes; the
    // other way round the window would delete a child that is a member of this struct.
    QWidget window;
    TimelineSource source;
    ExportOptionsSheet sheet;
};

// A new rig for each format tests what the constructor shows for the options it is given.
// Switching format on an open sheet is left to the next test.
TEST(ExportOptionsSheet, GIFShowsItsSectionInPlaceOfTheAudioRow)
{
    struct Case {
        ExportFormat format;
        bool audio;
        bool gif;
    };
    for (const Case c : {Case{ExportFormat::mp4, true, false}, Case{ExportFormat::mov, true, false},
                         Case{ExportFormat::gif, false, true}}) {
        ExportOptions options;
        options.format = c.format;
        Rig rig({1920, 1080}, options);
        SCOPED_TRACE(rawValue(c.format).toStdString());
        EXPECT_EQ(rig.shows("audioPicker"), c.audio);
        EXPECT_EQ(rig.shows("gifSection"), c.gif);
        EXPECT_TRUE(rig.shows("formatPicker"));
        EXPECT_TRUE(rig.shows("resolutionPicker"));
        EXPECT_TRUE(rig.shows("aspectPicker"));
        EXPECT_TRUE(rig.shows("outputSize"));
        EXPECT_TRUE(rig.shows("duration"));
    }
}

TEST(ExportOptionsSheet, BackToMP4TheAudioRowKeepsItsChoice)
{
    Rig rig;
    rig.clickSegment("audioPicker", 1); // Mute
    // Segment 2 is GIF and segment 0 is MP4. The audio row is hidden in between, and its choice
    // has to survive that.
    rig.clickSegment("formatPicker", 2);
    EXPECT_FALSE(rig.shows("audioPicker"));
    EXPECT_TRUE(rig.shows("gifSection"));
    rig.clickSegment("formatPicker", 0);
    EXPECT_TRUE(rig.shows("audioPicker"));
    EXPECT_FALSE(rig.shows("gifSection"));
    // The button and the reported options are checked apart, so a row that still shows Mute while
    // the sheet reports another choice fails here.
    EXPECT_TRUE(rig.find<QWidget>("audioPicker")->findChild<QAbstractButton*>(QStringLiteral("segment1"))->isChecked());
    EXPECT_EQ(rig.sheet.options().audio, ExportAudio::mute);
}

// The opposite direction to the tests that click: the options go in through the constructor, and
// each control has to show its part. A control that ignored its option would show the default
// instead.
TEST(ExportOptionsSheet, ShowsTheGivenOptions)
{
    ExportOptions options;
    options.format = ExportFormat::gif;
    options.resolution = ExportResolution::p720;
    options.aspect = ExportAspect::r1x1;
    options.gifFPS = 20;
    options.gifMaxWidth = 480;
    options.gifLoopForever = false;
    Rig rig({1920, 1080}, options);
    EXPECT_TRUE(rig.find("formatPicker")->findChild<QAbstractButton*>(QStringLiteral("segment2"))->isChecked());
    EXPECT_EQ(rig.find<QComboBox>("resolutionPicker")->currentText(), QStringLiteral("720p"));
    EXPECT_EQ(rig.find<QComboBox>("aspectPicker")->currentText(), QStringLiteral("1:1"));
    EXPECT_TRUE(rig.find("gifFPSPicker")->findChild<QAbstractButton*>(QStringLiteral("segment2"))->isChecked());
    EXPECT_EQ(rig.find("gifFPSPicker")->findChild<QAbstractButton*>(QStringLiteral("segment2"))->text(),
              QStringLiteral("20 fps"));
    EXPECT_TRUE(rig.find("gifMaxWidthPicker")->findChild<QAbstractButton*>(QStringLiteral("segment0"))->isChecked());
    EXPECT_EQ(rig.find("gifMaxWidthPicker")->findChild<QAbstractButton*>(QStringLiteral("segment0"))->text(),
              QStringLiteral("480 px"));
    EXPECT_FALSE(rig.find<QCheckBox>("loopForever")->isChecked());
    // 1920 × 1080 cut to a square is 1080 × 1080, 720p makes it 720 × 720, and the GIF's width
    // limit of 480 brings it to 480 × 480. The label thus depends on four of the options at once.
    EXPECT_EQ(rig.outputSize(), QStringLiteral("480 × 480"));
    // Nothing was clicked, so filling the controls must not have changed an option on the way, for
    // instance through a picker's change signal.
    EXPECT_EQ(rig.sheet.options(), options);
}

// One row of the size table. gifWidth is filled in for the movie formats too, where it has no
// effect: 1920 × 1080 as MP4 stays 1920 wide with a gifWidth of 720. The text is UTF-8, because
// the multiplication sign and the dash are not ASCII.
struct SizeCase {
    QSizeF canvas;
    ExportFormat format;
    ExportResolution resolution;
    ExportAspect aspect;
    std::int64_t gifWidth;
    const char* text;
};

// "Loop forever" is a switch without text of its own: a screen reader hears its name and
// whether it is on.
TEST(ExportOptionsSheet, LoopForeverSaysItsNameAndWhetherItIsOn)
{
    ExportOptions options;
    options.format = ExportFormat::gif;
    options.gifLoopForever = false;
    Rig rig({1920, 1080}, options);
    auto* loop = rig.find<QCheckBox>("loopForever");
    // Qt keeps and owns this interface, so the test does not delete it. The state is asked for
    // again after the click, which shows that it follows the check box.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(loop);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Loop forever"));
    EXPECT_TRUE(accessible->state().checkable);
    EXPECT_FALSE(accessible->state().checked);
    loop->click();
    EXPECT_TRUE(accessible->state().checked);
}

TEST(ExportOptionsSheet, OutputSizeFollowsTheExportPlan)
{
    using enum ExportResolution;
    // The aspect cuts the canvas first, then the resolution limits the short side without
    // enlarging it. 2880 × 1800 at 16:9 is 2880 × 1620, and 1080p makes that 1920 × 1080. 1366 ×
    // 768 at 9:16 is 432 × 768, already below 720p, and stays so. A GIF is then held to its width:
    // 1280 × 720 becomes 1080 × 607.5. Sides come out even, so that height reads 608, and 1001
    // reads 1000. An empty canvas gives a dash in either format.
    const SizeCase cases[] = {
        {{1920, 1080}, ExportFormat::mp4, original, ExportAspect::original, 720, "1920 × 1080"},
        {{1920, 1080}, ExportFormat::mp4, p1080, ExportAspect::original, 720, "1920 × 1080"},
        {{2880, 1800}, ExportFormat::mp4, p1080, ExportAspect::r16x9, 720, "1920 × 1080"},
        {{2560, 1600}, ExportFormat::mp4, p1080, ExportAspect::r4x3, 720, "1440 × 1080"},
        {{3024, 1964}, ExportFormat::mov, p720, ExportAspect::original, 720, "1108 × 720"},
        {{1366, 768}, ExportFormat::mp4, p720, ExportAspect::r9x16, 720, "432 × 768"},
        {{1080, 1920}, ExportFormat::mp4, p1080, ExportAspect::r16x9, 720, "1080 × 608"},
        {{1920, 1080}, ExportFormat::gif, original, ExportAspect::original, 480, "480 × 270"},
        {{1920, 1080}, ExportFormat::gif, p720, ExportAspect::r1x1, 1080, "720 × 720"},
        {{1920, 1080}, ExportFormat::gif, p720, ExportAspect::original, 1080, "1080 × 608"},
        {{1001, 1001}, ExportFormat::mp4, original, ExportAspect::original, 720, "1000 × 1000"},
        {{0, 0}, ExportFormat::mp4, original, ExportAspect::original, 720, "—"},
        {{0, 0}, ExportFormat::gif, p720, ExportAspect::r1x1, 480, "—"},
    };
    for (const SizeCase& c : cases) {
        ExportOptions options;
        options.format = c.format;
        options.resolution = c.resolution;
        options.aspect = c.aspect;
        options.gifMaxWidth = c.gifWidth;
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ExportOptionsSheet::outputSizeText(c.canvas, options), QString::fromUtf8(c.text));
    }
}

TEST(ExportOptionsSheet, OutputSizeFollowsThePickers)
{
    // With default options the canvas keeps its own size. The two pickers then change it in turn,
    // and the label has to follow without the sheet being opened again.
    Rig recording({2880, 1800});
    EXPECT_EQ(recording.outputSize(), QStringLiteral("2880 × 1800"));
    recording.find<QComboBox>("aspectPicker")->setCurrentIndex(1);     // 16:9
    recording.find<QComboBox>("resolutionPicker")->setCurrentIndex(1); // 1080p
    EXPECT_EQ(recording.outputSize(), QStringLiteral("1920 × 1080"));

    Rig gif({1920, 1080});
    gif.clickSegment("formatPicker", 2);
    // The default GIF width is 720: 1920 × 1080 scales to 720 × 405, and the odd height becomes
    // 406. At 480 the height is exactly 270 and needs no rounding.
    EXPECT_EQ(gif.outputSize(), QStringLiteral("720 × 406"));
    gif.clickSegment("gifMaxWidthPicker", 0);
    EXPECT_EQ(gif.outputSize(), QStringLiteral("480 × 270"));
}

TEST(ExportOptionsSheet, ShowsTheTimelinesLengthAndCanvas)
{
    const TimelineSource wide = sourceOf({1920, 1080});
    // This source is left out of the list given to the sheet below, so the clip made from it
    // refers to an id that the sheet cannot find.
    const TimelineSource missing = sourceOf({640, 480});
    // Parent of the four sheets below, and declared before them so that it is destroyed after
    // them.
    QWidget window;
    // Two clips, 3 s and 2.5 s: the length at 60 frames a second.
    ExportOptionsSheet two({}, {clipOf(wide, 0, 3), clipOf(wide, 4, 6.5)}, {wide}, &window);
    // 3 s and 2.5 s make 5.5 s, written as 5 seconds and 30 frames. The second clip starts at 4 s
    // in its source, and that offset does not count towards the length.
    EXPECT_EQ(two.findChild<QLabel*>(QStringLiteral("duration"))->text(), QStringLiteral("0:05.30"));
    EXPECT_TRUE(two.canExport());

    // Without a canvas the size is a dash, and the export stays possible.
    ExportOptionsSheet noCanvas({}, {clipOf(missing)}, {wide}, &window);
    EXPECT_EQ(noCanvas.findChild<QLabel*>(QStringLiteral("outputSize"))->text(), QStringLiteral("—"));
    EXPECT_EQ(noCanvas.findChild<QLabel*>(QStringLiteral("duration"))->text(), QStringLiteral("0:05.00"));
    EXPECT_TRUE(noCanvas.findChild<QPushButton*>(QStringLiteral("exportButton"))->isEnabled());

    // A timeline that takes no time cannot be exported.
    ExportOptionsSheet empty({}, {}, {}, &window);
    EXPECT_EQ(empty.findChild<QLabel*>(QStringLiteral("duration"))->text(), QStringLiteral("0:00.00"));
    EXPECT_FALSE(empty.findChild<QPushButton*>(QStringLiteral("exportButton"))->isEnabled());
    // This timeline has a clip, but one that starts and ends at 3 s. Counting clips would let it
    // through; the length is what decides.
    ExportOptionsSheet zeroLength({}, {clipOf(wide, 3, 3)}, {wide}, &window);
    EXPECT_FALSE(zeroLength.canExport());
}

// The sheet opened over a shown window, as the editor opens it.
struct OpenRig : Rig {
    // open() returns at once, unlike exec(), so the test goes on and can send keys to the sheet.
    // Both waits are needed for the windows to be really on screen before that. They use EXPECT
    // because a constructor cannot hold a fatal assertion.
    OpenRig()
    {
        window.resize(800, 600);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        sheet.open();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    }
};

TEST(ExportOptionsSheet, OpensWindowModalOverTheEditor)
{
    OpenRig rig;
    EXPECT_TRUE(rig.sheet.isVisible());
    EXPECT_EQ(rig.sheet.windowModality(), Qt::WindowModal);
    EXPECT_EQ(rig.sheet.parentWidget(), &rig.window);
}

TEST(ExportOptionsSheet, EscapeAndCancelCloseWithoutExporting)
{
    for (const bool escape : {true, false}) {
        OpenRig rig;
        QSignalSpy requested(&rig.sheet, &ExportOptionsSheet::exportRequested);
        QSignalSpy finished(&rig.sheet, &QDialog::finished);
        // An option is changed first, so that closing is tested with a choice at hand that must
        // not be reported.
        rig.clickSegment("formatPicker", 1);
        if (escape)
            QTest::keyClick(&rig.sheet, Qt::Key_Escape);
        else
            rig.find<QPushButton>("cancelButton")->click();
        EXPECT_FALSE(rig.sheet.isVisible());
        // The size is asserted before first() is called, since that may not be called on an empty
        // list. A single entry also shows that the sheet did not finish twice.
        ASSERT_EQ(finished.size(), 1);
        EXPECT_EQ(finished.first().first().toInt(), QDialog::Rejected);
        EXPECT_TRUE(requested.isEmpty());
    }
}

TEST(ExportOptionsSheet, ReturnExportsWithTheChosenOptions)
{
    OpenRig rig;
    QSignalSpy requested(&rig.sheet, &ExportOptionsSheet::exportRequested);
    // Whether the sheet was already hidden can only be learnt while the signal is being sent;
    // afterwards it is closed whichever came first.
    bool closedFirst = false;
    QObject::connect(&rig.sheet, &ExportOptionsSheet::exportRequested, &rig.sheet,
                     [&] { closedFirst = !rig.sheet.isVisible(); });
    // Each control is moved to a position whose value is listed in `expected` below: format 2 is
    // GIF, resolution 2 is 720p, aspect 2 is 9:16, frame rate 0 is 10 and width 2 is 1080. "Loop
    // forever" starts on, so one click turns it off.
    rig.clickSegment("formatPicker", 2);
    rig.find<QComboBox>("resolutionPicker")->setCurrentIndex(2);
    rig.find<QComboBox>("aspectPicker")->setCurrentIndex(2);
    rig.clickSegment("gifFPSPicker", 0);
    rig.clickSegment("gifMaxWidthPicker", 2);
    rig.find<QCheckBox>("loopForever")->click();
    // Focus on a picker: Return still means Export.
    rig.find<QComboBox>("aspectPicker")->setFocus();
    QTest::keyClick(&rig.sheet, Qt::Key_Return);

    ExportOptions expected;
    expected.format = ExportFormat::gif;
    expected.resolution = ExportResolution::p720;
    expected.aspect = ExportAspect::r9x16;
    expected.gifFPS = 10;
    expected.gifMaxWidth = 1080;
    expected.gifLoopForever = false;
    ASSERT_EQ(requested.size(), 1);
    EXPECT_EQ(requested.first().first().value<ExportOptions>(), expected);
    EXPECT_TRUE(closedFirst);
    EXPECT_EQ(rig.sheet.result(), QDialog::Accepted);
}

TEST(ExportOptionsSheet, ExportIsRefusedDuringAnExport)
{
    OpenRig rig;
    QSignalSpy requested(&rig.sheet, &ExportOptionsSheet::exportRequested);
    rig.sheet.setExporting(true);
    EXPECT_FALSE(rig.exportButton()->isEnabled());
    // Return and the keypad's Enter are different key codes in Qt, so both are tried. A disabled
    // button alone would not show that the keys are refused too.
    QTest::keyClick(&rig.sheet, Qt::Key_Return);
    QTest::keyClick(&rig.sheet, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(rig.sheet.isVisible());
    EXPECT_TRUE(requested.isEmpty());

    // The same sheet must work again once the export is over: the refused keys may neither have
    // closed it nor left a request behind to be sent now.
    rig.sheet.setExporting(false);
    EXPECT_TRUE(rig.exportButton()->isEnabled());
    rig.exportButton()->click();
    EXPECT_EQ(requested.size(), 1);
    EXPECT_FALSE(rig.sheet.isVisible());
}

} // namespace
} // namespace vantrel

namespace vantrel {
namespace {

// The plain mean of the three channels, from 0 to 255, rounded down. Alpha is left out.
int brightness(QRgb c)
{
    return (qRed(c) + qGreen(c) + qBlue(c)) / 3;
}

// The colour most of a control is drawn in.
QRgb mainColour(QWidget& control)
{
    // RGB32 gives each pixel full alpha, so equal colours are equal keys in the count whatever
    // format the grab came in.
    const QImage image = control.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    // Zero has no alpha and so cannot be among the counted colours. Its count reads as 0, and the
    // first colour met replaces it. Of two equally frequent colours the one met first in the hash
    // wins, an order that is not fixed. An empty image gives 0.
    QRgb best = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > counts.value(best))
            best = it.key();
    return best;
}

// The sheet is dark throughout: its drop-down pickers too, and the chosen segment of a
// segmented picker stands out from the others.
TEST(ExportOptionsSheet, PickersAreDarkAndTheChosenSegmentStandsOut)
{
    Rig rig;
    rig.sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&rig.sheet));
    for (const char* name : {"resolutionPicker", "aspectPicker"})
        EXPECT_LT(brightness(mainColour(*rig.find(name))), 110) << name;

    QWidget* formats = rig.find("formatPicker");
    auto* chosen = formats->findChild<QAbstractButton*>(QStringLiteral("segment0"));
    auto* other = formats->findChild<QAbstractButton*>(QStringLiteral("segment1"));
    // The comparison below takes segment 0 as the chosen one, which holds while MP4 is the default
    // format.
    ASSERT_TRUE(chosen->isChecked());
    const QColor a = QColor::fromRgb(mainColour(*chosen));
    const QColor b = QColor::fromRgb(mainColour(*other));
    // The differences of the three channels added up, from 0 to 765. Two greys 50 apart in each
    // channel give 150, which is not yet enough.
    const int distance = std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    EXPECT_GT(distance, 150) << a.name().toStdString() << " against " << b.name().toStdString();
}

} // namespace
} // namespace vantrel
