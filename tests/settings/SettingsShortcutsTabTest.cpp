// The Shortcuts tab over the real editor and owners, shown under the session's X server.
#include "HotKeyEditingFixture.h"
#include "app/widgets/KeyCaptureView.h"
#include "settings/SettingsShortcutsTab.h"
#include "settings/SettingsWindowController.h"

#include <QAbstractButton>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace vantrel::test {
namespace {

using Target = HotKeysModel::Target;

// Shows the real tab over the fixture's editor and drives it like a user. showTab() opens it,
// clickChange() starts a recording in a row, and pressIntoField() sends keys through the X server
// and waits for the recording to end. The lookups go by object name, so renaming a widget in the
// tab breaks them. The tab works on the editor by reference and has to be destroyed before it.
class ShortcutsTab : public HotKeyEditing {
protected:
    // Builds the owners and the editor unless a test did so already.
    void showTab()
    {
        // Stored chords and grabs by another client have to be in place before this point, since
        // the owners look at them while being built.
        if (!model)
            build();
        // In a window of its own, as in the settings window.
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        // The tab has two owners, this pointer and its parent window. It has to go first: a widget
        // destroyed early leaves its parent's list, while a window destroyed early would delete
        // the tab and leave the pointer dangling.
        tab = std::make_unique<SettingsShortcutsTab>(*model, window.get());
        layout->addWidget(tab.get());
        window->resize(620, 900);
        // Installed before the window is shown, so that no loss of activation is missed.
        window->installEventFilter(&activations);
        window->show();
        window->activateWindow();
        // Active, so that the X server sends the presses to it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // Presses keys (xdotool syntax) through the X server into the recording row's field and
    // returns once the recording has ended.
    ::testing::AssertionResult pressIntoField(const QString& keys)
    {
        // Remembered now, because losing the activation ends the recording and capturing() would
        // no longer tell which row to click again.
        const std::optional<Target> target = model->capturing();
        // A guarded pointer, since the field is deleted when its recording ends.
        QPointer<KeyCaptureView> field = tab->captureField();
        if (!target || !field)
            return ::testing::AssertionFailure() << "no row records";
        // On a busy machine the window manager may hand the activation elsewhere for a moment.
        // Leaving the window ends a recording (as it should); the user would come back and
        // press Change again, and so does this wait, but only after such a deactivation.
        const auto focused = [&] {
            // Activation is granted by the window manager some time later, so this asks for it and
            // lets the next poll look again.
            if (!window->isActiveWindow()) {
                window->activateWindow();
                return false;
            }
            // Both conditions are needed. A recording that ended without a deactivation is a real
            // failure, and restarting it here would hide that.
            if (!model->capturing() && activations.deactivated > 0) {
                activations.deactivated = 0;
                clickChange(*target);
                // The restarted recording has a field of its own; the old one is gone or about to
                // go.
                field = tab->captureField();
            }
            return field && field->hasFocus();
        };
        // The keys go to whatever has the focus, so sending them earlier could lose the chord and
        // leave the recording waiting.
        if (!QTest::qWaitFor(focused, 20000))
            return ::testing::AssertionFailure()
                   << "the capture field never took the focus (field " << (field ? "there" : "gone")
                   << ", window active " << window->isActiveWindow() << ", recording " << model->capturing().has_value()
                   << ", deactivations " << activations.deactivated << ")";
        if (auto pressed = xdotoolKeys(keys); !pressed)
            return pressed;
        // The sequence has to finish with something that ends a recording, a full chord or Escape.
        // With "y shift+y" alone this would run into the timeout.
        if (!QTest::qWaitFor([&] { return !model->capturing(); }, 20000))
            return ::testing::AssertionFailure() << "the recording did not end after " << keys.toStdString();
        return ::testing::AssertionSuccess();
    }

    // Counts the times the tab's window lost the activation.
    struct Deactivations : QObject {
        int deactivated = 0;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::WindowDeactivate)
                ++deactivated;
            // Counts without consuming: the event goes on to the window, whose own reaction to
            // losing the activation is part of what is tested.
            return QObject::eventFilter(watched, event);
        }
    } activations;

