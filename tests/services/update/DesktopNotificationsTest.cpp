#include "services/update/support/UpdateDoubles.h"

#include "core/BackgroundWork.h"
#include "services/UpdateManager.h"
#include "support/LogCapture.h"
#include "support/desktop/DesktopBus.h"
#include "support/desktop/NotificationServerStub.h"
#include "support/desktop/SilentBus.h"

#include <QDBusMessage>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>

using namespace vantrel;
using namespace vantrel::test;

namespace {

constexpr int waitMs = 30000;

UpdateItem update(const char* version)
{
    UpdateItem item;
    item.displayVersion = QString::fromLatin1(version);
    return item;
}

// The update manager over a fake framework, posting to the desktop notifications on `bus`.
struct Announcer {
    explicit Announcer(const PrivateSessionBus& bus)
    {
        auto fake = std::make_unique<FakeFramework>();
        framework = fake.get();
        updates = std::make_unique<UpdateManager>(std::move(fake), makeDesktopNotifications(bus.address()));
    }
    // A scheduled check found `version` in the background.
    void announce(const char* version) const
    {
        framework->delegate->foundValidUpdate(update(version));
        framework->delegate->willShowUpdate(false, update(version), {false, 0});
    }

    FakeFramework* framework = nullptr;
    std::unique_ptr<UpdateManager> updates;
};

// Records which of our notifications were clicked.
class ClickRecorder final : public UserNotificationsDelegate {
public:
    QStringList clicked;

    NotificationPresentation presentationWhileActive(const QString&) override { return {.banner = true}; }
    void responded(const QString& identifier, std::function<void()> completion) override
    {
        clicked << identifier;
        completion();
    }
};

} // namespace

TEST(DesktopNotifications, AHungBusNeverHoldsTheCallingThread)
{
    SilentBus bus;
    ASSERT_TRUE(bus.isListening());
    // Made on the main thread, as the application makes it at start.
    const auto notifications = makeDesktopNotifications(bus.address());
    std::optional<std::pair<bool, QString>> answer;
    notifications->requestAuthorization([&](bool granted, const QString& error) { answer = {granted, error}; });

    // The event loop goes on while the bus says nothing, and the question waits for the bus.
    bool loopRan = false;
    QTimer::singleShot(0, [&] { loopRan = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return loopRan; }, waitMs));
    EXPECT_FALSE(answer.has_value());
    // Nor does dropping one wait for the bus.
    makeDesktopNotifications(bus.address()).reset();

    // Once the bus is gone, the question gets its answer: no notifications.
    bus.hangUp();
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, waitMs));
    EXPECT_FALSE(answer->first);
    EXPECT_FALSE(answer->second.isEmpty());
}

// Opening the bus is the application's work: the quit waits 2 s at most for an opener that
// hangs on the bus and then goes on without it.
TEST(DesktopNotifications, AQuitWaitsOnlySoLongForAnOpenerThatHangs)
{
    SilentBus bus;
    ASSERT_TRUE(bus.isListening());
    const auto notifications = makeDesktopNotifications(bus.address());
    std::optional<std::pair<bool, QString>> answer;
    notifications->requestAuthorization([&](bool granted, const QString& error) { answer = {granted, error}; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return bus.hasCaller(); }, waitMs));

    LogCapture log;
    // What QCoreApplication::exec() emits as it returns.
    QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection);
    EXPECT_TRUE(log.lines().contains(QStringLiteral("Quitting without waiting longer for vt-notify")))
        << log.lines().join('\n').toStdString();
    EXPECT_FALSE(answer.has_value());
    bus.hangUp(); // the opener ends now; after the quit it delivers nothing
    // It ends within the test: an opener still inside the bus library as the process goes
    // would race the library's own teardown. The quit kept the pool it gave up on.
    BackgroundPool* givenUp = BackgroundPool::givenUpAtQuit(ThreadNames::notifications);
    ASSERT_NE(givenUp, nullptr);
    EXPECT_TRUE(givenUp->waitForDone(waitMs));
    EXPECT_FALSE(answer.has_value());
    // The link the opener made is let go on this thread's loop; no loop runs after the test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(DesktopNotifications, PostReplaceClickAndClose)
{
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.start()) << bus.error().toStdString();
    NotificationServerStub server;
    ASSERT_TRUE(server.registerOn(bus.connection()));
    Announcer announcer(bus);

    announcer.announce("2.0");
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.notifications().size() == 1; }, waitMs));
    const NotificationServerStub::Notification first = server.notifications()[0];
    EXPECT_EQ(first.replacesId, 0u);
    EXPECT_EQ(first.appName, "Vantrel");
    EXPECT_EQ(first.summary, "Vantrel 2.0 is available");
    EXPECT_EQ(first.body, "Click to see what is new and update.");
    // Without the "default" action most servers never report a click.
    ASSERT_GE(first.actions.size(), 2);
    EXPECT_EQ(first.actions[0], "default");

    // The next announcement replaces the first instead of adding a second.
    announcer.announce("2.1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.notifications().size() == 2; }, waitMs));
    EXPECT_EQ(server.notifications()[1].replacesId, first.id);
    EXPECT_EQ(server.notifications()[1].summary, "Vantrel 2.1 is available");

    // A click on another application's notification starts nothing; a click on ours checks.
    server.click(first.id + 100);
    server.click(first.id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return announcer.framework->checks > 0; }, waitMs));

    // The framework's window came forward: the notification is closed.
    announcer.announce("2.2");
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.notifications().size() == 3; }, waitMs));
    const uint shown = server.notifications()[2].id;
    announcer.framework->delegate->updateGotAttention(update("2.2"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.closed().empty(); }, waitMs));
    EXPECT_EQ(server.closed(), std::vector<uint>{shown});
    // Everything sent before has been handled by now: only our click started a check.
    EXPECT_EQ(announcer.framework->checks, 1);
}

