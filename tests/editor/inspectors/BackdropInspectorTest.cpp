// The frame tab over a model with an in-memory loader: which controls show for which
// backdrop, and how each control's change becomes undo steps, stores and rebuilds.
#include "editor/inspectors/BackdropInspector.h"
#include "editor/inspectors/BackgroundPresetPicker.h"

#include "editor/ModelRig.h"
#include "support/SliderDrag.h"

#include "app/SettingsStore.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QWheelEvent>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using test::FakeMovie;
using test::ModelRig;
using Fraction = BackdropInspector::Fraction;

// Drives the inspector as a user would, through clicks, slider moves and pointer events, and
// checks the result in the document, in the stored settings and in the number of rebuilds. A
// fixture holds one model and one inspector bound to it, so a change made in either can be
// followed to the other. Its counters work as differences from baselines taken once the clip is in
// place. Most tests follow one pattern: change something, settle the rig, then compare undo steps,
// stores and builds. Undo comes after the counts have been read, so its own effects are left out
// of them.
const QHash<QString, FakeMovie> movies{{QStringLiteral("a.mp4"), FakeMovie::of(2.0)}};

// Reads back under the same key that stores() counts, so a test can tell both that a write took
// place and what it held.
BackdropStyle storedBackdrop()
{
    return SettingsStore::load(QString::fromLatin1(BackdropStyle::storageKey), BackdropStyle{},
                               UserDefaults::standard());
}

// A model with one clip, its frame tab, and counters of what the tab's changes cause.
struct FrameTab : testing::Test {
    void SetUp() override
    {
        // The expected label texts have a decimal point, so the default locale is fixed here
        // instead of being left to the machine. The setting applies to the whole process, not just
        // to this fixture.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        rig.add(QStringLiteral("a.mp4"));
        inspector.resize(280, 600);
        // Both baselines are read after the clip was added, so the builds and undo steps counted
        // up to here are not charged to the tab.
        baseBuilds = rig.gate->calls;
        baseUndo = rig.model->document().undoCount();
    }

    // Stores under "editor.backdrop" since the spy began.
    int stores() const
    {
        // The spy hears changes to every key of the defaults, so each recorded call is matched on
        // its first argument, the key. No baseline is subtracted: a test that stores during its
        // preparation has to clear the spy itself.
        int n = 0;
        for (const QList<QVariant>& call : storeSpy)
            n += call.first().toString() == QString::fromLatin1(BackdropStyle::storageKey) ? 1 : 0;
        return n;
    }
    int builds() const { return rig.gate->calls - baseBuilds; }
    int undoSteps() const { return rig.model->document().undoCount() - baseUndo; }

    // The controls shown, by object name, in their order.
    QStringList shown() const
    {
        // isVisibleTo asks whether a control would show if the inspector did, so this works in
        // tests that never open the window. The names come out in the order of the list below, not
        // in layout order, and the expected lists must be written in that same order.
        QStringList names;
        const QList<QWidget*> controls{inspector.backgroundSwitch(),
                                       inspector.presetPicker(),
                                       inspector.slider(Fraction::padding),
                                       inspector.slider(Fraction::cornerRadius),
                                       inspector.shadowSwitch(),
                                       inspector.slider(Fraction::shadowOpacity),
                                       inspector.slider(Fraction::shadowBlur),
                                       inspector.resetButton()};
        for (QWidget* control : controls)
            if (control->isVisibleTo(&inspector))
                names << control->objectName();
        return names;
    }

    // Drags a slider through `positions` the way a pointer does: pressed, moved, released.
    static void drag(QSlider* slider, const QList<int>& positions)
    {
        // Raising the down flag first makes the moves part of a press, and lowering it ends that
        // press. Without the two calls each move would reach the tab as a change without a press,
        // which is a separate case with its own undo step.
        slider->setSliderDown(true);
        for (int position : positions)
            slider->setSliderPosition(position);
        slider->setSliderDown(false);
    }