    // Takes things down from the outside in: the tab, the window that is its parent, then the
    // editor and owners the tab refers to. Some tests also call it themselves to begin a new
    // round, and it runs once more at the end, so it has to cope with the tab and window being
    // gone already.
    void TearDown() override
    {
        tab.reset();
        window.reset();
        HotKeyEditing::TearDown();
    }

    // Reports a missing row as a failure but still returns null, so callers have to check the
    // result.
    QWidget* rowOf(const Target& target) const
    {
        QWidget* row = tab->row(target);
        EXPECT_NE(row, nullptr) << target.actionId().toStdString();
        return row;
    }

    // Finds a child of the row by type and object name. The result is null if the row is missing,
    // the name is unknown, or the widget is not a T.
    template <typename T> T* in(const Target& target, const char* name) const
    {
        QWidget* row = rowOf(target);
        return row ? row->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    }

    // A missing label gives an empty text, so the comparison in the test fails instead of the test
    // crashing.
    QString comboText(const Target& target) const
    {
        auto* label = in<QLabel>(target, "comboLabel");
        return label ? label->text() : QString();
    }

    // Asks whether the widget would be visible if the tab were, which does not depend on the
    // window being on screen. A missing widget counts as not shown, so an EXPECT_FALSE on a
    // mistyped name would pass unnoticed.
    bool shows(const Target& target, const char* name) const
    {
        auto* widget = in<QWidget>(target, name);
        return widget && widget->isVisibleTo(tab.get());
    }

    // Starts a recording with a real click. The assertion inside ends just this helper and not the
    // test that called it.
    void clickChange(const Target& target)
    {
        auto* change = in<QPushButton>(target, "changeButton");
        ASSERT_NE(change, nullptr);
        // Counting starts afresh for this recording, so that an earlier loss of activation does
        // not make pressIntoField() click a second time.
        activations.deactivated = 0;
        QTest::mouseClick(change, Qt::LeftButton);
    }

    QLabel* warningText() const { return tab->findChild<QLabel*>(QStringLiteral("shortcutsWarningText")); }
    // Looks at the whole warning line, not at its text, because the label may keep an old text
    // while the line is hidden.
    bool warningShown() const
    {
        auto* line = tab->findChild<QWidget*>(QStringLiteral("shortcutsWarning"));
        return line && line->isVisibleTo(tab.get());
    }

    // Declared before the tab on purpose: members are destroyed in reverse order, so the tab goes
    // before its parent even without TearDown().
    std::unique_ptr<QWidget> window;
    std::unique_ptr<SettingsShortcutsTab> tab;
    // The second window that takes the activation away in the test about leaving a recording.
    std::unique_ptr<QWidget> other;
};

