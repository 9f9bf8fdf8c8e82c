#include "platform/LoginItem.h"

#include "platform/FilePlacement.h"
#include "platform/RegularFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace vantrel {

namespace {
constexpr auto kEntryName = "vantrel.desktop";
}

QString LoginItemError::message() const
{
    switch (kind) {
    case Kind::cannotCreateFolder:
        //: Settings window, launch-at-login error; %1 is a folder path
        return QCoreApplication::translate("LoginItem", "The autostart folder “%1” could not be created.").arg(path);
    case Kind::cannotWrite:
        //: Settings window, launch-at-login error; %1 is a file path, %2 the system's reason
        return QCoreApplication::translate("LoginItem", "The autostart entry “%1” could not be written: %2")
            .arg(path, detail);
    case Kind::cannotRemove:
        //: Settings window, launch-at-login error; %1 is a file path, %2 the system's reason
        return QCoreApplication::translate("LoginItem", "The autostart entry “%1” could not be removed: %2")
            .arg(path, detail);
    }
    return {};
}

LoginItem::LoginItem() : LoginItem(defaultAutostartFolder(), QCoreApplication::applicationFilePath()) {}

LoginItem::LoginItem(QString autostartFolder, QString executable)
    : folder_(std::move(autostartFolder)), executable_(std::move(executable))
{
}

QString LoginItem::defaultAutostartFolder()
{
    QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (config.isEmpty())
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart");
}

QString LoginItem::entryPath() const
{
    return folder_ + QLatin1Char('/') + QLatin1String(kEntryName);
}

LoginItemStatus LoginItem::status() const
{
    // A link at the name is followed; the open never waits (a pipe), and only a regular file of
    // at most the bound is read.
    const auto bytes = RegularFile::read(entryPath(), maxEntryBytes, RegularFile::Links::follow);
    if (!bytes)
        return LoginItemStatus::notRegistered;
    bool inMainGroup = false;
    for (const QByteArray& rawLine : bytes->split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.startsWith('[')) {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup || line.startsWith('#'))
            continue;
        const qsizetype eq = line.indexOf('=');
        if (eq > 0 && line.left(eq).trimmed() == "Hidden" && line.mid(eq + 1).trimmed() == "true")
            return LoginItemStatus::notRegistered;
    }
    return LoginItemStatus::enabled;
}

std::expected<void, LoginItemError> LoginItem::setEnabled(bool enabled) const
{
    const QString path = entryPath();
    if (!enabled) {
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
            return {};
        QFile file(path);
        if (!file.remove())
            return std::unexpected(LoginItemError{LoginItemError::Kind::cannotRemove, path, file.errorString()});
        return {};
    }

    if (!QDir().mkpath(folder_) || !QFileInfo(folder_).isDir())
        return std::unexpected(LoginItemError{LoginItemError::Kind::cannotCreateFolder, folder_, {}});
    // A link at the entry's name is replaced, never written through.
    if (auto written = FilePlacement::writeReplacing(path, desktopEntry(executable_), 0644); !written)
        return std::unexpected(LoginItemError{LoginItemError::Kind::cannotWrite, path, written.error().reason()});
    return {};
}

QString LoginItem::execValue(const QString& executable)
{
    // A quoted argument escapes ", `, $ and \ with a backslash, and a literal % is
    // written %%. The value as a whole is then a string value, whose own escapes
    // (\\, \n, \t, \r) are undone before the quoting is read, so they are applied last.
    QString quoted;
    quoted.reserve(executable.size() + 8);
    quoted += QLatin1Char('"');
    for (const QChar c : executable) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        else if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
        quoted += c;
    }
    quoted += QLatin1Char('"');

    QString value;
    value.reserve(quoted.size() + 8);
    for (const QChar c : quoted) {
        if (c == QLatin1Char('\\'))
            value += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            value += QStringLiteral("\\n");
        else if (c == QLatin1Char('\t'))
            value += QStringLiteral("\\t");
        else if (c == QLatin1Char('\r'))
            value += QStringLiteral("\\r");
        else
            value += c;
    }
    return value;
}

QByteArray LoginItem::desktopEntry(const QString& executable)
{
    QByteArray out;
    out += "[Desktop Entry]\n";
    out += "Type=Application\n";
    out += "Name=Vantrel\n";
    out += "Exec=" + execValue(executable).toUtf8() + '\n';
    out += "Terminal=false\n";
    return out;
}

} // namespace vantrel
