#include "platform/UserNotifications.h"

#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QVariantMap>

#include <atomic>
#include <map>
#include <optional>

namespace vantrel {
namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");

QDBusConnection connectBus(const QString& address)
{
    if (address.isEmpty())
        return QDBusConnection::sessionBus();
    static std::atomic<int> next{0};
    return QDBusConnection::connectToBus(address, QStringLiteral("vantrel-notifications-%1").arg(next++));
}

class DesktopNotifications final : public UserNotifications {
    Q_OBJECT
public:
    DesktopNotifications(const QString& busAddress, QObject* parent)
        : UserNotifications(parent), bus_(connectBus(busAddress)), ownConnection_(!busAddress.isEmpty())
    {
        if (!bus_.isConnected())
            return;
        // Any sender: naming the service would make Qt look up its owner with a call that waits.
        bus_.connect(QString(), path, service, QStringLiteral("ActionInvoked"), this,
                     SLOT(actionInvoked(uint, QString)));
        bus_.connect(QString(), path, service, QStringLiteral("NotificationClosed"), this,
                     SLOT(notificationClosed(uint, uint)));
    }

    ~DesktopNotifications() override
    {
        if (ownConnection_)
            QDBusConnection::disconnectFromBus(bus_.name());
    }

    void requestAuthorization(std::function<void(bool, const QString&)> answer) override
    {
        if (!bus_.isConnected()) {
            answer(false, QStringLiteral("no session bus: %1").arg(bus_.lastError().message()));
            return;
        }
        // The desktop grants notifications by running a server; there is nothing to ask.
        QDBusMessage ask = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
        ask << service;
        watch(bus_.asyncCall(ask), [answer = std::move(answer)](const QDBusMessage& reply) {
            if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
                answer(false, reply.errorMessage());
                return;
            }
            answer(reply.arguments().constFirst().toBool(), {});
        });
    }

    void add(const QString& identifier, const Content& content, std::function<void(const QString&)> done) override
    {
        Slot& slot = slots_[identifier];
        if (slot.inFlight) {
            // The server's id for this identifier is not known yet: the newest content
            // follows once it is, so that it replaces the notification instead of adding one.
            if (slot.queued && slot.queued->done)
                slot.queued->done({});
            slot.queued = Queued{content, std::move(done)};
            return;
        }
        send(identifier, content, std::move(done));
    }

    void removeDelivered(const QString& identifier) override
    {
        const auto found = slots_.find(identifier);
        if (found == slots_.end())
            return;
        Slot& slot = found->second;
        if (slot.queued && slot.queued->done)
            slot.queued->done({});
        slot.queued.reset();
        // A notification still on its way is closed once the server has given its id.
        slot.closeWhenShown = slot.inFlight;
        close(slot);
    }

private slots:
    void actionInvoked(uint id, const QString& /*action*/)
    {
        // The notification lists only the "default" action: any action is a click on it.
        for (const auto& [identifier, slot] : slots_) {
            if (slot.id == id && id != 0) {
                if (UserNotificationsDelegate* d = delegate())
                    d->responded(identifier, [] {});
                return;
            }
        }
    }

    void notificationClosed(uint id, uint /*reason*/)
    {
        for (auto& [identifier, slot] : slots_)
            if (slot.id == id)
                slot.id = 0;
    }

private:
    struct Queued {
        Content content;
        std::function<void(const QString&)> done;
    };
    struct Slot {
        uint id = 0; // the server's id of the notification shown, 0 = none
        bool inFlight = false;
        bool closeWhenShown = false;
        std::optional<Queued> queued;
    };

    void send(const QString& identifier, const Content& content, std::function<void(const QString&)> done)
    {
        if (!bus_.isConnected()) {
            done(QStringLiteral("no session bus"));
            return;
        }
        bool sound = content.sound;
        if (QGuiApplication::applicationState() == Qt::ApplicationActive) {
            if (UserNotificationsDelegate* d = delegate()) {
                const NotificationPresentation presentation = d->presentationWhileActive(identifier);
                if (!presentation.banner) {
                    done({});
                    return;
                }
                sound = sound && presentation.sound;
            }
        }
        QVariantMap hints;
        if (sound)
            hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
        else
            hints.insert(QStringLiteral("suppress-sound"), true);
        Slot& slot = slots_[identifier];
        QDBusMessage notify = QDBusMessage::createMethodCall(service, path, service, QStringLiteral("Notify"));
        notify << QStringLiteral("Vantrel") << slot.id << QStringLiteral("vantrel") << content.title << content.body
               << QStringList{QStringLiteral("default"), content.title} << hints << int(-1);
        slot.inFlight = true;
        watch(bus_.asyncCall(notify), [this, identifier, done = std::move(done)](const QDBusMessage& reply) {
            Slot& slot = slots_[identifier];
            slot.inFlight = false;
            if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
                slot.id = reply.arguments().constFirst().toUInt();
                done({});
            } else {
                done(reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage());
            }
            if (slot.closeWhenShown) {
                slot.closeWhenShown = false;
                close(slot);
            }
            if (slot.queued) {
                Queued next = std::move(*slot.queued);
                slot.queued.reset();
                send(identifier, next.content, std::move(next.done));
            }
        });
    }

    void close(Slot& slot)
    {
        if (slot.id == 0)
            return;
        QDBusMessage call = QDBusMessage::createMethodCall(service, path, service, QStringLiteral("CloseNotification"));
        call << slot.id;
        bus_.asyncCall(call);
        slot.id = 0;
    }

    void watch(const QDBusPendingCall& call, std::function<void(const QDBusMessage&)> then)
    {
        auto* watcher = new QDBusPendingCallWatcher(call, this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [then = std::move(then)](QDBusPendingCallWatcher* w) {
                    w->deleteLater();
                    then(w->reply());
                });
    }

    QDBusConnection bus_;
    bool ownConnection_;
    std::map<QString, Slot> slots_;
};

} // namespace

std::unique_ptr<UserNotifications> makeDesktopNotifications(const QString& busAddress, QObject* parent)
{
    return std::make_unique<DesktopNotifications>(busAddress, parent);
}

} // namespace vantrel

#include "DesktopNotifications.moc"
