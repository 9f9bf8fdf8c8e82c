#include "support/desktop/DesktopBus.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QTest>

#include <atomic>
#include <csignal>
#include <sys/prctl.h>

namespace vantrel::test {
namespace {

// Limits for one call to a busy program: a bound for a broken run, not a timing check.
constexpr int callLimitMs = 10000;

// Qt keeps connections by name for the whole process, and connecting under a name in use gives
// back the existing connection. The counter is shared by all prefixes, so the numbers after one
// prefix may have gaps.
QString uniqueConnectionName(const char* prefix)
{
    static std::atomic<int> next{0};
    return QStringLiteral("%1-%2").arg(QLatin1String(prefix)).arg(next++);
}

const QString accessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");

// AT-SPI state bits (AtspiStateType).
constexpr int stateActive = 1;
constexpr int stateShowing = 25;

} // namespace

PrivateSessionBus::PrivateSessionBus() : connectionName_(uniqueConnectionName("vantrel-test-session")) {}

PrivateSessionBus::~PrivateSessionBus()
{
    // The address is set just before start() connects, so an empty one means that there is no
    // connection to drop. Disconnecting comes before the daemon is stopped, so the connection does
    // not lose its bus while still in use.
    if (!address_.isEmpty())
        QDBusConnection::disconnectFromBus(connectionName_);
    if (daemon_.state() != QProcess::NotRunning) {
        daemon_.terminate();
        // SIGTERM gets 10 s before the kill; the last wait collects the killed process before the
        // QProcess member is destroyed.
        if (!daemon_.waitForFinished(10000))
            daemon_.kill();
        daemon_.waitForFinished(5000);
    }
}

bool PrivateSessionBus::start()
{
    if (!folder_.isValid()) {
        error_ = QStringLiteral("no temporary folder for the bus");
        return false;
    }
    // The daemon ends with the test process even when that one is killed.
    daemon_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // Standard output must hold nothing but the address read below; error text stays apart for the
    // failure message.
    daemon_.setProcessChannelMode(QProcess::SeparateChannels);
    // --nofork keeps the daemon as the very process that QProcess started, so its state and
    // terminate() apply to it. The socket lies in this object's temporary folder, so buses of
    // parallel tests do not meet.
    daemon_.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                   QStringLiteral("--print-address=1"),
                   QStringLiteral("--address=unix:path=%1").arg(folder_.filePath(QStringLiteral("bus")))});
    if (!daemon_.waitForStarted(30000)) {
        error_ = QStringLiteral("dbus-daemon did not start: %1").arg(daemon_.errorString());
        return false;
    }
    // The address may arrive in pieces, so output is gathered until a newline shows that the line
    // is complete.
    QByteArray printed;
    (void)QTest::qWaitFor(
        [&] {
            printed += daemon_.readAllStandardOutput();
            // A daemon that has ended will print no more, so the wait stops early instead of using
            // its full limit.
            return printed.contains('\n') || daemon_.state() == QProcess::NotRunning;
        },
        30000);
    if (!printed.contains('\n')) {
        error_ = QStringLiteral("dbus-daemon gave no address: %1")
                     .arg(QString::fromLocal8Bit(daemon_.readAllStandardError()));
        return false;
    }
    // The printed address is used instead of the requested one, because the daemon adds its guid
    // to it.
    address_ = QString::fromLocal8Bit(printed.left(printed.indexOf('\n')).trimmed());
    // The local object may go out of scope: Qt keeps the connection open under its name until the
    // destructor disconnects it.
    const QDBusConnection bus = QDBusConnection::connectToBus(address_, connectionName_);
    if (!bus.isConnected()) {
        error_ = QStringLiteral("cannot connect to %1: %2").arg(address_, bus.lastError().message());
        return false;
    }
    return true;
}

QDBusConnection PrivateSessionBus::connection() const
{
    // Looks the connection up by name; before start() has connected, this yields a connection that
    // is not connected.
    return QDBusConnection(connectionName_);
}

bool FileManagerStub::registerOn(QDBusConnection bus)
{
    // The object is registered only if the service name was obtained. Only slots marked as
    // scriptable are exported, so a slot without that mark can't be called over the bus.
    return bus.registerService(QStringLiteral("org.freedesktop.FileManager1"))
           && bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), this,
                                 QDBusConnection::ExportScriptableSlots);
}

