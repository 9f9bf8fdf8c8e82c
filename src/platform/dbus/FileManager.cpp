#include "platform/FileManager.h"

#include "platform/SessionBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace vantrel::FileManager {
namespace {

const QString service = QStringLiteral("org.freedesktop.FileManager1");

// The URL schemes that QDesktopServices::openUrl hands to the desktop's opener.
const char* const openedSchemes[] = {"file", "http", "https", "mailto"};

// Takes QDesktopServices::openUrl's URLs to openUrl() while it lives.
class Opener final : public QObject {
    Q_OBJECT
public:
    explicit Opener(QObject* parent) : QObject(parent)
    {
        for (const char* scheme : openedSchemes)
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    }
    ~Opener() override
    {
        for (const char* scheme : openedSchemes)
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }

    Q_INVOKABLE void open(const QUrl& url) { (void)openUrl(url); }
};

} // namespace

void reveal(const QString& path)
{
    const QString folder = QFileInfo(path).absolutePath();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        open(folder);
        return;
    }
    // Asked without waiting: a file manager that is slow to answer never holds the caller.
    // Where none runs or can be started, the bus answers at once with an error and the
    // folder is opened instead.
    QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/FileManager1"),
                                                       service, QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 3000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [folder](QDBusPendingCallWatcher* finished) {
        if (finished->isError())
            open(folder);
        finished->deleteLater();
    });
}

bool open(const QString& path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool openUrl(const QUrl& url)
{
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        qWarning("[Vantrel] %s cannot be opened: the desktop's opener, xdg-open, is not installed",
                 qUtf8Printable(url.toDisplayString()));
        return false;
    }
    // The opener and whatever it starts reach the session's bus, even where this run does
    // without it.
    QProcess process;
    process.setProgram(opener);
    process.setArguments({QString::fromLatin1(url.toEncoded())});
    process.setProcessEnvironment(SessionBus::childEnvironment());
    return process.startDetached();
}

void openUrlsThroughOpener(QObject* owner)
{
    new Opener(owner);
}

} // namespace vantrel::FileManager

#include "FileManager.moc"
