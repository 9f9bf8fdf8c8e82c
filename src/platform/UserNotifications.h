#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace vantrel {

// How a notification posted while a Vantrel window is active is presented.
struct NotificationPresentation {
    bool banner = true;
    bool sound = true;
};

// Who the notification service asks and tells about the application's notifications.
class UserNotificationsDelegate {
public:
    virtual ~UserNotificationsDelegate() = default;
    // A notification is posted while a Vantrel window is active: how to present it.
    virtual NotificationPresentation presentationWhileActive(const QString& identifier) = 0;
    // The user clicked the notification posted under `identifier`; `completion` is called
    // once the response is handled.
    virtual void responded(const QString& identifier, std::function<void()> completion) = 0;
};

// The desktop's notifications. Each notification is posted under an identifier of ours;
// posting again under the same identifier replaces the one shown. Answers and responses
// arrive on the thread that made the service (the main thread); no call waits for the
// notification server.
class UserNotifications : public QObject {
    Q_OBJECT
public:
    struct Content {
        QString title;
        QString body;
        bool sound = true; // the desktop's default notification sound
    };

    using QObject::QObject;

    // Whether notifications can be shown: `answer(granted, error)` (error empty unless asking failed).
    virtual void requestAuthorization(std::function<void(bool granted, const QString& error)> answer) = 0;
    // Shows `content` under `identifier`, replacing what that identifier showed before;
    // `done(error)` gets an empty error on success.
    virtual void add(const QString& identifier, const Content& content,
                     std::function<void(const QString& error)> done) = 0;
    // Closes the notification shown under `identifier`, if any.
    virtual void removeDelivered(const QString& identifier) = 0;

    void setDelegate(UserNotificationsDelegate* delegate) { delegate_ = delegate; }

protected:
    UserNotificationsDelegate* delegate() const { return delegate_; }

private:
    UserNotificationsDelegate* delegate_ = nullptr;
};

// org.freedesktop.Notifications on the session bus, or on the bus at `busAddress` (tests).
// Every call is asynchronous: the connection is opened (and its signal matches added) on a
// pool the application owns (the quit waits for it 2 s at most), calls made before it is open
// wait for it, and the bus I/O runs on QtDBus's own thread. Make it on the main thread. The notification lists the "default" action, so that the server
// reports a click on it.
std::unique_ptr<UserNotifications> makeDesktopNotifications(const QString& busAddress = {}, QObject* parent = nullptr);

} // namespace vantrel
