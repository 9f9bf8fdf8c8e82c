// The transport bar over a model whose movies live in memory and whose player is driven by
// hand: what each button does and when it may, its keys whatever has the focus, the play or
// pause symbol, the timecode and the bar's shape.
#include "editor/transport/TransportBar.h"
#include "editor/transport/TransportButton.h"
#include "editor/transport/TransportSymbols.h"

#include "editor/ModelRig.h"
#include "ui/theme/EditorTheme.h"

#include <QAccessible>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using Control = TransportBar::Control;
using test::FakeMovie;
using test::ModelRig;

// A window with a line edit and a slider above the bar, as the editor's rail and inspectors
// put them beside it.
struct BarWindow {
    // The bar starts without a parent; adding it to the layout hands it to `window`, which deletes
    // it. The callback given to it only counts its calls in `fits`. Tests create their rig before
    // this window, so the bar is gone before its model.
    explicit BarWindow(PreviewModel& model) : bar(new TransportBar(model, [this] { ++fits; }))
    {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(edit);
        slider->setRange(0, 100);
        slider->setValue(50);
        layout->addWidget(slider);
        layout->addWidget(bar);
        window.resize(900, 200);
        window.show();
        window.activateWindow();
        // Keyboard focus is given only in an active window, so key presses sent before this wait
        // ends could miss their widget.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // Declared first because the line edit and the slider take it as their parent while the
    // members below are initialised. It owns them, so the raw pointers need no delete.
    QWidget window;
    QLineEdit* edit = new QLineEdit(&window);
    QSlider* slider = new QSlider(Qt::Horizontal, &window);
    TransportBar* bar;
    int fits = 0;
};

// An editor opened on one two-second movie at 30 fps: its clip selected, the playhead at its
// middle, no undo step yet.
std::unique_ptr<ModelRig> oneClip()
{
    // The rig settles before the clip is read, since first() needs a list that is not empty. The
    // playhead at 1.0 has a second on either side: a split there gives two pieces, and a step of
    // one frame either way does not run into an end.
    auto rig = std::make_unique<ModelRig>(QHash<QString, FakeMovie>{{"a.mp4", FakeMovie::of(2.0)}}, "a.mp4");
    rig->settle();
    rig->model->document().setSelectedClipID(rig->model->document().clips().first().id);
    rig->playheadTo(1.0);
    return rig;
}

TEST(TransportBarTest, EditButtonsFollowTheTimelineTheSelectionAndTheHistory)
{
    // Without a movie there is nothing to edit, select or undo, so the five edit buttons are off,
    // while the playback and zoom buttons stay on.
    ModelRig empty({});
    {
        // The enclosing block destroys this window before the next one opens, so two windows never
        // compete for activation.
        BarWindow w(*empty.model);
        for (Control c : {Control::split, Control::duplicate, Control::remove, Control::undo, Control::redo}) {
            EXPECT_FALSE(w.bar->button(c)->isEnabled()) << static_cast<int>(c);
            // A disabled symbol is drawn in the secondary text colour at 40% opacity. QColor
            // compares alpha too, so a change of the button's dimming has to be made here as well.
            QColor dimmed = EditorTheme::textSecondary();
            dimmed.setAlphaF(0.4f);
            EXPECT_EQ(static_cast<TransportButton*>(w.bar->button(c))->foreground(), dimmed);
        }
        for (Control c : {Control::goToStart, Control::backOneFrame, Control::playPause, Control::forwardOneFrame,
                          Control::goToEnd, Control::zoomOut, Control::fit, Control::zoomIn})
            EXPECT_TRUE(w.bar->button(c)->isEnabled()) << static_cast<int>(c);
        EXPECT_EQ(w.bar->currentTimeText(), "0:00.00");
        EXPECT_EQ(w.bar->totalTimeText(), "0:00.00");
    }

    auto rig = oneClip();
    BarWindow w(*rig->model);
    // Asks the button anew at each call, so the same check can follow every change of the model
    // below.
    const auto enabled = [&](Control c) { return w.bar->button(c)->isEnabled(); };
    EXPECT_TRUE(enabled(Control::split));
    EXPECT_TRUE(enabled(Control::duplicate));
    EXPECT_TRUE(enabled(Control::remove));
    EXPECT_EQ(static_cast<TransportButton*>(w.bar->button(Control::split))->foreground(), EditorTheme::textPrimary());
    EXPECT_FALSE(enabled(Control::undo));
    EXPECT_FALSE(enabled(Control::redo));

    // Split goes by the playhead and stays enabled without a selection; duplicate and remove act
    // on the selected clip and need one.
    rig->model->document().setSelectedClipID(std::nullopt);
    EXPECT_TRUE(enabled(Control::split));
    EXPECT_FALSE(enabled(Control::duplicate));
    EXPECT_FALSE(enabled(Control::remove));

    // Splitting at 1.0 turns the one clip into two and adds the first undo step. Undoing it goes
    // back to one clip and moves the step over to redo, so the two buttons swap states.
    QTest::mouseClick(w.bar->button(Control::split), Qt::LeftButton);
    rig->settle();
    EXPECT_EQ(rig->model->document().clips().size(), 2);
    EXPECT_TRUE(enabled(Control::undo));
    EXPECT_FALSE(enabled(Control::redo));
    QTest::mouseClick(w.bar->button(Control::undo), Qt::LeftButton);
    rig->settle();
    EXPECT_EQ(rig->model->document().clips().size(), 1);
    EXPECT_FALSE(enabled(Control::undo));
    EXPECT_TRUE(enabled(Control::redo));

    // A disabled button ignores a click.
    QTest::mouseClick(w.bar->button(Control::duplicate), Qt::LeftButton);
    EXPECT_EQ(rig->model->document().clips().size(), 1);
}

TEST(TransportBarTest, TimecodeShowsThePlayheadOverTheTimelineLength)
{
    // The two movies last 2.0 + 63.25 = 65.25 seconds together. The digits after the point are
    // sixtieths of a second, not hundredths: 0.25 × 60 = 15, hence 1:05.15. In the same way 1.5
    // shows as 0:01.30 and 64.75 as 1:04.45.
    ModelRig rig({{"a.mp4", FakeMovie::of(2.0)}, {"b.mp4", FakeMovie::of(63.25)}});
    rig.add("a.mp4");
    rig.add("b.mp4");
    BarWindow w(*rig.model);
    EXPECT_EQ(w.bar->totalTimeText(), "1:05.15");
    struct Case {
        double playhead;
        const char* text;
    };
    for (const Case c : {Case{0.0, "0:00.00"}, Case{1.5, "0:01.30"}, Case{64.75, "1:04.45"}}) {
        rig.playheadTo(c.playhead);
        EXPECT_EQ(w.bar->currentTimeText(), c.text) << c.playhead;
    }
    // The end is the full length itself, not the last frame before it, so the current time reads
    // the same as the total.
    QTest::mouseClick(w.bar->button(Control::goToEnd), Qt::LeftButton);
    EXPECT_EQ(w.bar->currentTimeText(), "1:05.15");
    QTest::mouseClick(w.bar->button(Control::goToStart), Qt::LeftButton);
    EXPECT_EQ(w.bar->currentTimeText(), "0:00.00");
}

TEST(TransportBarTest, PlayButtonShowsPauseWhilePlaying)
{
    auto rig = oneClip();
    BarWindow w(*rig->model);
    // The spy counts changes of state: one per press shows that a single Space is not handled
    // twice, which would start and stop playback at once.
    QSignalSpy playing(&rig->model->playback(), &PreviewPlayback::playingChanged);
    EXPECT_EQ(w.bar->playSymbol(), "play.fill");

    QTest::keyClick(&w.window, Qt::Key_Space);
    EXPECT_EQ(playing.count(), 1);
    EXPECT_TRUE(rig->model->playback().isPlaying());
    EXPECT_EQ(w.bar->playSymbol(), "pause.fill");

    QTest::keyClick(&w.window, Qt::Key_Space);
    EXPECT_EQ(playing.count(), 2);
    EXPECT_EQ(w.bar->playSymbol(), "play.fill");

    // The end of the timeline stops playback: the button follows the model, not the press.
    QTest::mouseClick(w.bar->button(Control::playPause), Qt::LeftButton);
    EXPECT_EQ(w.bar->playSymbol(), "pause.fill");
    // Sixty seconds carry the playhead from 1.0 far past the end of the two-second timeline. The
    // test moves the player's time itself, so nothing here waits for real playback.
    rig->player->advance(media::MediaTime(60, 1));
    EXPECT_FALSE(rig->model->playback().isPlaying());
    EXPECT_EQ(w.bar->playSymbol(), "play.fill");
}

TEST(TransportBarTest, ZoomButtonsScaleByTheStepWithinTheBoundsAndFitCallsBack)
{
    auto rig = oneClip();
    BarWindow w(*rig->model);
    // One press multiplies or divides the zoom by 1.3, and the result is held between 12 and 400.
    // So 80 becomes 104 and 104 goes back to 80, while 350 × 1.3 = 455 stops at 400 and 14 / 1.3,
    // about 10.8, stops at 12.
    struct Case {
        double from;
        Control button;
        double to;
    };
    for (const Case c : {Case{350, Control::zoomIn, 400}, Case{14, Control::zoomOut, 12},
                         Case{80, Control::zoomIn, 104}, Case{104, Control::zoomOut, 80}}) {
        rig->model->playback().setTimelineZoom(c.from);
        QTest::mouseClick(w.bar->button(c.button), Qt::LeftButton);
        EXPECT_DOUBLE_EQ(rig->model->playback().timelineZoom(), c.to) << c.from;
    }
    QTest::mouseClick(w.bar->button(Control::fit), Qt::LeftButton);
    // The bar does not work out a fitting zoom itself: it calls the function it was constructed
    // with, once per click.
    EXPECT_EQ(w.fits, 1);
}

TEST(TransportBarTest, HelpTexts)
{
    ModelRig rig({});
    BarWindow w(*rig.model);
    const std::vector<std::pair<Control, QString>> texts{
        {Control::split, "Split at the playhead (S)"},
        {Control::duplicate, "Duplicate (D)"},
        {Control::remove, "Delete (Del)"},
        {Control::undo, "Undo (Ctrl+Z)"},
        {Control::redo, "Redo (Ctrl+Shift+Z)"},
        {Control::goToStart, "Go to start"},
        {Control::backOneFrame, "Back one frame (←)"},
        {Control::playPause, "Play / pause (Space)"},
        {Control::forwardOneFrame, "Forward one frame (→)"},
        {Control::goToEnd, "Go to end"},
        {Control::zoomOut, "Zoom out (Ctrl + scroll)"},
        {Control::fit, "Fit to window"},
        {Control::zoomIn, "Zoom in (Ctrl + scroll)"},
    };
    for (const auto& [control, text] : texts) {
        EXPECT_EQ(w.bar->button(control)->toolTip(), text);
        // Without a focus policy a clicked button leaves the keyboard focus where it was, for
        // example in a text field being edited.
        EXPECT_EQ(w.bar->button(control)->focusPolicy(), Qt::NoFocus) << text.toStdString();
    }
    EXPECT_EQ(w.bar->button(Control::fit)->text(), "Fit");
}

// What a screen reader hears for each button: its help text, and for play / pause what a
// press does now.
TEST(TransportBarTest, EveryButtonHasAnAccessibleNameAndPlayPauseSaysWhichItIs)
{
    auto rig = oneClip();
    BarWindow w(*rig->model);
    // A widget without an accessible interface gives an empty name, which the checks below report
    // as a failure instead of crashing.
    const auto name = [](QWidget* widget) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        return accessible ? accessible->text(QAccessible::Name) : QString();
    };
    // Play / pause is left out, as its name changes with the state and matches neither its tooltip
    // nor a text. The fit button shows a text, so that is accepted as a name too.
    for (Control c : {Control::split, Control::duplicate, Control::remove, Control::undo, Control::redo,
                      Control::goToStart, Control::backOneFrame, Control::forwardOneFrame, Control::goToEnd,
                      Control::zoomOut, Control::fit, Control::zoomIn}) {
        QAbstractButton* button = w.bar->button(c);
        EXPECT_FALSE(name(button).isEmpty()) << button->toolTip().toStdString();
        EXPECT_TRUE(name(button) == button->toolTip() || name(button) == button->text()) << name(button).toStdString();
    }
    EXPECT_EQ(name(w.bar->button(Control::playPause)), "Play (Space)");
    QTest::keyClick(&w.window, Qt::Key_Space);
    ASSERT_TRUE(rig->model->playback().isPlaying());
    EXPECT_EQ(name(w.bar->button(Control::playPause)), "Pause (Space)");
    QTest::keyClick(&w.window, Qt::Key_Space);
    EXPECT_EQ(name(w.bar->button(Control::playPause)), "Play (Space)");
}

