#include "platform/UserNotifications.h"

#include "platform/ThreadNames.h"

#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QThread>
#include <QVariantMap>

#include <atomic>
#include <map>
#include <optional>
#include <vector>

namespace vantrel {
namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");

QString connectionNameFor(const QString& address)
{
    if (address.isEmpty())
        return {};
    static std::atomic<int> next{0};
    return QStringLiteral("vantrel-notifications-%1").arg(next++);
}

// The bus connection, opened on a thread of its own (opening it and adding the signal
// matches wait for the bus), and the receiver of the bus's signals. It lives on the thread
// that made it and stays until the opener has ended, even when its notifications object has
// gone before: a bus that never answers holds neither the object's thread nor its end.
class BusLink final : public QObject {
    Q_OBJECT
public:
    explicit BusLink(const QString& address) : address_(address), name_(connectionNameFor(address)) {}
    ~BusLink() override
    {
        if (!address_.isEmpty())
            QDBusConnection::disconnectFromBus(name_);
    }

    // Starts opening the connection; opened() follows on this object's thread.
    void open()
    {
        QThread* opener = QThread::create([this] {
            ThreadNames::nameCurrentThread(ThreadNames::notifications);
            QDBusConnection bus = address_.isEmpty() ? QDBusConnection::sessionBus()
                                                     : QDBusConnection::connectToBus(address_, name_);
            if (bus.isConnected()) {
                // Any sender: naming the service would make Qt look up its owner with a call
                // that waits. Each signal carries its sender, which the notifications object
                // checks against the server that showed the notification. The signals are
                // delivered on this object's thread.
                bus.connect(QString(), path, service, QStringLiteral("ActionInvoked"), this,
                            SLOT(actionInvoked(uint, QString, QDBusMessage)));
                bus.connect(QString(), path, service, QStringLiteral("NotificationClosed"), this,
                            SLOT(notificationClosed(uint, uint, QDBusMessage)));
            }
            QMetaObject::invokeMethod(
                this, [this, bus] { openerEnded(bus); }, Qt::QueuedConnection);
        });
        opener->setObjectName(
            QString::fromLatin1(ThreadNames::notifications.data(), ThreadNames::notifications.size()));
        connect(opener, &QThread::finished, opener, &QObject::deleteLater);
        opener->start();
    }

    // The notifications object has gone: the link goes as soon as the opener has ended.
    void release()
    {
        released_ = true;
        if (openerEnded_)
            deleteLater();
    }

signals:
    // The connection, connected or not.
    void opened(const QDBusConnection& bus);
    // `sender`: the unique bus name of the client that sent the signal.
    void action(uint id, const QString& sender);
    void closed(uint id, const QString& sender);

private slots:
    void actionInvoked(uint id, const QString& /*action*/, const QDBusMessage& message)
    {
        emit action(id, message.service());
    }
    void notificationClosed(uint id, uint /*reason*/, const QDBusMessage& message)
    {
        emit closed(id, message.service());
    }

private:
    void openerEnded(const QDBusConnection& bus)
    {
        openerEnded_ = true;
        if (released_)
            deleteLater();
        else
            emit opened(bus);
    }

    const QString address_;
    const QString name_;
    bool openerEnded_ = false;
    bool released_ = false;
};

class DesktopNotifications final : public UserNotifications {
    Q_OBJECT
public:
    DesktopNotifications(const QString& busAddress, QObject* parent)
        : UserNotifications(parent), link_(new BusLink(busAddress))
    {
        // Calls made before the connection is open wait for it in `waiting_`.
        connect(link_, &BusLink::opened, this, &DesktopNotifications::opened);
        connect(link_, &BusLink::action, this, &DesktopNotifications::actionInvoked);
        connect(link_, &BusLink::closed, this, &DesktopNotifications::notificationClosed);
        link_->open();
    }

    ~DesktopNotifications() override { link_->release(); }

    void requestAuthorization(std::function<void(bool, const QString&)> answer) override
    {
        if (!bus_) {
            waiting_.push_back(
                [this, answer = std::move(answer)]() mutable { requestAuthorization(std::move(answer)); });
            return;
        }
        if (!bus_->isConnected()) {
            answer(false, QStringLiteral("no session bus: %1").arg(bus_->lastError().message()));
            return;
        }
        // The desktop grants notifications by running a server; there is nothing to ask.
        QDBusMessage ask = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
        ask << service;
        watch(bus_->asyncCall(ask), [answer = std::move(answer)](const QDBusMessage& reply) {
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

private:
    // Any client on the session bus may send these signals: only the server that showed the
    // notification (the unique name that answered its Notify call) speaks for it.
    void actionInvoked(uint id, const QString& sender)
    {
        // The notification lists only the "default" action: any action is a click on it.
        for (const auto& [identifier, slot] : slots_) {
            if (slot.id == id && id != 0 && slot.server == sender) {
                if (UserNotificationsDelegate* d = delegate())
                    d->responded(identifier, [] {});
                return;
            }
        }
    }

    void notificationClosed(uint id, const QString& sender)
    {
        for (auto& [identifier, slot] : slots_)
            if (slot.id == id && slot.server == sender)
                slot.id = 0;
    }

    struct Queued {
        Content content;
        std::function<void(const QString&)> done;
    };
    struct Slot {
        uint id = 0;    // the server's id of the notification shown, 0 = none
        QString server; // the unique bus name of the server that gave `id`
        bool inFlight = false;
        bool closeWhenShown = false;
        std::optional<Queued> queued;
    };

    // The opener's connection, on this object's thread: the calls that waited for it run now.
    void opened(const QDBusConnection& bus)
    {
        bus_ = bus;
        std::vector<std::function<void()>> waiting;
        waiting.swap(waiting_);
        for (auto& call : waiting)
            call();
    }

    void send(const QString& identifier, const Content& content, std::function<void(const QString&)> done)
    {
        if (!bus_) {
            waiting_.push_back([this, identifier, content, done = std::move(done)]() mutable {
                send(identifier, content, std::move(done));
            });
            return;
        }
        if (!bus_->isConnected()) {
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
        watch(bus_->asyncCall(notify), [this, identifier, done = std::move(done)](const QDBusMessage& reply) {
            Slot& slot = slots_[identifier];
            slot.inFlight = false;
            if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
                slot.id = reply.arguments().constFirst().toUInt();
                slot.server = reply.service();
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
        // An id comes only from a reply on the open connection.
        if (slot.id == 0 || !bus_)
            return;
        QDBusMessage call = QDBusMessage::createMethodCall(service, path, service, QStringLiteral("CloseNotification"));
        call << slot.id;
        bus_->asyncCall(call);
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

    BusLink* link_;
    // The connection once the opener has made it (connected or not).
    std::optional<QDBusConnection> bus_;
    std::vector<std::function<void()>> waiting_;
    std::map<QString, Slot> slots_;
};

} // namespace

std::unique_ptr<UserNotifications> makeDesktopNotifications(const QString& busAddress, QObject* parent)
{
    return std::make_unique<DesktopNotifications>(busAddress, parent);
}

} // namespace vantrel

#include "DesktopNotifications.moc"