    // Turns a backdrop value into the slider position that stands for it, as a share of the
    // slider's steps. `upper` is the top of that field's range, and the bottom is 0: a padding of
    // 0.02 with an upper end of 0.25 lies at 8% of the steps. Rounding picks the nearest whole
    // position.
    static int positionOf(double value, double upper)
    {
        return static_cast<int>(std::lround(value / upper * BackdropInspector::sliderSteps));
    }

    // The order of these members matters: the inspector is built on the rig's model, so the rig
    // has to come first. Members are destroyed in reverse, so the inspector is gone before the
    // model it refers to.
    ModelRig rig{movies};
    BackdropInspector inspector{*rig.model};
    QSignalSpy storeSpy{&UserDefaults::standard(), &UserDefaults::changed};
    int baseBuilds = 0;
    int baseUndo = 0;
};

// One row of the visibility table: `change` edits a fresh default style, and `shown` is the exact
// list that shown() must then give, order included.
struct VisibilityCase {
    const char* name;
    std::function<void(BackdropStyle&)> change;
    QStringList shown;
};

TEST_F(FrameTab, TheControlsShownFollowTheBackdrop)
{
    const QStringList all{"backgroundSwitch", "presetPicker", "paddingSlider",    "cornerRadiusSlider",
                          "shadowSwitch",     "shadowSlider", "shadowBlurSlider", "resetButton"};
    // Gives the full list minus the named controls. Removing from `all` keeps the order that
    // shown() uses, so the results compare directly.
    const auto without = [&](QStringList names) {
        QStringList rest = all;
        for (const QString& name : names)
            rest.removeAll(name);
        return rest;
    };
    // Two rules are at work in the table. The reset button shows for any style that differs from
    // the default, and switching the background off hides everything but its switch and that
    // button, even while the shadow is still enabled.
    const std::vector<VisibilityCase> cases{
        {"default", [](BackdropStyle&) {}, without({"resetButton"})},
        {"background off", [](BackdropStyle& s) { s.enabled = false; }, {"backgroundSwitch", "resetButton"}},
        {"background and shadow off",
         [](BackdropStyle& s) {
             s.enabled = false;
             s.shadowEnabled = false;
         },
         {"backgroundSwitch", "resetButton"}},
        {"shadow off", [](BackdropStyle& s) { s.shadowEnabled = false; },
         without({"shadowSlider", "shadowBlurSlider"})},
        {"another preset", [](BackdropStyle& s) { s.preset = BackgroundPreset::ocean; }, all},
        {"padding", [](BackdropStyle& s) { s.paddingFraction = 0.1; }, all},
        {"corners", [](BackdropStyle& s) { s.cornerRadiusFraction = 0.0; }, all},
        {"shadow", [](BackdropStyle& s) { s.shadowOpacity = 1.0; }, all},
        {"blur", [](BackdropStyle& s) { s.shadowBlurFraction = 0.03; }, all},
        // The drop has no control, yet a changed drop can be reset.
        {"drop", [](BackdropStyle& s) { s.shadowDropFraction = 0.05; }, all},
    };
    for (const VisibilityCase& c : cases) {
        // Each row starts again from the default, so no change carries over from the row before.
        BackdropStyle style = BackdropStyle::defaultStyle();
        c.change(style);
        // The style is set on the document and no control is touched, so the checks below show
        // that the controls follow the model.
        rig.model->document().setBackdrop(style);
        EXPECT_EQ(shown(), c.shown) << c.name;
        EXPECT_EQ(inspector.backgroundSwitch()->isChecked(), style.enabled) << c.name;
        EXPECT_EQ(inspector.shadowSwitch()->isChecked(), style.shadowEnabled) << c.name;
        EXPECT_EQ(inspector.presetPicker()->selection(), style.preset) << c.name;
    }
}