TEST_F(ShortcutsTab, ListsTenActionsInThreeSectionsWithTheirChords)
{
    showTab();
    const struct {
        Target target;
        const char* title;
        const char* subtitle;
        const char* combo;
    } rows[] = {
        {Target::forRecord(), "Record / stop", "Uses the recording source you have selected.", "Ctrl+Alt+R"},
        {Target::forRecordMode(CaptureMode::display), "Record: Full screen", nullptr, "Ctrl+Alt+1"},
        {Target::forRecordMode(CaptureMode::region), "Record: Selection", nullptr, "Ctrl+Alt+2"},
        {Target::forRecordMode(CaptureMode::window), "Record: Window", nullptr, "Ctrl+Alt+3"},
        {Target::forAnnotation(), "Annotate on screen", nullptr, "Ctrl+Alt+A"},
        {Target::forScreenshot(), "Capture", "Uses the capture mode you have selected.", "Ctrl+Alt+S"},
        {Target::forScreenshotMode(ScreenshotMode::fullScreen), "Capture: Full screen", nullptr, "Ctrl+Alt+4"},
        {Target::forScreenshotMode(ScreenshotMode::region), "Capture: Region", nullptr, "Ctrl+Alt+5"},
        {Target::forScreenshotMode(ScreenshotMode::window), "Capture: Window", nullptr, "Ctrl+Alt+6"},
        {Target::forCancelAll(), "Cancel every mode",
         "Closes overlays, drops the selected region, turns annotation off, stops recording.", "Ctrl+Alt+0"},
    };
    for (const auto& r : rows) {
        const std::string id = r.target.actionId().toStdString();
        QWidget* row = rowOf(r.target);
        ASSERT_NE(row, nullptr);
        // The row's name carries the action id, for example "shortcutRow.record.mode.display".
        EXPECT_EQ(row->objectName(), "shortcutRow." + r.target.actionId());
        auto* title = row->findChild<QLabel*>(QStringLiteral("rowTitle"));
        ASSERT_NE(title, nullptr) << id;
        EXPECT_EQ(title->text(), r.title) << id;
        auto* subtitle = row->findChild<QLabel*>(QStringLiteral("rowSubtitle"));
        if (r.subtitle) {
            ASSERT_NE(subtitle, nullptr) << id;
            EXPECT_EQ(subtitle->text(), r.subtitle) << id;
            EXPECT_TRUE(subtitle->isVisibleTo(tab.get())) << id;
        } else {
            // The tab may either leave the label out or keep it hidden; the user sees the same.
            EXPECT_TRUE(!subtitle || !subtitle->isVisibleTo(tab.get())) << id;
        }
        EXPECT_EQ(comboText(r.target), r.combo) << id;
        EXPECT_TRUE(shows(r.target, "changeButton")) << id;
        EXPECT_TRUE(shows(r.target, "resetButton")) << id;
        EXPECT_FALSE(shows(r.target, "notWorkingLabel")) << id;
        EXPECT_FALSE(shows(r.target, "capturePrompt")) << id;
    }
    // Counted over the whole tab, so a row that appears twice is noticed too; the lookups above
    // would find one and be content.
    EXPECT_EQ(tab->findChildren<QPushButton*>(QStringLiteral("changeButton")).size(), 10);
    auto* reset = in<QToolButton>(Target::forRecord(), "resetButton");
    ASSERT_NE(reset, nullptr);
    EXPECT_EQ(reset->toolTip(), "Reset to default");

    // Without a warning the tab starts with the "Record & annotate" section.
    EXPECT_FALSE(warningShown());
    QStringList sections;
    // The children come in the order in which they were added, so this checks the order of the
    // sections as well as their titles.
    for (const QLabel* label : tab->findChildren<QLabel*>(QStringLiteral("sectionTitle")))
        sections << label->text();
    EXPECT_EQ(sections, (QStringList{"Record & annotate", "Screenshots", "Leave every mode"}));
    QList<QLabel*> footnotes = tab->findChildren<QLabel*>(QStringLiteral("sectionFootnote"));
    // Hidden footnotes are dropped first, since a section without one may still have an empty
    // label.
    footnotes.removeIf([&](const QLabel* note) { return !note->isVisibleTo(tab.get()); });
    ASSERT_EQ(footnotes.size(), 1);
    EXPECT_EQ(footnotes.front()->text(),
              "A per-mode key switches to that mode and starts recording right away; while recording, it stops.");
}

