#pragma once

#include <QString>

#include <expected>

namespace vantrel {

enum class LoginItemStatus {
    notRegistered, // no autostart entry, or one marked Hidden=true
    enabled,
};

// Why the launch-at-login switch could not be changed.
struct LoginItemError {
    enum class Kind {
        cannotCreateFolder, // the autostart folder could not be made
        cannotWrite,        // the entry could not be written
        cannotRemove,       // the entry could not be removed
    };
    Kind kind;
    QString path;   // the folder or file concerned
    QString detail; // the system's reason, when it gave one

    // A sentence for the user, shown after "Could not change that: ".
    QString message() const;
};

// Starting the application when the user logs in, through an XDG autostart entry:
// "vantrel.desktop" in $XDG_CONFIG_HOME/autostart, launching this executable.
class LoginItem final {
public:
    // The entry for the running executable in the user's autostart folder.
    LoginItem();
    // An entry launching `executable` (an absolute path) inside `autostartFolder`.
    LoginItem(QString autostartFolder, QString executable);

    // The folder QStandardPaths gives for the user's autostart entries.
    static QString defaultAutostartFolder();

    QString entryPath() const;
    QString executable() const { return executable_; }

    // The largest entry read, far above any real one. A larger entry, or anything at its name
    // that is not a regular file, reads as no entry, as one that cannot be opened does.
    static constexpr qint64 maxEntryBytes = qint64(1) << 20;

    // Read back from the file at every call: enabled while the entry exists and is not
    // marked Hidden=true.
    LoginItemStatus status() const;

    // Writes the entry (true) or removes it (false). Removing an absent entry succeeds.
    std::expected<void, LoginItemError> setEnabled(bool enabled) const;

    // The entry's contents for `executable`, with Exec= quoted and escaped as the
    // freedesktop.org Desktop Entry format asks.
    static QByteArray desktopEntry(const QString& executable);
    // The Exec= value that runs `executable` with no arguments.
    static QString execValue(const QString& executable);

private:
    QString folder_;
    QString executable_;
};

} // namespace vantrel
