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
// other homes never meet) and listens on a local socket of the same name beside it; a
// second launch finds the lock taken, asks the running copy through the socket to open its
// control panel, and ends. Both live in $XDG_RUNTIME_DIR (private to the user and cleared
// at logout), or in the configuration folder itself where there is none.
//
// The request is one line, "show-panel", answered by "ok" once the panel was opened.
class SingleInstance final : public QObject {
    Q_OBJECT
public:
    struct Place {
        QString lockFile;
        QString socket;
    };

    // The folder the guard is keyed by: the one that holds the user defaults, with links
    // resolved where it exists, so two spellings of one folder are one key.
    static QString configurationFolder();
    // The lock file and socket for `configFolder`, inside `runtimeFolder`:
    // "vantrel-<hash>.lock" and "vantrel-<hash>.socket".
    static Place placeFor(const QString& configFolder, const QString& runtimeFolder);
    // $XDG_RUNTIME_DIR when it names a folder that only its owner may write to, else
    // `configFolder` (created if missing).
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

    // A plain launch: takes the guard, or else asks the copy holding it to open its control
    // panel. A copy that holds the guard while it is still starting (not listening yet) or
    // ending (not listening any more) is asked again, and the guard taken once it has gone,
    // until `limit`. Blocks; needs no application object.
    static Claim claim(const Place& place, std::chrono::milliseconds limit);

    // One request to the copy listening on `socket` to open its control panel; the error says
    // why no "ok" came within `limit`. Blocks; needs no application object.
    static std::expected<void, QString> askForPanel(const QString& socket, std::chrono::milliseconds limit);

    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    // The running copy's side: listens on `socket` (a socket file left there by a copy that
    // crashed is replaced; only the lock holder calls this). Requests arrive as
    // `panelRequested` on this object's thread.
    std::expected<void, QString> listen(const QString& socket);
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