TEST_F(FrameTab, TurningTheShadowOffAndOnKeepsItsValues)
{
    // Both values differ from the defaults, so a switch that reset them instead of keeping them
    // would be noticed.
    BackdropStyle style = BackdropStyle::defaultStyle();
    style.shadowOpacity = 0.8;
    style.shadowBlurFraction = 0.04;
    rig.model->document().setBackdrop(style);

    inspector.shadowSwitch()->click();
    EXPECT_FALSE(rig.model->document().backdrop().shadowEnabled);
    EXPECT_FALSE(inspector.slider(Fraction::shadowOpacity)->isVisibleTo(&inspector));
    inspector.shadowSwitch()->click();
    EXPECT_TRUE(inspector.slider(Fraction::shadowBlur)->isVisibleTo(&inspector));
    // Comparing the whole style covers the fields without a check of their own. The slider checks
    // then show that the controls came back at the kept values: a blur of 0.04 out of 0.08 is the
    // middle of its range.
    EXPECT_EQ(rig.model->document().backdrop(), style);
    EXPECT_EQ(inspector.slider(Fraction::shadowOpacity)->value(), positionOf(0.8, 1.0));
    EXPECT_EQ(inspector.slider(Fraction::shadowBlur)->value(), positionOf(0.04, 0.08));
    EXPECT_EQ(inspector.sliderLabel(Fraction::shadowOpacity)->text(), QStringLiteral("Shadow: 80.0%"));
}

TEST_F(FrameTab, EachSwitchClickIsOneUndoStepOneStoreAndOneRebuild)
{
    inspector.backgroundSwitch()->click();
    EXPECT_FALSE(rig.model->document().backdrop().enabled);
    // Read before the rig settles: the store has to be done by the time the click returns, while
    // the rebuild may come later.
    EXPECT_FALSE(storedBackdrop().enabled);
    // Settling after each click lets its rebuild finish before the next click, so the two clicks
    // can be counted as two builds.
    rig.settle();
    inspector.backgroundSwitch()->click();
    rig.settle();
    EXPECT_TRUE(rig.model->document().backdrop().enabled);
    EXPECT_EQ(undoSteps(), 2);
    EXPECT_EQ(stores(), 2);
    EXPECT_EQ(builds(), 2);
    EXPECT_TRUE(storedBackdrop().enabled);

    rig.model->document().undo();
    EXPECT_FALSE(rig.model->document().backdrop().enabled);
    EXPECT_FALSE(inspector.backgroundSwitch()->isChecked());
    EXPECT_EQ(shown(), (QStringList{"backgroundSwitch", "resetButton"}));
}

TEST_F(FrameTab, ChoosingAPresetIsOneStepAndChoosingTheSameOneIsNothing)
{
    BackgroundPresetPicker* picker = inspector.presetPicker();
    inspector.show();
    QSignalSpy changed(&rig.model->document(), &TimelineDocument::backdropChanged);

    // Midnight is the preset already selected. Clicking it still closes the picker, but must not
    // touch the document, so even the change signal stays silent.
    picker->setShowPicker(true);
    QTest::mouseClick(picker->popover()->findChild<PresetSwatchButton*>(QStringLiteral("swatch_midnight")),
                      Qt::LeftButton);
    EXPECT_FALSE(picker->showPicker());
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(undoSteps(), 0);
    EXPECT_EQ(stores(), 0);
    EXPECT_EQ(builds(), 0);

    picker->setShowPicker(true);
    QTest::mouseClick(picker->popover()->findChild<PresetSwatchButton*>(QStringLiteral("swatch_arctic")),
                      Qt::LeftButton);
    rig.settle();
    EXPECT_EQ(rig.model->document().backdrop().preset, BackgroundPreset::arctic);
    EXPECT_EQ(picker->selection(), BackgroundPreset::arctic);
    EXPECT_EQ(picker->toolTip(), QStringLiteral("Background: ") + label(BackgroundPreset::arctic));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(undoSteps(), 1);
    EXPECT_EQ(stores(), 1);
    EXPECT_EQ(builds(), 1);
    EXPECT_EQ(storedBackdrop().preset, BackgroundPreset::arctic);
    EXPECT_TRUE(inspector.resetButton()->isVisibleTo(&inspector));
}