// Each row's chord goes to its own owner, is stored under its own keys, and changes nothing else.
TEST_F(ShortcutsTab, EachRowChangesOnlyItsOwnKey)
{
    const struct {
        Target target;
        const char* keys;
        quint32 keyCode;
    } rows[] = {
        {Target::forRecord(), "ctrl+alt+y", MacKeyCodes::Keys::Y},
        {Target::forRecordMode(CaptureMode::display), "ctrl+alt+u", MacKeyCodes::Keys::U},
        {Target::forRecordMode(CaptureMode::region), "ctrl+alt+i", MacKeyCodes::Keys::I},
        {Target::forRecordMode(CaptureMode::window), "ctrl+alt+o", MacKeyCodes::Keys::O},
        {Target::forAnnotation(), "ctrl+alt+p", MacKeyCodes::Keys::P},
        {Target::forCancelAll(), "ctrl+alt+h", MacKeyCodes::Keys::H},
        {Target::forScreenshot(), "ctrl+alt+j", MacKeyCodes::Keys::J},
        {Target::forScreenshotMode(ScreenshotMode::fullScreen), "ctrl+alt+k", MacKeyCodes::Keys::K},
        {Target::forScreenshotMode(ScreenshotMode::region), "ctrl+alt+l", MacKeyCodes::Keys::L},
        {Target::forScreenshotMode(ScreenshotMode::window), "ctrl+alt+n", MacKeyCodes::Keys::N},
    };
    // None of the letters in the table is part of a default chord, and no two rows share one. Rows
    // keep their new chord while the later ones are changed, so a repeated letter would be refused
    // as a conflict.
    showTab();
    for (const auto& r : rows) {
        const QString id = r.target.actionId();
        // Taken anew for each row, so the comparison below covers this one change and not those of
        // the rows before it.
        const QList<HotKeyCombo> before = model->allCombos();
        clickChange(r.target);
        ASSERT_TRUE(pressIntoField(QString::fromLatin1(r.keys))) << id.toStdString();
        EXPECT_EQ(model->warning(), std::nullopt) << id.toStdString();
        EXPECT_EQ(model->combo(r.target), ctrlAlt(r.keyCode)) << id.toStdString();
        // Read entry by entry under the names made from the action id, which shows that each row
        // writes under its own.
        EXPECT_EQ(defaults().integer(HotKeyCombo::keyCodeKey(id)), qint64(r.keyCode)) << id.toStdString();
        EXPECT_EQ(defaults().integer(HotKeyCombo::modifiersKey(id)), qint64(kCtrlAlt)) << id.toStdString();
        // Every other action keeps its chord.
        const QList<HotKeyCombo> after = model->allCombos();
        int changed = 0;
        for (qsizetype i = 0; i < after.size(); ++i)
            changed += after[i] != before[i] ? 1 : 0;
        // The new chord differs from the old one, so the row itself accounts for one change; a
        // second would mean that another action was touched.
        EXPECT_EQ(changed, 1) << id.toStdString();
    }
    EXPECT_EQ(registrations(), allOn);
}

// Opening the tab, recording and cancelling, and leaving it write nothing, also when a stored
// chord is one the owners do not take (no modifier) and fall back from.
TEST_F(ShortcutsTab, LookingWritesNothing)
{
    for (const bool offTheList : {false, true}) {
        // Each round starts from nothing, the first one included, so that both take the same path.
        TearDown();
        if (offTheList) {
            // A key without modifiers, which the owners do not accept. The entry stays in the file
            // while a default is in effect, and the tab must not "repair" it.
            defaults().set(HotKeyCombo::keyCodeKey("record"), qint64(MacKeyCodes::Keys::Y));
            defaults().set(HotKeyCombo::modifiersKey("record"), qint64(0));
        }
        build();
        // Done after build(), so that whatever the owners write while starting is part of the
        // starting point and not blamed on the tab.
        defaults().flush();
        QFile file(temp.filePath());
        // A file that does not exist counts as empty, so "no file before and none after" is equal
        // as well.
        const QByteArray before = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        file.close();

        showTab();
        clickChange(Target::forRecord());
        ASSERT_TRUE(pressIntoField("Escape"));
        // Closing is part of the check, as a tab could also save when it is destroyed.
        tab.reset();

        // Forces out writes that are still pending; otherwise the file could look unchanged simply
        // because it was read too early.
        defaults().flush();
        const QByteArray after = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        file.close();
        EXPECT_EQ(after, before) << (offTheList ? "with a bare key stored" : "with nothing stored");
    }
}

