#pragma once

#include "platform/InstanceLock.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <expected>
#include <memory>

class QLocalServer;

namespace vantrel {

// One running copy of the program per configuration folder. The copy that runs holds an
// exclusive lock on a file named after a hash of its configuration folder (so copies with
// other homes never meet), kept in that folder itself, so that every launch on it takes the
// same lock whatever its environment; and it listens on a local socket of the same name in its
// runtime folder, whose path it writes beside the lock. A second launch finds the lock taken,
// reads that path, asks the running copy through the socket to open its control panel, and
// ends.
//
// The request is one line, "show-panel", answered by "ok" once the panel was opened.
class SingleInstance final : public QObject {
    Q_OBJECT
public:
    struct Place {
        // "<configuration folder>/vantrel-<hash>.lock".
        QString lockFile;
        // Beside the lock, "vantrel-<hash>.socket-path": the socket the holder listens on.
        QString socketRecord;
        // Where this copy listens once it holds the lock: "<runtime folder>/vantrel-<hash>.socket".
        QString socket;
        // Where versions before this one took the lock instead, "$XDG_RUNTIME_DIR/vantrel-<hash>.lock"
        // (empty when that is the lock file itself or there was no such folder): an update's
        // relaunch started by such a copy waits for it there.
        QString earlierLockFile;
    };

    // The folder the guard is keyed by: the one that holds the user defaults, with links
    // resolved where it exists, so two spellings of one folder are one key.
    static QString configurationFolder();
    // The lock, its socket record and the socket for `configFolder`, the socket inside
    // `runtimeFolder`; no earlier lock file.
    static Place placeFor(const QString& configFolder, const QString& runtimeFolder);
    // placeFor() in this process's environment: the runtime folder is runtimeFolder(), and the
    // earlier lock file is set where $XDG_RUNTIME_DIR names a folder that versions before this
    // one took it in. Creates the configuration folder when missing.
    static Place placeHere(const QString& configFolder);
    // Where this copy's socket goes: $XDG_RUNTIME_DIR when it names a folder of this user's
    // that nobody else may write to; else (su, sudo -u, some remote shells) a folder
    // "vantrel-<user id>" of the same kind in the temporary folder, made when missing; else
    // `configFolder`.
    static QString runtimeFolder(const QString& configFolder);

    // What a launch found about the guard.
    struct Claim {
        enum class Outcome {
            // This launch holds the guard and runs: `guard` holds it.
            Running,
            // Another copy runs and opened its control panel: this launch ends.
            HandedOver,
            // The lock file cannot be used (`detail` says why): this launch runs unguarded.
            Unguarded,
            // Another copy holds the guard but never answered (`detail` says why).
            NoAnswer,
        };
        Outcome outcome = Outcome::NoAnswer;
        std::unique_ptr<InstanceLock> guard;
        QString detail;
    };

    // A plain launch: takes the guard, or else asks the copy holding it, at the socket its
    // record names, to open its control panel. A copy that holds the guard while it is still
    // starting (not listening yet, or no record) or ending (not listening any more) is asked
    // again, and the guard taken once it has gone, until `limit`. Blocks; needs no
    // application object.
    static Claim claim(const Place& place, std::chrono::milliseconds limit);

    // An update's relaunch: waits up to `limit` for the copy that started it to let go of the
    // guard and takes it. When that copy is of a version before this one it holds
    // `place.earlierLockFile` instead: the wait covers that lock too, which is let go again
    // at once. Fails as InstanceLock::take() does. Blocks.
    static std::expected<std::unique_ptr<InstanceLock>, InstanceLockError> takeOver(const Place& place,
                                                                                    std::chrono::milliseconds limit);

    // The socket path in the record at `path`, which the file's owner may have put anything in:
    // it must be a regular file of this user's, not a link, holding one absolute path short
    // enough for a socket. Never blocks on what stands there.
    static std::expected<QString, QString> readSocketRecord(const QString& path);

    // One request to the copy listening on `socket` to open its control panel; the error says
    // why no "ok" came within `limit`. Blocks; needs no application object.
    static std::expected<void, QString> askForPanel(const QString& socket, std::chrono::milliseconds limit);

    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    // The running copy's side: listens on `place.socket` (a socket file left there by a copy
    // that crashed is replaced; only the lock holder calls this) and writes that path to
    // `place.socketRecord` for later launches. Requests arrive as `panelRequested` on this
    // object's thread.
    std::expected<void, QString> listen(const Place& place);
    // Stops listening and removes the socket file, before the guard is let go (an update's
    // hand-over): the next holder's socket is never removed by this copy.
    void stopListening();

signals:
    // Another launch asked for the control panel.
    void panelRequested();

private:
    QLocalServer* server_ = nullptr;
};

} // namespace vantrel
