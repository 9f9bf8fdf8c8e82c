/*
 * Holds what the onboarding window shows and signals each change to it. refresh() reloads the hot
 * keys and starts permission reads in the prober, whose answers come back later through take()
 * into statuses_. startPolling() repeats refresh() on the clock, and request() handles a
 * permission's button, setting the guidance text that a later grant clears again.
 */
#include "services/onboarding/OnboardingModel.h"

#include "app/HotKeyCombo.h"
#include "platform/Clock.h"
#include "services/onboarding/PermissionProber.h"

#include <QCoreApplication>

#include <algorithm>

namespace vantrel {
namespace {

// `id` is the key the chord is stored under, `action` a source text translated at each use, and
// `fallback` is called when the list is built.
struct HotkeyRow {
    const char* id;
    const char* action;
    HotKeyCombo (*fallback)();
};

// The four main chords with their owners' defaults.
const HotkeyRow hotkeyRows[] = {
    //: Hot key action
    {"record", QT_TRANSLATE_NOOP("OnboardingHotkey", "Start / stop recording"), &HotKeyCombo::recordDefault},
    //: Hot key action
    {"screenshot", QT_TRANSLATE_NOOP("OnboardingHotkey", "Take a screenshot"), &HotKeyCombo::captureDefault},
    //: Hot key action
    {"annotation", QT_TRANSLATE_NOOP("OnboardingHotkey", "Turn annotation on / off"), &HotKeyCombo::annotateDefault},
    //: Hot key action
    {"cancelAll", QT_TRANSLATE_NOOP("OnboardingHotkey", "Cancel every open mode"), &HotKeyCombo::cancelAllDefault},
};

} // namespace

QList<OnboardingHotkey> OnboardingHotkey::current(const UserDefaults& defaults)
{
    QList<OnboardingHotkey> list;
    for (const HotkeyRow& row : hotkeyRows) {
        const QString id = QString::fromLatin1(row.id);
        // The translated name takes part in the comparison in refresh(), so a change of language
        // is published like a change of chord.
        list.append({id, QCoreApplication::translate("OnboardingHotkey", row.action),
                     HotKeyCombo::load(id, row.fallback(), defaults).display});
    }
    return list;
}

OnboardingModel::OnboardingModel(const UserDefaults& defaults, Clock& clock, std::unique_ptr<PermissionProber> prober,
                                 QObject* parent)
    : QObject(parent),
      defaults_(defaults),
      clock_(clock),
      prober_(prober ? std::move(prober) : std::make_unique<PermissionProber>()),
      openPanel_(&PermissionChecks::openSettingsPanel)
{
    connect(prober_.get(), &PermissionProber::answered, this, &OnboardingModel::take);
}

// Defined here because the header only forward-declares the types its unique_ptr members own.
OnboardingModel::~OnboardingModel() = default;

PermissionAnswer OnboardingModel::answer(OnboardingPermission permission) const
{
    // The placeholder below is not stored, so the first real answer always counts as a change in
    // take().
    const auto it = statuses_.find(permission);
    if (it != statuses_.end())
        return it->second;
    //: Permission row tooltip, before the first check has answered
    return {PermissionStatus::notDetermined, QCoreApplication::translate("OnboardingModel", "Checking…")};
}

bool OnboardingModel::allRequiredGranted() const
{
    for (OnboardingPermission permission : kAllOnboardingPermissions) {
        // A permission that has not answered yet counts as not granted, so the result stays false
        // until both required ones have answered.
        if (OnboardingPermissions::isRequired(permission) && answer(permission).status != PermissionStatus::granted)
            return false;
    }
    return true;
}

QString OnboardingModel::guidance(OnboardingPermission permission) const
{
    const auto it = guidance_.find(permission);
    return it != guidance_.end() ? it->second : QString();
}

bool OnboardingModel::isReading() const
{
    return std::ranges::any_of(kAllOnboardingPermissions,
                               [this](OnboardingPermission permission) { return prober_->isProbing(permission); });
}

void OnboardingModel::refresh()
{
    QList<OnboardingHotkey> hotkeys = OnboardingHotkey::current(defaults_);
    if (hotkeys != hotkeys_) {
        hotkeys_ = std::move(hotkeys);
        emit hotkeysChanged();
    }
    // The prober skips a permission that is still being read, so slow reads do not pile up from
    // one tick to the next.
    for (OnboardingPermission permission : kAllOnboardingPermissions)
        prober_->probe(permission);
}

void OnboardingModel::request(OnboardingPermission permission)
{
    const PermissionStatus current = answer(permission).status;
    const QString whatToDo = PermissionProbe::request(permission, current, openPanel_);
    // An empty text, meaning a panel was opened, removes older guidance. For any other status
    // request() has nothing to say and the guidance is left alone.
    if (current == PermissionStatus::denied)
        setGuidance(permission, whatToDo);
    // Forces a new read, since one already running may have begun before the button was pressed;
    // the prober drops the older answer if it arrives last. While this read is pending, refresh()
    // starts reads only for the other permissions.
    prober_->probe(permission, true);
    refresh();
}

void OnboardingModel::startPolling()
{
    stopPolling();
    refresh();
    scheduleTick();
}

void OnboardingModel::stopPolling()
{
    timer_.reset();
}

void OnboardingModel::scheduleTick()
{
    // Each tick books the next one after its own refresh().
    timer_ = clock_.schedule(pollIntervalSec, this, [this] {
        refresh();
        scheduleTick();
    });
}

void OnboardingModel::take(OnboardingPermission permission, const PermissionAnswer& answer)
{
    // Done before the comparison below, so a grant clears the guidance even when the stored answer
    // is the same.
    if (answer.status == PermissionStatus::granted)
        setGuidance(permission, {});
    const auto it = statuses_.find(permission);
    // The reason is compared as well, so a permission still denied but for another reason is
    // published.
    if (it != statuses_.end() && it->second == answer)
        return;
    statuses_[permission] = answer;
    emit statusesChanged();
}

void OnboardingModel::setGuidance(OnboardingPermission permission, const QString& text)
{
    // A missing entry reads as empty, so clearing guidance that was not set emits nothing.
    if (guidance(permission) == text)
        return;
    if (text.isEmpty())
        guidance_.erase(permission);
    else
        guidance_[permission] = text;
    emit guidanceChanged(permission);
}

} // namespace vantrel

#include "moc_OnboardingModel.cpp"
