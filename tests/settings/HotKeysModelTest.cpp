// The hot-key editor over the real owners and the session's X server.
#include "HotKeyEditingFixture.h"

#include <QSignalSpy>

namespace vantrel::test {
namespace {

using Target = HotKeysModel::Target;

// Writes a chord under its action id in the form the owners read, to stand for a choice the user
// made earlier. The tests call it before build(), because the owners come up with what is stored
// at that point: with Ctrl+Alt+U under "screenshot.mode.region", the model reports Ctrl+Alt+U for
// that key straight after build().
void storeCombo(UserDefaults& defaults, const QString& id, const HotKeyCombo& combo)
{
    combo.save(id, defaults);
}

// Returns what the defaults hold for an action, or nullopt if no key code entry exists. The entry
// is checked first because load() is handed a fallback combination, so its result alone could not
// tell a missing entry from a stored one. That difference matters to the tests: a default that is
// merely in effect is not the same as a default that was written.
std::optional<HotKeyCombo> storedCombo(const UserDefaults& defaults, const QString& id)
{
    if (!defaults.contains(HotKeyCombo::keyCodeKey(id)))
        return std::nullopt;
    return HotKeyCombo::load(id, HotKeyCombo{}, defaults);
}

TEST_F(HotKeyEditing, StartsIdleWithEveryDefaultRegistered)
{
    build();
    EXPECT_EQ(model->capturing(), std::nullopt);
    EXPECT_EQ(model->warning(), std::nullopt);
    EXPECT_EQ(registrations(), allOn);

    const struct {
        Target target;
        HotKeyCombo expected;
    } cases[] = {
        {Target::forRecord(), ctrlAlt(kKeyR)},
        {Target::forRecordMode(CaptureMode::display), HotKeyCombo::optionCommandDigit(1)},
        {Target::forRecordMode(CaptureMode::region), HotKeyCombo::optionCommandDigit(2)},
        {Target::forRecordMode(CaptureMode::window), HotKeyCombo::optionCommandDigit(3)},
        {Target::forAnnotation(), ctrlAlt(kKeyA)},
        {Target::forCancelAll(), HotKeyCombo::optionCommandDigit(0)},
        {Target::forScreenshot(), ctrlAlt(kKeyS)},
        {Target::forScreenshotMode(ScreenshotMode::fullScreen), HotKeyCombo::optionCommandDigit(4)},
        {Target::forScreenshotMode(ScreenshotMode::region), HotKeyCombo::optionCommandDigit(5)},
        {Target::forScreenshotMode(ScreenshotMode::window), HotKeyCombo::optionCommandDigit(6)},
    };
    // Filled in the order of the table above, so the table also fixes the order allCombos() must
    // return. Moving a row there breaks the comparison below.
    QList<HotKeyCombo> expectedAll;
    for (const auto& c : cases) {
        EXPECT_EQ(model->combo(c.target), c.expected) << c.target.actionId().toStdString();
        // Nothing is stored yet, so the chord in effect and the default have to agree.
        EXPECT_EQ(model->defaultCombo(c.target), c.expected) << c.target.actionId().toStdString();
        expectedAll.append(c.expected);
    }
    // The order of the owners: record and its modes, annotation, cancel all, capture and its modes.
    EXPECT_EQ(model->allCombos(), expectedAll);
    EXPECT_EQ(model->combo(Target::forRecord()).display, "Ctrl+Alt+R");
    // The digit defaults come from optionCommandDigit(), yet their modifiers are shown as Ctrl+Alt
    // here: digit 0 reads "Ctrl+Alt+0".
    EXPECT_EQ(model->combo(Target::forCancelAll()).display, "Ctrl+Alt+0");
}

TEST_F(HotKeyEditing, TargetsCompareKindAndModeAndNameTheirStoredIds)
{
    EXPECT_EQ(Target::forRecordMode(CaptureMode::region), Target::forRecordMode(CaptureMode::region));
    // Same kind, different mode.
    EXPECT_FALSE(Target::forRecordMode(CaptureMode::region) == Target::forRecordMode(CaptureMode::window));
    // A target that has a mode must differ from the plain one of the same family, whichever mode
    // it is.
    EXPECT_FALSE(Target::forRecordMode(CaptureMode::display) == Target::forRecord());
    // Both mode enums have a region, so comparing the mode without the kind would mix up recording
    // and screenshot keys.
    EXPECT_FALSE(Target::forScreenshotMode(ScreenshotMode::region) == Target::forRecordMode(CaptureMode::region));
    // The id becomes part of the stored names, as "record" does in "hotkey.record.keyCode".
    // Changing an id would therefore cut users off from the chords they saved under it.
    EXPECT_EQ(Target::forScreenshotMode(ScreenshotMode::fullScreen).actionId(), "screenshot.mode.fullScreen");
    EXPECT_EQ(Target::forRecordMode(CaptureMode::display).actionId(), "record.mode.display");
    EXPECT_EQ(Target::forCancelAll().actionId(), "cancelAll");
    EXPECT_EQ(Target::forScreenshot().actionId(), "screenshot");
}

TEST_F(HotKeyEditing, NoKeyFiresWhileRecordingAndAllFireAgainAfterwards)
{
    build();
    QSignalSpy capturingChanged(model.get(), &HotKeysModel::capturingChanged);
    model->begin(Target::forRecord());
    EXPECT_EQ(model->capturing(), Target::forRecord());
    EXPECT_EQ(capturingChanged.count(), 1);
    EXPECT_EQ(registrations(), allOff);
    // Switched off is not "not working": the tab shows no key as broken meanwhile.
    for (const Target& target : HotKeysModel::allTargets())
        EXPECT_FALSE(model->isNotWorking(target)) << target.actionId().toStdString();

    // One chord for each of the four plain actions, plus one mode key of the recorder (1, full
    // screen) and one of the screenshot owner (6, window).
    for (const char* chord : {"ctrl+alt+r", "ctrl+alt+a", "ctrl+alt+s", "ctrl+alt+0", "ctrl+alt+1", "ctrl+alt+6"})
        ASSERT_TRUE(xdotoolKey(QString::fromLatin1(chord)));
    // The count is read after sync(), because a zero read before the presses were dealt with would
    // prove nothing.
    ASSERT_TRUE(sync());
    EXPECT_EQ(totalFires(), 0);

    model->stop();
    EXPECT_EQ(model->capturing(), std::nullopt);
    // One signal for the start and one for the end, so two in total.
    EXPECT_EQ(capturingChanged.count(), 2);
    EXPECT_EQ(registrations(), allOn);
    for (const char* chord : {"ctrl+alt+r", "ctrl+alt+a", "ctrl+alt+s", "ctrl+alt+0", "ctrl+alt+1", "ctrl+alt+6"})
        ASSERT_TRUE(xdotoolKey(QString::fromLatin1(chord)));
    ASSERT_TRUE(sync());
    // Exactly one each: the presses made during the recording were dropped and not kept for later.
    EXPECT_EQ(fires["record"], 1);
    EXPECT_EQ(fires["annotation"], 1);
    EXPECT_EQ(fires["screenshot"], 1);
    EXPECT_EQ(fires["cancelAll"], 1);
    EXPECT_EQ(fires["record.mode.display"], 1);
    EXPECT_EQ(fires["screenshot.mode.window"], 1);
}

TEST_F(HotKeyEditing, BeginOnAnotherTargetMovesTheRecordingAndKeepsKeysOff)
{
    build();
    model->begin(Target::forRecord());
    // No stop() in between. The second begin() takes over from the first, and the keys must not
    // come back on during the change.
    model->begin(Target::forAnnotation());
    EXPECT_EQ(model->capturing(), Target::forAnnotation());
    EXPECT_EQ(registrations(), allOff);
    // A single stop() ends it after two begin() calls, so recordings do not nest.
    model->stop();
    EXPECT_EQ(registrations(), allOn);
}

TEST_F(HotKeyEditing, ApplyRegistersStoresAndFiresTheNewChord)
{
    build();
    QSignalSpy combosChanged(model.get(), &HotKeysModel::combosChanged);
    model->begin(Target::forRecord());
    model->apply(ctrlAlt(kKeyY), Target::forRecord());

    // apply() ends the recording itself; the caller does not need stop() after it.
    EXPECT_EQ(model->capturing(), std::nullopt);
    EXPECT_EQ(model->warning(), std::nullopt);
    EXPECT_EQ(recorder->hotKeys().recordHotKey(), ctrlAlt(kKeyY));
    EXPECT_EQ(model->combo(Target::forRecord()).display, "Ctrl+Alt+Y");
    // The chord has to be in the defaults as well as in the owner, or it would be lost at the next
    // start.
    EXPECT_EQ(storedCombo(defaults(), "record"), ctrlAlt(kKeyY));
    // A lower bound, as the test does not fix how often the signal comes for one change.
    EXPECT_GE(combosChanged.count(), 1);
    EXPECT_EQ(registrations(), allOn);

    ASSERT_TRUE(xdotoolKey("ctrl+alt+y"));
    ASSERT_TRUE(xdotoolKey("ctrl+alt+r")); // the old chord is free now
    ASSERT_TRUE(sync());
    EXPECT_EQ(fires["record"], 1);
    // The total also covers the other actions, so Ctrl+Alt+R neither records nor triggers anything
    // else.
    EXPECT_EQ(totalFires(), 1);
}

TEST_F(HotKeyEditing, ApplyToAModeIsPublishedByItsOwnerAtOnce)
{
    build();
    // Watches the owner's own signal and not the editor's, since other users of the owner learn of
    // a new mode key through it.
    QSignalSpy modeHotKeysChanged(&recorder->hotKeys(), &RecordingHotKeys::modeHotKeysChanged);
    model->begin(Target::forRecordMode(CaptureMode::region));
    model->apply(ctrlAlt(kKeyU), Target::forRecordMode(CaptureMode::region));
    // Checked with no event loop run in between, so the owner has to publish the change within
    // apply().
    EXPECT_EQ(modeHotKeysChanged.count(), 1);
    EXPECT_EQ(recorder->hotKeys().modeHotKeys().at(CaptureMode::region), ctrlAlt(kKeyU));
    EXPECT_EQ(storedCombo(defaults(), "record.mode.region"), ctrlAlt(kKeyU));

    // The same path through the other owner with modes. Y and U belong to no default chord, so
    // neither step meets a conflict.
    model->begin(Target::forScreenshotMode(ScreenshotMode::window));
    model->apply(ctrlAlt(kKeyY), Target::forScreenshotMode(ScreenshotMode::window));
    EXPECT_EQ(screenshot->modeHotKeys().at(ScreenshotMode::window), ctrlAlt(kKeyY));
    EXPECT_EQ(storedCombo(defaults(), "screenshot.mode.window"), ctrlAlt(kKeyY));
    EXPECT_EQ(registrations(), allOn);
}

TEST_F(HotKeyEditing, ApplyingAChordOfAnotherActionChangesNothing)
{
    build();
    model->begin(Target::forRecord());
    // Same key and modifiers as the capture key; the display text does not matter.
    model->apply(HotKeyCombo{kKeyS, kCtrlAlt, QStringLiteral("Ctrl+Alt+S")}, Target::forRecord());

    EXPECT_EQ(model->warning(), "Ctrl+Alt+S is already used by another action.");
    // A refused chord ends the recording just as an accepted one does; the user has to start again
    // to try another.
    EXPECT_EQ(model->capturing(), std::nullopt);
    EXPECT_EQ(recorder->hotKeys().recordHotKey(), ctrlAlt(kKeyR));
    EXPECT_EQ(screenshot->captureHotKey(), ctrlAlt(kKeyS));
    // The entry must not exist at all. Writing the old chord back would also leave Ctrl+Alt+R in
    // effect, but would turn an untouched default into a stored choice.
    EXPECT_FALSE(defaults().contains("hotkey.record.keyCode"));
    EXPECT_EQ(registrations(), allOn);

    // The next recording starts without the old warning.
    model->begin(Target::forRecord());
    EXPECT_EQ(model->warning(), std::nullopt);
    model->stop();
}

TEST_F(HotKeyEditing, ApplyingTheTargetsOwnChordPassesAndIsStored)
{
    build();
    model->begin(Target::forAnnotation());
    // The check for duplicates has to leave out the target itself, or pressing the current chord
    // again would be reported as used by another action.
    model->apply(ctrlAlt(kKeyA), Target::forAnnotation());
    EXPECT_EQ(model->warning(), std::nullopt);
    EXPECT_EQ(annotation->annotationHotKey(), ctrlAlt(kKeyA));
    // Nothing was stored before, so this entry shows that confirming the default writes it like a
    // new choice.
    EXPECT_EQ(storedCombo(defaults(), "annotation"), ctrlAlt(kKeyA));
    EXPECT_EQ(registrations(), allOn);
}

TEST_F(HotKeyEditing, AChordAnotherProgramHoldsIsTakenByTheSystem)
{
    GlobalShortcuts otherProgram; // a connection of its own: another X client
    const auto held = otherProgram.add(kKeyT, kCtrlAlt);
    // Without this grab the chord would be free and the rest of the test would check nothing.
    ASSERT_TRUE(held.has_value());
    build();

    model->begin(Target::forAnnotation());
    model->apply(ctrlAlt(kKeyT), Target::forAnnotation());

    // A different text from the one for a clash inside the application: here no action of ours has
    // the chord, but the X server refuses the grab.
    EXPECT_EQ(model->warning(), "Ctrl+Alt+T is taken by the system.");
    EXPECT_EQ(model->capturing(), std::nullopt);
    EXPECT_EQ(annotation->annotationHotKey(), ctrlAlt(kKeyA));
    // The new chord is stored only if it could be grabbed, so a refused one leaves no trace.
    EXPECT_FALSE(defaults().contains("hotkey.annotation.keyCode"));
    // The previous chord is back and works.
    EXPECT_EQ(registrations(), allOn);
    // The count of registrations is not enough here; a real press shows that the old grab was
    // truly restored after the failed attempt.
    ASSERT_TRUE(xdotoolKey("ctrl+alt+a"));
    ASSERT_TRUE(sync());
    EXPECT_EQ(fires["annotation"], 1);
    otherProgram.remove(*held);
}

TEST_F(HotKeyEditing, AKeyThatCouldNotBeGrabbedIsNotWorkingUntilItIsGrabbed)
{
    GlobalShortcuts otherProgram;
    // Taken before build(), so the record key already fails to get its default Ctrl+Alt+R when the
    // owners start.
    const auto held = otherProgram.add(kKeyR, kCtrlAlt);
    ASSERT_TRUE(held.has_value());
    build();
    QSignalSpy workingChanged(model.get(), &HotKeysModel::workingChanged);

    // Shown with its chord, but as not working rather than as set.
    EXPECT_EQ(model->combo(Target::forRecord()), ctrlAlt(kKeyR));
    EXPECT_FALSE(model->isRegistered(Target::forRecord()));
    EXPECT_TRUE(model->isNotWorking(Target::forRecord()));
    // One failed grab marks its own action and leaves the others alone.
    EXPECT_FALSE(model->isNotWorking(Target::forAnnotation()));

    // A new chord for it works.
    model->begin(Target::forRecord());
    model->apply(ctrlAlt(kKeyY), Target::forRecord());
    EXPECT_FALSE(model->isNotWorking(Target::forRecord()));
    EXPECT_EQ(registrations(), allOn);
    EXPECT_GE(workingChanged.count(), 1);

    // Its default, still held elsewhere, is refused silently and the working chord stays.
    model->reset(Target::forRecord());
    EXPECT_EQ(model->warning(), std::nullopt);
    EXPECT_EQ(recorder->hotKeys().recordHotKey(), ctrlAlt(kKeyY));
    EXPECT_FALSE(model->isNotWorking(Target::forRecord()));

    otherProgram.remove(*held);
    // The same reset that was refused a moment ago now goes through, the only difference being
    // that the other client has let go of the chord.
    model->reset(Target::forRecord());
    EXPECT_EQ(recorder->hotKeys().recordHotKey(), ctrlAlt(kKeyR));
    EXPECT_EQ(registrations(), allOn);
}

TEST_F(HotKeyEditing, WithTheUpdateGateClosedEndingARecordingLeavesKeysOff)
{
    build();
    // From here on there are two reasons for silence, the gate and a recording, and ending one
    // must not lift the other.
    setGateBlocked(true);
    EXPECT_EQ(registrations(), allOff);
    // Off because of the gate, not broken.
    EXPECT_FALSE(model->isNotWorking(Target::forRecord()));

    model->begin(Target::forRecord());
    // stop() may not simply switch the keys on: it has to respect the gate, which is still closed.
    model->stop();
    EXPECT_EQ(registrations(), allOff);

    // A chord applied meanwhile is registered by its owner, then silenced with the rest.
    model->begin(Target::forRecord());
    model->apply(ctrlAlt(kKeyY), Target::forRecord());
    // The gate silences keys but does not stop the user from choosing them, so the chord is
    // accepted.
    EXPECT_EQ(recorder->hotKeys().recordHotKey(), ctrlAlt(kKeyY));
    EXPECT_EQ(registrations(), allOff);
    // A reset registers a chord too, and must leave the keys as silent as apply() did.
    model->reset(Target::forAnnotation());
    EXPECT_EQ(registrations(), allOff);
    // Asks the X server as well, in case a grab were left behind that the registration state does
    // not show.
    ASSERT_TRUE(xdotoolKey("ctrl+alt+y"));
    ASSERT_TRUE(sync());
    EXPECT_EQ(totalFires(), 0);

    // The gate opens: the application switches the keys on, with the new chord.
    setGateBlocked(false);
    EXPECT_EQ(registrations(), allOn);
    ASSERT_TRUE(xdotoolKey("ctrl+alt+y"));
    ASSERT_TRUE(sync());
    EXPECT_EQ(fires["record"], 1);
}

TEST_F(HotKeyEditing, TheGateOpeningDuringARecordingKeepsKeysOff)
{
    build();
    setGateBlocked(true);
    model->begin(Target::forAnnotation());
    // The opposite order to the test above: the gate goes first and the recording remains.
    // Switching on now would let the chord fire instead of reaching the field.
    setGateBlocked(false);
    EXPECT_EQ(registrations(), allOff);
    ASSERT_TRUE(xdotoolKey("ctrl+alt+a"));
    ASSERT_TRUE(sync());
    EXPECT_EQ(totalFires(), 0);

    model->stop();
    EXPECT_EQ(registrations(), allOn);
}

TEST_F(HotKeyEditing, ResetPutsTheDefaultBackWithoutEndingARecording)
{
    storeCombo(defaults(), "screenshot.mode.region", ctrlAlt(kKeyU));
    storeCombo(defaults(), "cancelAll", ctrlAlt(kKeyY));
    build();
    EXPECT_EQ(model->combo(Target::forScreenshotMode(ScreenshotMode::region)), ctrlAlt(kKeyU));

    model->reset(Target::forScreenshotMode(ScreenshotMode::region));
    EXPECT_EQ(screenshot->modeHotKeys().at(ScreenshotMode::region), HotKeyCombo::shotRegionDefault());
    // The default is written out; the stored entry is not removed.
    EXPECT_EQ(storedCombo(defaults(), "screenshot.mode.region"), HotKeyCombo::shotRegionDefault());
    EXPECT_EQ(model->warning(), std::nullopt);
    EXPECT_EQ(registrations(), allOn);

    // During a recording: the key gets its default but stays off like the others.
    model->begin(Target::forRecord());
    // The key being reset is not the one being recorded, so capturing() has to stay on the record
    // key.
    model->reset(Target::forCancelAll());
    EXPECT_EQ(model->capturing(), Target::forRecord());
    EXPECT_EQ(cancelAll->combo(), HotKeyCombo::cancelAllDefault());
    EXPECT_EQ(registrations(), allOff);
    model->stop();
    EXPECT_EQ(registrations(), allOn);
}

TEST_F(HotKeyEditing, ResetClearsAWarning)
{
    build();
    model->begin(Target::forRecord());
    // Ctrl+Alt+S is the default of the capture key, so this leaves a warning behind.
    model->apply(ctrlAlt(kKeyS), Target::forRecord());
    ASSERT_TRUE(model->warning().has_value());
    // The reset concerns neither key of the conflict; a warning belongs to the last attempt and
    // goes with the next action.
    model->reset(Target::forAnnotation());
    EXPECT_EQ(model->warning(), std::nullopt);
}

TEST_F(HotKeyEditing, ResettingOneOfTwoSwappedKeysWarnsButIsDone)
{
    // The record and annotation keys have swapped their chords.
    storeCombo(defaults(), "record", ctrlAlt(kKeyA));
    storeCombo(defaults(), "annotation", ctrlAlt(kKeyR));
    build();

    // Unlike apply(), a reset goes through even if another action has the chord. Record goes from
    // Ctrl+Alt+A to Ctrl+Alt+R, which annotation still has, so for now both share it. Refusing
    // would leave swapped keys with no way back one at a time.
    model->reset(Target::forRecord());
    EXPECT_EQ(recorder->hotKeys().recordHotKey(), ctrlAlt(kKeyR));
    EXPECT_EQ(annotation->annotationHotKey(), ctrlAlt(kKeyR));
    // It says "also used" where a refusal says "already used", because here the change was made.
    EXPECT_EQ(model->warning(), "Ctrl+Alt+R is also used by another action.");

    // Annotation returns to Ctrl+Alt+A, which record gave up above, so the share and its warning
    // both end.
    model->reset(Target::forAnnotation());
    EXPECT_EQ(annotation->annotationHotKey(), ctrlAlt(kKeyA));
    EXPECT_EQ(model->warning(), std::nullopt);
    EXPECT_EQ(registrations(), allOn);
    ASSERT_TRUE(xdotoolKey("ctrl+alt+r"));
    ASSERT_TRUE(xdotoolKey("ctrl+alt+a"));
    ASSERT_TRUE(sync());
    // One press of each chord gives one fire of each action: no grab from the time of the share is
    // left on the wrong one.
    EXPECT_EQ(fires["record"], 1);
    EXPECT_EQ(fires["annotation"], 1);
}

TEST_F(HotKeyEditing, ResetAllRestoresEveryDefaultEvenWithSwappedKeys)
{
    storeCombo(defaults(), "record", ctrlAlt(kKeyA));
    storeCombo(defaults(), "annotation", ctrlAlt(kKeyR));
    // A second swap, this time across two owners: the recorder's full-screen key has 4 and the
    // screenshot owner's has 1.
    storeCombo(defaults(), "record.mode.display", HotKeyCombo::optionCommandDigit(4));
    storeCombo(defaults(), "screenshot.mode.fullScreen", HotKeyCombo::optionCommandDigit(1));
    storeCombo(defaults(), "cancelAll", ctrlAlt(kKeyY));
    build();
    model->begin(Target::forRecord());
    model->apply(ctrlAlt(kKeyS), Target::forRecord()); // leaves a warning
    ASSERT_TRUE(model->warning().has_value());

    // Taken one at a time, these resets would pass through shared chords, as in the test above.
    // None of those passing shares may remain as a warning.
    model->resetAllToDefaults();
    EXPECT_EQ(model->warning(), std::nullopt);
    for (const Target& target : HotKeysModel::allTargets()) {
        EXPECT_EQ(model->combo(target), model->defaultCombo(target)) << target.actionId().toStdString();
        // Every stored combination is written again.
        EXPECT_EQ(storedCombo(defaults(), target.actionId()), model->defaultCombo(target))
            << target.actionId().toStdString();
    }
    EXPECT_EQ(registrations(), allOn);
    ASSERT_TRUE(xdotoolKey("ctrl+alt+1"));
    ASSERT_TRUE(xdotoolKey("ctrl+alt+4"));
    ASSERT_TRUE(sync());
    EXPECT_EQ(fires["record.mode.display"], 1);
    EXPECT_EQ(fires["screenshot.mode.fullScreen"], 1);
    // Two presses, two fires: neither 1 nor 4 still reaches the owner it was swapped to.
    EXPECT_EQ(totalFires(), 2);
}

} // namespace
} // namespace vantrel::test