void FileManagerStub::ShowItems(const QStringList& uris, const QString&)
{
    // One entry per call, in order of arrival; the second argument is not kept.
    calls_.push_back(uris);
}

// This call and ShowItemProperties are answered but leave no record, so `calls_` tells of
// ShowItems alone.
void FileManagerStub::ShowFolders(const QStringList&, const QString&) {}

void FileManagerStub::ShowItemProperties(const QStringList&, const QString&) {}

bool AccessibilityTree::connect(const QDBusConnection& session)
{
    // The session bus starts the accessibility bus on demand (at-spi-bus-launcher).
    QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                      QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    // The limit is longer than for other calls, since the reply may have to wait for the
    // accessibility bus to start.
    const QDBusMessage reply = QDBusConnection(session).call(ask, QDBus::Block, 30000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        error_ = QStringLiteral("no accessibility bus (is at-spi2-core installed?): %1").arg(reply.errorMessage());
        return false;
    }
    const QString address = reply.arguments().constFirst().toString();
    const QString name = uniqueConnectionName("vantrel-test-a11y");
    bus_ = QDBusConnection::connectToBus(address, name);
    if (!bus_->isConnected()) {
        error_ =
            QStringLiteral("cannot connect to the accessibility bus %1: %2").arg(address, bus_->lastError().message());
        // An empty `bus_` is what the queries test for, so after a failed connect they return
        // empty results without attempting a call.
        bus_.reset();
        return false;
    }
    return true;
}

