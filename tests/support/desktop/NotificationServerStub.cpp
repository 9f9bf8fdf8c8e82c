/*
 * Keeps a record of what the application asks for and plays the user's part on the same bus. After
 * registerOn(), D-Bus calls land in Notify() and CloseNotification(), which fill the lists a test
 * reads, while click() sends signals back.
 */
#include "support/desktop/NotificationServerStub.h"

namespace vantrel::test {

bool NotificationServerStub::registerOn(QDBusConnection bus)
{
    bus_ = bus;
    // The scriptable signals are exported too, or an emit would stay inside this process.
    return bus.registerService(QStringLiteral("org.freedesktop.Notifications"))
           && bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                 QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportScriptableSignals);
}

uint NotificationServerStub::Notify(const QString& appName, uint replacesId, const QString&, const QString& summary,
                                    const QString& body, const QStringList& actions, const QVariantMap& hints, int)
{
    // A replaced notification keeps its id, as the specification of the interface says.
    const uint id = replacesId != 0 ? replacesId : nextId_++;
    // A replacement is a further entry, so two entries can share one id.
    notifications_.push_back({id, replacesId, appName, summary, body, actions, hints});
    return id;
}

void NotificationServerStub::CloseNotification(uint id)
{
    closed_.push_back(id);
    // Reason 3 is a close by CloseNotification; 2, in click(), is a dismissal by the user.
    emit NotificationClosed(id, 3);
}

QStringList NotificationServerStub::GetCapabilities()
{
    return {QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("sound")};
}

void NotificationServerStub::click(uint id)
{
    emit ActionInvoked(id, QStringLiteral("default"));
    emit NotificationClosed(id, 2);
}

} // namespace vantrel::test

#include "moc_NotificationServerStub.cpp"