TEST_F(ShortcutsTab, RecordingANewChordThroughTheField)
{
    showTab();
    const Target target = Target::forRecordMode(CaptureMode::window);
    clickChange(target);
    EXPECT_EQ(model->capturing(), target);
    // The keys are off as soon as the row starts to wait, before any press arrives.
    EXPECT_EQ(registrations(), allOff);
    EXPECT_TRUE(shows(target, "capturePrompt"));
    EXPECT_EQ(in<QLabel>(target, "capturePrompt")->text(), "Press a combination… (Esc cancels)");
    EXPECT_FALSE(shows(target, "changeButton"));
    EXPECT_TRUE(shows(Target::forRecord(), "changeButton")) << "other rows keep their buttons";

    KeyCaptureView* field = tab->captureField();
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(rowOf(target)->isAncestorOf(field));
    // The user reads the prompt; the field is there to receive the keys. It still has to be a
    // shown widget, because a hidden one cannot hold the keyboard focus.
    EXPECT_EQ(field->size(), QSize(1, 1));

    // A letter alone is not a hot key, nor is Shift with it: the row keeps waiting for the
    // chord after them.
    QPointer<KeyCaptureView> watched = field;
    // Three presses, of which "y" and "shift+y" are passed over. Had one of them been taken, the
    // recording would have ended early with another chord.
    ASSERT_TRUE(pressIntoField("y shift+y ctrl+alt+y"));
    EXPECT_EQ(model->capturing(), std::nullopt);
    EXPECT_EQ(recorder->hotKeys().modeHotKeys().at(CaptureMode::window), ctrlAlt(kKeyY));
    // A chord is stored as three entries, the key code, the modifiers and the text to show.
    EXPECT_EQ(defaults().integer("hotkey.record.mode.window.keyCode"), qint64(kKeyY));
    EXPECT_EQ(defaults().integer("hotkey.record.mode.window.modifiers"), qint64(kCtrlAlt));
    EXPECT_EQ(defaults().string("hotkey.record.mode.window.display"), QString("Ctrl+Alt+Y"));
    EXPECT_EQ(comboText(target), "Ctrl+Alt+Y");
    EXPECT_TRUE(shows(target, "changeButton"));
    EXPECT_FALSE(shows(target, "capturePrompt"));
    EXPECT_FALSE(warningShown());
    // The field is not deleted at once, because the recording ends inside the field's own handling
    // of the key press. Hence the wait, with a guarded pointer to see it go.
    EXPECT_TRUE(QTest::qWaitFor([&] { return watched.isNull(); }, 2000)) << "the field goes once recording ends";
    EXPECT_EQ(registrations(), allOn);

    // From the click to the working key: the chord typed into the field now triggers the mode it
    // was recorded for.
    ASSERT_TRUE(xdotoolKey("ctrl+alt+y"));
    ASSERT_TRUE(sync());
    EXPECT_EQ(fires["record.mode.window"], 1);
}

TEST_F(ShortcutsTab, AConflictShowsTheWarningAndChangesNothing)
{
    showTab();
    clickChange(Target::forRecord());
    ASSERT_TRUE(pressIntoField("ctrl+alt+s"));

    EXPECT_TRUE(warningShown());
    ASSERT_NE(warningText(), nullptr);
    // The text names the chord that was pressed, while the row below keeps showing the one that is
    // still in effect.
    EXPECT_EQ(warningText()->text(), "Ctrl+Alt+S is already used by another action.");
    EXPECT_EQ(comboText(Target::forRecord()), "Ctrl+Alt+R");
    EXPECT_EQ(comboText(Target::forScreenshot()), "Ctrl+Alt+S");
    // The refused chord was not written, and neither was the old one.
    EXPECT_FALSE(defaults().contains("hotkey.record.keyCode"));

    // "Change" clears it; so does a reset.
    clickChange(Target::forRecord());
    EXPECT_FALSE(warningShown());
    // Ends the recording started by the click above, and shows that cancelling works after a
    // refusal.
    ASSERT_TRUE(pressIntoField("Escape"));
}

