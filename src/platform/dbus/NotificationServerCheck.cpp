#include "platform/PermissionChecks.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>

#include <atomic>

namespace vantrel::PermissionChecks {
namespace {

// A bound for a bus that does not answer; the bus answers this question at once.
constexpr int callLimitMs = 2000;

PermissionCheck noServer()
{
    //: Permission row tooltip: no program shows desktop notifications
    return {PermissionCheck::Outcome::refused,
            QCoreApplication::translate("PermissionChecks", "No notification service runs on this desktop.")};
}

PermissionCheck askBus(const QDBusConnection& bus)
{
    if (!bus.isConnected())
        //: Permission row tooltip: the desktop's message bus (D-Bus) cannot be reached
        return {PermissionCheck::Outcome::refused,
                QCoreApplication::translate("PermissionChecks", "The desktop's session bus cannot be reached.")};
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    call << QStringLiteral("org.freedesktop.Notifications");
    const QDBusMessage reply = bus.call(call, QDBus::Block, callLimitMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return noServer();
    return reply.arguments().constFirst().toBool() ? PermissionCheck{PermissionCheck::Outcome::allowed, {}}
                                                   : noServer();
}

} // namespace

PermissionCheck notificationServer(const QString& busAddress)
{
    if (busAddress.isEmpty())
        return askBus(QDBusConnection::sessionBus());
    static std::atomic<int> next{0};
    const QString name = QStringLiteral("vantrel-notification-check-%1").arg(next++);
    PermissionCheck result = askBus(QDBusConnection::connectToBus(busAddress, name));
    QDBusConnection::disconnectFromBus(name);
    return result;
}

} // namespace vantrel::PermissionChecks
