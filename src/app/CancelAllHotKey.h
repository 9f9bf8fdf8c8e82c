#pragma once

#include "app/HotKeyOwner.h"

#include <QObject>

namespace vantrel {

// The owner of the cancel-all hot key (action id "cancelAll", number 4, by default
// Option-Command-0). The application sets onFire to cancel whatever the recorder, the
// screenshot coordinator and on-screen annotation have running.
class CancelAllHotKey final : public HotKeyOwner {
    Q_OBJECT
public:
    static constexpr quint32 hotKeyNumber = 4;
    static QString actionId() { return QStringLiteral("cancelAll"); }

    // Loads the combination stored in `defaults` (default Ctrl+Alt+0) and registers it; a
    // refusal leaves the key silent while combo() still shows the loaded combination.
    // `defaults` keeps the combination and must outlive the key.
    explicit CancelAllHotKey(UserDefaults& defaults, QObject* parent = nullptr);
    ~CancelAllHotKey() override;
};

} // namespace vantrel