TEST_F(FrameTab, ResetGoesBackToTheBuiltInDefaultInOneStep)
{
    // Several fields are changed at once, among them the shadow drop, which has no slider. The
    // reset has to restore them all, and the single undo at the end has to bring them all back.
    BackdropStyle style;
    style.preset = BackgroundPreset::peach;
    style.paddingFraction = 0.2;
    style.shadowDropFraction = 0.03;
    rig.model->document().setBackdrop(style);
    rig.settle();
    // Preparing the style above may itself add undo steps, builds and stores. The baselines are
    // taken again and the spy cleared, so the counts below belong to the reset alone.
    baseUndo = rig.model->document().undoCount();
    baseBuilds = rig.gate->calls;
    storeSpy.clear();

    ASSERT_TRUE(inspector.resetButton()->isVisibleTo(&inspector));
    EXPECT_EQ(inspector.resetButton()->toolTip(), QStringLiteral("Back to the app's default background"));
    inspector.resetButton()->click();
    rig.settle();
    EXPECT_EQ(rig.model->document().backdrop(), BackdropStyle::defaultStyle());
    EXPECT_EQ(storedBackdrop(), BackdropStyle::defaultStyle());
    EXPECT_FALSE(inspector.resetButton()->isVisibleTo(&inspector));
    EXPECT_EQ(undoSteps(), 1);
    EXPECT_EQ(stores(), 1);
    EXPECT_EQ(builds(), 1);
    rig.model->document().undo();
    EXPECT_EQ(rig.model->document().backdrop(), style);
}

// A drag publishes every value on the way, pauses at its start, and is one undo step, one
// store and one rebuild when it ends; undo goes back to where it began.
TEST_F(FrameTab, APaddingDragIsOneStepOneStoreAndOneRebuild)
{
    // Playback has to be running first, or the pause expected at the press would prove nothing.
    rig.model->playback().togglePlay();
    ASSERT_TRUE(rig.model->playback().isPlaying());
    QSlider* padding = inspector.slider(Fraction::padding);
    ASSERT_EQ(padding->value(), positionOf(0.02, 0.25));
    QSignalSpy changed(&rig.model->document(), &TimelineDocument::backdropChanged);
    QList<double> seen;
    // Reads the document from inside the signal, which shows that the new value is already in
    // place when listeners are told.
    QObject::connect(&rig.model->document(), &TimelineDocument::backdropChanged, &inspector,
                     [&] { seen << rig.model->document().backdrop().paddingFraction; });

    // The press alone pauses playback, before any value has moved.
    padding->setSliderDown(true);
    EXPECT_FALSE(rig.model->playback().isPlaying());
    EXPECT_EQ(rig.player->rate(), 0.0);
    for (double value : {0.04, 0.06, 0.08, 0.1}) {
        padding->setSliderPosition(positionOf(value, 0.25));
        EXPECT_EQ(inspector.sliderLabel(Fraction::padding)->text(),
                  BackdropInspector::sliderText(Fraction::padding, value));
    }
    // During the drag the document and the label are already up to date, yet nothing has been
    // recorded, stored or built. All three wait for the release.
    EXPECT_EQ(undoSteps(), 0);
    EXPECT_EQ(stores(), 0);
    EXPECT_EQ(builds(), 0);
    padding->setSliderDown(false);
    rig.settle();

    // Four moves give four signals, so the release adds its undo step and store without announcing
    // the value again.
    EXPECT_EQ(changed.count(), 4);
    ASSERT_EQ(seen.size(), 4);
    EXPECT_DOUBLE_EQ(seen.last(), 0.1);
    EXPECT_EQ(inspector.sliderLabel(Fraction::padding)->text(), QStringLiteral("Padding: 10.0%"));
    EXPECT_EQ(undoSteps(), 1);
    EXPECT_EQ(stores(), 1);
    EXPECT_EQ(builds(), 1);
    EXPECT_DOUBLE_EQ(storedBackdrop().paddingFraction, 0.1);

    // Undo returns to 0.02, the value before the press, and not to 0.08, the last stop before the
    // end.
    rig.model->document().undo();
    EXPECT_DOUBLE_EQ(rig.model->document().backdrop().paddingFraction, 0.02);
    EXPECT_EQ(padding->value(), positionOf(0.02, 0.25));
    EXPECT_EQ(inspector.sliderLabel(Fraction::padding)->text(), QStringLiteral("Padding: 2.0%"));
}