// Every symbol button draws a shape of its own: none falls back on a stand-in, no two look alike.
TEST(TransportBarTest, EachSymbolHasItsOwnDrawing)
{
    auto rig = oneClip();
    BarWindow w(*rig->model);
    std::vector<std::pair<QString, QImage>> drawn;
    // Casting the index works only as long as the controls are numbered from 0 up to kControlCount
    // without gaps.
    for (int i = 0; i < TransportBar::kControlCount; ++i) {
        auto* button = qobject_cast<TransportButton*>(w.bar->button(static_cast<Control>(i)));
        if (!button)
            continue; // the fit button is a text
        EXPECT_TRUE(isTransportSymbol(button->symbol())) << button->symbol().toStdString();
        drawn.emplace_back(button->symbol(), button->grab().toImage());
    }
    // Play / pause has two symbols, and the loop has caught only the one for a stopped player.
    // Starting playback brings out the other.
    rig->model->playback().togglePlay();
    auto* play = static_cast<TransportButton*>(w.bar->button(Control::playPause));
    ASSERT_EQ(play->symbol(), "pause.fill");
    drawn.emplace_back(play->symbol(), play->grab().toImage());
    // Twelve symbol buttons and the pause symbol make 13. Comparing each with the ones after it
    // covers 78 pairs.
    EXPECT_EQ(drawn.size(), 13u);
    for (size_t i = 0; i < drawn.size(); ++i)
        for (size_t j = i + 1; j < drawn.size(); ++j)
            EXPECT_NE(drawn[i].second, drawn[j].second)
                << drawn[i].first.toStdString() << " and " << drawn[j].first.toStdString();
}

