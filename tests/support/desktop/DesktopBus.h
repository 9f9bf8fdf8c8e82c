#pragma once

// The D-Bus side of the end-to-end tests: a session bus of the test's own for the
// application it starts, a stand-in file manager on that bus, and a reader of the
// application's accessibility tree (AT-SPI, on the accessibility bus the session bus
// starts), through which the tests find the buttons, cells and menu entries they click.

#include <QDBusConnection>
#include <QObject>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <optional>
#include <vector>

namespace vantrel::test {

// A private session bus (dbus-daemon) for one test: the application gets its address, the
// test connects to it. It ends with this object, or with the test process if that dies first.
class PrivateSessionBus {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    // False, with the reason in error(), when the daemon does not come up.
    bool start();
    QString address() const { return address_; }
    QDBusConnection connection() const;
    QString error() const { return error_; }

private:
    QTemporaryDir folder_;
    QProcess daemon_;
    QString address_;
    QString connectionName_;
    QString error_;
};

// org.freedesktop.FileManager1 on a bus: records what ShowItems was asked to show.
class FileManagerStub final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    using QObject::QObject;
    // Takes the service name and exports the object; false when either failed.
    bool registerOn(QDBusConnection bus);

    // Every ShowItems call so far, its URIs in the order given.
    const std::vector<QStringList>& calls() const { return calls_; }

public slots:
    Q_SCRIPTABLE void ShowItems(const QStringList& uris, const QString& startupId);
    Q_SCRIPTABLE void ShowFolders(const QStringList& uris, const QString& startupId);
    Q_SCRIPTABLE void ShowItemProperties(const QStringList& uris, const QString& startupId);

private:
    std::vector<QStringList> calls_;
};

// One object of an application's accessibility tree.
struct AccessibleNode {
    QString service;
    QString path;
};

// What a walk of the tree saw of one showing object.
struct AccessibleElement {
    AccessibleNode node;
    QString name;
    QString role; // AT-SPI's role name: "push button", "frame", "menu item", ...
    int depth = 0;
};

// Reads an application's accessibility tree over AT-SPI. Qt exposes its widgets there when
// the bus's accessibility is on (QT_LINUX_ACCESSIBILITY_ALWAYS_ON for the program).
class AccessibilityTree {
public:
    // Connects to the accessibility bus that `session` starts on demand; false, with the
    // reason in error(), when there is none (at-spi2-core missing).
    bool connect(const QDBusConnection& session);
    QString error() const { return error_; }

    // The root of the application with process id `pid` once it has registered; none after
    // `limitMs`.
    std::optional<AccessibleNode> waitForApplication(qint64 pid, int limitMs);

    // The showing objects below `root` (not the root itself), depth first in the tree's order.
    std::vector<AccessibleElement> showing(const AccessibleNode& root) const;
    // The first showing object below `root` that satisfies `match`.
    std::optional<AccessibleElement> find(const AccessibleNode& root,
                                          const std::function<bool(const AccessibleElement&)>& match) const;
    // Lets the event loop run until find() gives an object; none after `limitMs`.
    std::optional<AccessibleElement> waitFor(const AccessibleNode& root,
                                             const std::function<bool(const AccessibleElement&)>& match,
                                             int limitMs) const;

    QString name(const AccessibleNode& node) const;
    QString roleName(const AccessibleNode& node) const;
    bool isShowing(const AccessibleNode& node) const;
    // Whether the object is the active window (or in it), as the program sees it.
    bool isActive(const AccessibleNode& node) const;
    std::vector<AccessibleNode> children(const AccessibleNode& node) const;
    // The object's rectangle in screen coordinates; invalid when it has none.
    QRect extents(const AccessibleNode& node) const;

private:
    // Appends the showing objects below `node` in the tree's order; true, with the match
    // last, once one satisfies `stopAt`.
    bool walk(const AccessibleNode& node, int depth, std::vector<AccessibleElement>& out,
              const std::function<bool(const AccessibleElement&)>* stopAt) const;

    bool hasState(const AccessibleNode& node, int state) const;

    std::optional<QDBusConnection> bus_;
    QString error_;
};

} // namespace vantrel::test
