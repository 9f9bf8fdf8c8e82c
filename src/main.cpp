#include "shell/VantrelApp.h"
#include "platform/Clock.h"
#include "platform/FreedMemory.h"
#include "platform/TerminationSignals.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char** argv)
{
    vantrel::FreedMemory::keepOneArena();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantrel"));
    QApplication::setOrganizationName(QStringLiteral("Vantrel"));
    QApplication::setQuitOnLastWindowClosed(false);
    vantrel::VantrelApp vantrelApp(vantrel::Clock::system());
    // `kill`, a logout and Ctrl+C take the Quit road: a running recording is saved first. A
    // second signal ends the process at once; the recording's crash-safe file is then
    // finished at the next launch.
    const auto terminationSignals = vantrel::TerminationSignals::install([&vantrelApp](int signal) {
        qInfo("[Vantrel] %s received: finishing any recording, then quitting (a second signal ends at once)",
              vantrel::TerminationSignals::name(signal));
        vantrelApp.quit();
    });
    if (!terminationSignals)
        qWarning("[Vantrel] termination signals are not caught: a kill ends the app without saving");
    // The launch has grabbed its chords (each grab is checked with the server as it is
    // made); once the event loop runs, the app takes input. Scripts and the end-to-end tests
    // wait for this line instead of guessing a start-up time.
    QTimer::singleShot(0, &app, [] { qInfo("[Vantrel] ready: hot keys grabbed, taking input"); });
    return QApplication::exec();
}