TEST(TransportBarTest, BarIs44HighAtAnyWidthWithItsPartsInOrder)
{
    ModelRig rig({});
    BarWindow w(*rig.model);
    // The expected order from left to right; the loop below relies on it when it compares each
    // button with the one before.
    const QList<Control> order{Control::split,        Control::duplicate, Control::remove,
                               Control::undo,         Control::redo,      Control::goToStart,
                               Control::backOneFrame, Control::playPause, Control::forwardOneFrame,
                               Control::goToEnd,      Control::zoomOut,   Control::fit,
                               Control::zoomIn};
    for (int width : {w.bar->minimumSizeHint().width(), 700, 1600}) {
        // The extra 40 leave room for the layout's margins, so the bar itself can reach the width
        // asked for.
        w.window.resize(width + 40, 300);
        // When the window shrinks, the condition below may hold already, so pending events get a
        // turn first to lay the bar out again.
        QTest::qWait(0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.bar->width() >= width; }));
        EXPECT_EQ(w.bar->height(), TransportBar::kHeight) << width;
        int right = 0;
        for (Control c : order) {
            const QRect r = w.bar->button(c)->geometry();
            EXPECT_GE(r.left(), right) << width << " " << static_cast<int>(c);
            EXPECT_LE(r.right(), w.bar->width()) << width << " " << static_cast<int>(c);
            // Centres are compared as QRectF because QRect rounds to whole pixels: a button 28
            // high with its top at 8 has its centre at 22, but QRect::center() would say 21.
            EXPECT_DOUBLE_EQ(QRectF(r).center().y(), TransportBar::kHeight / 2.0)
                << width << " " << static_cast<int>(c);
            // QRect::right() is the last column inside the button, so the next one may start one
            // further on: neighbours may touch but not overlap.
            right = r.right() + 1;
        }
    }
}