std::optional<AccessibleNode> AccessibilityTree::waitForApplication(qint64 pid, int limitMs)
{
    if (!bus_)
        return std::nullopt;
    std::optional<AccessibleNode> found;
    (void)QTest::qWaitFor(
        [&] {
            // The registry lists every application that embedded itself.
            for (const AccessibleNode& app : children(
                     {QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/accessible/root")})) {
                // The registry gives bus names, not processes, so the bus itself is asked which
                // pid owns each name. This tells the wanted process from others with the same
                // title.
                const auto owner = bus_->interface()->servicePid(app.service);
                if (owner.isValid() && qint64(owner.value()) == pid) {
                    found = AccessibleNode{app.service, QStringLiteral("/org/a11y/atspi/accessible/root")};
                    return true;
                }
            }
            // Spaces out the rounds, as each one makes a blocking call for the list and one more
            // per application. Such calls can run past `limitMs`, which is checked only between
            // rounds.
            QTest::qWait(100);
            return false;
        },
        limitMs);
    return found;
}

// An empty list means no children, no connection or a failed call; the caller can't tell which.
std::vector<AccessibleNode> AccessibilityTree::children(const AccessibleNode& node) const
{
    std::vector<AccessibleNode> list;
    if (!bus_)
        return list;
    const QDBusMessage call = QDBusMessage::createMethodCall(node.service, node.path, accessibleInterface,
                                                             QStringLiteral("GetChildren"));
    const QDBusMessage reply = bus_->call(call, QDBus::Block, callLimitMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return list;
    // The reply is an array of (bus name, object path) structures. They have to be read in exactly
    // this order, with each begin matched by its end.
    const QDBusArgument array = reply.arguments().constFirst().value<QDBusArgument>();
    array.beginArray();
    while (!array.atEnd()) {
        QString service;
        QDBusObjectPath path;
        array.beginStructure();
        array >> service >> path;
        array.endStructure();
        list.push_back({service, path.path()});
    }
    array.endArray();
    return list;
}

QString AccessibilityTree::name(const AccessibleNode& node) const
{
    if (!bus_)
        return {};
    QDBusMessage call = QDBusMessage::createMethodCall(
        node.service, node.path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    // The name is a property, not a method, so it is read through the standard Properties
    // interface, and its value arrives wrapped in a variant that is unwrapped below.
    call << accessibleInterface << QStringLiteral("Name");
    const QDBusMessage reply = bus_->call(call, QDBus::Block, callLimitMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().constFirst().value<QDBusVariant>().variant().toString();
}

QString AccessibilityTree::roleName(const AccessibleNode& node) const
{
    if (!bus_)
        return {};
    const QDBusMessage call = QDBusMessage::createMethodCall(node.service, node.path, accessibleInterface,
                                                             QStringLiteral("GetRoleName"));
    const QDBusMessage reply = bus_->call(call, QDBus::Block, callLimitMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    // This is the role as text, such as "push button", which callers compare literally.
    return reply.arguments().constFirst().toString();
}

bool AccessibilityTree::isShowing(const AccessibleNode& node) const
{
    return hasState(node, stateShowing);
}

bool AccessibilityTree::isActive(const AccessibleNode& node) const
{
    return hasState(node, stateActive);
}

bool AccessibilityTree::hasState(const AccessibleNode& node, int state) const
{
    if (!bus_)
        return false;
    const QDBusMessage call = QDBusMessage::createMethodCall(node.service, node.path, accessibleInterface,
                                                             QStringLiteral("GetState"));
    const QDBusMessage reply = bus_->call(call, QDBus::Block, callLimitMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    // The state set arrives as 32-bit words, the lowest states in the first. Only that word is
    // read, so `state` must be 0 to 31. A first word of 0x02000002 has bits 1 and 25 set: active
    // and showing.
    QList<uint> words;
    reply.arguments().constFirst().value<QDBusArgument>() >> words;
    return !words.isEmpty() && (words.constFirst() & (1u << state)) != 0;
}

QRect AccessibilityTree::extents(const AccessibleNode& node) const
{
    if (!bus_)
        return {};
    QDBusMessage call = QDBusMessage::createMethodCall(
        node.service, node.path, QStringLiteral("org.a11y.atspi.Component"), QStringLiteral("GetExtents"));
    call << uint(0); // screen coordinates
    const QDBusMessage reply = bus_->call(call, QDBus::Block, callLimitMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    int x = 0, y = 0, width = 0, height = 0;
    // The rectangle comes as one structure of four integers, not as four separate arguments.
    const QDBusArgument box = reply.arguments().constFirst().value<QDBusArgument>();
    box.beginStructure();
    box >> x >> y >> width >> height;
    box.endStructure();
    return QRect(x, y, width, height);
}

// Goes depth first and adds each showing object before those below it. `node` itself is not added;
// its direct children get the starting depth. Returns true as soon as `stopAt` accepts an object,
// and a null `stopAt` lists everything.
bool AccessibilityTree::walk(const AccessibleNode& node, int depth, std::vector<AccessibleElement>& out,
                             const std::function<bool(const AccessibleElement&)>* stopAt) const
{
    for (const AccessibleNode& child : children(node)) {
        // A hidden object hides everything below it.
        if (!isShowing(child))
            continue;
        // A showing object costs four calls (state, name, role, children), a hidden one just the
        // state call.
        out.push_back({child, name(child), roleName(child), depth});
        // The object is tested before its children are read. On a match, true passes up through
        // all levels with nothing more added, so the match stays last in `out`.
        if ((stopAt && (*stopAt)(out.back())) || walk(child, depth + 1, out, stopAt))
            return true;
    }
    return false;
}

std::vector<AccessibleElement> AccessibilityTree::showing(const AccessibleNode& root) const
{
    std::vector<AccessibleElement> out;
    walk(root, 0, out, nullptr);
    return out;
}

std::optional<AccessibleElement> AccessibilityTree::find(
    const AccessibleNode& root, const std::function<bool(const AccessibleElement&)>& match) const
{
    std::vector<AccessibleElement> out;
    // True is returned only after an object was added, so back() exists and is the match; the
    // entries before it are those visited on the way.
    if (walk(root, 0, out, &match))
        return out.back();
    return std::nullopt;
}

std::optional<AccessibleElement> AccessibilityTree::waitFor(const AccessibleNode& root,
                                                            const std::function<bool(const AccessibleElement&)>& match,
                                                            int limitMs) const
{
    std::optional<AccessibleElement> found;
    (void)QTest::qWaitFor(
        [&] {
            // Searches anew each time, since objects may appear or vanish between rounds. The
            // first search happens even with a limit of 0, and the pause is skipped once there is
            // a match.
            found = find(root, match);
            if (!found)
                QTest::qWait(100);
            return found.has_value();
        },
        limitMs);
    return found;
}

} // namespace vantrel::test

#include "moc_DesktopBus.cpp"