TEST_F(ShortcutsTab, AChordHeldByAnotherProgramShowsTakenByTheSystem)
{
    // A separate connection counts as a separate X client, which is what makes the grab exclusive
    // against the application's own.
    GlobalShortcuts otherProgram;
    const auto held = otherProgram.add(kKeyT, kCtrlAlt);
    ASSERT_TRUE(held.has_value());
    showTab();

    clickChange(Target::forCancelAll());
    // The server sends a chord another client holds to that client, never to our window, so
    // the field is handed the chord it would have recorded.
    KeyCaptureView* field = tab->captureField();
    ASSERT_NE(field, nullptr);
    // Checked before the call, since calling an empty std::function throws.
    ASSERT_TRUE(field->onCapture);
    field->onCapture(ctrlAlt(kKeyT));
    EXPECT_TRUE(warningShown());
    EXPECT_EQ(warningText()->text(), "Ctrl+Alt+T is taken by the system.");
    EXPECT_EQ(comboText(Target::forCancelAll()), "Ctrl+Alt+0");
    // The refusal concerns the new chord. The old one was registered again, so the row is not
    // marked as broken.
    EXPECT_FALSE(shows(Target::forCancelAll(), "notWorkingLabel"));
    EXPECT_EQ(registrations(), allOn);
    otherProgram.remove(*held);
}

TEST_F(ShortcutsTab, EscapeCancelsWithoutAWarning)
{
    showTab();
    clickChange(Target::forAnnotation());
    ASSERT_TRUE(pressIntoField("Escape"));
    EXPECT_EQ(model->capturing(), std::nullopt);
    EXPECT_FALSE(warningShown());
    EXPECT_EQ(comboText(Target::forAnnotation()), "Ctrl+Alt+A");
    EXPECT_TRUE(shows(Target::forAnnotation(), "changeButton"));
    EXPECT_EQ(registrations(), allOn);
    // Cancelling has to bring back the real grabs and not just the look of the row, so the chord
    // is pressed.
    ASSERT_TRUE(xdotoolKey("ctrl+alt+a"));
    ASSERT_TRUE(sync());
    EXPECT_EQ(fires["annotation"], 1);
}

TEST_F(ShortcutsTab, ChangeOnAnotherRowMovesTheRecording)
{
    showTab();
    clickChange(Target::forRecord());
    // Kept as a guarded pointer, because this field belongs to a row that is about to lose the
    // recording.
    QPointer<KeyCaptureView> first = tab->captureField();
    // Clicked without cancelling the first row, as a user would who changes their mind.
    clickChange(Target::forScreenshot());
    EXPECT_EQ(model->capturing(), Target::forScreenshot());
    EXPECT_TRUE(shows(Target::forRecord(), "changeButton"));
    EXPECT_TRUE(shows(Target::forScreenshot(), "capturePrompt"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return first.isNull(); }, 20000));
    ASSERT_NE(tab->captureField(), nullptr);
    EXPECT_TRUE(rowOf(Target::forScreenshot())->isAncestorOf(tab->captureField()));
    // Two fields would compete for the focus, and a chord could end up in the wrong row. Counted
    // after the wait above, when the old one is really gone.
    EXPECT_EQ(tab->findChildren<KeyCaptureView*>().size(), 1);
    EXPECT_EQ(registrations(), allOff);
    // Leaves no recording open at the end of the test.
    ASSERT_TRUE(pressIntoField("Escape"));
}

TEST_F(ShortcutsTab, TheResetButtonRestoresTheDefaultAndWarnsAboutAShare)
{
    UserDefaults& store = defaults();
    // The record and annotation keys start with each other's defaults, stored before showTab()
    // builds the owners.
    ctrlAlt(kKeyA).save("record", store);
    ctrlAlt(kKeyR).save("annotation", store);
    showTab();
    EXPECT_EQ(comboText(Target::forRecord()), "Ctrl+Alt+A");

    // Record gets Ctrl+Alt+R back while annotation still has it, so the reset is carried out and
    // the line tells of the share.
    QTest::mouseClick(in<QToolButton>(Target::forRecord(), "resetButton"), Qt::LeftButton);
    EXPECT_EQ(comboText(Target::forRecord()), "Ctrl+Alt+R");
    EXPECT_TRUE(warningShown());
    EXPECT_EQ(warningText()->text(), "Ctrl+Alt+R is also used by another action.");

    // Annotation returns to Ctrl+Alt+A, which record has just given up. With the share gone, the
    // warning goes without a further click.
    QTest::mouseClick(in<QToolButton>(Target::forAnnotation(), "resetButton"), Qt::LeftButton);
    EXPECT_EQ(comboText(Target::forAnnotation()), "Ctrl+Alt+A");
    EXPECT_FALSE(warningShown());
}