// Each key, in a window whose focus is on a line edit, on a slider or on nothing, acts exactly
// when its button is enabled: once, and without the focused widget seeing it; when the
// button is disabled the model is untouched.
enum class Focus { lineEdit, slider, none };

// One row of the key table. The test runs `arrange`, takes `measure` before and after the key
// press, and expects the difference to be `change` if the button is enabled and 0 if not.
struct KeyCase {
    const char* name;
    Control control;
    QKeyCombination key;
    // Brings the model (or the bar) to the button's enabled or disabled state.
    std::function<void(ModelRig&, TransportBar&, bool enabled)> arrange;
    // What the action changes, and by how much.
    std::function<int(const PreviewModel&)> measure;
    // Signed: deleting a clip gives -1, and so do undo and redo, as each uses up one step of the
    // count it is measured by.
    int change;
    // What a focused line edit types when the key goes on to it.
    const char* typed = "";
};

int clipCount(const PreviewModel& model)
{
    return static_cast<int>(model.document().clips().size());
}

// The rig from oneClip() already has its clip selected, so only the disabled state needs work.
void selectedOrNot(ModelRig& rig, TransportBar&, bool enabled)
{
    if (!enabled)
        rig.model->document().setSelectedClipID(std::nullopt);
}

// Playback keys have no condition of their own: they stop only with the whole bar.
void barEnabledOrNot(ModelRig&, TransportBar& bar, bool enabled)
{
    // Qt disables the children along with their parent, so each button reports itself disabled
    // too.
    bar.setEnabled(enabled);
}

