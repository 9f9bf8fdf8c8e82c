#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <vector>

namespace vantrel::test {

// org.freedesktop.Notifications on a bus: records what it is asked to show and close, and
// sends the clicks and closings a test asks for.
class NotificationServerStub final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Notification {
        uint id = 0; // the id the server gave back
        uint replacesId = 0;
        QString appName;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
    };

    using QObject::QObject;
    // Takes the service name and exports the object; false when either failed.
    bool registerOn(QDBusConnection bus);

    const std::vector<Notification>& notifications() const { return notifications_; }
    const std::vector<uint>& closed() const { return closed_; }

    // The user clicks notification `id` (its "default" action), then the server closes it.
    void click(uint id);

public slots:
    Q_SCRIPTABLE uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                             const QString& body, const QStringList& actions, const QVariantMap& hints,
                             int expireTimeout);
    Q_SCRIPTABLE void CloseNotification(uint id);
    Q_SCRIPTABLE QStringList GetCapabilities();

signals:
    Q_SCRIPTABLE void ActionInvoked(uint id, const QString& actionKey);
    Q_SCRIPTABLE void NotificationClosed(uint id, uint reason);

private:
    QDBusConnection bus_{QString()};
    std::vector<Notification> notifications_;
    std::vector<uint> closed_;
    uint nextId_ = 1;
};

} // namespace vantrel::test