TEST_F(ShortcutsTab, AKeyThatCouldNotBeGrabbedShowsAsNotWorking)
{
    GlobalShortcuts otherProgram;
    // Held before the owners are built, so the capture key fails to get its default at the start.
    const auto held = otherProgram.add(kKeyS, kCtrlAlt);
    ASSERT_TRUE(held.has_value());
    showTab();

    EXPECT_EQ(comboText(Target::forScreenshot()), "Ctrl+Alt+S");
    EXPECT_TRUE(shows(Target::forScreenshot(), "notWorkingLabel"));
    // The chord stays readable but struck out, so the user sees both what was chosen and that it
    // does not work.
    EXPECT_TRUE(in<QLabel>(Target::forScreenshot(), "comboLabel")->font().strikeOut());
    EXPECT_FALSE(shows(Target::forRecord(), "notWorkingLabel"));
    EXPECT_FALSE(in<QLabel>(Target::forRecord(), "comboLabel")->font().strikeOut());

    // While a row records every key is off on purpose; none is marked.
    clickChange(Target::forRecord());
    EXPECT_FALSE(shows(Target::forScreenshot(), "notWorkingLabel"));
    ASSERT_TRUE(pressIntoField("Escape"));
    // After the cancel the grab is still refused, so the mark has to come back and must not stay
    // cleared by the recording.
    EXPECT_TRUE(shows(Target::forScreenshot(), "notWorkingLabel"));

    // A chord of its own makes it work.
    clickChange(Target::forScreenshot());
    // Ctrl+Alt+U is free, so the capture key works although its default is still held by the other
    // client.
    ASSERT_TRUE(pressIntoField("ctrl+alt+u"));
    EXPECT_EQ(comboText(Target::forScreenshot()), "Ctrl+Alt+U");
    EXPECT_FALSE(shows(Target::forScreenshot(), "notWorkingLabel"));
    otherProgram.remove(*held);
}

TEST_F(ShortcutsTab, PressingAnExistingChordReachesTheFieldInsteadOfFiring)
{
    showTab();
    clickChange(Target::forRecord());
    KeyCaptureView* field = tab->captureField();
    ASSERT_NE(field, nullptr);
    // The press goes to the focused widget; sent any earlier it would miss the field.
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, 20000));

    // Through the X server: the annotation key's chord is not grabbed while recording, so
    // the press goes to the focused window and into the field, which sees the conflict.
    ASSERT_TRUE(xdotoolKey("ctrl+alt+a"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->capturing(); }, 20000));
    EXPECT_EQ(model->warning(), "Ctrl+Alt+A is already used by another action.");
    ASSERT_TRUE(sync());
    // The annotation key did not fire, although its own chord was pressed and reported as a
    // conflict.
    EXPECT_EQ(totalFires(), 0);

    // And a free chord becomes the new record key.
    clickChange(Target::forRecord());
    field = tab->captureField();
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, 20000));
    ASSERT_TRUE(xdotoolKey("ctrl+alt+y"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->capturing(); }, 20000));
    EXPECT_EQ(model->warning(), std::nullopt);
    EXPECT_EQ(comboText(Target::forRecord()), "Ctrl+Alt+Y");
    ASSERT_TRUE(sync());
    // The press that set the new record key must not also start a recording once that key is
    // registered.
    EXPECT_EQ(totalFires(), 0);
}