TEST_F(FrameTab, ADragReleasedWhereItBeganLeavesNothing)
{
    QSlider* blur = inspector.slider(Fraction::shadowBlur);
    const int start = blur->value();
    // The slider really moves away, by 500 and then 1500 positions, before it returns. What counts
    // is that the style at the release equals the one at the press, not that changes happened in
    // between.
    drag(blur, {start + 500, start + 1500, start});
    rig.settle();
    EXPECT_EQ(rig.model->document().backdrop(), BackdropStyle::defaultStyle());
    EXPECT_EQ(undoSteps(), 0);
    EXPECT_EQ(stores(), 0);
    EXPECT_EQ(builds(), 0);
}

// A change that comes without a press (a click on the track) is a drag of its own.
TEST_F(FrameTab, AChangeWithoutAPressIsOneStepOfItsOwn)
{
    QSlider* corners = inspector.slider(Fraction::cornerRadius);
    corners->triggerAction(QAbstractSlider::SliderPageStepAdd);
    rig.settle();
    const double after = rig.model->document().backdrop().cornerRadiusFraction;
    // One page is a tenth of the range of 0.08, so 0.02 becomes about 0.028. The comparison is
    // approximate because the slider stands only on whole positions.
    EXPECT_NEAR(after, 0.02 + 0.008, 1e-4);
    EXPECT_EQ(undoSteps(), 1);
    EXPECT_EQ(stores(), 1);
    EXPECT_EQ(builds(), 1);
    EXPECT_DOUBLE_EQ(storedBackdrop().cornerRadiusFraction, after);
    rig.model->document().undo();
    EXPECT_DOUBLE_EQ(rig.model->document().backdrop().cornerRadiusFraction, 0.02);
}

// The pointer itself: pressed on the handle, dragged to the far end, released.
TEST_F(FrameTab, APointerDragToTheEndIsOneStep)
{
    inspector.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&inspector));
    QSlider* padding = inspector.slider(Fraction::padding);
    // The target lies 40 pixels beyond the slider's width, so the value stops at the maximum and
    // the result is exactly 0.25 wherever the handle was grabbed.
    test::dragSliderHandle(inspector, padding, padding->width() + 40, [&] { EXPECT_TRUE(padding->isSliderDown()); });
    rig.settle();
    EXPECT_DOUBLE_EQ(rig.model->document().backdrop().paddingFraction, 0.25);
    EXPECT_EQ(undoSteps(), 1);
    EXPECT_EQ(stores(), 1);
    EXPECT_EQ(builds(), 1);
    EXPECT_DOUBLE_EQ(storedBackdrop().paddingFraction, 0.25);
}

// A press on the track beside the handle pages the slider again and again while it is held:
// one drag, like a drag of the handle.
TEST_F(FrameTab, HoldingAPressOnTheTrackIsOneStep)
{
    inspector.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&inspector));
    QSlider* padding = inspector.slider(Fraction::padding);
    // A point 3 pixels from the right edge at half height. With the padding at 8% of its range the
    // handle is far to the left, so the press lands on the track.
    const QPoint track = padding->mapTo(&inspector, QPoint(padding->width() - 3, padding->height() / 2));
    const int before = padding->value();
    QTest::mousePress(inspector.windowHandle(), Qt::LeftButton, {}, track);
    // Waiting for three pages proves that the held press repeats. After a single page, the check
    // for one undo step could not tell a joined hold from one step per page.
    ASSERT_TRUE(QTest::qWaitFor([&] { return padding->value() >= before + 3 * padding->pageStep(); }, 20000));
    EXPECT_EQ(undoSteps(), 0);
    EXPECT_EQ(stores(), 0);
    QTest::mouseRelease(inspector.windowHandle(), Qt::LeftButton, {}, track);
    QCoreApplication::processEvents();
    rig.settle();

    const double after = rig.model->document().backdrop().paddingFraction;
    EXPECT_GT(after, 0.02);
    EXPECT_EQ(undoSteps(), 1);
    EXPECT_EQ(stores(), 1);
    EXPECT_EQ(builds(), 1);
    EXPECT_DOUBLE_EQ(storedBackdrop().paddingFraction, after);
    rig.model->document().undo();
    EXPECT_DOUBLE_EQ(rig.model->document().backdrop().paddingFraction, 0.02);
}