TEST(DesktopNotifications, WithoutAServerOnlyTheBadgeShows)
{
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.start()) << bus.error().toStdString();
    Announcer announcer(bus);
    LogCapture log("app.vantrel.update");

    announcer.announce("2.0");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return log.lines().contains(QStringLiteral("Không có quyền thông báo — chỉ hiện badge trong app.")); },
        waitMs))
        << log.lines().join('\n').toStdString();
    EXPECT_EQ(announcer.updates->pendingVersion(), "2.0");
    // Asking went well: there is no error line, only the refusal.
    EXPECT_FALSE(log.lines().join('\n').contains(QStringLiteral("lỗi")));
}

// Any client of the session bus can send the notification server's signals; only the server
// that showed a notification may click or close it.
TEST(DesktopNotifications, SignalsFromAnotherClientThanTheServerAreIgnored)
{
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.start()) << bus.error().toStdString();
    NotificationServerStub server;
    ASSERT_TRUE(server.registerOn(bus.connection()));
    const auto notifications = makeDesktopNotifications(bus.address());
    ClickRecorder recorder;
    notifications->setDelegate(&recorder);
    notifications->add(QStringLiteral("a"), {QStringLiteral("A"), QStringLiteral("a"), false}, [](const QString&) {});
    notifications->add(QStringLiteral("b"), {QStringLiteral("B"), QStringLiteral("b"), false}, [](const QString&) {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.notifications().size() == 2; }, waitMs));
    const uint a = server.notifications()[0].id;
    const uint b = server.notifications()[1].id;

    // Another client clicks "a" and closes "b" with the server's own signals.
    QDBusConnection forger = QDBusConnection::connectToBus(bus.address(), QStringLiteral("forger"));
    ASSERT_TRUE(forger.isConnected());
    const QString path = QStringLiteral("/org/freedesktop/Notifications");
    const QString interface = QStringLiteral("org.freedesktop.Notifications");
    QDBusMessage click = QDBusMessage::createSignal(path, interface, QStringLiteral("ActionInvoked"));
    click << a << QStringLiteral("default");
    QDBusMessage close = QDBusMessage::createSignal(path, interface, QStringLiteral("NotificationClosed"));
    close << b << 2u;
    ASSERT_TRUE(forger.send(click));
    ASSERT_TRUE(forger.send(close));
    // Once the bus has answered the forger, it has passed the forged signals on: what the server
    // sends from now on reaches us after them.
    const QDBusMessage answer = forger.call(
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
    ASSERT_EQ(answer.type(), QDBusMessage::ReplyMessage) << answer.errorMessage().toStdString();
    QDBusConnection::disconnectFromBus(QStringLiteral("forger"));

    // The server's click on "b" counts: "b" was not closed by the forger, and "a" was not clicked.
    server.click(b);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recorder.clicked.isEmpty(); }, waitMs));
    EXPECT_EQ(recorder.clicked, QStringList{"b"});
    notifications->setDelegate(nullptr);
}
