/*
 * Edits global hot keys that belong to four other objects: a Target picks the owner, and small
 * switches turn it into a read, a default, a registration check or an update on that owner. The
 * model itself keeps only the target being recorded, the current warning and whether updates block
 * the keys. A recording runs from begin(), which silences the keys, to apply() or stop(), which
 * wake them if hotKeysWanted() agrees. Owner signals are passed on without data, so views have to
 * read combo() and isNotWorking() again.
 */
#include "settings/HotKeysModel.h"

#include "annotation/screen/AnnotationController.h"
#include "app/CancelAllHotKey.h"
#include "recording/RecordingHotKeys.h"
#include "screenshots/ScreenshotCoordinator.h"
#include "services/UpdateManager.h"

namespace vantrel {
namespace {

// Only the key code and the modifiers decide; two combinations whose display text differs still
// count as the same chord.
bool sameChord(const HotKeyCombo& a, const HotKeyCombo& b)
{
    return a.keyCode == b.keyCode && a.carbonModifiers == b.carbonModifiers;
}

} // namespace

// Per-mode kinds join the owner's prefix, a dot and the mode's raw value, so each mode gets an id
// of its own; the other kinds use the owner's id as it stands.
QString HotKeysModel::Target::actionId() const
{
    switch (kind) {
    case Kind::recordMode:
        return RecordingHotKeys::modeActionPrefix() + QLatin1Char('.') + rawValue(captureMode);
    case Kind::screenshotMode:
        return ScreenshotCoordinator::modeActionPrefix() + QLatin1Char('.') + rawValue(screenshotMode);
    case Kind::record:
        return RecordingHotKeys::recordActionId();
    case Kind::annotation:
        return AnnotationController::actionId();
    case Kind::screenshot:
        return ScreenshotCoordinator::captureActionId();
    case Kind::cancelAll:
        return CancelAllHotKey::actionId();
    }
    return {};
}

// A mode field that the kind does not use is ignored, so two record targets are equal even if
// their captureMode differs. setCapturing() and heldByAnother() rely on this to recognise the same
// key.
bool operator==(const HotKeysModel::Target& a, const HotKeysModel::Target& b)
{
    using Kind = HotKeysModel::Target::Kind;
    if (a.kind != b.kind)
        return false;
    if (a.kind == Kind::recordMode)
        return a.captureMode == b.captureMode;
    if (a.kind == Kind::screenshotMode)
        return a.screenshotMode == b.screenshotMode;
    return true;
}

// heldByAnother() and the closing check of resetAllToDefaults() walk this list, so a key missing
// here would not show up as a conflict. A new kind or mode needs an entry and a larger array size.
std::array<HotKeysModel::Target, 10> HotKeysModel::allTargets()
{
    return {
        Target::forRecord(),
        Target::forRecordMode(CaptureMode::display),
        Target::forRecordMode(CaptureMode::region),
        Target::forRecordMode(CaptureMode::window),
        Target::forAnnotation(),
        Target::forCancelAll(),
        Target::forScreenshot(),
        Target::forScreenshotMode(ScreenshotMode::fullScreen),
        Target::forScreenshotMode(ScreenshotMode::region),
        Target::forScreenshotMode(ScreenshotMode::window),
    };
}

// The blocked state is read once here and then kept current by updatesBlockedChanged(). The four
// owners are held by reference, so they must outlive every use of the model.
HotKeysModel::HotKeysModel(RecordingHotKeys& recordingHotKeys, AnnotationController& annotation,
                           ScreenshotCoordinator& screenshot, CancelAllHotKey& cancelAll, UpdateManager& updates,
                           QObject* parent)
    : QObject(parent),
      recordingHotKeys_(recordingHotKeys),
      annotation_(annotation),
      screenshot_(screenshot),
      cancelAll_(cancelAll),
      updatesBlocked_(updates.isBlocked())
{
    // The owners' publications, relayed for the views.
    connect(&recordingHotKeys, &RecordingHotKeys::recordHotKeyChanged, this, &HotKeysModel::combosChanged);
    connect(&recordingHotKeys, &RecordingHotKeys::modeHotKeysChanged, this, &HotKeysModel::combosChanged);
    connect(&annotation, &AnnotationController::annotationHotKeyChanged, this, &HotKeysModel::combosChanged);
    connect(&screenshot, &ScreenshotCoordinator::captureHotKeyChanged, this, &HotKeysModel::combosChanged);
    connect(&screenshot, &ScreenshotCoordinator::modeHotKeysChanged, this, &HotKeysModel::combosChanged);
    connect(&cancelAll, &CancelAllHotKey::comboChanged, this, &HotKeysModel::combosChanged);

    // Registration is relayed apart from the combination, because a key can lose or regain its
    // grab while its chord stays the same.
    connect(&recordingHotKeys, &RecordingHotKeys::recordHotKeyRegisteredChanged, this, &HotKeysModel::workingChanged);
    connect(&recordingHotKeys, &RecordingHotKeys::modeHotKeysRegisteredChanged, this, &HotKeysModel::workingChanged);
    connect(&annotation, &AnnotationController::annotationHotKeyRegisteredChanged, this, &HotKeysModel::workingChanged);
    connect(&screenshot, &ScreenshotCoordinator::captureHotKeyRegisteredChanged, this, &HotKeysModel::workingChanged);
    connect(&screenshot, &ScreenshotCoordinator::modeHotKeysRegisteredChanged, this, &HotKeysModel::workingChanged);
    connect(&cancelAll, &CancelAllHotKey::registeredChanged, this, &HotKeysModel::workingChanged);

    // Goes to a slot instead of straight to a signal, because updatesBlocked_ has to change before
    // views ask isNotWorking().
    connect(&updates, &UpdateManager::isBlockedChanged, this, &HotKeysModel::updatesBlockedChanged);
}

HotKeysModel::~HotKeysModel() = default;

// A mode absent from the owner's map yields its default, so conflict checks count that default as
// taken too.
HotKeyCombo HotKeysModel::combo(const Target& target) const
{
    switch (target.kind) {
    case Target::Kind::recordMode: {
        const CaptureModeHotKeys& combos = recordingHotKeys_.modeHotKeys();
        const auto it = combos.find(target.captureMode);
        return it != combos.end() ? it->second : recordingHotKeys_.defaultModeHotKey(target.captureMode);
    }
    case Target::Kind::screenshotMode: {
        const ScreenshotModeHotKeys& combos = screenshot_.modeHotKeys();
        const auto it = combos.find(target.screenshotMode);
        return it != combos.end() ? it->second : screenshot_.defaultModeHotKey(target.screenshotMode);
    }
    case Target::Kind::record:
        return recordingHotKeys_.recordHotKey();
    case Target::Kind::annotation:
        return annotation_.annotationHotKey();
    case Target::Kind::screenshot:
        return screenshot_.captureHotKey();
    case Target::Kind::cancelAll:
        return cancelAll_.combo();
    }
    return {};
}

HotKeyCombo HotKeysModel::defaultCombo(const Target& target) const
{
    switch (target.kind) {
    case Target::Kind::recordMode:
        return recordingHotKeys_.defaultModeHotKey(target.captureMode);
    case Target::Kind::screenshotMode:
        return screenshot_.defaultModeHotKey(target.screenshotMode);
    case Target::Kind::record:
        return RecordingHotKeys::defaultRecordHotKey();
    case Target::Kind::annotation:
        return AnnotationController::defaultHotKey();
    case Target::Kind::screenshot:
        return ScreenshotCoordinator::defaultCaptureHotKey();
    case Target::Kind::cancelAll:
        return HotKeyCombo::cancelAllDefault();
    }
    return {};
}

// The order in which the lists are joined has to match allTargets(): recorder, annotation, cancel
// all, then screenshots.
QList<HotKeyCombo> HotKeysModel::allCombos() const
{
    QList<HotKeyCombo> all = recordingHotKeys_.allRecordHotKeys();
    all.append(annotation_.annotationHotKey());
    all.append(cancelAll_.combo());
    all.append(screenshot_.allCaptureHotKeys());
    return all;
}

bool HotKeysModel::isRegistered(const Target& target) const
{
    switch (target.kind) {
    case Target::Kind::recordMode:
        return recordingHotKeys_.isModeHotKeyRegistered(target.captureMode);
    case Target::Kind::screenshotMode:
        return screenshot_.isModeHotKeyRegistered(target.screenshotMode);
    case Target::Kind::record:
        return recordingHotKeys_.isRecordHotKeyRegistered();
    case Target::Kind::annotation:
        return annotation_.isAnnotationHotKeyRegistered();
    case Target::Kind::screenshot:
        return screenshot_.isCaptureHotKeyRegistered();
    case Target::Kind::cancelAll:
        return cancelAll_.isRegistered();
    }
    return false;
}

// While a recording runs or the gate is closed the keys are off by design, so this returns false
// then, whatever isRegistered() says.
bool HotKeysModel::isNotWorking(const Target& target) const
{
    return hotKeysWanted() && !isRegistered(target);
}

// May follow another begin() without a stop() between: the target is replaced and the keys stay
// off. capturing_ is set before the keys are switched off, so a view that reacts to a lost
// registration already finds hotKeysWanted() false and does not show the key as broken.
void HotKeysModel::begin(const Target& target)
{
    setWarning(std::nullopt);
    setCapturing(target);
    setAllEnabled(false);
}

void HotKeysModel::stop()
{
    // Must come first, since hotKeysWanted() reads capturing_: asked earlier it would still return
    // false and the keys would stay off after the recording.
    setCapturing(std::nullopt);
    // A change made while recording registered its key; with the gate closed that key must
    // go quiet again like the rest.
    setAllEnabled(hotKeysWanted());
}

// A warning set here outlives stop() and stays until the next begin() or reset(). The target
// itself is skipped in the conflict check, so recording the chord it already has is no conflict.
void HotKeysModel::apply(const HotKeyCombo& combo, const Target& target)
{
    if (heldByAnother(combo, target)) {
        //: Hot key conflict warning
        setWarning(tr("%1 is already used by another action.").arg(combo.display));
        stop();
        return;
    }
    if (!handToOwner(combo, target)) {
        // The owner has put the previous combination back.
        //: Hot key conflict warning
        setWarning(tr("%1 is taken by the system.").arg(combo.display));
    }
    stop();
}

// Unlike in apply(), the default is handed over before the conflict check, and a clash only brings
// a warning. Example: record has default A and annotation default B, but they were swapped.
// Resetting record gives it A while annotation still has A, so the warning names A; resetting
// annotation then gives it B and clears the warning.
void HotKeysModel::reset(const Target& target)
{
    setWarning(std::nullopt);
    const HotKeyCombo fallback = defaultCombo(target);
    handToOwner(fallback, target); // a refusal keeps the previous combination, silently
    // The owner registered the key; it stays quiet while a recording is in progress or the
    // forced-update gate is closed.
    if (!hotKeysWanted())
        setAllEnabled(false);
    // If the owner still has a different chord, the default was refused, and a warning that it is
    // shared would be wrong.
    if (sameChord(combo(target), fallback) && heldByAnother(fallback, target)) {
        //: Hot key conflict warning
        setWarning(tr("%1 is also used by another action.").arg(fallback.display));
    }
}

void HotKeysModel::resetAllToDefaults()
{
    // Record, annotation, capture, cancel all, then the modes in their order.
    const std::array order{
        Target::forRecord(),
        Target::forAnnotation(),
        Target::forScreenshot(),
        Target::forCancelAll(),
        Target::forRecordMode(CaptureMode::display),
        Target::forRecordMode(CaptureMode::region),
        Target::forRecordMode(CaptureMode::window),
        Target::forScreenshotMode(ScreenshotMode::fullScreen),
        Target::forScreenshotMode(ScreenshotMode::region),
        Target::forScreenshotMode(ScreenshotMode::window),
    };
    // Each reset() clears the warning and may set it again, so what is left after the loop
    // describes the last target alone; the pass below replaces it.
    for (const Target& target : order)
        reset(target);
    // Midway two keys may share a chord (keys that had swapped their chords); only a clash
    // that is still there at the end is worth a word, and only a refused default leaves one.
    setWarning(std::nullopt);
    // Checks the chords as they now stand, not the defaults, and stops at the first clash because
    // warning_ holds a single text.
    for (const Target& target : allTargets()) {
        const HotKeyCombo current = combo(target);
        if (heldByAnother(current, target)) {
            //: Hot key conflict warning
            setWarning(tr("%1 is also used by another action.").arg(current.display));
            break;
        }
    }
}

// False means that the owner refused the combination, which apply() reports and reset() lets pass.
bool HotKeysModel::handToOwner(const HotKeyCombo& combo, const Target& target)
{
    switch (target.kind) {
    case Target::Kind::recordMode:
        return recordingHotKeys_.updateModeHotKey(combo, target.captureMode);
    case Target::Kind::screenshotMode:
        return screenshot_.updateModeHotKey(combo, target.screenshotMode);
    case Target::Kind::record:
        return recordingHotKeys_.updateRecordHotKey(combo);
    case Target::Kind::annotation:
        return annotation_.updateAnnotationHotKey(combo);
    case Target::Kind::screenshot:
        return screenshot_.updateCaptureHotKey(combo);
    case Target::Kind::cancelAll:
        return cancelAll_.update(combo);
    }
    return false;
}

// Looks at neither the gate nor capturing_, so the caller must decide; only stop() can pass true,
// and it passes hotKeysWanted().
void HotKeysModel::setAllEnabled(bool enabled)
{
    recordingHotKeys_.setHotKeyEnabled(enabled);
    annotation_.setHotKeyEnabled(enabled);
    screenshot_.setHotKeyEnabled(enabled);
    cancelAll_.setEnabled(enabled);
}

bool HotKeysModel::hotKeysWanted() const
{
    return !capturing_ && !updatesBlocked_;
}

// The parameter hides the method of the same name, hence this->combo().
bool HotKeysModel::heldByAnother(const HotKeyCombo& combo, const Target& target) const
{
    for (const Target& other : allTargets()) {
        if (!(other == target) && sameChord(this->combo(other), combo))
            return true;
    }
    return false;
}

// Emits workingChanged() as well, since isNotWorking() depends on capturing_. The value is stored
// first so that slots read the new state; setting the same target again emits nothing.
void HotKeysModel::setCapturing(const std::optional<Target>& target)
{
    if (capturing_ == target)
        return;
    capturing_ = target;
    emit capturingChanged();
    emit workingChanged();
}

// Clearing an absent warning or repeating the same text sends no signal.
void HotKeysModel::setWarning(const std::optional<QString>& warning)
{
    if (warning_ == warning)
        return;
    warning_ = warning;
    emit warningChanged();
}

// Without a recording this only stores the state and tells the views; switching the keys for the
// gate is left to the application.
void HotKeysModel::updatesBlockedChanged(bool blocked)
{
    updatesBlocked_ = blocked;
    // The application switches every key on when the gate opens; a recording in progress
    // still needs them off, or pressing an old chord would fire it instead of being recorded.
    if (capturing_)
        setAllEnabled(false);
    emit workingChanged();
}

} // namespace vantrel

#include "moc_HotKeysModel.cpp"
