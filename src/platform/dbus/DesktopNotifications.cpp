#include "platform/UserNotifications.h"

#include "core/BackgroundWork.h"
#include "core/ThreadNames.h"

#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QThread>
#include <QVariantMap>

#include <atomic>
#include <map>
#include <memory>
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

// The receiver of the bus's signals, made by the opener on the pool thread (so that the
// signal matches can be added there) and handed to the thread that asked for the bus. It
// closes a connection of its own as it goes.
class BusLink final : public QObject {
    Q_OBJECT
public:
    explicit BusLink(const QString& address) : address_(address), name_(connectionNameFor(address)) {}
    ~BusLink() override
    {
        if (!address_.isEmpty())
            QDBusConnection::disconnectFromBus(name_);
    }

    const QString& connectionName() const { return name_; }

signals:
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
    const QString address_;
    const QString name_;
};

// A link goes on its own thread's event loop, whichever thread lets go of it: one whose
// notifications object went while the bus was being opened is let go on the pool thread.
struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};
using LinkHandle = std::unique_ptr<BusLink, DeleteLater>;

// What the opener hands over: the connection, connected or not, and the receiver of its signals.
struct OpenedBus {
    std::optional<QDBusConnection> bus;
    LinkHandle link;
};

// Opening the connection and adding the signal matches wait for the bus, so they run on a
// pool of the application's: a bus that never answers holds neither the thread that asked
// nor the end of its notifications object, and the quit waits for it 2 s at most.
BackgroundPool& openerPool()
{
    return BackgroundPool::application(ThreadNames::notifications, 2, BackgroundPool::quitWaitForOutsideWorkMs);
}

// Blocks: runs on the opener's pool. The link is handed to `home`, the thread that asked.
OpenedBus openBus(const QString& address, QThread* home)
{
    LinkHandle link(new BusLink(address));
    const QString name = link->connectionName();
    const QDBusConnection bus = [&] {
        // Qt D-Bus's connection manager and a connection's own state are shared by every
        // thread that opens or uses a bus (the tray's check on the GUI thread among them), under
        // Qt's own locks, which a ThreadSanitizer build cannot see.
        const detail::LookAway qtDBusOwnState;
        QDBusConnection opened = address.isEmpty() ? QDBusConnection::sessionBus()
                                                   : QDBusConnection::connectToBus(address, name);
        if (opened.isConnected()) {
            // Any sender: naming the service would make Qt look up its owner with a call that
            // waits. Each signal carries its sender, which the notifications object checks
            // against the server that showed the notification. The signals are delivered on
            // the link's thread.
            opened.connect(QString(), path, service, QStringLiteral("ActionInvoked"), link.get(),
                           SLOT(actionInvoked(uint, QString, QDBusMessage)));
            opened.connect(QString(), path, service, QStringLiteral("NotificationClosed"), link.get(),
                           SLOT(notificationClosed(uint, uint, QDBusMessage)));
        }
        return opened;
    }();
    link->moveToThread(home);
    return OpenedBus{bus, std::move(link)};
}

class DesktopNotifications final : public UserNotifications {
    Q_OBJECT
public:
    DesktopNotifications(const QString& busAddress, QObject* parent) : UserNotifications(parent)
    {
        // Calls made before the connection is open wait for it in `waiting_`.
        openerPool().runThenCallback(
            [busAddress, home = thread()] { return openBus(busAddress, home); }, this,
            [this](OpenedBus result) {
                link_ = std::move(result.link);
                connect(link_.get(), &BusLink::action, this, &DesktopNotifications::actionInvoked);
                connect(link_.get(), &BusLink::closed, this, &DesktopNotifications::notificationClosed);
                opened(*result.bus);
            });
    }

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

    // The receiver of the bus's signals, once the opener has handed it over.
    LinkHandle link_;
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
