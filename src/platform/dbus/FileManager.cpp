#include "platform/FileManager.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace vantrel::FileManager {
namespace {

const QString service = QStringLiteral("org.freedesktop.FileManager1");

bool showItemsOverDBus(const QString& path)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    // Only a file manager that is running or can be started by the bus is asked; otherwise
    // the call would wait for its timeout.
    const auto registered = bus.interface()->isServiceRegistered(service);
    bool available = registered.isValid() && registered.value();
    if (!available) {
        const auto activatable = bus.interface()->activatableServiceNames();
        available = activatable.isValid() && activatable.value().contains(service);
    }
    if (!available)
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/FileManager1"),
                                                       service, QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    const QDBusMessage reply = bus.call(call, QDBus::Block, 3000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

} // namespace

bool reveal(const QString& path)
{
    if (showItemsOverDBus(path))
        return true;
    return open(QFileInfo(path).absolutePath());
}

bool open(const QString& path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

} // namespace vantrel::FileManager