// Built at the first call and kept, so references into it stay valid. Tests refer to rows by
// index, and the range at the instantiation has to match the number of rows.
const std::vector<KeyCase>& keyCases()
{
    static const std::vector<KeyCase> cases{
        {"S", Control::split, QKeyCombination(Qt::Key_S),
         [](ModelRig& rig, TransportBar&, bool enabled) {
             if (!enabled) {
                 // Split is off only when there is nothing to cut, so the single clip is deleted.
                 // That leaves an undo step behind, which is why the test compares undo counts
                 // instead of expecting a fixed one.
                 rig.model->document().setSelectedClipID(rig.model->document().clips().first().id);
                 rig.model->document().deleteSelected();
                 rig.settle();
             }
         },
         clipCount, 1, "s"},
        {"D", Control::duplicate, QKeyCombination(Qt::Key_D), selectedOrNot, clipCount, 1, "d"},
        {"Delete", Control::remove, QKeyCombination(Qt::Key_Delete), selectedOrNot, clipCount, -1},
        {"Backspace", Control::remove, QKeyCombination(Qt::Key_Backspace), selectedOrNot, clipCount, -1},
        {"Ctrl+Z", Control::undo, QKeyCombination(Qt::ControlModifier, Qt::Key_Z),
         [](ModelRig& rig, TransportBar&, bool enabled) {
             if (enabled) {
                 // A fresh rig has no undo step; the split provides exactly one for the key to
                 // take back.
                 rig.model->document().splitAt(rig.model->playback().playhead());
                 rig.settle();
             }
         },
         [](const PreviewModel& model) { return model.document().undoCount(); }, -1},
        {"Ctrl+Shift+Z", Control::redo, QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Z),
         [](ModelRig& rig, TransportBar&, bool enabled) {
             // Both states begin with a split. Undoing it leaves one step to redo, which the key
             // brings from 1 to 0; left in place, the split leaves redo empty and its button
             // disabled.
             rig.model->document().splitAt(rig.model->playback().playhead());
             rig.settle();
             if (enabled) {
                 rig.model->document().undo();
                 rig.settle();
             }
         },
         [](const PreviewModel& model) { return model.document().redoCount(); }, -1},
        {"Left", Control::backOneFrame, QKeyCombination(Qt::Key_Left), barEnabledOrNot,
         [](const PreviewModel& model) { return static_cast<int>(std::lround(model.playback().playhead() * 30)); }, -1},
        {"Right", Control::forwardOneFrame, QKeyCombination(Qt::Key_Right), barEnabledOrNot,
         [](const PreviewModel& model) { return static_cast<int>(std::lround(model.playback().playhead() * 30)); }, 1},
        {"Space", Control::playPause, QKeyCombination(Qt::Key_Space), barEnabledOrNot,
         [](const PreviewModel& model) { return model.playback().isPlaying() ? 1 : 0; }, 1, " "},
    };
    return cases;
}

class TransportKeyTest : public ::testing::TestWithParam<std::tuple<size_t, bool, Focus>> {};

