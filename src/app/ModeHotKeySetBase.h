#pragma once

#include <QObject>

namespace vantrel {

// The signals of every ModeHotKeySet, which as a template cannot declare its own.
class ModeHotKeySetBase : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // The set's combinations changed (an update took a new combination).
    void combosChanged();
    // One of the keys was registered or lost its registration.
    void registeredChanged();
};

} // namespace vantrel
