#pragma once

#include "app/GlobalHotKey.h"
#include "app/HotKeyCombo.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace vantrel {

class GlobalShortcuts;
class UserDefaults;

// The owner of one application hot key: its stored combination under "hotkey." + action id,
// its registration and what the user sees of both.
//
// At construction it loads the stored combination (a missing or damaged one gives the
// default, as HotKeyCombo::load() decides) and registers it; a refused registration leaves
// the key silent while combo() still shows the loaded combination. update() moves the key
// to a new combination and stores it, or puts the previous one back when the new one is
// refused. registeredChanged() follows the key's registration, comboChanged() the
// combination.
//
// The record, annotation, screenshot and cancel-all keys are each one of these; the
// per-mode keys of ModeHotKeySet are one per mode. Main thread only.
class HotKeyOwner : public QObject {
    Q_OBJECT
    Q_PROPERTY(vantrel::HotKeyCombo combo READ combo NOTIFY comboChanged)
    Q_PROPERTY(bool registered READ isRegistered NOTIFY registeredChanged)
public:
    // Loads the combination stored in `defaults` under `actionId` (or `defaultCombo`) and
    // registers it as key `number`, through GlobalShortcuts::shared() unless given another
    // source. `defaults` keeps the combination and must outlive the owner.
    HotKeyOwner(quint32 number, QString actionId, HotKeyCombo defaultCombo, UserDefaults& defaults,
                QObject* parent = nullptr);
    HotKeyOwner(quint32 number, QString actionId, HotKeyCombo defaultCombo, UserDefaults& defaults,
                GlobalShortcuts& shortcuts, QObject* parent = nullptr);
    ~HotKeyOwner() override;

    // Run on the main thread each time the key is pressed (see GlobalHotKey::onFire).
    std::function<void()> onFire;

    const QString& actionId() const { return actionId_; }
    const HotKeyCombo& combo() const { return combo_; }
    const HotKeyCombo& defaultCombo() const { return defaultCombo_; }

    // Registers `combo`; on success publishes and stores it and returns true (stored also
    // when it equals the current one). When refused, registers the current combination
    // again, stores nothing and returns false.
    bool update(const HotKeyCombo& combo);

    // Installs (true) or uninstalls (false) the key, keeping its combination.
    void setEnabled(bool enabled);

    bool isRegistered() const;
    GlobalHotKey& hotKey() { return *hotKey_; }
    const GlobalHotKey& hotKey() const { return *hotKey_; }

signals:
    void comboChanged(const vantrel::HotKeyCombo& combo);
    void registeredChanged(bool registered);

private:
    UserDefaults& defaults_;
    QString actionId_;
    HotKeyCombo defaultCombo_;
    HotKeyCombo combo_;
    std::unique_ptr<GlobalHotKey> hotKey_;
};

} // namespace vantrel