// The wheel over a slider scrolls the column and leaves the backdrop alone.
TEST_F(FrameTab, TheWheelOverASliderScrollsInsteadOfChangingIt)
{
    // A height of 120 is too little for the controls, which gives the column something to scroll.
    // The assertion on the scroll bar's maximum makes sure of it, as the last check would
    // otherwise be unable to pass.
    inspector.resize(280, 120);
    inspector.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&inspector));
    QSlider* corners = inspector.slider(Fraction::cornerRadius);
    ASSERT_GT(inspector.verticalScrollBar()->maximum(), 0);
    const int value = corners->value();
    const QPointF at(corners->width() / 2.0, corners->height() / 2.0);
    QWheelEvent wheel(at, corners->mapToGlobal(at), {}, QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // The event goes straight to the slider, with one notch downwards. The slider has to leave it
    // unused for the column around it to scroll.
    QCoreApplication::sendEvent(corners, &wheel);
    rig.settle();

    EXPECT_EQ(corners->value(), value);
    EXPECT_EQ(rig.model->document().backdrop(), BackdropStyle::defaultStyle());
    EXPECT_EQ(undoSteps(), 0);
    EXPECT_EQ(stores(), 0);
    EXPECT_GT(inspector.verticalScrollBar()->value(), 0);
}

// One row for the label text: the value is the fraction as the style holds it, and the text shows
// it times one hundred, so 0.022 reads as 2.2%.
struct LabelCase {
    Fraction field;
    double value;
    const char* text;
};

TEST_F(FrameTab, SliderLabelsReadPercentagesWithOneDigit)
{
    const std::vector<LabelCase> cases{
        {Fraction::padding, 0.02, "Padding: 2.0%"},
        {Fraction::padding, 0.25, "Padding: 25.0%"},
        {Fraction::cornerRadius, 0.08, "Corner radius: 8.0%"},
        {Fraction::shadowOpacity, 0.55, "Shadow: 55.0%"},
        {Fraction::shadowBlur, 0.022, "Shadow blur: 2.2%"},
        {Fraction::shadowBlur, 0.0, "Shadow blur: 0.0%"},
    };
    for (const LabelCase& c : cases)
        EXPECT_EQ(BackdropInspector::sliderText(c.field, c.value), QString::fromUtf8(c.text)) << c.text;
    // And the tab shows them.
    EXPECT_EQ(inspector.sliderLabel(Fraction::shadowBlur)->text(), QStringLiteral("Shadow blur: 2.2%"));
    EXPECT_EQ(inspector.sliderLabel(Fraction::shadowOpacity)->text(), QStringLiteral("Shadow: 55.0%"));
    auto* title = inspector.findChild<QLabel*>(QStringLiteral("groupTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("BACKGROUND STYLE"));
}

TEST_F(FrameTab, SlidersReachTheEndsOfTheirRanges)
{
    // Pairs a slider with the style field it edits, through a pointer to member, so one loop can
    // check all four. `upper` is the value expected at the slider's maximum.
    struct End {
        Fraction field;
        double BackdropStyle::*member;
        double upper;
    };
    for (const End& end : {End{Fraction::padding, &BackdropStyle::paddingFraction, 0.25},
                           End{Fraction::cornerRadius, &BackdropStyle::cornerRadiusFraction, 0.08},
                           End{Fraction::shadowOpacity, &BackdropStyle::shadowOpacity, 1.0},
                           End{Fraction::shadowBlur, &BackdropStyle::shadowBlurFraction, 0.08}}) {
        QSlider* slider = inspector.slider(end.field);
        // The ends have to come out as the range's own limits, without a rounding remainder from
        // the conversion between positions and values. The style is not reset between rows, which
        // does no harm because each row reads only its own field.
        drag(slider, {slider->maximum()});
        EXPECT_DOUBLE_EQ(rig.model->document().backdrop().*end.member, end.upper);
        drag(slider, {slider->minimum()});
        EXPECT_DOUBLE_EQ(rig.model->document().backdrop().*end.member, 0.0);
    }
}

} // namespace
} // namespace vantrel