TEST_P(TransportKeyTest, ActsExactlyWhenItsButtonIsEnabled)
{
    const auto [index, enabled, focus] = GetParam();
    const KeyCase& c = keyCases()[index];
    auto rig = oneClip();
    BarWindow w(*rig->model);
    c.arrange(*rig, *w.bar, enabled);
    // If `arrange` missed the wanted state, the rest would test the wrong half of the rule, so the
    // test stops here.
    ASSERT_EQ(w.bar->button(c.control)->isEnabled(), enabled);

    QWidget* target = &w.window;
    switch (focus) {
    case Focus::lineEdit:
        target = w.edit;
        break;
    case Focus::slider:
        target = w.slider;
        break;
    case Focus::none:
        break;
    }
    if (focus == Focus::none) {
        // The window may have given a child the focus when it was shown. It is taken away so that
        // the key reaches the window with no widget focused.
        if (QWidget* focused = w.window.focusWidget())
            focused->clearFocus();
    } else {
        target->setFocus();
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return focus == Focus::none ? QApplication::focusWidget() == nullptr : target->hasFocus(); }));

    // Taken after `arrange`, so its own edits do not count. For the arrow keys the measure is the
    // playhead in frames at 30 fps: from 1.0, Left goes from 30 to 29.
    const int before = c.measure(*rig->model);
    const int undoBefore = rig->model->document().undoCount();
    QTest::keyClick(target, c.key.key(), c.key.keyboardModifiers());
    rig->settle();
    EXPECT_EQ(c.measure(*rig->model) - before, enabled ? c.change : 0);
    // A clip edit must add exactly one undo step. Undo and redo are left out because they move the
    // undo count themselves.
    if (c.control == Control::split || c.control == Control::duplicate || c.control == Control::remove) {
        EXPECT_EQ(rig->model->document().undoCount() - undoBefore, enabled ? 1 : 0);
    }
    if (enabled) {
        // The shortcut took the key: the focused widget never saw it.
        EXPECT_EQ(w.edit->text(), "");
        // 50 is the value the window gave the slider. Left or Right would have moved it, had the
        // key got through.
        EXPECT_EQ(w.slider->value(), 50);
    } else if (focus == Focus::lineEdit) {
        // With the button disabled the key falls through to the line edit, so a plain D types "d",
        // while Delete or Ctrl+Z leaves the empty field as it is.
        EXPECT_EQ(w.edit->text(), c.typed);
    }
}

// Test names may hold only letters, digits and underscores, so the plus signs are dropped:
// Ctrl+Shift+Z becomes, for example, CtrlShiftZ_Enabled_FocusOnSlider.
std::string keyCaseName(const ::testing::TestParamInfo<TransportKeyTest::ParamType>& info)
{
    const auto [index, enabled, focus] = info.param;
    std::string name = keyCases()[index].name;
    std::erase(name, '+');
    const char* focusName = focus == Focus::lineEdit ? "LineEdit" : focus == Focus::slider ? "Slider" : "Nothing";
    return name + (enabled ? "_Enabled_" : "_Disabled_") + "FocusOn" + focusName;
}

// The end of the range is exclusive: indices 0 to 8 for the nine rows, times two states and three
// focuses, make 54 tests. A row added to the table is not run until the 9 is raised.
INSTANTIATE_TEST_SUITE_P(EveryKey, TransportKeyTest,
                         ::testing::Combine(::testing::Range<size_t>(0, 9), ::testing::Bool(),
                                            ::testing::Values(Focus::lineEdit, Focus::slider, Focus::none)),
                         keyCaseName);

// The keys belong to whatever window the bar is in: moved into another, they go with it.
TEST(TransportBarTest, KeysFollowTheBarIntoAnotherWindow)
{
    auto rig = oneClip();
    BarWindow first(*rig->model);
    QWidget second;
    auto* layout = new QVBoxLayout(&second);
    // Adding the bar to this layout makes `second` its parent and owner. `second` is destroyed
    // before `first`, and the bar with it; `first` then holds a pointer it no longer uses.
    layout->addWidget(first.bar);
    second.resize(900, 100);
    second.show();
    second.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&second));

    // The clip is still selected, so the key duplicates it: two clips from one.
    QTest::keyClick(&second, Qt::Key_D);
    rig->settle();
    EXPECT_EQ(rig->model->document().clips().size(), 2);

    // The first window has lost the key: its line edit types it.
    first.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&first.window));
    first.edit->setFocus();
    QTest::keyClick(first.edit, Qt::Key_D);
    rig->settle();
    // Still the two clips from before: a third would mean that the bar had also acted on a key
    // pressed in the window it left.
    EXPECT_EQ(rig->model->document().clips().size(), 2);
    EXPECT_EQ(first.edit->text(), "d");
}

} // namespace
} // namespace vantrel
