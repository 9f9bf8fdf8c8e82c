#pragma once

#include "app/HotKeyCombo.h"
#include "platform/GlobalShortcuts.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

namespace vantrel {

// One system-wide hot key of the application.
//
// A key is either registered (its chord is grabbed and pressing it runs onFire) or
// uninstalled; registerCombo() and setEnabled() move it between the two. The callback
// always runs on the main thread from the event loop, queued after the key press has been
// handled, never inside the platform's event handling.
//
// Every key carries the application's signature 'Vtrl' and its number (1 record,
// 2 annotation, 3 screenshot, 4 cancel all, 11-13 recording modes, 21-23 screenshot modes).
class GlobalHotKey final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool registered READ isRegistered NOTIFY registeredChanged)
public:
    // The four characters "Vtrl" read as one big-endian number.
    static constexpr quint32 signature = 0x5674726c;

    struct HotKeyId {
        quint32 signature;
        quint32 number;
        friend bool operator==(const HotKeyId&, const HotKeyId&) = default;
    };

    // Registers nothing; `combo` is what setEnabled(true) installs until a registration
    // succeeds. Uses GlobalShortcuts::shared() unless given another source.
    GlobalHotKey(quint32 number, HotKeyCombo combo, QObject* parent = nullptr);
    GlobalHotKey(quint32 number, HotKeyCombo combo, GlobalShortcuts& shortcuts, QObject* parent = nullptr);
    // Uninstalls the key.
    ~GlobalHotKey() override;

    // Run on the main thread each time the key is pressed.
    std::function<void()> onFire;

    // Replaces the registration with `combo`. On success `combo` becomes the key's
    // combination; on failure the key stays uninstalled and keeps its previous combination.
    bool registerCombo(const HotKeyCombo& combo);

    // true installs the last successfully registered combination again (nothing changes
    // while the key is still registered; a refusal leaves it uninstalled); false uninstalls.
    void setEnabled(bool enabled);

    // Whether pressing the chord fires right now. False while uninstalled, and also while a
    // keyboard layout change has taken the chord away.
    bool isRegistered() const;

    const HotKeyCombo& combo() const { return combo_; }
    HotKeyId hotKeyId() const { return {signature, number_}; }

signals:
    void registeredChanged(bool registered);

private:
    bool install(quint32 keyCode, quint32 modifiers);
    void uninstall();
    void handleActivated(quint64 id);
    void publishRegistered();

    quint32 number_;
    HotKeyCombo combo_;
    QPointer<GlobalShortcuts> shortcuts_;
    std::optional<GlobalShortcuts::Id> registration_;
    bool published_ = false;
};

} // namespace vantrel