// However the user walks away from a recording row, every chord, Cancel-all included, comes
// back and fires again.
TEST_F(ShortcutsTab, LeavingClosingOrDeactivatingEndsTheRecording)
{
    // Each entry names a way to walk away and carries it out; the name appears in the failure
    // messages, as the checks are the same for all four.
    const struct {
        const char* how;
        std::function<void()> leave;
    } ways[] = {
        {"the window is closed", [this] { window->close(); }},
        {"the tab is hidden (another tab shown)", [this] { tab->hide(); }},
        {"the tab is destroyed (another tab replaced it)", [this] { tab.reset(); }},
        {"another window becomes active",
         [this] {
             other = std::make_unique<QWidget>();
             other->resize(200, 100);
             other->show();
             other->activateWindow();
             EXPECT_TRUE(QTest::qWaitForWindowActive(other.get()));
         }},
    };
    for (const auto& way : ways) {
        TearDown();
        // The counts would otherwise add up over the rounds, and the second one would find 2 where
        // 1 is expected.
        fires.clear();
        showTab();
        clickChange(Target::forRecord());
        ASSERT_EQ(model->capturing(), Target::forRecord()) << way.how;
        // Confirms that the keys were really off, or finding them on afterwards would say nothing
        // about the way of leaving.
        ASSERT_EQ(registrations(), allOff) << way.how;

        way.leave();
        // Closing, hiding and destroying are checked at once, with no event loop in between: the
        // recording has to end within the call. The last way has already waited for the other
        // window to become active.
        EXPECT_EQ(model->capturing(), std::nullopt) << way.how;
        EXPECT_EQ(registrations(), allOn) << way.how;
        EXPECT_EQ(model->combo(Target::forRecord()), ctrlAlt(kKeyR)) << way.how;
        // Pressed for real with the tab closed, hidden, gone or inactive, since hot keys have to
        // work without the settings window.
        ASSERT_TRUE(xdotoolKeys("ctrl+alt+a ctrl+alt+0 ctrl+alt+r")) << way.how;
        ASSERT_TRUE(sync()) << way.how;
        EXPECT_EQ(fires["annotation"], 1) << way.how;
        EXPECT_EQ(fires["cancelAll"], 1) << way.how;
        EXPECT_EQ(fires["record"], 1) << way.how;
        // Takes away the second window, if this round opened one, so that it does not hold the
        // activation any longer.
        other.reset();
    }
}

// Uses the plain fixture, because the controller makes its own window and tab.
TEST_F(HotKeyEditing, TheSettingsWindowHasAShortcutsTabOverOneEditor)
{
    build();
    SettingsWindowController controller{UserDefaults::standard()};
    // The fixture keeps ownership of what it passes here. The controller is a local of the test
    // and so is gone before TearDown() takes the owners down.
    controller.present(recorder.get(), annotation.get(), screenshot.get(), updates.get(), cancelAll.get());
    controller.selectTab(SettingsTab::shortcuts);
    EXPECT_NE(qobject_cast<SettingsShortcutsTab*>(controller.currentPage()), nullptr);
    // Looks for editors below the window; the fixture's own model is not part of it and is not
    // counted.
    const auto editors = controller.window()->findChildren<HotKeysModel*>();
    ASSERT_EQ(editors.size(), 1);

    // The editor works on the owners given to the window.
    editors.front()->begin(Target::forRecord());
    // The registrations are those of the fixture's owners, so the change shows that the window's
    // editor acts on them and not on copies.
    EXPECT_EQ(registrations(), allOff);
    editors.front()->stop();
    EXPECT_EQ(registrations(), allOn);

    // Presenting the window again must reuse the editor. A second one would keep its own idea of
    // whether a recording is running, over the same keys.
    controller.present(recorder.get(), annotation.get(), screenshot.get(), updates.get(), cancelAll.get());
    EXPECT_EQ(controller.window()->findChildren<HotKeysModel*>().size(), 1);
    controller.window()->close();
}

} // namespace
} // namespace vantrel::test
