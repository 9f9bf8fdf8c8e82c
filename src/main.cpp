#include "shell/VantrelApp.h"
#include "platform/Clock.h"
#include "platform/FreedMemory.h"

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
    // The launch has grabbed its chords (each grab is checked with the server as it is
    // made); once the event loop runs, the app takes input. Scripts and the end-to-end tests
    // wait for this line instead of guessing a start-up time.
    QTimer::singleShot(0, &app, [] { qInfo("[Vantrel] ready: hot keys grabbed, taking input"); });
    return QApplication::exec();
}
