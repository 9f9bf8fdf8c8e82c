#include "shell/MenuBarController.h"
#include "shell/SingleInstance.h"
#include "shell/VantrelApp.h"
#include "platform/Clock.h"
#include "platform/FileManager.h"
#include "platform/FontSubstitutes.h"
#include "platform/FreedMemory.h"
#include "platform/InstanceLock.h"
#include "platform/RelaunchReport.h"
#include "platform/SessionBus.h"
#include "platform/TerminationSignals.h"
#include "platform/UserDefaults.h"
#include "core/BackgroundWork.h"

#include <QApplication>
#include <QSystemTrayIcon>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <memory>

namespace {

// How long a copy started by an update waits for the copy it replaces to let go of the guard.
constexpr std::chrono::seconds relaunchWait{120};
// How long a second launch keeps asking the running copy, which may still be starting or be
// just ending (then this launch runs instead).
constexpr std::chrono::seconds handOverWait{30};
// How long the launch waits for the session bus's first answer; a live bus answers at once.
constexpr std::chrono::seconds sessionBusAnswerWait{2};

// Everything main() does but its end; every object of the run is gone when it returns.
int run(int argc, char** argv)
{
    // A write past the file size limit (`ulimit -f`) fails with EFBIG, which every writer
    // takes as a full disk (a recording stops and keeps what it has, and says so), instead of
    // the signal ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    vantrel::FreedMemory::keepOneArena();

    // An update's relaunch: the copy being replaced started this one and waits for the token
    // file, which says that this one has started. It still holds the one-copy guard and lets
    // it go once the file is there, so this copy waits for the guard instead of handing over;
    // the old copy quits once this one reports ready, after its first event-loop turn.
    QString ignoredToken;
    const std::optional<QString> relaunchToken = vantrel::RelaunchReport::takeFromEnvironment(&ignoredToken);
    if (!ignoredToken.isEmpty())
        qWarning("[Vantrel] %s is not an absolute path (\"%s\"); starting as a plain launch",
                 vantrel::RelaunchReport::environmentVariable, qUtf8Printable(ignoredToken));
    if (relaunchToken) {
        if (auto reported = vantrel::RelaunchReport::reportStarted(*relaunchToken); !reported) {
            qWarning("[Vantrel] relaunch after an update: could not report the start (%s); exiting",
                     qUtf8Printable(reported.error()));
            return 1;
        }
        qInfo("[Vantrel] relaunch after an update: start reported, waiting for the previous copy to end");
    }

    // One copy per configuration folder, decided before anything is read or written.
    const QString configFolder = vantrel::SingleInstance::configurationFolder();
    const auto place = vantrel::SingleInstance::placeHere(configFolder);
    std::unique_ptr<vantrel::InstanceLock> guard;
    if (relaunchToken) {
        auto taken = vantrel::SingleInstance::takeOver(place, relaunchWait);
        if (!taken && taken.error().kind == vantrel::InstanceLockError::Kind::HeldElsewhere) {
            qWarning("[Vantrel] relaunch after an update: the previous copy did not end within %lld s; exiting",
                     static_cast<long long>(relaunchWait.count()));
            return 1;
        }
        if (taken)
            guard = std::move(*taken);
        else
            qWarning("[Vantrel] cannot make sure that only one copy runs (%s); starting anyway",
                     qUtf8Printable(taken.error().message));
    } else {
        auto claim = vantrel::SingleInstance::claim(place, handOverWait);
        using Outcome = vantrel::SingleInstance::Claim::Outcome;
        switch (claim.outcome) {
        case Outcome::Running:
            guard = std::move(claim.guard);
            break;
        case Outcome::HandedOver:
            qInfo("[Vantrel] Vantrel already runs for %s: its control panel was opened; this launch ends",
                  qUtf8Printable(configFolder));
            return 0;
        case Outcome::NoAnswer:
            qWarning("[Vantrel] Vantrel already runs for %s, but it did not answer (%s); exiting",
                     qUtf8Printable(configFolder), qUtf8Printable(claim.detail));
            return 1;
        case Outcome::Unguarded:
            qWarning("[Vantrel] cannot make sure that only one copy runs (%s); starting anyway",
                     qUtf8Printable(claim.detail));
            break;
        }
    }

    // Before the first font is looked up: the annotation font picker's families draw in their
    // open stand-ins.
    if (auto fonts = vantrel::FontSubstitutes::install(); !fonts)
        qWarning("[Vantrel] the typeface stand-ins are not used (%s): absent families show in the default face",
                 qUtf8Printable(fonts.error()));
    // A session bus that takes connections and never answers would hold Qt's first use of it
    // (the tray's check among them) for good: such a bus is set aside before Qt starts.
    if (const auto silent = vantrel::SessionBus::setAsideIfSilent(sessionBusAnswerWait))
        qWarning("[Vantrel] the session bus at %s did not answer within %lld s: this run does without it "
                 "(no desktop notifications, the file manager is not asked to show files, the tray icon is an "
                 "XEmbed one)",
                 qUtf8Printable(*silent), static_cast<long long>(sessionBusAnswerWait.count()));
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantrel"));
    QApplication::setOrganizationName(QStringLiteral("Vantrel"));
    QApplication::setQuitOnLastWindowClosed(false);
    // What the desktop's opener starts gets the session's bus, even where this run set it aside.
    vantrel::FileManager::openUrlsThroughOpener(&app);
    vantrel::VantrelApp vantrelApp(vantrel::Clock::system());
    // A second launch opens this copy's control panel, as a click on the tray icon does (the
    // way back to the panel on a desktop without a tray).
    vantrel::SingleInstance instance;
    QObject::connect(&instance, &vantrel::SingleInstance::panelRequested, &vantrelApp.menuBar(), [&vantrelApp] {
        qInfo("[Vantrel] another launch asked for the control panel");
        vantrelApp.menuBar().showPanel();
    });
    const auto listen = [&instance, &place] {
        if (auto listening = instance.listen(place); !listening)
            qWarning("[Vantrel] a second launch cannot reach this copy: %s", qUtf8Printable(listening.error()));
    };
    const bool guarded = guard != nullptr;
    if (guarded)
        listen();
    // An update's new program has started: it takes the guard; if it never comes up, this copy
    // takes the guard back once it has been ended.
    QObject::connect(&vantrelApp, &vantrel::VantrelApp::stoodAside, &app, [&instance, &guard] {
        instance.stopListening();
        guard.reset();
    });
    QObject::connect(&vantrelApp, &vantrel::VantrelApp::takingBack, &app, [&guard, &place, guarded, listen] {
        if (!guarded || guard)
            return;
        auto taken = vantrel::InstanceLock::tryTake(place.lockFile);
        if (!taken) {
            qWarning("[Vantrel] the one-copy guard could not be taken back (%s); running unguarded",
                     qUtf8Printable(taken.error().message));
            return;
        }
        guard = std::move(*taken);
        listen();
    });
    // `kill`, a logout and Ctrl+C take the Quit road without asking anything: the stitch
    // tray's last save is tried and a running recording is saved first. A second signal ends
    // the process at once; the recording's crash-safe file is then finished at the next launch.
    const auto terminationSignals = vantrel::TerminationSignals::install([&vantrelApp](int signal) {
        qInfo("[Vantrel] %s received: finishing any recording, then quitting (a second signal ends at once)",
              vantrel::TerminationSignals::name(signal));
        // The settings are on disk before a recording's finish, which a second signal may cut.
        vantrel::UserDefaults::standard().flush();
        vantrelApp.quit();
    });
    // Settings writes run on the store's own thread: the last ones land before the app ends.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] { vantrel::UserDefaults::standard().flush(); });
    if (!terminationSignals)
        qWarning("[Vantrel] termination signals are not caught: a kill ends the app without saving");
    // The launch has tried to grab its chords (each grab is checked with the server as it is
    // made); once the event loop runs, the app takes input. Scripts and the end-to-end tests
    // wait for this line instead of guessing a start-up time. After an update, the copy that
    // started this one waits for the same moment, with the tray icon (or, without a tray, the
    // panel) showing, before it quits.
    QTimer::singleShot(0, &app, [&vantrelApp, relaunchToken] {
        // Another program (or another copy) may hold some or all of the chords: the line says
        // how many this copy got.
        const auto hotKeys = vantrelApp.grabbedHotKeys();
        if (hotKeys.grabbed == 0)
            qInfo("[Vantrel] ready: none of the %d hot keys grabbed, taking input", hotKeys.all);
        else
            qInfo("[Vantrel] ready: %d of %d hot keys grabbed, taking input", hotKeys.grabbed, hotKeys.all);
        if (!relaunchToken)
            return;
        const vantrel::MenuBarController& menuBar = vantrelApp.menuBar();
        if (menuBar.usesTray() ? !menuBar.trayIcon()->isVisible() : !menuBar.panelWindow()->isVisible()) {
            qWarning(
                "[Vantrel] relaunch after an update: neither the tray icon nor the panel shows; not reporting ready");
            return;
        }
        if (auto reported = vantrel::RelaunchReport::reportReady(*relaunchToken); !reported)
            qWarning("[Vantrel] relaunch after an update: could not report ready (%s)",
                     qUtf8Printable(reported.error()));
        else
            qInfo("[Vantrel] relaunch after an update: ready reported");
    });
    return QApplication::exec();
}

} // namespace

int main(int argc, char** argv)
{
    const int code = run(argc, argv);
    // The settings' last writes, which would otherwise wait for the store's static destructor:
    // endOfMain() may end the process before the static destructors run.
    vantrel::UserDefaults::standard().flush();
    return vantrel::endOfMain(code);
}
