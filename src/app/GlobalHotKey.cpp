/*
 * Holds at most one chord grab at a time and turns its activations into deferred calls of onFire.
 * The shortcut source signals for every grab it manages, so registration_, the id returned by
 * add(), picks out the signals meant for this key. install() and uninstall() change only the grab;
 * the public methods that call them finish with publishRegistered(), which compares the state with
 * published_ and signals real changes.
 */
#include "app/GlobalHotKey.h"

#include "platform/PlatformLog.h"

#include <QLoggingCategory>
#include <QMetaObject>

namespace vantrel {

GlobalHotKey::GlobalHotKey(quint32 number, HotKeyCombo combo, QObject* parent)
    : GlobalHotKey(number, std::move(combo), GlobalShortcuts::shared(), parent)
{
}

GlobalHotKey::GlobalHotKey(quint32 number, HotKeyCombo combo, GlobalShortcuts& shortcuts, QObject* parent)
    : QObject(parent), number_(number), combo_(std::move(combo)), shortcuts_(&shortcuts)
{
    connect(&shortcuts, &GlobalShortcuts::activated, this, &GlobalHotKey::handleActivated);
    // The flag in the signal is ignored because publishRegistered() asks the source for the
    // current state itself.
    connect(&shortcuts, &GlobalShortcuts::grabChanged, this, [this](quint64 id, bool) {
        if (registration_ == id)
            publishRegistered();
    });
}

GlobalHotKey::~GlobalHotKey()
{
    // shortcuts_ turns null if the source is destroyed first, and then there is no grab left to
    // give back. No registeredChanged() is sent from here.
    if (registration_ && shortcuts_)
        shortcuts_->remove(*registration_);
}

bool GlobalHotKey::registerCombo(const HotKeyCombo& combo)
{
    // The old grab must go first: install() returns true at once while a registration exists, so
    // the new combination would be recorded with the old chord still grabbed.
    uninstall();
    const bool installed = install(combo.keyCode, combo.carbonModifiers);
    if (installed)
        combo_ = combo;
    // Published once, after both steps, so moving from one grabbed chord to another emits nothing.
    publishRegistered();
    return installed;
}

void GlobalHotKey::setEnabled(bool enabled)
{
    if (enabled)
        install(combo_.keyCode, combo_.carbonModifiers);
    else
        uninstall();
    publishRegistered();
}

bool GlobalHotKey::isRegistered() const
{
    return registration_ && shortcuts_ && shortcuts_->isGrabbed(*registration_);
}

bool GlobalHotKey::install(quint32 keyCode, quint32 modifiers)
{
    if (registration_)
        return true;
    if (!shortcuts_)
        return false;
    const auto added = shortcuts_->add(keyCode, modifiers);
    if (!added) {
        qCInfo(lcHotKeys).noquote() << QStringLiteral("Could not register hot key %1 (key code %2, modifiers 0x%3): %4")
                                           .arg(number_)
                                           .arg(keyCode)
                                           .arg(modifiers, 0, 16)
                                           .arg(GlobalShortcuts::describe(added.error()));
        return false;
    }
    registration_ = *added;
    return true;
}

void GlobalHotKey::uninstall()
{
    if (!registration_)
        return;
    if (shortcuts_)
        shortcuts_->remove(*registration_);
    registration_.reset();
}

void GlobalHotKey::handleActivated(quint64 id)
{
    if (registration_ != id)
        return;
    qCInfo(lcHotKeys).noquote() << QStringLiteral("Hot key %1 (%2) pressed").arg(number_).arg(combo_.display);
    // Queued: the callback runs from the event loop after the key event has been handled,
    // so it may register, unregister or destroy hot keys freely. A key destroyed before
    // then does not fire.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Runs a copy, so a callback that replaces onFire or destroys this key does not
            // destroy the function being executed.
            const std::function<void()> fire = onFire;
            if (fire)
                fire();
        },
        Qt::QueuedConnection);
}

void GlobalHotKey::publishRegistered()
{
    const bool registered = isRegistered();
    if (registered == published_)
        return;
    // Updated before the signal, so a slot that changes the key again is compared with the state
    // just announced.
    published_ = registered;
    emit registeredChanged(registered);
}

} // namespace vantrel

#include "moc_GlobalHotKey.cpp"
