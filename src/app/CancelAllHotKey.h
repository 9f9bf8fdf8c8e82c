#pragma once

#include "app/GlobalHotKey.h"
#include "app/HotKeyCombo.h"

#include <QObject>

#include <functional>
#include <memory>

namespace vantrel {

// The owner of the cancel-all hot key (action id "cancelAll", number 4). The application
// sets onFire to cancel whatever the recorder, the screenshot coordinator and on-screen
// annotation have running.
class CancelAllHotKey final : public QObject {
    Q_OBJECT
    Q_PROPERTY(vantrel::HotKeyCombo combo READ combo NOTIFY comboChanged)
    Q_PROPERTY(bool registered READ isRegistered NOTIFY registeredChanged)
public:
    static constexpr quint32 hotKeyNumber = 4;
    static QString actionId() { return QStringLiteral("cancelAll"); }

    // Loads the stored combination (default Ctrl+Alt+0) and registers it; a refusal
    // leaves the key silent while `combo` still shows the loaded combination.
    explicit CancelAllHotKey(QObject* parent = nullptr);
    ~CancelAllHotKey() override;

    const HotKeyCombo& combo() const { return combo_; }

    std::function<void()> onFire;

    // Registers `combo`; on success publishes and stores it and returns true. When refused,
    // registers the current combination again, stores nothing and returns false.
    bool update(const HotKeyCombo& combo);

    void setEnabled(bool enabled);

    bool isRegistered() const;
    GlobalHotKey& hotKey() { return *hotKey_; }

signals:
    void comboChanged(const vantrel::HotKeyCombo& combo);
    void registeredChanged(bool registered);

private:
    HotKeyCombo combo_;
    std::unique_ptr<GlobalHotKey> hotKey_;
};

} // namespace vantrel
